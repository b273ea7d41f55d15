/*
 * Reads a semantic frame from JSON text and fills a request record, with slot values turned into
 * codec bytes. Control runs from SemanticAdapter::adapter, which parses and checks the text, to
 * adaptSlots, which sends each value of a known kind through encodeValue. A datetime value goes on
 * through adaptSlotDatetime, adaptIntervalDatetime and adaptDataTime. Failures travel as
 * exceptions from the conversions: in the three required fields they refuse the frame, in a slot
 * value they cost only that value. Nothing is remembered between calls.
 */
#include "utils/semantic_adapter.h"

#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>

#include "util/BexRecord.h"
#include "util/BexStream.h"
#include "util/LogUtil.h"

namespace {

// Outside JSON: every conversion below may meet a value of another kind, and
// jsoncpp then throws; the callers catch it per slot and per value.
std::string textOf(const Json::Value &object, const char *key)
{
    // A missing key reads as null, which converts to an empty string, and a number or boolean
    // becomes its text. Only an array or object under the key, or an object that is itself of
    // another kind, throws.
    return object[key].asString();
}

int intOf(const Json::Value &object, const char *key)
{
    // Null or a missing key gives 0 and a real is cut to its whole part, so 2.7 gives 2; a string
    // throws, even "2".
    return object[key].asInt();
}

// A real outside the float range has no float to become (the cast would be
// undefined): the value is refused like one of the wrong kind.
float floatOf(const Json::Value &object, const char *key)
{
    const double value = object[key].asDouble();
    // The test is negated so that a NaN, for which <= is false, is refused along with values such
    // as 1e39.
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) {
        throw std::range_error(std::string(key) + " outside the float range");
    }
    return static_cast<float>(value);
}

template <typename T> std::vector<char> encode(const T &record)
{
    return qif::bexSerialize2(record);
}

// The kind is the slot's slot_struct. Only 0 to 3 arrive from adaptSlots, so default stands for 3.
// A throw on the way discards the half-filled local record, and no partial bytes get out.
std::vector<char> encodeValue(int kind, const Json::Value &v)
{
    switch (kind) {
    case 0: {
        SmartAssistant::SlotDatetime record;
        adaptSlotDatetime(v, record);
        QIF_LOG_DEBUG << "semantic Adapter datetime " << qif::bexDisplaySimple(record) << std::endl;
        return encode(record);
    }
    case 1: {
        SmartAssistant::SlotEntity record;
        record.text = textOf(v, "text");
        // Both texts come from the one "text" key; an "original_text" in the value is not read for
        // this kind.
        record.original_text = record.text;
        return encode(record);
    }
    case 2: {
        SmartAssistant::SlotLocation record;
        record.province = textOf(v, "province");
        record.city = textOf(v, "city");
        record.country = textOf(v, "country");
        record.district = textOf(v, "district");
        record.street = textOf(v, "street");
        record.title = textOf(v, "title");
        record.town = textOf(v, "town");
        record.latitude = floatOf(v, "latitude");
        record.longitude = floatOf(v, "longitude");
        return encode(record);
    }
    default: {
        SmartAssistant::SlotNumber record;
        record.original_text = textOf(v, "original_text");
        record.fraction = textOf(v, "fraction");
        record.decimal = textOf(v, "decimal");
        record.integer = textOf(v, "integer");
        record.ordinal = textOf(v, "ordinal");
        record.number_type = intOf(v, "number_type");
        return encode(record);
    }
    }
}

// jsonHas comes first because it also proves that slot is an object, without which the [] lookups
// would throw. The kind checks let adaptSlots convert name, type and slot_struct outside any try
// block.
bool wellFormedSlot(const Json::Value &slot)
{
    return jsonHas(slot, "name") && jsonHas(slot, "slot_struct") && jsonHas(slot, "type") &&
           jsonHas(slot, "values") && slot["name"].isString() && slot["type"].isString() &&
           slot["slot_struct"].isInt() && slot["values"].isArray();
}

} // namespace

// The one instance is built on the first call, which C++11 makes thread-safe, and lives until
// exit. Callers must not delete it.
SemanticAdapter *SemanticAdapter::getInstance()
{
    static SemanticAdapter adapter;
    return &adapter;
}

int SemanticAdapter::adapter(const std::string &json, SmartAssistant::Semantic &semantic)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors)) {
            return -1;
        }
    } catch (const std::exception &e) {
        // Nesting deeper than the reader's limit is thrown, not reported.
        QIF_LOG_ERROR << "semantic frame refused: " << e.what() << std::endl;
        return -1;
    }
    // A root that is an array or a bare value also ends here, since jsonHas is false for it,
    // before any [] lookup on it could throw.
    if (!jsonHas(root, "query") || !jsonHas(root, "service") || !jsonHas(root, "operation")) {
        return -1;
    }
    // Filled on a copy: a refused frame leaves the caller's as it was.
    SmartAssistant::Semantic frame = semantic;
    try {
        QIF_LOG_DEBUG << " sendSemanticReq -adapter  : " << json << std::endl;
        frame.query = textOf(root, "query");
        frame.domain = textOf(root, "service");
        frame.intent = textOf(root, "operation");
    } catch (const std::exception &e) {
        QIF_LOG_ERROR << "semantic frame refused: " << e.what() << std::endl;
        return -1;
    }
    // Optional: when the key is absent or does not convert, the value copied from the caller's
    // record stays.
    if (jsonHas(root, "session_complete")) {
        try {
            frame.session_complete = root["session_complete"].asBool();
        } catch (const std::exception &e) {
            QIF_LOG_ERROR << "session_complete ignored: " << e.what() << std::endl;
        }
    }
    if (jsonHas(root, "slots") && root["slots"].isArray()) {
        // adaptSlots appends, so slots already in the caller's record stay in front of the new
        // ones. Reusing one record for two frames gathers the slots of both.
        adaptSlots(root["slots"], frame.slots);
    }
    semantic = frame;
    return 0;
}

