// Request builders and the cloud manager's own state: packet framing per
// record, the user-agent string, the device-info file and a few records.
#include <gtest/gtest.h>

#include <regex>

#include "CloudSettings.h"
#include "VESSAFactory.h"
#include "VessaCloudMgr.h"
#include "testsupport/tempdir.h"
#include "util/ku_time_provider.h"

namespace {

// Exposes the decoded attribute map.
struct OpenPacket : dax::UniPacket {
    // Returns a reference into the packet, so the map can be used only while the packet lives.
    const std::map<std::string, Bytes> &attributes() const { return _new_data; }
};

// One packet with the address it must carry. The record name serves only as the label in failure
// traces.
struct PacketCase {
    const char *record;
    dax::UniPacket packet;
    const char *servant;
    const char *function;
    const char *attribute;
};

// The attribute name follows the servant: "request" for AppLogicServer, "stReq" for
// WendralIDCenter and "req" for the others. Expected names are literals, so a changed routing
// table shows here.
std::vector<PacketCase> packetCases()
{
    dunvale::PickGuidReq guid;
    std::vector<PacketCase> cases;
    cases.push_back({"AIRequestV2", createUniPacket(SmartService::AIRequestV2()), "WendralAIProxy",
                     "getAnswerV2", "req"});
    cases.push_back({"AIRequest", createUniPacket(SmartService::AIRequest()), "WendralAIProxy",
                     "getAnswer", "req"});
    cases.push_back({"AIVoiceRequest", createUniPacket(SmartService::AIVoiceRequest()),
                     "WendralAIProxy", "convertVoice2Text", "req"});
    cases.push_back({"AITTSRequest", createUniPacket(SmartService::AITTSRequest()),
                     "WendralAIProxy", "convertText2Speech", "req"});
    cases.push_back({"ResourceRequest", createUniPacket(SmartService::ResourceRequest()),
                     "ResourceManager", "getResourceURL", "req"});
    cases.push_back({"ReportRequest", createUniPacket(SmartService::ReportRequest()),
                     "ReportServer", "setReportInfo", "req"});
    cases.push_back({"ReportEndStateRequest",
                     createUniPacket(SmartService::ReportEndStateRequest()), "AppLogicServer",
                     "reportEndState", "request"});
    cases.push_back({"ReportRelationReq", createUniPacket(SmartService::ReportRelationReq()),
                     "AppLogicServer", "reportRelation", "request"});
    cases.push_back({"GetTokenReq", createUniPacket(SmartService::GetTokenReq()), "WendralIDCenter",
                     "getToken", "stReq"});
    cases.push_back({"TokenVerifyRequest", createUniPacket(SmartService::TokenVerifyRequest()),
                     "WendralIDCenter", "tokenVerify", "stReq"});
    cases.push_back({"JQRefreshRequest", createUniPacket(SmartService::JQRefreshRequest()),
                     "WendralIDCenter", "jqRefresh", "stReq"});
    cases.push_back(
        {"PickGuidReq", createUniPacket(guid), "DunvaleBusinessServer", "pickGuid", "req"});
    cases.push_back({"ReportExceptionReq", createUniPacket(dunvale::ReportExceptionReq()),
                     "dunvaleSmartwareObj", "reportException", "req"});
    return cases;
}

class Builders : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite. It changes a copy and stores it back whole, so
    // the settings other than the two hosts keep their values.
    static void SetUpTestSuite()
    {
        // The routing resolves its production host: keep it on the loopback.
        CloudSettings s = CloudSettings::get();
        s.productionHost = "127.0.0.1";
        s.testHost = "127.0.0.1";
        CloudSettings::set(s);
    }
};

} // namespace

