// The semantic frame (domain, intent, slots) and the slot value records.
// Slot values travel as blobs: a value record's fields alone, no struct head.
#ifndef LINUXSDK_RECORDS_SEMANTIC_RECORDS_H
#define LINUXSDK_RECORDS_SEMANTIC_RECORDS_H

#include "util/BexRecord.h"

#include <string>
#include <vector>

namespace SmartAssistant {

// Declares the records of a parsed utterance as field lists, each handed straight to BEX_RECORD. A
// Semantic owns its SemanticSlots by value, and each slot carries its values as byte blobs whose
// record type is told only by slot_struct, so writer and reader must agree on that number: with 4,
// a blob is read as a SlotUnit. Its default, 0, selects SlotDatetime, so a slot of another kind
// must set it. Since records nest by value, an inner one must be complete before its user:
// Datetime, then IntervalDatetime, RepeatDateTime and SlotDatetime.
#define FIELDS_SA_SEMANTICVOICEASRRESULT(F)                                                        \
    F(0, std::string, text, qif::BEX_REQ, "")                                                      \
    F(1, float, value, qif::BEX_REQ, 0.0f)
// The list above generates nothing until it is expanded here, with F applied to one row per field:
// tag, type, name, marker, default. The namespace is passed in because a macro cannot see which
// namespace block surrounds it, so it must match that block. Defaults are part of a record's
// meaning and are not all zero: in Datetime, year to sec start at -1, so midnight, with hour 0 and
// min 0, stays distinct from a time that was not given. SlotDatetime likewise starts with is_valid
// true, so a producer must clear it explicitly.
BEX_RECORD(SmartAssistant, SemanticVoiceASRResult, FIELDS_SA_SEMANTICVOICEASRRESULT)

#define FIELDS_SA_SEMANTICVOICE(F)                                                                 \
    F(0, int, value0, qif::BEX_REQ, 8000)                                                          \
    F(1, int, value1, qif::BEX_REQ, 1)                                                             \
    F(2, std::vector<char>, data, qif::BEX_REQ, {})                                                \
    F(3, std::string, text, qif::BEX_OPT, "")                                                      \
    F(4, std::vector<SemanticVoiceASRResult>, asr_results, qif::BEX_OPT, {})
BEX_RECORD(SmartAssistant, SemanticVoice, FIELDS_SA_SEMANTICVOICE)

#define FIELDS_SA_SEMANTICPROMPT(F)                                                                \
    F(0, std::string, show_text, qif::BEX_REQ, "")                                                 \
    F(1, std::string, speak_text, qif::BEX_REQ, "")                                                \
    F(2, int, prompt_type, qif::BEX_OPT, 0)                                                        \
    F(3, std::string, slot_name, qif::BEX_OPT, "")                                                 \
    F(4, std::string, slot_type, qif::BEX_OPT, "")
BEX_RECORD(SmartAssistant, SemanticPrompt, FIELDS_SA_SEMANTICPROMPT)

// slot_struct says which value record the blobs hold: 0 SlotDatetime,
// 1 SlotEntity, 2 SlotLocation, 3 SlotNumber, 4 SlotUnit.
#define FIELDS_SA_SEMANTICSLOT(F)                                                                  \
    F(0, std::string, name, qif::BEX_REQ, "")                                                      \
    F(1, std::string, type, qif::BEX_REQ, "")                                                      \
    F(2, int, slot_struct, qif::BEX_OPT, 0)                                                        \
    F(3, std::vector<std::vector<char>>, values, qif::BEX_OPT, {})                                 \
    F(4, SemanticPrompt, prompt, qif::BEX_OPT, {})                                                 \
    F(5, std::vector<std::string>, text_list, qif::BEX_OPT, {})
BEX_RECORD(SmartAssistant, SemanticSlot, FIELDS_SA_SEMANTICSLOT)

#define FIELDS_SA_SEMANTIC(F)                                                                      \
    F(0, std::string, query, qif::BEX_REQ, "")                                                     \
    F(1, std::string, domain, qif::BEX_OPT, "")                                                    \
    F(2, std::string, intent, qif::BEX_OPT, "")                                                    \
    F(3, std::vector<SemanticSlot>, slots, qif::BEX_OPT, {})                                       \
    F(4, bool, session_complete, qif::BEX_OPT, false)                                              \
    F(5, std::string, text5, qif::BEX_OPT, "")                                                     \
    F(6, SemanticVoice, voice, qif::BEX_OPT, {})                                                   \
    F(7, int, query_source_type, qif::BEX_OPT, 1)
BEX_RECORD(SmartAssistant, Semantic, FIELDS_SA_SEMANTIC)

#define FIELDS_SA_SLOTENTITY(F)                                                                    \
    F(0, std::string, text, qif::BEX_REQ, "")                                                      \
    F(1, std::string, original_text, qif::BEX_REQ, "")
BEX_RECORD(SmartAssistant, SlotEntity, FIELDS_SA_SLOTENTITY)

#define FIELDS_SA_SLOTNUMBER(F)                                                                    \
    F(0, std::string, original_text, qif::BEX_REQ, "")                                             \
    F(1, int, number_type, qif::BEX_REQ, 1)                                                        \
    F(2, std::string, fraction, qif::BEX_OPT, "")                                                  \
    F(3, std::string, decimal, qif::BEX_OPT, "")                                                   \
    F(4, std::string, integer, qif::BEX_OPT, "")                                                   \
    F(5, std::string, ordinal, qif::BEX_OPT, "")
BEX_RECORD(SmartAssistant, SlotNumber, FIELDS_SA_SLOTNUMBER)

#define FIELDS_SA_SLOTUNIT(F)                                                                      \
    F(0, std::string, original_text, qif::BEX_OPT, "")                                             \
    F(1, SlotNumber, amount, qif::BEX_OPT, {})                                                     \
    F(2, std::string, unit, qif::BEX_OPT, "")                                                      \
    F(3, int, unit_number_type, qif::BEX_OPT, 0)                                                   \
    F(4, SlotNumber, lower_amount, qif::BEX_OPT, {})                                               \
    F(5, SlotNumber, upper_amount, qif::BEX_OPT, {})
BEX_RECORD(SmartAssistant, SlotUnit, FIELDS_SA_SLOTUNIT)

#define FIELDS_SA_DATETIME(F)                                                                      \
    F(0, std::string, original_text, qif::BEX_OPT, "")                                             \
    F(1, std::string, date, qif::BEX_OPT, "")                                                      \
    F(2, std::string, time, qif::BEX_OPT, "")                                                      \
    F(3, int, year, qif::BEX_REQ, -1)                                                              \
    F(4, int, mon, qif::BEX_REQ, -1)                                                               \
    F(5, int, day, qif::BEX_REQ, -1)                                                               \
    F(6, int, week, qif::BEX_REQ, -1)                                                              \
    F(7, int, hour, qif::BEX_REQ, -1)                                                              \
    F(8, int, min, qif::BEX_REQ, -1)                                                               \
    F(9, int, sec, qif::BEX_REQ, -1)                                                               \
    F(10, int, period_of_day, qif::BEX_REQ, 0)                                                     \
    F(11, int, calendar_type_of_text, qif::BEX_REQ, 1)                                             \
    F(12, int, express_type, qif::BEX_OPT, 1)                                                      \
    F(13, std::string, holiday, qif::BEX_OPT, "")
BEX_RECORD(SmartAssistant, Datetime, FIELDS_SA_DATETIME)

#define FIELDS_SA_INTERVALDATETIME(F)                                                              \
    F(0, Datetime, start, qif::BEX_OPT, {})                                                        \
    F(1, Datetime, end, qif::BEX_OPT, {})
BEX_RECORD(SmartAssistant, IntervalDatetime, FIELDS_SA_INTERVALDATETIME)

#define FIELDS_SA_REPEATDATETIME(F)                                                                \
    F(0, IntervalDatetime, interval, qif::BEX_OPT, {})                                             \
    F(1, int, repeat_datetime_type, qif::BEX_OPT, 1)
BEX_RECORD(SmartAssistant, RepeatDateTime, FIELDS_SA_REPEATDATETIME)

#define FIELDS_SA_SLOTDATETIME(F)                                                                  \
    F(0, std::string, original_text, qif::BEX_REQ, "")                                             \
    F(1, int, type, qif::BEX_REQ, 1)                                                               \
    F(2, Datetime, datetime, qif::BEX_OPT, {})                                                     \
    F(3, IntervalDatetime, interval, qif::BEX_OPT, {})                                             \
    F(4, RepeatDateTime, repeat, qif::BEX_OPT, {})                                                 \
    F(5, std::string, old_json, qif::BEX_OPT, "")                                                  \
    F(6, bool, is_valid, qif::BEX_OPT, true)
BEX_RECORD(SmartAssistant, SlotDatetime, FIELDS_SA_SLOTDATETIME)

// resetDefautlt leaves the bytes at tag 9 alone, like every reader here.
#define FIELDS_SA_SLOTLOCATION(F)                                                                  \
    F(0, std::string, name, qif::BEX_OPT, "")                                                      \
    F(1, std::string, country, qif::BEX_OPT, "")                                                   \
    F(2, std::string, province, qif::BEX_OPT, "")                                                  \
    F(3, std::string, city, qif::BEX_OPT, "")                                                      \
    F(4, std::string, district, qif::BEX_OPT, "")                                                  \
    F(5, std::string, town, qif::BEX_OPT, "")                                                      \
    F(6, std::string, street, qif::BEX_OPT, "")                                                    \
    F(7, float, longitude, qif::BEX_OPT, 0.0f)                                                     \
    F(8, float, latitude, qif::BEX_OPT, 0.0f)                                                      \
    F(9, std::vector<char>, data9, qif::BEX_OPT, {})                                               \
    F(10, std::string, title, qif::BEX_OPT, "")                                                    \
    F(11, std::string, text11, qif::BEX_OPT, "")                                                   \
    F(12, std::string, text12, qif::BEX_OPT, "")                                                   \
    F(13, int, value13, qif::BEX_OPT, 0)
BEX_RECORD(SmartAssistant, SlotLocation, FIELDS_SA_SLOTLOCATION)

} // namespace SmartAssistant

#endif
