// The scene parser: encoded cloud answers checked in as hex fixtures, each
// beside the scene text the host must receive for it, and the conversions a
// fixture cannot show compactly (the error form, outside JSON of every kind,
// a slot value that does not decode).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "records/DialogueAnswer.h"
#include "testsupport/hex.h"
#include "util/BexStream.h"
#include "utils/sceneparser/base_scene_parser.h"

namespace {

// A file that cannot be opened gives an empty string, not an error, so a caller has to check for
// empty text before trusting the result. Binary mode keeps line ends as they are on disk, which
// the byte-for-byte comparison of scene texts depends on.
std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A fixture's bytes are the answer record's fields without a struct head,
// as the cloud layer hands the record over after decoding the packet.
SmartService::AIResponseV2 answerOf(const std::vector<char> &bytes)
{
    SmartService::AIResponseV2 rsp;
    qif::BexInputStream<qif::BufferReader> is;
    is.setBuffer(bytes);
    rsp.readFrom(is);
    return rsp;
}

// Fixes the other adapter arguments so that cases differ only in the answer and the error flag.
// With the default flag 0 the result is the scene; the error case passes 1.
std::string scene(const SmartService::AIResponseV2 &rsp, int errorFlag = 0)
{
    return AISDK::SceneAdapter::getInstance()->adapter(rsp, "42", 1, errorFlag, 0);
}

// Encodes a record on its own, the form in which slot values and card items are nested inside an
// answer.
template <typename T> std::vector<char> blob(const T &record)
{
    return qif::bexSerialize2(record);
}

// Builds a slot that decodes: kind 1 goes with a SlotEntity value. Tests then spoil one aspect of
// it, either by changing the kind or by adding a value that does not decode.
SmartAssistant::SemanticSlot entitySlot(const std::string &name, const std::string &text)
{
    SmartAssistant::SemanticSlot slot;
    slot.name = name;
    slot.type = "sys.entity";
    slot.slot_struct = 1;
    SmartAssistant::SlotEntity value;
    value.text = text;
    value.original_text = text;
    slot.values.push_back(blob(value));
    return slot;
}

// The name is also the base of both fixture file names, so renaming an entry means renaming its
// files. The description is only printed when a check fails.
struct Golden {
    const char *name;
    const char *holds;
};

// Each fixture: <name>.hex (the answer) and <name>.json (its scene text).
const Golden kGoldens[] = {
    {"empty_answer", "a fresh answer: every text empty, every part null, end 1"},
    {"slots_every_kind",
     "main frame with a date-time slot (nested interval and repeat, a prompt), an entity slot "
     "of two values (one with quotes), a location (title not read back), a number, a unit, a "
     "kind-7 slot and a slot without values (both left out); return texts 0 to 4, return text "
     "4 a JSON array, a semantic text whose semantic_logs becomes null"},
    {"candidate_frames", "two candidate frames, one without slots; a semantic text that is an "
                         "array, written as null"},
    {"card_type9", "image-text card: content maps keyed 2 and 10 (written \"10\" before \"2\"), "
                   "an empty item skipped, an item that does not decode dropped, a source map"},
    {"card_type12", "complex card with a map of card elements"},
    {"card_type11", "a card type with no item form: no \"cards\" member"},
    {"return_text_fallback",
     "return texts 0 and 2 empty: answer and noscreen_answer fall back to text 3; one template "
     "item"},
};

TEST(SceneParser, GoldenAnswersGiveTheirSceneTexts)
{
    for (const Golden &g : kGoldens) {
        SCOPED_TRACE(std::string(g.name) + ": " + g.holds);
        const std::string base = std::string(SCENE_FIXTURES) + "/" + g.name;
        const std::string hexText = readFile(base + ".hex");
        ASSERT_FALSE(hexText.empty());
        const std::string expected = readFile(base + ".json");
        ASSERT_FALSE(expected.empty());
        // Compares whole texts, so member order, spacing and number format all count, not just the
        // JSON values.
        EXPECT_EQ(expected, scene(answerOf(testsupport::hex(hexText))));
        EXPECT_EQ('\n', expected.back());
        // With the check above, this proves that the only newline is the last character. For
        // "{}\n" the size is 3 and the first newline is at 2, which is 3 - 1.
        EXPECT_EQ(expected.size() - 1, expected.find('\n'));
    }
}

TEST(SceneParser, AnErrorFlagReplacesTheSceneByTheResultCodeName)
{
    SmartService::AIResponseV2 rsp;
    // Gives the answer some content, so that the exact match below shows the error form replaces
    // the scene and is not added to it.
    rsp.stSemanticRsp.stSemantic.query = "q";
    EXPECT_EQ("{\"error\":{\"code\":\"RC_SERVICE_ERROR\",\"message\":\"RC_SERVICE_ERROR\"},"
              "\"rc\":2}\n",
              scene(rsp, 1));
}

// The semantic_logs member comes out as null whether the text had a value for it or lacked it.
// Valid JSON of another kind, such as 17, is treated just like broken or empty text.
TEST(SceneParser, SemanticJsonIsAnObjectOrNull)
{
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"{\"a\":1,\"semantic_logs\":[1]}", "{\"a\":1,\"semantic_logs\":null}"},
        {"{\"b\":\"x\"}", "{\"b\":\"x\",\"semantic_logs\":null}"},
        {"[1,2]", "null"},
        {"17", "null"},
        {"\"text\"", "null"},
        {"{broken", "null"},
        {"", "null"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SmartService::AIResponseV2 rsp;
        rsp.stSemanticRsp.sText2 = c.text;
        const std::string out = scene(rsp);
        EXPECT_NE(std::string::npos, out.find(std::string("\"semantic_json\":") + c.expected))
            << out;
    }
}