TEST_F(Builders, EveryPacketIsAddressedAndFramedByItsTable)
{
    std::vector<PacketCase> cases = packetCases();
    // Has to be raised together with the table above when a record is added; it stops the test if
    // a row gets lost.
    ASSERT_EQ(13u, cases.size());
    for (PacketCase &c : cases) {
        SCOPED_TRACE(c.record);
        std::string wire;
        c.packet.encode(wire);
        OpenPacket decoded;
        // Checking the decoded copy instead of the built packet tests what really travels on the
        // wire.
        decoded.decode(wire.data(), wire.size());
        EXPECT_EQ(3, decoded.getVersion());
        EXPECT_EQ(c.servant, decoded.getServantName());
        EXPECT_EQ(c.function, decoded.getFuncName());
        // ASSERT and not EXPECT, because the next line dereferences begin(), which an empty map
        // does not allow.
        ASSERT_EQ(1u, decoded.attributes().size());
        const auto &entry = *decoded.attributes().begin();
        EXPECT_EQ(c.attribute, entry.first);
        // With at least two bytes, front and back exist and are different bytes.
        ASSERT_GE(entry.second.size(), 2u);
        // 0A opens a struct at tag 0 and 0B closes it, so the attribute holds the whole record as
        // a framed struct and not its bare fields.
        EXPECT_EQ(0x0A, entry.second.front());
        EXPECT_EQ(0x0B, entry.second.back());
    }
}

TEST_F(Builders, MediaReportsCarryTheirItems)
{
    // The clock is read before and after the two calls, so the stamps can be checked against a
    // range without a fixed time.
    const uint64_t before = qif::KU_TimeProvider::getInstance()->getNowMs();
    SmartService::ReportRequest stop =
        createMediaStopReportRequest("ua", "guid", "music", "fm", "play", "m1", 0);
    SmartService::ReportRequest start =
        createMediaStartReportRequest("ua", "guid", "music", "play", "m1");
    const uint64_t after = qif::KU_TimeProvider::getInstance()->getNowMs();

    ASSERT_EQ(1u, stop.vItems.size());
    EXPECT_EQ(3, stop.vItems[0].iType);
    EXPECT_EQ("m1", stop.vItems[0].sItemId);
    // The number 0 passed last to the stop call arrives as text under key 2.
    EXPECT_EQ("0", stop.vItems[0].mDetails[2]);
    EXPECT_EQ("fm", stop.vItems[0].mDetails[4]);
    EXPECT_EQ("play", stop.vItems[0].mDetails[5]);
    ASSERT_EQ(1u, start.vItems.size());
    EXPECT_EQ(2, start.vItems[0].iType);
    // The same word sits under key 5 in a stop report but under key 3 in a start report; the two
    // layouts are not interchangeable.
    EXPECT_EQ("play", start.vItems[0].mDetails[3]);
    for (SmartService::ReportRequest *r : {&stop, &start}) {
        EXPECT_EQ("music", r->sSource);
        EXPECT_EQ("guid", r->sGuid);
        // The GUID is carried twice, as text in the request and as the same characters in a byte
        // list of the user base.
        EXPECT_EQ(std::vector<char>({'g', 'u', 'i', 'd'}), r->stUserBase.vGuid);
        EXPECT_EQ("ua", r->stUserBase.sXua);
        // stoull throws when the detail holds no number, so a missing stamp fails the test too.
        const uint64_t stamp = std::stoull(r->vItems[0].mDetails[9]);
        // Both bounds are inclusive, since all the calls may fall into one millisecond.
        EXPECT_GE(stamp, before);
        EXPECT_LE(stamp, after);
    }
}