bool jsonHas(const Json::Value &value, const std::string &key)
{
    // The order matters: isMember throws on a value that is neither an object nor null.
    return value.isObject() && value.isMember(key) && !value[key].isNull();
}

void adaptSlots(const Json::Value &slots, std::vector<SmartAssistant::SemanticSlot> &out)
{
    if (!slots.isArray()) {
        return;
    }
    for (const Json::Value &element : slots) {
        if (!wellFormedSlot(element)) {
            continue;
        }
        SmartAssistant::SemanticSlot slot;
        slot.name = element["name"].asString();
        slot.type = element["type"].asString();
        slot.slot_struct = element["slot_struct"].asInt();
        QIF_LOG_DEBUG << "semantic Adapter " << slot.slot_struct << std::endl;
        // Units and other kinds have no encoding: the slot goes without values.
        if (slot.slot_struct >= 0 && slot.slot_struct <= 3) {
            for (const Json::Value &v : element["values"]) {
                // The try sits inside the loop so that one bad value does not cost its neighbours:
                // of three values with a bad second, two are kept. The slot is appended even if
                // none is left.
                try {
                    slot.values.push_back(encodeValue(slot.slot_struct, v));
                } catch (const std::exception &e) {
                    QIF_LOG_ERROR << "slot value skipped: " << e.what() << std::endl;
                }
            }
        }
        out.push_back(slot);
    }
}

// Type and original_text fall back to 0 and an empty string, while datetime, interval and repeat
// are left as constructed when absent. A throw may leave record partly filled, so the caller has
// to drop it, as encodeValue does.
void adaptSlotDatetime(const Json::Value &value, SmartAssistant::SlotDatetime &record)
{
    record.original_text = textOf(value, "original_text");
    record.type = intOf(value, "type");
    if (!value["datetime"].isNull()) {
        // The copy is needed because adaptDataTime takes a non-const reference and value is const.
        Json::Value datetime = value["datetime"];
        adaptDataTime(datetime, record.datetime);
    }
    if (!value["interval"].isNull()) {
        adaptIntervalDatetime(value["interval"], record.interval);
    }
    const Json::Value &repeat = value["repeat"];
    if (!repeat.isNull()) {
        if (!repeat["interval"].isNull()) {
            adaptIntervalDatetime(repeat["interval"], record.repeat.interval);
        }
        record.repeat.repeat_datetime_type = intOf(repeat, "repeat_datetime_type");
    }
}

// A missing start or end is copied as null, for which adaptDataTime changes nothing, so an
// interval open on one side is accepted. A value that is a string or number throws at the first
// lookup.
void adaptIntervalDatetime(const Json::Value &value, SmartAssistant::IntervalDatetime &record)
{
    Json::Value start = value["start"];
    Json::Value end = value["end"];
    adaptDataTime(start, record.start);
    adaptDataTime(end, record.end);
}

// Two tables pair a JSON key with a member pointer, so a new field needs only a new row. An absent
// or null key leaves its field untouched. A value that is no object fills nothing and does not
// throw, but a present key of the wrong kind does.
void adaptDataTime(Json::Value &value, SmartAssistant::Datetime &record)
{
    struct TextField {
        const char *key;
        std::string SmartAssistant::Datetime::*field;
    };
    struct IntField {
        const char *key;
        int SmartAssistant::Datetime::*field;
    };
    static const TextField kTexts[] = {{"original_text", &SmartAssistant::Datetime::original_text},
                                       {"date", &SmartAssistant::Datetime::date},
                                       {"time", &SmartAssistant::Datetime::time}};
    static const IntField kInts[] = {
        {"year", &SmartAssistant::Datetime::year},
        {"mon", &SmartAssistant::Datetime::mon},
        {"day", &SmartAssistant::Datetime::day},
        {"week", &SmartAssistant::Datetime::week},
        {"hour", &SmartAssistant::Datetime::hour},
        {"min", &SmartAssistant::Datetime::min},
        {"sec", &SmartAssistant::Datetime::sec},
        {"period_of_day", &SmartAssistant::Datetime::period_of_day},
        {"calendar_type_of_text", &SmartAssistant::Datetime::calendar_type_of_text}};
    for (const TextField &f : kTexts) {
        if (jsonHas(value, f.key)) {
            record.*f.field = value[f.key].asString();
        }
    }
    for (const IntField &f : kInts) {
        if (jsonHas(value, f.key)) {
            record.*f.field = value[f.key].asInt();
        }
    }
}
