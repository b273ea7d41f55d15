// The host's semantic frame to the cloud's record: golden value bytes per
// kind, refused frames left untouched, outside JSON of the wrong kind, and a
// round trip through the scene parser.
#include <gtest/gtest.h>

#include <json/json.h>

#include <string>
#include <vector>

#include "records/DialogueAnswer.h"
#include "testsupport/hex.h"
#include "util/BexStream.h"
#include "utils/sceneparser/base_scene_parser.h"
#include "utils/semantic_adapter.h"

namespace {

// Returns the adapter's own status, which these tests expect to be 0 for a frame taken and -1 for
// one refused; the result itself arrives through the reference.
int adapt(const std::string &json, SmartAssistant::Semantic &frame)
{
    return SemanticAdapter::getInstance()->adapter(json, frame);
}

// The slots text is pasted in unescaped and unchecked, so it has to be a complete JSON value for
// the frame to parse. The query, service and operation around it are well formed, which leaves the
// slots as the only thing that varies.
std::string frameWith(const std::string &slots)
{
    return R"({"query":"q","service":"s","operation":"o","slots":)" + slots + "}";
}

// One fresh Datetime struct as the codec writes it: texts empty (type 6,
// length 0), year to sec -1 (type 0, FF), period_of_day 0 (type C, zero),
// calendar and express type 1, holiday empty, struct end B.
const std::string kFreshDatetime = "06 00 16 00 26 00 30 FF 40 FF 50 FF 60 FF 70 FF 80 FF 90 FF "
                                   "AC B0 01 C0 01 D6 00 0B";
// The fields of an IntervalDatetime of two fresh parts, then its struct end;
// a repeat (tag 4) holds one at its own tag 0.
const std::string kFreshInterval = "0A " + kFreshDatetime + " 1A " + kFreshDatetime + " 0B";

// Each byte string reads as a run of fields whose head byte holds the tag in the high half and the
// type in the low half. In the entity case, 06 is tag 0 as a short text, 03 its length and 61 62
// 63 "abc"; 16 then starts tag 1 with the same text.
TEST(SemanticAdapter, GoldenValueBytesPerKind)
{
    // The two date-time cases differ in how a missing repeat and an empty one are written: without
    // the key the repeat type goes out as 10 01 (tag 1, value 1), with {} as 1C (tag 1, zero). The
    // location's fields follow tag order, not the JSON's: longitude 2.25 is tag 7 (74 40 10 00 00)
    // and comes before latitude 1.5 at tag 8 (84 3F C0 00 00).
    const struct {
        const char *what;
        const char *slot;
        // Compared as text, so the spacing and upper-case digits must match what toHex prints.
        std::string bytes;
    } cases[] = {
        {"entity: the text twice, original_text ignored",
         R"({"name":"n","type":"t","slot_struct":1,"values":[{"text":"abc","original_text":"x"}]})",
         "06 03 61 62 63 16 03 61 62 63"},
        {"date-time without type or repeat: type 0, defaults, repeat type 1",
         R"({"name":"n","type":"t","slot_struct":0,"values":[{"original_text":"now"}]})",
         "06 03 6E 6F 77 1C 2A " + kFreshDatetime + " 3A " + kFreshInterval + " 4A 0A " +
             kFreshInterval + " 10 01 0B 56 00 60 01"},
        {"date-time with repeat {}: repeat type 0",
         R"({"name":"n","type":"t","slot_struct":0,"values":[{"original_text":"now","type":2,"repeat":{}}]})",
         "06 03 6E 6F 77 10 02 2A " + kFreshDatetime + " 3A " + kFreshInterval + " 4A 0A " +
             kFreshInterval + " 1C 0B 56 00 60 01"},
        {"location: all fourteen fields, coordinates as float",
         R"({"name":"n","type":"t","slot_struct":2,"values":[{"province":"P","city":"C","country":"N","district":"D","street":"S","title":"T","town":"W","latitude":1.5,"longitude":2.25}]})",
         "06 00 16 01 4E 26 01 50 36 01 43 46 01 44 56 01 57 66 01 53 74 40 10 00 00 "
         "84 3F C0 00 00 9D 00 0C A6 01 54 B6 00 C6 00 DC"},
        {"number without number_type: 0",
         R"({"name":"n","type":"t","slot_struct":3,"values":[{"original_text":"3","integer":"3"}]})",
         "06 01 33 1C 26 00 36 00 46 01 33 56 00"},
        {"number with number_type 2",
         R"({"name":"n","type":"t","slot_struct":3,"values":[{"original_text":"3","number_type":2}]})",
         "06 01 33 10 02 26 00 36 00 46 00 56 00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SmartAssistant::Semantic frame;
        // A fatal check, since the lines below index the first slot and its first value. A failure
        // here also ends the loop, so later cases do not run.
        ASSERT_EQ(0, adapt(frameWith(std::string("[") + c.slot + "]"), frame));
        ASSERT_EQ(1u, frame.slots.size());
        ASSERT_EQ(1u, frame.slots[0].values.size());
        EXPECT_EQ(c.bytes, testsupport::toHex(frame.slots[0].values[0]));
    }
}

// Slots are optional: a frame with only the three texts is accepted. The service ends up in domain
// and the operation in intent.
TEST(SemanticAdapter, TheFrameFieldsAndSessionFlag)
{
    SmartAssistant::Semantic frame;
    ASSERT_EQ(0, adapt(R"({"query":"q","service":"s","operation":"o"})", frame));
    EXPECT_EQ("q", frame.query);
    EXPECT_EQ("s", frame.domain);
    EXPECT_EQ("o", frame.intent);
    EXPECT_FALSE(frame.session_complete);
    EXPECT_TRUE(frame.slots.empty());
    // The same frame object is filled a second time, and the number 1, not only a JSON true, sets
    // the flag.
    ASSERT_EQ(0,
              adapt(R"({"query":"q","service":"s","operation":"o","session_complete":1})", frame));
    EXPECT_TRUE(frame.session_complete);
}

// Deeper than the JSON reader's nesting limit (1000).
std::string nested(int depth)
{
    // The brackets balance, as in nested(2) giving "[[]]", so a refusal comes from the depth and
    // not from broken syntax.
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(SemanticAdapter, ARefusedFrameIsLeftAsItWas)
{
    // A wrong kind in query, service or operation refuses the whole frame, unlike one inside a
    // slot, which costs only that slot or value. The list also covers a missing and a null
    // operation, text cut short, a root that is not an object, empty input and nesting too deep at
    // the root, inside the slots and under an unknown key.
    const std::string refused[] = {
        R"({"query":"q","service":"s"})",
        R"({"query":"q","service":"s","operation":null})",
        R"({"query":"q","service":"s","operation":"o")",
        R"(["query","service","operation"])",
        R"("text")",
        R"({"query":{"a":1},"service":"s","operation":"o"})",
        R"({"query":"q","service":["s"],"operation":"o"})",
        "",
        nested(5000),
        frameWith("[" + nested(1200) + "]"),
        R"({"query":"q","service":"s","operation":"o","x":)" + std::string(3000, '{'),
    };
    for (const std::string &json : refused) {
        // Cut to 80 characters because nested(5000) alone is 10000 long.
        SCOPED_TRACE(json.substr(0, 80));
        SmartAssistant::Semantic frame;
        // Query, domain and slots get recognisable contents, while intent stays empty. An adapter
        // that filled fields before finishing its checks would show up as a changed text, a
        // non-empty intent or a different slot count.
        frame.query = "kept";
        frame.domain = "d";
        frame.slots.resize(1);
        EXPECT_EQ(-1, adapt(json, frame));
        EXPECT_EQ("kept", frame.query);
        EXPECT_EQ("d", frame.domain);
        EXPECT_EQ("", frame.intent);
        EXPECT_EQ(1u, frame.slots.size());
    }
}

// Twelve entries go in and six come out. A slot is dropped when slot_struct is a string or absent,
// when values is an object, or when the entry is no object at all. Inside a kept slot each value
// is judged alone: f has five values and keeps only the one whose text is "ok".
TEST(SemanticAdapter, SlotsAndValuesOfTheWrongKindAreSkippedOneByOne)
{
    // Slot by slot: which are taken, and how many values each keeps.
    const std::string slots = R"([
        {"name":"a","type":"t","slot_struct":"1","values":[{"text":"x"}]},
        {"name":"b","type":"t","values":[{"text":"x"}]},
        {"name":"c","type":"t","slot_struct":1,"values":{"text":"x"}},
        "not an object",
        [1, 2],
        {"name":"d","type":"t","slot_struct":4,"values":[{"original_text":"5 km"}]},
        {"name":"e","type":"t","slot_struct":5,"values":[1]},
        {"name":"f","type":"t","slot_struct":1,"values":[{"text":{"o":1}},"s",7,{"text":"ok"},[1]]},
        {"name":"g","type":"t","slot_struct":3,"values":[{"original_text":[1]},{"number_type":"two"},{"integer":"1"}]},
        {"name":"h","type":"t","slot_struct":0,"values":[{"datetime":[1]},{"repeat":"x"},{"type":{}}]},
        {"name":"i","type":"t","slot_struct":2,"values":[{"latitude":"north"},{"city":"C"}]},
        {"name":"j","type":1,"slot_struct":1,"values":[]}
    ])";
    SmartAssistant::Semantic frame;
    // Skipped entries do not make the call fail; the frame still reports 0.
    ASSERT_EQ(0, adapt(frameWith(slots), frame));
    const struct {
        const char *name;
        int kind;
        // Zero is a valid count: d and e stay in the frame although none of their values is kept.
        size_t values;
    } expected[] = {{"d", 4, 0}, {"e", 5, 0}, {"f", 1, 1}, {"g", 3, 1}, {"h", 0, 1}, {"i", 2, 1}};
    // Has to be fatal, because the loop uses the same index for both lists and would run past the
    // end of expected if more slots came back.
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), frame.slots.size());
    for (size_t i = 0; i < frame.slots.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(expected[i].name, frame.slots[i].name);
        EXPECT_EQ(expected[i].kind, frame.slots[i].slot_struct);
        EXPECT_EQ(expected[i].values, frame.slots[i].values.size());
    }
}

