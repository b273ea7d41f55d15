// Arbitrary text as the host's semantic frame. The adapter answers 0 or -1
// and never throws. Its answer and every field it fills are compared with a
// reading of the same text made here, from jsoncpp's own tree: -1 exactly
// when the text is no JSON object holding a convertible "query", "service"
// and "operation"; otherwise the frame holds those three as query, domain
// and intent, the session flag when one is given, and after the slots it
// held before one slot per well-formed slot object, with one encoded value
// per value whose members convert. A refused text leaves the frame as it
// was, and a filled frame encodes to bytes that decode back to the same
// frame, each slot value as the record of its kind.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

#include "records/SemanticRecords.h"
#include "util/BexRecord.h"
#include "util/BexStream.h"
#include "util/LogUtil.h"
#include "util/ku_logger.h"
#include "utils/semantic_adapter.h"

namespace {

template <typename T> void decodeFields(const std::vector<char> &bytes, T &record)
{
    qif::BexInputStream<qif::BufferReader> is;
    is.setBuffer(bytes);
    record.readFrom(is);
}

// Each value must decode as its kind's record and encode to the same bytes.
template <typename T> bool valueRoundTrips(const std::vector<char> &bytes)
{
    T record;
    decodeFields(bytes, record);
    return qif::bexSerialize2(record) == bytes;
}

bool slotValuesRoundTrip(const SmartAssistant::SemanticSlot &slot)
{
    for (const std::vector<char> &value : slot.values) {
        bool same = false;
        switch (slot.slot_struct) {
        case 0:
            same = valueRoundTrips<SmartAssistant::SlotDatetime>(value);
            break;
        case 1:
            same = valueRoundTrips<SmartAssistant::SlotEntity>(value);
            break;
        case 2:
            same = valueRoundTrips<SmartAssistant::SlotLocation>(value);
            break;
        case 3:
            same = valueRoundTrips<SmartAssistant::SlotNumber>(value);
            break;
        default:
            return false; // other kinds carry no values
        }
        if (!same) {
            return false;
        }
    }
    return true;
}

// ---- the input as read here, from jsoncpp's tree --------------------------

// A member that cannot become its field: the value holding it is left out
// (for the frame's own three texts, the whole text is refused).
struct Unconvertible {};

const Json::Value &memberOf(const Json::Value &object, const char *key)
{
    static const Json::Value absent;
    return object.isObject() && object.isMember(key) ? object[key] : absent;
}

// jsoncpp's conversions throw on a kind they cannot convert.
std::string textOf(const Json::Value &object, const char *key)
{
    const Json::Value &v = memberOf(object, key);
    try {
        return v.isNull() ? std::string() : v.asString();
    } catch (const std::exception &) {
        throw Unconvertible{};
    }
}

int intOf(const Json::Value &object, const char *key)
{
    const Json::Value &v = memberOf(object, key);
    try {
        return v.isNull() ? 0 : v.asInt();
    } catch (const std::exception &) {
        throw Unconvertible{};
    }
}

// A real beyond the float range has no float to become.
float floatOf(const Json::Value &object, const char *key)
{
    const Json::Value &v = memberOf(object, key);
    double d = 0;
    try {
        d = v.isNull() ? 0 : v.asDouble();
    } catch (const std::exception &) {
        throw Unconvertible{};
    }
    if (!(std::fabs(d) <= std::numeric_limits<float>::max())) {
        throw Unconvertible{};
    }
    return static_cast<float>(d);
}

// Text fields read from the members of the same names (absent: empty).
template <typename R>
void readTexts(const Json::Value &v, R &record,
               std::initializer_list<std::pair<const char *, std::string R::*>> fields)
{
    for (const auto &field : fields) {
        record.*field.second = textOf(v, field.first);
    }
}

// A date-time part keeps its defaults for every member not given, and all of
// them when the part is no object.
SmartAssistant::Datetime datetimeOf(const Json::Value &v)
{
    using D = SmartAssistant::Datetime;
    D d;
    readTexts<D>(v, d,
                 {{"original_text", &D::original_text}, {"date", &D::date}, {"time", &D::time}});
    auto number = [&](const char *key, int &field) {
        if (!memberOf(v, key).isNull()) {
            field = intOf(v, key);
        }
    };
    number("year", d.year);
    number("mon", d.mon);
    number("day", d.day);
    number("week", d.week);
    number("hour", d.hour);
    number("min", d.min);
    number("sec", d.sec);
    number("period_of_day", d.period_of_day);
    number("calendar_type_of_text", d.calendar_type_of_text);
    return d;
}

// An interval is looked into for "start" and "end": it must be an object.
SmartAssistant::IntervalDatetime intervalOf(const Json::Value &v)
{
    if (!v.isObject()) {
        throw Unconvertible{};
    }
    SmartAssistant::IntervalDatetime interval;
    interval.start = datetimeOf(memberOf(v, "start"));
    interval.end = datetimeOf(memberOf(v, "end"));
    return interval;
}

std::vector<char> datetimeValue(const Json::Value &v)
{
    SmartAssistant::SlotDatetime r;
    r.original_text = textOf(v, "original_text");
    r.type = intOf(v, "type");
    if (!memberOf(v, "datetime").isNull()) {
        r.datetime = datetimeOf(memberOf(v, "datetime"));
    }
    if (!memberOf(v, "interval").isNull()) {
        r.interval = intervalOf(memberOf(v, "interval"));
    }
    const Json::Value &repeat = memberOf(v, "repeat");
    if (!repeat.isNull()) {
        if (!repeat.isObject()) {
            throw Unconvertible{};
        }
        if (!memberOf(repeat, "interval").isNull()) {
            r.repeat.interval = intervalOf(memberOf(repeat, "interval"));
        }
        r.repeat.repeat_datetime_type = intOf(repeat, "repeat_datetime_type");
    }
    return qif::bexSerialize2(r);
}

std::vector<char> entityValue(const Json::Value &v)
{
    SmartAssistant::SlotEntity r;
    r.text = textOf(v, "text");
    r.original_text = r.text;
    return qif::bexSerialize2(r);
}

std::vector<char> locationValue(const Json::Value &v)
{
    using L = SmartAssistant::SlotLocation;
    L r;
    readTexts<L>(v, r,
                 {{"country", &L::country},
                  {"province", &L::province},
                  {"city", &L::city},
                  {"district", &L::district},
                  {"town", &L::town},
                  {"street", &L::street},
                  {"title", &L::title}});
    r.longitude = floatOf(v, "longitude");
    r.latitude = floatOf(v, "latitude");
    return qif::bexSerialize2(r);
}

std::vector<char> numberValue(const Json::Value &v)
{
    using N = SmartAssistant::SlotNumber;
    N r;
    readTexts<N>(v, r,
                 {{"original_text", &N::original_text},
                  {"fraction", &N::fraction},
                  {"decimal", &N::decimal},
                  {"integer", &N::integer},
                  {"ordinal", &N::ordinal}});
    r.number_type = intOf(v, "number_type");
    return qif::bexSerialize2(r);
}

// The slot an element of "slots" makes, or none when it is not well formed.
std::optional<SmartAssistant::SemanticSlot> slotOf(const Json::Value &element)
{
    const Json::Value &name = memberOf(element, "name");
    const Json::Value &type = memberOf(element, "type");
    const Json::Value &kind = memberOf(element, "slot_struct");
    const Json::Value &values = memberOf(element, "values");
    if (!name.isString() || !type.isString() || !kind.isInt() || !values.isArray()) {
        return std::nullopt;
    }
    SmartAssistant::SemanticSlot slot;
    slot.name = name.asString();
    slot.type = type.asString();
    slot.slot_struct = kind.asInt();
    using Encoder = std::vector<char> (*)(const Json::Value &);
    static const Encoder kEncoders[] = {datetimeValue, entityValue, locationValue, numberValue};
    if (slot.slot_struct < 0 || slot.slot_struct > 3) {
        return slot; // no encoding for this kind: no values
    }
    for (const Json::Value &v : values) {
        // Members are looked up in the value: anything but an object (or
        // null, which has none) cannot be read.
        if (!v.isObject() && !v.isNull()) {
            continue;
        }
        try {
            slot.values.push_back(kEncoders[slot.slot_struct](v));
        } catch (const Unconvertible &) {
        }
    }
    return slot;
}

// The frame the adapter must make of `text`, starting from `frame`; none when
// it must answer -1.
std::optional<SmartAssistant::Semantic> frameOf(const std::string &text,
                                                const SmartAssistant::Semantic &frame)
{
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
            return std::nullopt;
        }
    } catch (const std::exception &) {
        return std::nullopt; // nested deeper than the reader takes
    }
    SmartAssistant::Semantic out = frame;
    try {
        for (const char *key : {"query", "service", "operation"}) {
            if (memberOf(root, key).isNull()) {
                return std::nullopt;
            }
        }
        out.query = textOf(root, "query");
        out.domain = textOf(root, "service");
        out.intent = textOf(root, "operation");
    } catch (const Unconvertible &) {
        return std::nullopt;
    }
    const Json::Value &session = memberOf(root, "session_complete");
    if (!session.isNull()) {
        try {
            out.session_complete = session.asBool();
        } catch (const std::exception &) {
            // not a truth value: the flag stays
        }
    }
    const Json::Value &slots = memberOf(root, "slots");
    if (slots.isArray()) {
        for (const Json::Value &element : slots) {
            if (std::optional<SmartAssistant::SemanticSlot> slot = slotOf(element)) {
                out.slots.push_back(*slot);
            }
        }
    }
    return out;
}