TEST(SceneParser, ReturnTextFourBecomesDataWhateverItsKind)
{
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"{\"k\":[true]}", "{\"k\":[true]}"},
        {"3.5", "3.5"},
        {"\"s\"", "\"s\""},
        {"{broken", "null"},
        {"", "null"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SmartService::AIResponseV2 rsp;
        rsp.stReturnData.mReturnTexts[4] = c.text;
        const std::string out = scene(rsp);
        // The comma closes the match: without it, an expected 3.5 would also be found in a longer
        // number such as 3.51. It also means that another member has to follow "data".
        EXPECT_NE(std::string::npos, out.find(std::string("\"data\":") + c.expected + ",")) << out;
    }
}

// The host reads scene texts with a strict JSON reader: no comments, nothing
// after the object.
bool strictJson(const std::string &text)
{
    Json::CharReaderBuilder builder;
    // The settings must be in place before newCharReader(), because a reader takes them over when
    // it is created.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    // The newline that ends a scene text is white space to the reader, so it does not count as
    // extra content after the object.
    return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

TEST(SceneParser, CommentsInCloudTextsNeverReachTheSceneText)
{
    const struct {
        int returnText; // 4, or -1 for the semantic JSON text
        const char *text;
        // The closing comma in each expected text makes a comment written right after the value
        // break the match.
        const char *expected;
    } cases[] = {
        {4, "// c\n{\"b\":2}", "\"data\":{\"b\":2},"},
        {4, "{\"b\":2} // after", "\"data\":{\"b\":2},"},
        {4, "{\"a\":1 /* x */,\"b\":[1,// y\n2]}", "\"data\":{\"a\":1,\"b\":[1,2]},"},
        {4, "/* only */ 7", "\"data\":7,"},
        {-1, "/*c*/{\"a\":1}", "\"semantic_json\":{\"a\":1,\"semantic_logs\":null},"},
        {-1, "{\"a\":1, // c\n\"semantic_logs\":[1]}",
         "\"semantic_json\":{\"a\":1,\"semantic_logs\":null},"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SmartService::AIResponseV2 rsp;
        if (c.returnText < 0) {
            rsp.stSemanticRsp.sText2 = c.text;
        } else {
            rsp.stReturnData.mReturnTexts[c.returnText] = c.text;
        }
        const std::string out = scene(rsp);
        EXPECT_NE(std::string::npos, out.find(c.expected)) << out;
        // The search above sees one member only; this covers the whole text, wherever a comment
        // might come out.
        EXPECT_TRUE(strictJson(out)) << out;
        EXPECT_EQ(out.size() - 1, out.find('\n')) << out;
    }
}

// One bad value costs the whole "semantic" member, the good slot included, while the answer text
// and the other members are still written.
TEST(SceneParser, ASlotValueThatDoesNotDecodeDropsTheSemanticMemberOnly)
{
    SmartService::AIResponseV2 rsp;
    SmartAssistant::Semantic &main = rsp.stSemanticRsp.stSemantic;
    main.query = "q";
    main.slots.push_back(entitySlot("good", "a"));
    SmartAssistant::SemanticSlot bad = entitySlot("bad", "b");
    // The slot already holds a value that decodes, so the failure comes at its second value.
    bad.values.push_back({'\x0c'}); // a zero where the required text must be
    main.slots.push_back(bad);
    rsp.stReturnData.mReturnTexts[0] = "answer";
    const std::string out = scene(rsp);
    // The quote and colon right after the name keep "semantic_json" from matching. The member has
    // to be absent here, not null as when all slots are left out.
    EXPECT_EQ(std::string::npos, out.find("\"semantic\":")) << out;
    EXPECT_NE(std::string::npos, out.find("\"answer\":\"answer\"")) << out;
    EXPECT_NE(std::string::npos, out.find("\"template\":null")) << out;
}

TEST(SceneParser, FramesWhoseSlotsAreAllLeftOutGiveSemanticNull)
{
    SmartService::AIResponseV2 rsp;
    SmartAssistant::SemanticSlot odd = entitySlot("odd", "a");
    // The value still decodes as an entity; the kind alone gets the slot left out. That is no
    // decoding failure, so the member stays and is null.
    odd.slot_struct = 7;
    rsp.stSemanticRsp.stSemantic.slots.push_back(odd);
    rsp.stReturnData.mReturnTexts[1] = "tip";
    rsp.stReturnData.mReturnTexts[2] = "audio";
    EXPECT_NE(std::string::npos, scene(rsp).find("\"semantic\":null"));
}

// Calls the card conversion directly on the parsed data, without going through the adapter.
TEST(SceneParser, ImageTextCardDataFillsTheDataObject)
{
    SmartService::AIResponseV2 rsp;
    rsp.stSemanticRsp.stSemantic.query = "shops";
    rsp.stReturnData.mReturnTexts[3] = "spoken";
    // A reference into the answer, so later changes to the card reach rsp without being stored
    // back.
    SmartService::CommonRspData &card = rsp.stReturnData.stCommonRspData;
    card.eDataType = 10;
    SmartService::ImageTextCommCardItem item;
    item.strDestURL = "http://d";
    // One map in a vector: the outer braces are the vector, the next the map, the inner ones its
    // pairs. Below, key 0 comes out as stars_elements and key 101 as text2_elements.
    item.vecContentItems = {{{0, "5"}, {101, "open"}}};
    card.vCardItems.push_back(blob(item));
    WendralAnalysisRspData data;
    data.parse(0, rsp);
    Json::Value json(Json::objectValue);
    ASSERT_TRUE(BaseAiSceneParser::parseCommonCardData(json, data));
    const Json::Value &d = json["data"];
    EXPECT_EQ(1u, d["dataTotal"].asUInt());
    // Return text 3 supplies both the header and its spoken form, while the title comes from the
    // query.
    EXPECT_EQ("spoken", d["header"].asString());
    EXPECT_EQ("spoken", d["headerTts"].asString());
    EXPECT_EQ("shops", d["title"].asString());
    EXPECT_EQ("5", d["result"][0]["stars_elements"].asString());
    EXPECT_EQ("open", d["result"][0]["text2_elements"].asString());
    // The item has no content for this member. asString() gives an empty string for a null or
    // missing member too, so the check holds for either form.
    EXPECT_EQ("", d["result"][0]["phone_elements"].asString());

    card.eDataType = 12;
    // The data was taken from the answer while the type was still 10, so it is parsed again before
    // the conversion is asked to refuse type 12.
    data.parse(0, rsp);
    EXPECT_FALSE(BaseAiSceneParser::parseCommonCardData(json, data));
}

} // namespace
