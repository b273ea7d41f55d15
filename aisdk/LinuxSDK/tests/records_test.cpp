// Cloud records: the byte fixtures of the wire forms, both directions of
// every record, required fields, skipping of unknown fields and the
// redacting display.
#include "records/DialogueAnswer.h"
#include "records/DialogueRequest.h"
#include "records/ServiceRecords.h"
#include "RequestPacket.h"
#include "record_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace rectest;
namespace SS = SmartService;
namespace SA = SmartAssistant;

// ---------------------------------------------------------------- fixtures

TEST(RecordBytes, Fixtures)
{
    SS::AIDeviceBaseInfo device;
    // The length 32 appears in the expected bytes as 20 hex, followed by 32 times 30, the
    // character '0'.
    device.sGuid = std::string(32, '0');
    std::string guidHex;
    for (int i = 0; i < 32; ++i)
        guidHex += " 30";

    SS::AIRequestUserInfo userInfo; // empty location text
    SA::SlotEntity entity;
    // Both texts are set to the same value, so the blob must repeat the same three characters
    // under tags 0 and 1.
    entity.text = entity.original_text = "abc";
    SS::ReportItem item;

    // The wanted bytes are written out by hand, so a change of the wire form shows even when
    // reader and writer change together. In a field head the high four bits hold the tag and the
    // low four the type: 2A opens a struct at tag 2. From tag 15 on the high bits are F and the
    // tag follows in its own byte, as in F6 0F and F6 10. A zero integer is type C with no value
    // byte.
    struct Case {
        const char *what;
        std::string got, want;
    } cases[] = {
        {"device base info, 32-character GUID", toHex(encodeAt(device, 0)),
         "0A 06 20" + guidHex + " 16 00 26 00 0B"},
        {"default voice settings, version 2", toHex(qif::bexSerialize2(SS::AIVoiceMetaV2())),
         "0C 1C 2C 3C 40 01 50 01 6C 70 01 80 0A 9C AC BC CC D0 01 EC FC 0F F0 10 14 F4 11 43 5C "
         "00 00 FC 12 F4 13 3D B8 51 EC F1 14 01 F4"},
        {"default synthesis settings skip tags 0, 5, 9", toHex(qif::bexSerialize2(SS::AITTSMeta())),
         "1C 20 01 3C 46 00 60 32 70 32 80 32 A0 01 BC"},
        {"entity blob", toHex(qif::bexSerialize2(entity)), "06 03 61 62 63 16 03 61 62 63"},
        {"default date-time at tag 2", toHex(encodeAt(SA::Datetime(), 2)),
         "2A 06 00 16 00 26 00 30 FF 40 FF 50 FF 60 FF 70 FF 80 FF 90 FF AC B0 01 C0 01 D6 00 0B"},
        {"user base skips tags 2, 7, 12, 18", toHex(qif::bexSerialize2(SA::UserBase())),
         "06 00 1D 00 0C 36 00 46 00 56 00 66 00 80 01 96 00 A6 00 B6 00 DC EC F6 0F 00 F6 10 00 "
         "FD 11 00 0C F9 13 0C FD 14 00 0C F6 15 00 F6 16 00 F6 17 00 F6 18 00 F6 19 00 FA 1A 06 "
         "00 16 00 0B"},
        {"report item with empty details", toHex(qif::bexSerialize2(item)), "0C 16 00 28 0C"},
        {"version-2 request starts with three struct heads",
         toHex(encodeAt(SS::AIRequestV2(), 0)).substr(0, 8), "0A 0A 0A"},
    };
    // EXPECT keeps the loop going, so one run reports every fixture that differs, each under its
    // label.
    for (const auto &c : cases)
        EXPECT_EQ(c.want, c.got) << c.what;
    // an empty location text is an empty byte list at tag 3, not an absent
    // field: it follows the two structs and the empty client string
    std::string ui = toHex(qif::bexSerialize2(userInfo));
    // The pattern reads: 0B closes the second struct, 26 00 is the empty string at tag 2, 3D 00 0C
    // the byte list of length zero at tag 3, and 4A opens the struct at tag 4. It is searched for
    // rather than compared whole, because the two structs come first.
    EXPECT_NE(std::string::npos, ui.find("0B 26 00 3D 00 0C 4A")) << ui;
}