TEST_F(Builders, MusicAndFmSlotsFollowTheirIds)
{
    // Decodes the first value of a slot. The blob holds bare fields, hence readFrom, and at(0)
    // throws for a slot without values instead of reading past the end.
    auto entityOf = [](const SmartAssistant::SemanticSlot &slot) {
        SmartAssistant::SlotEntity e;
        qif::BexInputStream<qif::BufferReader> is;
        is.setBuffer(slot.values.at(0));
        e.readFrom(is);
        return e;
    };
    SmartService::AIRequest music = createMusicRequest("", "play", "ua", "g", "k", "t");
    // An empty song id adds no slot at all, rather than a slot with an empty text; the domain is
    // set either way.
    EXPECT_TRUE(music.sSemanticMeta.sSemantic.slots.empty());
    EXPECT_EQ("music", music.sSemanticMeta.sSemantic.domain);

    music = createMusicRequest("s9", "play", "ua", "g", "k", "t");
    ASSERT_EQ(1u, music.sSemanticMeta.sSemantic.slots.size());
    EXPECT_EQ("songid", music.sSemanticMeta.sSemantic.slots[0].name);
    EXPECT_EQ(1, music.sSemanticMeta.sSemantic.slots[0].slot_struct);
    EXPECT_EQ("s9", entityOf(music.sSemanticMeta.sSemantic.slots[0]).text);
    EXPECT_EQ("s9", entityOf(music.sSemanticMeta.sSemantic.slots[0]).original_text);

    SmartService::AIRequest fm = createFMRequest("", "play", 4, "ua", "g", "k", "t");
    // Without a show id the type slot still goes out, with the number 4 turned into the text "4".
    ASSERT_EQ(1u, fm.sSemanticMeta.sSemantic.slots.size());
    EXPECT_EQ("show_type", fm.sSemanticMeta.sSemantic.slots[0].name);
    EXPECT_EQ("4", entityOf(fm.sSemanticMeta.sSemantic.slots[0]).text);
    fm = createFMRequest("x1", "play", 4, "ua", "g", "k", "t");
    ASSERT_EQ(2u, fm.sSemanticMeta.sSemantic.slots.size());
    // With an id there are two slots and the id comes first, so show_type is no longer at index 0.
    EXPECT_EQ("show_id", fm.sSemanticMeta.sSemantic.slots[0].name);
}

TEST_F(Builders, SpeechRequestEngineAndType)
{
    // Language 2 gives engine 3 whatever engine was asked for, as with 0 and 7 in the first two
    // rows; the other languages keep theirs. Types 0, 1 and 2 pass unchanged, while 9 becomes 2.
    struct {
        int language, engine, ttsType;
        int wantEngine, wantType;
    } cases[] = {
        {2, 0, 1, 3, 1}, {2, 7, 0, 3, 0}, {0, 7, 1, 7, 1}, {1, 5, 2, 5, 2}, {0, 0, 9, 0, 2},
    };
    for (const auto &c : cases) {
        // The call takes the speech type before the engine, the reverse of their order in the
        // table.
        SmartService::AITTSRequest req =
            createAITTSReq("hi", "ua", "g", "k", "t", c.ttsType, c.engine, "s", 1, c.language);
        EXPECT_EQ(c.wantEngine, req.iTTSEngine);
        EXPECT_EQ(c.wantType, req.iTTSType);
        EXPECT_EQ(1, req.iValue4);
        EXPECT_EQ(0, req.iValue13);
        EXPECT_EQ(c.language, req.iLanguage);
    }
}

TEST_F(Builders, UniqueCommandText)
{
    const std::string cmd = createUniqueCmd("v1");
    // regex_match must cover the whole text, so nothing may follow the last part. The number after
    // the voice id is left open, including a minus sign, and the escaped dots match only real
    // dots.
    EXPECT_TRUE(
        std::regex_match(cmd, std::regex("version=2\\.0&cmd=6&appid=zelvox_chat_1001"
                                         "&voice_id=v1-?[0-9]+"
                                         "&os=2&sdk_src=0&osver=22&net=1&sdk_ver=3\\.0\\.3")))
        << cmd;
}