// The largest float is about 3.4028e38, so 1e39 is refused while 3.4e38 fits. One bad coordinate
// discards the whole value, even when the other is fine, as with longitude 1 in the third case. A
// real too small for a float is not an error: 1e-300 becomes 0 and the value is kept.
TEST(SemanticAdapter, ARealOutsideTheFloatRangeIsSkippedLikeAValueOfTheWrongKind)
{
    const struct {
        const char *value;
        // When false, the two coordinates below are not looked at.
        bool kept;
        float latitude;
        float longitude;
    } cases[] = {
        {R"({"latitude":1e300})", false, 0, 0},
        {R"({"longitude":-1e300})", false, 0, 0},
        {R"({"latitude":1e39,"longitude":1})", false, 0, 0},
        {R"({"latitude":3.4e38,"longitude":-3.4e38})", true, 3.4e38f, -3.4e38f},
        {R"({"latitude":1e-300,"longitude":52})", true, 0, 52},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        SmartAssistant::Semantic frame;
        // A plain city value follows the one under test, so the slot holds two values if the first
        // is kept and one if it is skipped.
        ASSERT_EQ(0, adapt(frameWith(std::string(R"([{"name":"n","type":"t","slot_struct":2,)") +
                                     R"("values":[)" + c.value + R"(,{"city":"C"}]}])"),
                           frame));
        ASSERT_EQ(1u, frame.slots.size());
        const std::vector<std::vector<char>> &values = frame.slots[0].values;
        ASSERT_EQ(c.kept ? 2u : 1u, values.size());
        SmartAssistant::SlotLocation location;
        qif::BexInputStream<qif::BufferReader> is;
        // The value is decoded from its bytes, as a reader of the record would do. Index 0 is the
        // tested value when it was kept, otherwise the city that moved up into its place.
        is.setBuffer(values[0]);
        location.readFrom(is);
        if (c.kept) {
            EXPECT_EQ(c.latitude, location.latitude);
            EXPECT_EQ(c.longitude, location.longitude);
        } else {
            EXPECT_EQ("C", location.city); // the value after it is still taken
        }
    }
}