// ---------------------------------------------------------------- both directions

namespace {

// The checks of one record class with the class hidden behind std::function, so that unrelated
// record types fit in one list and one loop can run them.
struct RecordCase {
    const char *name;
    std::function<void()> roundTrip;
    std::function<void()> roundTripWithUnknown;
    std::function<std::vector<int>()> required;
    std::function<void()> omitEach;
};

// The opposite of OmittingWriter: writes the one field whose tag matches and nothing for the
// others.
struct FieldPicker {
    Out &os;
    int want;
    template <typename T> void operator()(int tag, const char *, const T &f, unsigned)
    {
        if (tag == want)
            os.write(f, static_cast<uint8_t>(tag));
    }
};

// Encode with every field set, decode, encode again: same bytes.
template <typename R> void roundTrip()
{
    // Filled from s = 1, so the fields hold values that a reader cannot produce by falling back to
    // defaults.
    R r = filled<R>();
    std::vector<char> once = encodeAt(r, 0);
    // Guards the rest of the test: if the filler changed nothing, a reader that dropped every
    // field would still pass the comparison below. ASSERT leaves only this function, so the caller
    // goes on with its next check.
    ASSERT_NE(toHex(encodeAt(R(), 0)), toHex(once)) << R::className() << ": filler set nothing";
    R back = decodeAt<R>(once, 0);
    EXPECT_EQ(toHex(once), toHex(encodeAt(back, 0))) << R::className();
    // The display text is a second comparison that does not go through the encoder, so an error
    // shared by writer and reader has another chance to show.
    EXPECT_EQ(qif::bexDisplaySimple(r), qif::bexDisplaySimple(back)) << R::className();
}

// The same with fields of unknown tags before the struct end.
template <typename R> void roundTripWithUnknown()
{
    R r = filled<R>();
    Out os;
    // The head and the end are written by hand because the extra fields must stand inside the
    // struct, after the fields from writeTo and before the end mark.
    os.writeHead(qif::BEX_STRUCT_BEGIN, 0);
    r.writeTo(os);
    SS::CostTimeInfo unknownStruct = filled<SS::CostTimeInfo>();
    // The unknown fields cover different shapes to skip: a string too long for a one-byte length,
    // a struct, a list of structs, a map holding byte lists, a byte list and a double. Tags 240 to
    // 245 lie far above those the records use and still fit the one-byte tag.
    os.write(std::string(300, 'u'), 240);
    os.write(unknownStruct, 241);
    os.write(std::vector<SS::CostTimeInfo>(2, unknownStruct), 242);
    os.write(std::map<std::string, std::vector<char>>{{"k", {1, 2}}}, 243);
    os.write(std::vector<char>{1, 2, 3}, 244);
    os.write(3.5, 245);
    os.writeHead(qif::BEX_STRUCT_END, 0);
    os.write(99, 1); // a sibling field after the record
    std::vector<char> bytes = bytesOf(os);

    In is;
    is.setBuffer(bytes);
    R back;
    is.read(back, 0, true);
    int sibling = 0;
    // Reading 99 shows that the skipping ended exactly behind the record's own end mark. Stopping
    // at the end of the nested unknown struct, or a few bytes off, would lose this field.
    is.read(sibling, 1, true);
    EXPECT_EQ(99, sibling) << R::className();
    // The known fields must come back unchanged, and the unknown ones must not reappear when the
    // record is written again.
    EXPECT_EQ(toHex(encodeAt(r, 0)), toHex(encodeAt(back, 0))) << R::className();
}

// The bytes of one field of a record.
template <typename R> std::vector<char> fieldBytes(const R &r, int tag)
{
    Out one;
    FieldPicker p{one, tag};
    r.bexVisit(p);
    return bytesOf(one);
}

// Each required field left out fails the decoding naming its tag; each
// optional one left out decodes to its default.
template <typename R> void omitEach()
{
    // Every field starts off its default, so a field that is left out and then shows its default
    // must have got it from decoding.
    R r = filled<R>();
    std::vector<int> req = requiredTags<R>();
    for (int tag : allTags<R>()) {
        std::vector<char> bytes = encodeWithout(r, tag);
        // The split comes from the record's own flags; the hand-written lists in allRecords check
        // those flags separately.
        bool isRequired = std::find(req.begin(), req.end(), tag) != req.end();
        if (isRequired) {
            // The message must name the tag that was left out, not merely report some missing
            // field.
            expectThrow<qif::BexDecodeRequireNotExist>([&] { decodeAt<R>(bytes, 0); },
                                                       "require field not exist, tag: " +
                                                           std::to_string(tag));
        } else {
            R back = decodeAt<R>(bytes, 0);
            // the other fields came through, this one is at its default
            EXPECT_EQ(toHex(bytes), toHex(encodeWithout(back, tag)))
                << R::className() << " tag " << tag;
            // A fresh R supplies the default, so the check needs no table of default values.
            EXPECT_EQ(toHex(fieldBytes(R(), tag)), toHex(fieldBytes(back, tag)))
                << R::className() << " tag " << tag;
        }
    }
}

// Naming the templates with R here instantiates all the checks for that class; the text is only
// the label in failure traces.
template <typename R> RecordCase recordCase(const char *name)
{
    return RecordCase{name, &roundTrip<R>, &roundTripWithUnknown<R>, &requiredTags<R>,
                      &omitEach<R>};
}

// Pairs the checks with the required tags written down by hand. omitEach takes its expectation
// from the record's own flags and would accept a flag changed by mistake; this list would not.
struct Expected {
    RecordCase c;
    std::vector<int> required;
};

// A record class gets the round trip, unknown field, required tag and omission checks only through
// a row here. The braces after each case hold its required tags in the order bexVisit meets them,
// because the vectors are compared element by element: {0, 2} for PickGuidResp means that tags 0
// and 2 must be present, and {} that every field may be missing. When a field becomes required or
// optional, its row has to change too.
std::vector<Expected> allRecords()
{
    return {
        // dialogue requests and their parts
        {recordCase<SS::AIRequestV2>("AIRequestV2"), {}},
        {recordCase<SS::AIRequestUserInfo>("AIRequestUserInfo"), {}},
        {recordCase<SS::AIDeviceBaseInfo>("AIDeviceBaseInfo"), {}},
        {recordCase<SS::AIAccountBaseInfo>("AIAccountBaseInfo"), {}},
        {recordCase<SS::AIUserAccount>("AIUserAccount"), {}},
        {recordCase<SA::ChatBot>("ChatBot"), {}},
        {recordCase<SS::AIInputContent>("AIInputContent"), {}},
        {recordCase<SS::AISDKContent>("AISDKContent"), {}},
        {recordCase<SS::WakeupParam>("WakeupParam"), {}},
        {recordCase<SS::AIRequestParam>("AIRequestParam"), {}},
        {recordCase<SS::AIVoiceMetaV2>("AIVoiceMetaV2"), {}},
        {recordCase<SS::AISemanticMetaV2>("AISemanticMetaV2"), {}},
        {recordCase<SS::AITTSMeta>("AITTSMeta"), {}},
        {recordCase<SS::AIRequest>("AIRequest"), {}},
        {recordCase<SS::AISemanticMeta>("AISemanticMeta"), {}},
        {recordCase<SA::Response>("Response"), {}},
        {recordCase<SA::ResponseValue0>("ResponseValue0"), {}},
        {recordCase<SA::ResponseValue3>("ResponseValue3"), {}},
        {recordCase<SA::ResponseIntent>("ResponseIntent"), {}},
        {recordCase<SA::UserBase>("UserBase"), {}},
        {recordCase<SS::AIVoiceMeta>("AIVoiceMeta"), {}},
        {recordCase<SS::AIVoiceRequest>("AIVoiceRequest"), {}},
        {recordCase<SS::AIVoiceUserInfo>("AIVoiceUserInfo"), {}},
        {recordCase<SS::AITTSRequest>("AITTSRequest"), {}},
        // dialogue answers
        {recordCase<SS::AIResponseV2>("AIResponseV2"), {}},
        {recordCase<SS::ErrCodeStatus>("ErrCodeStatus"), {}},
        {recordCase<SS::AIParseContent>("AIParseContent"), {}},
        {recordCase<SS::AIASRResponse>("AIASRResponse"), {}},
        {recordCase<SS::RecoTextInfo>("RecoTextInfo"), {}},
        {recordCase<SS::AIServerReturnData>("AIServerReturnData"), {}},
        {recordCase<SS::AIResponseDataItem>("AIResponseDataItem"), {0}},
        {recordCase<SS::CommonRspData>("CommonRspData"), {0}},
        {recordCase<SS::CardElement>("CardElement"), {}},
        {recordCase<SS::ImageInfo>("ImageInfo"), {}},
        {recordCase<SS::ImageTextCommCardItem>("ImageTextCommCardItem"), {}},
        {recordCase<SS::ComplexCommCardItem>("ComplexCommCardItem"), {}},
        {recordCase<SS::AISemanticResponseV2>("AISemanticResponseV2"), {0}},
        {recordCase<SS::AITTSResponseV2>("AITTSResponseV2"), {}},
        {recordCase<SS::CostTimeInfo>("CostTimeInfo"), {}},
        {recordCase<SS::AITTSResponse>("AITTSResponse"), {0}},
        {recordCase<SS::AIVoiceResponse>("AIVoiceResponse"), {0}},
        // semantic frame and slot values
        {recordCase<SA::Semantic>("Semantic"), {0}},
        {recordCase<SA::SemanticVoice>("SemanticVoice"), {0, 1, 2}},
        {recordCase<SA::SemanticVoiceASRResult>("SemanticVoiceASRResult"), {0, 1}},
        {recordCase<SA::SemanticSlot>("SemanticSlot"), {0, 1}},
        {recordCase<SA::SemanticPrompt>("SemanticPrompt"), {0, 1}},
        {recordCase<SA::SlotEntity>("SlotEntity"), {0, 1}},
        {recordCase<SA::SlotNumber>("SlotNumber"), {0, 1}},
        {recordCase<SA::SlotUnit>("SlotUnit"), {}},
        {recordCase<SA::SlotDatetime>("SlotDatetime"), {0, 1}},
        {recordCase<SA::Datetime>("Datetime"), {3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {recordCase<SA::IntervalDatetime>("IntervalDatetime"), {}},
        {recordCase<SA::RepeatDateTime>("RepeatDateTime"), {}},
        {recordCase<SA::SlotLocation>("SlotLocation"), {}},
        // service records
        {recordCase<SS::ReportRequest>("ReportRequest"), {}},
        {recordCase<SS::ReportItem>("ReportItem"), {}},
        {recordCase<SS::ReportResponse>("ReportResponse"), {}},
        {recordCase<SS::ReportEndStateRequest>("ReportEndStateRequest"), {}},
        {recordCase<SS::ReportEndStateResponse>("ReportEndStateResponse"), {}},
        {recordCase<SS::ReportRelationReq>("ReportRelationReq"), {}},
        {recordCase<SS::ResourceRequest>("ResourceRequest"), {}},
        {recordCase<SS::ResourceResponse>("ResourceResponse"), {0}},
        {recordCase<SS::ResourceDataItem>("ResourceDataItem"), {0, 1}},
        {recordCase<SS::IDCenterResponseHeader>("IDCenterResponseHeader"), {0}},
        {recordCase<SS::IDCenterTokenStruct>("IDCenterTokenStruct"), {}},
        {recordCase<SS::JQIDVerifty>("JQIDVerifty"), {}},
        {recordCase<SS::JQRefreshRequest>("JQRefreshRequest"), {}},
        {recordCase<SS::JQRefreshResponse>("JQRefreshResponse"), {0, 1, 2, 3, 4, 5}},
        {recordCase<SS::TokenVerifyRequest>("TokenVerifyRequest"), {}},
        {recordCase<SS::TokenVerifyResponse>("TokenVerifyResponse"), {0, 1}},
        {recordCase<SS::GetTokenReq>("GetTokenReq"), {}},
        {recordCase<SS::GetTokenResp>("GetTokenResp"), {0, 1}},
        {recordCase<SS::AIAccountInfo>("AIAccountInfo"), {}},
        {recordCase<SS::AIAccountIdInfo>("AIAccountIdInfo"), {}},
        {recordCase<dunvale::DunvaleHeader>("DunvaleHeader"), {}},
        {recordCase<dunvale::PickGuidReq>("PickGuidReq"), {}},
        {recordCase<dunvale::PickGuidResp>("PickGuidResp"), {0, 2}},
        {recordCase<dunvale::ReportExceptionReq>("ReportExceptionReq"), {}},
        {recordCase<dunvale::ExceptionRecord>("ExceptionRecord"), {}},
        {recordCase<dunvale::ReportExceptionResp>("ReportExceptionResp"), {0}},
        {recordCase<dunvale::DunvaleResult>("DunvaleResult"), {0}},
        // packet header
        {recordCase<qif::RequestPacket>("RequestPacket"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
}

} // namespace

TEST(Records, EveryRecordRoundTrips)
{
    for (const auto &e : allRecords()) {
        // Puts the record name on every failure raised inside the calls, which would otherwise
        // point only at shared template code. The trace ends with each pass of the loop.
        SCOPED_TRACE(e.c.name);
        e.c.roundTrip();
        e.c.roundTripWithUnknown();
    }
}

TEST(Records, RequiredFields)
{
    for (const auto &e : allRecords()) {
        SCOPED_TRACE(e.c.name);
        // Checks the declared flags first; omitEach then checks that decoding acts on them.
        EXPECT_EQ(e.required, e.c.required());
        e.c.omitEach();
    }
}

// ---------------------------------------------------------------- answers

TEST(Records, AnswerDefaultsAndFailures)
{
    // only tag 0: every other field at its defaults, the result final
    SS::ErrCodeStatus status;
    // Any value other than zero would do: it tells a status that was read from one left at its
    // default.
    status.iRet = 7;
    Out os;
    // The answer is built by hand because the record's own writer would also emit the other
    // fields, and their absence is the point here.
    os.writeHead(qif::BEX_STRUCT_BEGIN, 0);
    os.write(status, 0);
    os.writeHead(qif::BEX_STRUCT_END, 0);
    SS::AIResponseV2 rsp;
    rsp.iStatus = 4; // held from before: an absent tag 5 resets it
    In is;
    std::vector<char> bytes = bytesOf(os);
    is.setBuffer(bytes);
    is.read(rsp, 0, true);
    EXPECT_EQ(7, rsp.stStatus.iRet);
    // Shows that reading into a used record clears iStatus instead of keeping the 4.
    EXPECT_EQ(0, rsp.iStatus);
    EXPECT_TRUE(rsp.stParseContent.stAsrRsp.bFinalResult);
    EXPECT_TRUE(rsp.stReturnData.mReturnTexts.empty());

    // card data without its kind fails the whole answer
    Out cards;
    cards.writeHead(qif::BEX_STRUCT_BEGIN, 0);
    // Nested heads carry the tag of the field they stand for, here tag 2 of the answer and then
    // tag 0 of the return data. The three end marks below close them from the inside out.
    cards.writeHead(qif::BEX_STRUCT_BEGIN, 2); // return data
    cards.writeHead(qif::BEX_STRUCT_BEGIN, 0); // common data without tag 0
    // One card of a single byte at tag 1, so that the kind at tag 0 is the only thing missing from
    // the common data.
    cards.write(std::vector<std::vector<char>>{{1}}, 1);
    cards.writeHead(qif::BEX_STRUCT_END, 0);
    cards.writeHead(qif::BEX_STRUCT_END, 0);
    cards.writeHead(qif::BEX_STRUCT_END, 0);
    // The error starts two structs down and must pass through both outer reads. The answer itself
    // has no required field, so a reader that swallowed it would return normally.
    expectThrow<qif::BexDecodeRequireNotExist>(
        [&] { decodeAt<SS::AIResponseV2>(bytesOf(cards), 0); }, "require field not exist, tag: 0");

    // a token answer with only its two required fields
    SS::GetTokenResp tokBack = decodeAt<SS::GetTokenResp>(hex("0A 0C 16 02 6F 6B 0B"), 0);
    // In the bytes, 0C is the zero at tag 0, 16 02 6F 6B the two characters "ok" at tag 1, and 0A
    // and 0B frame the struct. The token and the expiry time were not sent and must show their
    // defaults.
    EXPECT_EQ("ok", tokBack.sErrMsg);
    EXPECT_EQ("", tokBack.sAccessToken);
    EXPECT_EQ(0, tokBack.iExpireTime);

    // empty resource list; an item without its URL fails
    EXPECT_TRUE(decodeAt<SS::ResourceResponse>(hex("0A 09 0C 0B"), 0).vectResourceList.empty());
    // Here 09 00 01 starts a list of one item, against 09 0C for the empty list above. The item
    // holds the string "a" at tag 0 and then ends. The answer requires only tag 0, so an error
    // naming tag 1 must come from the item.
    expectThrow<qif::BexDecodeRequireNotExist>(
        [] { decodeAt<SS::ResourceResponse>(hex("0A 09 00 01 0A 06 01 61 0B 0B"), 0); },
        "require field not exist, tag: 1");

    // an end-state answer with no fields is a success
    EXPECT_EQ(0, decodeAt<SS::ReportEndStateResponse>(hex("0A 0B"), 0).iReturnCode);

    // a reader looking for tag 2 of a token-verify request finds nothing
    SS::TokenVerifyRequest tv = filled<SS::TokenVerifyRequest>();
    // bexSerialize2 writes the bare fields without a struct around them, so the reader can look
    // for a tag at the top level straight away.
    std::vector<char> tvBytes = qif::bexSerialize2(tv);
    In tvIn;
    tvIn.setBuffer(tvBytes);
    // A marker that differs from the empty string: an optional read that finds nothing must leave
    // the variable as it was, neither cleared nor filled from another tag.
    std::string tag2 = "absent";
    tvIn.read(tag2, 2, false);
    EXPECT_EQ("absent", tag2);
}

TEST(Records, ReadersResetWhatTheirRecordsSay)
{
    // service records: every field, so a reused record keeps nothing stale
    SS::ReportItem item = filled<SS::ReportItem>();
    // One field only, the value 2 at tag 0. readFrom expects the bare fields, so there is no
    // struct head.
    std::vector<char> onlyType = hex("00 02");
    In is;
    is.setBuffer(onlyType);
    item.readFrom(is);
    EXPECT_EQ(2, item.iType);
    // The filler had set this text and the map below, so finding them empty proves that the reader
    // cleared them.
    EXPECT_EQ("", item.sItemId);
    EXPECT_TRUE(item.mDetails.empty());

    // answer records: integers, bools, floats and strings only
    SS::AIASRResponse asr = filled<SS::AIASRResponse>();
    // The value 2 at tag 1; the list, the flag and the text checked below are all absent.
    std::vector<char> onlyTag1 = hex("10 02");
    is.setBuffer(onlyTag1);
    asr.readFrom(is);
    // The two elements are those of the filler: an absent list stays as it was, unlike in the
    // service records above. Code that reuses an answer record must clear its lists itself.
    EXPECT_EQ(2u, asr.vecResult.size());
    EXPECT_EQ(2, asr.iValue1);
    // The filler had flipped this flag away from its default, so true here means that it was
    // reset.
    EXPECT_TRUE(asr.bFinalResult);
    EXPECT_EQ("", asr.sText6);
}

TEST(Records, SlotValues)
{
    // a location blob with only tags 1 and 3
    SA::SlotLocation loc;
    // Stale values set on purpose, one of a kind that is reset and one that is not.
    loc.latitude = 9.5f;
    loc.data9 = {1};
    In is;
    // 16 02 43 4E is "CN" at tag 1 and 36 02 42 4A is "BJ" at tag 3.
    std::vector<char> blob = hex("16 02 43 4E 36 02 42 4A");
    is.setBuffer(blob);
    loc.readFrom(is);
    EXPECT_EQ("CN", loc.country);
    EXPECT_EQ("BJ", loc.city);
    EXPECT_EQ(0.0f, loc.latitude);
    EXPECT_EQ(0.0f, loc.longitude);
    EXPECT_EQ(std::vector<char>{1}, loc.data9); // bytes are not reset

    // a unit slot with two blobs yields two unit values
    SA::SemanticSlot slot;
    slot.name = "amount";
    slot.type = "sys.unit";
    slot.slot_struct = 4;
    for (const char *said : {"two kilos", "three metres"}) {
        SA::SlotUnit u;
        u.original_text = said;
        u.amount.original_text = said;
        // Each value is a separate blob of bare fields, which is why it is read back with readFrom
        // further down and not as a struct at tag 0.
        slot.values.push_back(qif::bexSerialize2(u));
    }
    // The slot treats its values as plain bytes, so both blobs must come back with their number
    // and order kept.
    SA::SemanticSlot back = decodeAt<SA::SemanticSlot>(encodeAt(slot, 0), 0);
    ASSERT_EQ(2u, back.values.size());
    std::vector<std::string> said;
    for (const auto &v : back.values) {
        In vin;
        vin.setBuffer(v);
        SA::SlotUnit u;
        u.readFrom(vin);
        said.push_back(u.original_text);
    }
    // The extra parentheses keep the comma inside the braces from splitting the macro arguments.
    EXPECT_EQ((std::vector<std::string>{"two kilos", "three metres"}), said);

    // a date-time blob without its year fails
    SA::Datetime dt;
    // A default record is enough, since the writer still emits the other tags. Tags 4 to 11 are
    // present, so the error can name only tag 3.
    std::vector<char> noYear = encodeWithout(dt, 3);
    expectThrow<qif::BexDecodeRequireNotExist>([&] { decodeAt<SA::Datetime>(noYear, 0); },
                                               "require field not exist, tag: 3");
}

// ---------------------------------------------------------------- display

TEST(Records, DisplayBlanksKeysTokensAndAccounts)
{
    SS::AIRequestV2 v2 = filled<SS::AIRequestV2>();
    // The filler gives texts such as "s5" that the search below would not recognise, so the secret
    // fields get words of their own. The numbers differ so that a failure shows which field
    // leaked.
    v2.stUserInfo.stDeviceBaseInfo.sAppKey = "APPKEY-1";
    v2.stUserInfo.stDeviceBaseInfo.sAccessToken = "TOKEN-2";
    v2.stUserInfo.stAccountBaseInfo.sAccessToken = "TOKEN-3";
    SS::AIRequest old = filled<SS::AIRequest>();
    old.sSemanticMeta.sAppKey = "APPKEY-4";
    old.sSemanticMeta.sAccessToken = "TOKEN-5";
    old.stAccountInfo.sAccountId = "ACCOUNT-6";
    old.stAccountInfo.stToken.sAccessToken = "TOKEN-7";
    SS::GetTokenResp tok = filled<SS::GetTokenResp>();
    tok.sAccessToken = "TOKEN-8";
    tok.sRefreshToken = "TOKEN-9";

    std::vector<std::string> shown = {qif::bexDisplaySimple(v2), qif::bexDisplaySimple(old),
                                      qif::bexDisplaySimple(tok)};
    // The named display is a separate form from the simple one and has to hide the same fields, so
    // its text joins the list.
    std::ostringstream named;
    old.display(named, 0);
    shown.push_back(named.str());
    // Each text is searched for all three words, also those that its record never held.
    for (const std::string &s : shown) {
        for (const char *secret : {"APPKEY", "TOKEN", "ACCOUNT"})
            EXPECT_EQ(std::string::npos, s.find(secret)) << s;
    }
    // the device base info keeps its GUID and shows two empty values
    SS::AIDeviceBaseInfo dev;
    dev.sGuid = "G";
    dev.sAppKey = "K";
    dev.sAccessToken = "T";
    // The separators stay, so a blanked value keeps its place: G, then two empty positions.
    EXPECT_EQ("G||", qif::bexDisplaySimple(dev));
    // the account record of the older requests shows as an empty record
    EXPECT_NE(std::string::npos, named.str().find("stAccountInfo: {}\n"));
    // what is not secret is shown
    EXPECT_NE(std::string::npos, shown[0].find(v2.stUserInfo.sXua));
}

TEST(Records, DateTimeNamedDisplay)
{
    // Only the text and the flag are set; the rest of the expected output shows defaults, such as
    // type 1.
    SA::SlotDatetime v;
    v.original_text = "tomorrow";
    v.is_valid = false;
    std::ostringstream os;
    v.display(os, 0);
    const std::string s = os.str();
    // Position 0 means that the output must begin with this text, which fixes the order of the
    // first fields and the tab in front of nested ones.
    EXPECT_EQ(0u, s.find("original_text: tomorrow\ntype: 1\ndatetime: {\n\toriginal_text: \n"));
    EXPECT_NE(std::string::npos, s.find("interval: {\n\tstart: {\n"));
    EXPECT_NE(std::string::npos, s.find("repeat: {\n\tinterval: {\n"));
    // The leading tab places the field inside the repeat block and not at the top level.
    EXPECT_NE(std::string::npos, s.find("\trepeat_datetime_type: 1\n"));
    EXPECT_NE(std::string::npos, s.find("old_json: \nis_valid: F\n"));
}