TEST_F(Builders, UserAgentStringFollowsItsParts)
{
    struct Step {
        const char *op;
        std::string arg;
    };
    // Setter calls in order and the string they must lead to. Without the common part the result
    // stays empty; with it the order of the calls does not matter and SP comes before CHID.
    // Environment 2 adds a part that environment 1 takes away again. A channel with a zero byte is
    // cut there: of the 7 characters only "c1" remains. Setting an empty common part keeps the old
    // one.
    struct Case {
        std::vector<Step> steps;
        std::string xua;
    } cases[] = {
        {{}, ""},
        {{{"rsp", "2"}, {"channel", "c1"}}, ""},
        {{{"rsp", "2"}, {"channel", "c1"}, {"common", "a"}}, "a&SP=2&CHID=c1"},
        {{{"common", "a"}, {"channel", "c1"}, {"rsp", "2"}}, "a&SP=2&CHID=c1"},
        {{{"channel", "c1"}, {"common", "a"}, {"rsp", "2"}}, "a&SP=2&CHID=c1"},
        {{{"common", "a"}, {"env", "2"}}, "a&env=sandbox"},
        {{{"common", "a"}, {"env", "2"}, {"env", "1"}}, "a"},
        {{{"common", "a"}, {"channel", std::string("c1\0tail", 7)}}, "a&CHID=c1"},
        {{{"common", "a"}, {"common", ""}}, "a"},
    };
    for (const Case &c : cases) {
        // A new manager for each row, so no part set by an earlier row carries over.
        VessaCloudMgr mgr;
        // Collects the names of the calls, so that a failure tells which order of setters led to
        // it.
        std::string trace;
        for (const Step &s : c.steps) {
            trace += std::string(s.op) + " ";
            if (std::string(s.op) == "rsp") {
                mgr.setRspVersion(std::stoi(s.arg));
            } else if (std::string(s.op) == "channel") {
                mgr.setChannel(s.arg);
            } else if (std::string(s.op) == "common") {
                mgr.setCommonXUA(s.arg);
            } else {
                mgr.setEnvType(std::stoi(s.arg));
            }
        }
        EXPECT_EQ(c.xua, mgr.getXUA()) << trace;
    }
    VessaCloudMgr fresh;
    // Before a GUID is assigned the manager reports 32 zeros, not an empty string.
    EXPECT_EQ("00000000000000000000000000000000", fresh.getGUID());
}

TEST_F(Builders, DeviceInfoFileIsWrittenAndReadBack)
{
    testsupport::TempDir dir;
    {
        // The block ends the first manager's life before the second one starts, so the values read
        // below have to come through the file.
        VessaCloudMgr mgr;
        mgr.init(dir.path());
        EXPECT_EQ("", mgr.getProductId());
        ASSERT_TRUE(mgr.setDeviceInfo("p1", "s1"));
        // Pins the exact file text, as one value per line is what the refusals further down
        // protect.
        EXPECT_EQ("<device_info>\nproduct_id=p1\ndsn=s1\n</device_info>\n",
                  dir.read("device_info.conf"));
    }
    VessaCloudMgr again;
    again.init(dir.path());
    EXPECT_EQ("p1", again.getProductId());
    EXPECT_EQ("s1", again.getDeviceSerialNumber());

    // Values that would add lines to the file are refused whole.
    const std::string refused[] = {"p\r1", "p\n", std::string("p\0x", 3), "ok"};
    // Paired by index with the list above. The first three rows spoil the product id with a
    // carriage return, a line feed and a zero byte; the explicit length 3 keeps the text behind
    // the zero. The fourth has a good id, but its serial would add a second dsn line.
    const std::string serials[] = {"s", "s", "s", "s\ndsn=evil"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FALSE(again.setDeviceInfo(refused[i], serials[i]));
        // In the fourth row the id alone would be acceptable, yet it must not be stored without
        // its serial.
        EXPECT_EQ("p1", again.getProductId());
        EXPECT_EQ("s1", again.getDeviceSerialNumber());
    }
    // A refused call must leave the file as it was, not only the values in memory.
    EXPECT_EQ("<device_info>\nproduct_id=p1\ndsn=s1\n</device_info>\n",
              dir.read("device_info.conf"));
}

TEST_F(Builders, MissingDeviceInfoFileKeepsTheValues)
{
    testsupport::TempDir dir;
    VessaCloudMgr mgr;
    mgr.setDeviceInfo("p0", "s0"); // before init: stored, no file
    // A missing file is no error: init still returns 0 and leaves the values set earlier in place.
    EXPECT_EQ(0, mgr.init(dir.path()));
    EXPECT_EQ("p0", mgr.getProductId());
    // init only looks for the file and does not write the held values out.
    EXPECT_FALSE(dir.exists("device_info.conf"));
}