// The scene parser reads back what the adapter wrote, with the differences
// between the two forms: the date-time text is read from "original_text" and
// written as "name", the location's title is not read back, and a unit slot
// goes out with no values, so it is left out of the scene.
TEST(SemanticAdapter, RoundTripThroughTheSceneParser)
{
    const std::string slots = R"([
        {"name":"song","type":"sys.song","slot_struct":1,"values":[{"text":"blue"},{"text":"red"}]},
        {"name":"when","type":"sys.datetime","slot_struct":0,"values":[{"original_text":"at 7","type":2,
            "datetime":{"original_text":"7:00","hour":7,"min":30,"date":"2026-12-18"},
            "interval":{"start":{"day":1},"end":{"day":2}},
            "repeat":{"interval":{"start":{"week":1}},"repeat_datetime_type":3}}]},
        {"name":"where","type":"sys.geo","slot_struct":2,"values":[{"city":"Haarlem","title":"Home","latitude":52.5,"longitude":4.25}]},
        {"name":"count","type":"sys.number","slot_struct":3,"values":[{"original_text":"three","integer":"3","number_type":2}]},
        {"name":"len","type":"sys.unit","slot_struct":4,"values":[{"original_text":"5 km"}]}
    ])";
    SmartService::AIResponseV2 rsp;
    // The frame is written straight into the response, in the place from which the scene parser
    // takes it.
    ASSERT_EQ(0, adapt(frameWith(slots), rsp.stSemanticRsp.stSemantic));
    Json::Value scene;
    // The parser returns JSON as text, so it is parsed again here to let the checks address fields
    // instead of comparing strings.
    std::istringstream in(AISDK::SceneAdapter::getInstance()->adapter(rsp, "1", 1, 0, 0));
    in >> scene;
    const Json::Value &out = scene["semantic"]["slots"];
    // Five slots went in; the four left keep their order, which the fixed indexes below depend on.
    ASSERT_EQ(4u, out.size());

    EXPECT_EQ("song", out[0]["name"].asString());
    EXPECT_EQ(1, out[0]["slot_struct"].asInt());
    ASSERT_EQ(2u, out[0]["values"].size());
    EXPECT_EQ("red", out[0]["values"][1]["text"].asString());
    // The input gave only "text"; the second copy comes from the entity record, which stores the
    // text twice.
    EXPECT_EQ("red", out[0]["values"][1]["original_text"].asString());

    const Json::Value &when = out[1]["values"][0];
    EXPECT_EQ("at 7", when["name"].asString());
    EXPECT_EQ(2, when["type"].asInt());
    EXPECT_EQ("7:00", when["datetime"]["name"].asString());
    EXPECT_EQ(7, when["datetime"]["hour"].asInt());
    EXPECT_EQ(30, when["datetime"]["min"].asInt());
    // No seconds were given, so the record's default of -1 travels through and appears in the
    // scene.
    EXPECT_EQ(-1, when["datetime"]["sec"].asInt());
    EXPECT_EQ("2026-12-18", when["datetime"]["date"].asString());
    EXPECT_EQ(1, when["interval"]["start"]["day"].asInt());
    EXPECT_EQ(2, when["interval"]["end"]["day"].asInt());
    EXPECT_EQ(1, when["repeat"]["interval"]["start"]["week"].asInt());
    EXPECT_EQ(3, when["repeat"]["repeat_datetime_type"].asInt());

    const Json::Value &where = out[2]["values"][0];
    EXPECT_EQ("Haarlem", where["city"].asString());
    EXPECT_FALSE(where.isMember("title"));
    // Both coordinates pass through a float. 52.5 and 4.25 are exact in binary, so they come back
    // unchanged as doubles; a value such as 52.1 would not.
    EXPECT_DOUBLE_EQ(52.5, where["latitude"].asDouble());
    EXPECT_DOUBLE_EQ(4.25, where["longitude"].asDouble());

    const Json::Value &count = out[3]["values"][0];
    EXPECT_EQ("three", count["original_text"].asString());
    EXPECT_EQ("3", count["integer"].asString());
    EXPECT_EQ(2, count["number_type"].asInt());
}

} // namespace