template <typename T> std::string shownAs(const std::vector<char> &bytes)
{
    T record;
    try {
        decodeFields(bytes, record);
    } catch (const std::exception &) {
        return "(does not decode)";
    }
    return qif::bexDisplaySimple(record);
}

// A slot value as its kind's record, for the report.
std::string shownValue(int kind, const std::vector<char> &bytes)
{
    switch (kind) {
    case 0:
        return shownAs<SmartAssistant::SlotDatetime>(bytes);
    case 1:
        return shownAs<SmartAssistant::SlotEntity>(bytes);
    case 2:
        return shownAs<SmartAssistant::SlotLocation>(bytes);
    default:
        return shownAs<SmartAssistant::SlotNumber>(bytes);
    }
}

[[noreturn]] void differs(const SmartAssistant::Semantic &expected,
                          const SmartAssistant::Semantic &got)
{
    fprintf(stderr, "frame differs from the input's reading\nexpected: %s\ngot:      %s\n",
            qif::bexDisplaySimple(expected).c_str(), qif::bexDisplaySimple(got).c_str());
    for (size_t i = 0; i < expected.slots.size() && i < got.slots.size(); ++i) {
        const SmartAssistant::SemanticSlot &want = expected.slots[i];
        const SmartAssistant::SemanticSlot &have = got.slots[i];
        for (size_t j = 0; j < want.values.size() && j < have.values.size(); ++j) {
            if (want.values[j] != have.values[j]) {
                fprintf(stderr, "slot %zu value %zu\nexpected: %s\ngot:      %s\n", i, j,
                        shownValue(want.slot_struct, want.values[j]).c_str(),
                        shownValue(want.slot_struct, have.values[j]).c_str());
            }
        }
    }
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = LogUtil::setLogLevel(qif::KU_LOG_ERROR);
    (void)quiet;
    const std::string json(reinterpret_cast<const char *>(data), size);
    // A frame the host filled before: what the text does not set stays.
    SmartAssistant::Semantic frame;
    frame.query = "before";
    frame.session_complete = true;
    frame.slots.resize(1);
    frame.slots[0].name = "seeded";
    const SmartAssistant::Semantic seeded = frame;
    const std::vector<char> before = qif::bexSerialize2(frame);
    const std::optional<SmartAssistant::Semantic> expected = frameOf(json, seeded);
    int rc = 0;
    try {
        rc = SemanticAdapter::getInstance()->adapter(json, frame);
    } catch (...) {
        __builtin_trap();
    }
    if (rc == -1) {
        if (expected) {
            differs(*expected, frame);
        }
        if (qif::bexSerialize2(frame) != before) {
            __builtin_trap();
        }
        return 0;
    }
    if (rc != 0) {
        __builtin_trap();
    }
    if (!expected) {
        fprintf(stderr, "a text to refuse was taken\n");
        __builtin_trap();
    }
    // Codec errors are exceptions: any one here is a finding.
    try {
        const std::vector<char> bytes = qif::bexSerialize2(frame);
        if (bytes != qif::bexSerialize2(*expected)) {
            differs(*expected, frame);
        }
        SmartAssistant::Semantic back;
        decodeFields(bytes, back);
        if (qif::bexSerialize2(back) != bytes) {
            __builtin_trap();
        }
        // The seeded slot, then the adapted ones.
        for (size_t i = 1; i < back.slots.size(); ++i) {
            if (!slotValuesRoundTrip(back.slots[i])) {
                __builtin_trap();
            }
        }
    } catch (...) {
        __builtin_trap();
    }
    return 0;
}
