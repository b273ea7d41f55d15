// Start-up, configuration and the provisioning entry points of the function
// interface, with the cloud layer pointed at the fake cloud.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AILClientSDK.h"
#include "CloudSettings.h"
#include "VessaCloudMgr.h"
#include "core_test_util.h"
#include "fakecloud/fake_cloud.h"
#include "interface/aisdk_common_api.h"
#include "interface/aisdk_startup.h"
#include "testsupport/tempdir.h"
#include "util/LogUtil.h"
#include "utils/config_helper.h"
#include "utils/core_settings.h"

using AISDK::CoreManagers;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator keeps its own count (their runtime exports it).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

// Only the beginning of the user agent: it is compared as a prefix, since further pieces such as a
// channel can follow. The version at its end is the one aisdkGetVersion returns, so both change
// together.
const char *const kDefaultXua = "XV=3&PL=VIVEZIDU&VC=ozmira&PR=RORERIVO&VE=GA&VN=1.0.0.0001"
                                "&PP=com.zelvox.clock.assistant&DE=SPEAKER&SDK=1.10.18051206";

// A manager that records the settings routed to it.
struct RecordingManager : AISDK::BaseAIManager {
    // Key and value go into one string, such as "6004=1", so a single comparison checks routing
    // and value.
    void onConfigChanged(int key, std::string value) override
    {
        changes.push_back(std::to_string(key) + "=" + value);
    }
    void clear() override { ++clears; }
    std::vector<std::string> changes;
    int clears = 0;
};

class FunctionInterface : public ::testing::Test {
  protected:
    // Points the cloud layer at the fake, then swaps the managers for recorders. The real set is
    // saved before it is changed, and the copy keeps any member not replaced here.
    void SetUp() override
    {
        coretest::pointAt(fake, 2000, 3600000); // no device report during these tests
        // With no GUID handed out by the fake, a test sees either the placeholder or the GUID it
        // sets itself.
        coretest::refuseGuids(fake);
        savedManagers = CoreManagers::get();
        CoreManagers m = savedManagers;
        // The lambdas read the result when the step runs, not now, so a test can change
        // semanticResult and the others between two inits.
        m.initSemantic = [this] { return step("semantic", semanticResult); };
        m.initPush = [this] { return step("push", pushResult); };
        m.initTTS = [this] { return step("tts", ttsResult); };
        m.initVoice = [this] { return step("voice", voiceResult); };
        m.initReport = [this] { return step("report", 0); };
        // These are addresses of fixture members, valid only as long as the fixture lives;
        // TearDown takes them out again.
        m.semantic = &semantic;
        m.tts = &tts;
        m.voice = &voice;
        m.wakeup = &wakeup;
        CoreManagers::set(m);
    }
    void TearDown() override
    {
        coretest::settleGuidRequests(fake);
        // TearDown runs before the fixture's members are destroyed, so the global set never keeps
        // pointers to dead recorders.
        CoreManagers::set(savedManagers);
    }

    // Stands in for one start-up step: notes its name, so the order can be compared, and returns
    // the result chosen by the test.
    int step(const char *name, int result)
    {
        steps.push_back(name);
        return result;
    }
    // Uses the fixture's own temporary folder, so a test starts without a config file unless it
    // writes one.
    int init() { return aisdkInit(dir.path().c_str(), "key-1", "token-1"); }

    fakecloud::FakeCloud fake;
    testsupport::TempDir dir;
    CoreManagers savedManagers;
    RecordingManager semantic, tts, voice, wakeup;
    std::vector<std::string> steps;
    int semanticResult = 0, pushResult = 0, ttsResult = 0, voiceResult = 0;
};

TEST_F(FunctionInterface, NullArgumentsToInitReturnNineBeforeAnything)
{
    const std::string d = dir.path();
    EXPECT_EQ(9, aisdkInit(nullptr, "k", "t"));
    EXPECT_EQ(9, aisdkInit(d.c_str(), nullptr, "t"));
    EXPECT_EQ(9, aisdkInit(d.c_str(), "k", nullptr));
    EXPECT_EQ(9, aisdkFullInit(nullptr, d.c_str(), "k", "t"));
    EXPECT_EQ(9, aisdkFullInit(d.c_str(), d.c_str(), nullptr, "t"));
    EXPECT_EQ(9, aisdkFullInit(d.c_str(), nullptr, "k", nullptr));
    // The refusal has to come before any side effect: no step run, no log folder made, no default
    // applied and no vendor set.
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(dir.exists("log"));
    EXPECT_STREQ("", aisdkGetConfig(AISDK_CONFIG_AUDIO_FORMAT)); // no defaults applied
    EXPECT_EQ("", ConfigHelper::getInstance()->getVendor());
}

TEST_F(FunctionInterface, InitRunsTheStepsInOrderAndAFailingStepStopsTheChain)
{
    struct Case {
        // What the four steps return. Push is the exception among them: its 4 leaves the result at
        // 0 and the chain goes on, while a failure of the others ends the chain and becomes the
        // result of init.
        int semantic, push, tts, voice;
        int result;
        std::vector<std::string> steps;
        const char *report; // message of the error report, "" for none
    } cases[] = {
        {0, 0, 0, 0, 0, {"semantic", "push", "tts", "voice", "report"}, ""},
        {0, 4, 0, 0, 0, {"semantic", "push", "tts", "voice", "report"}, ""}, // push: logged
        {7, 0, 0, 0, 7, {"semantic"}, "initSemantic:7"},
        {0, 0, 5, 0, 5, {"semantic", "push", "tts"}, "initTTS:5"},
        {0, 0, 0, 6001, 6001, {"semantic", "push", "tts", "voice"}, "initVoice:6001"},
    };
    for (const Case &c : cases) {
        // Init runs several times in one process, so the steps and requests of the case before are
        // dropped; otherwise its error report could be taken for this one's.
        steps.clear();
        fake.clear();
        semanticResult = c.semantic;
        pushResult = c.push;
        ttsResult = c.tts;
        voiceResult = c.voice;
        EXPECT_EQ(c.result, init());
        EXPECT_EQ(c.steps, steps);
        if (*c.report == '\0') {
            continue;
        }
        // Beside init's GUID request.
        fakecloud::Request r;
        // The report need not have arrived when init returns, so the requests are polled up to
        // 3000 times, 10 ms apart. If none comes, r stays empty and the check after the loop
        // fails.
        for (int i = 0; i < 3000 && r.function != "reportException"; ++i) {
            for (const fakecloud::Request &seen : fake.requests()) {
                if (seen.function == "reportException") {
                    r = seen;
                }
            }
            if (r.function != "reportException") {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        EXPECT_EQ("reportException", r.function);
        dunvale::ReportExceptionReq req;
        // Nothing below makes sense without the unpacked request, so this one stops the test.
        ASSERT_TRUE(r.get("req", req));
        EXPECT_EQ("VorarIrozuREV", req.stHeader.sSdkName);
        EXPECT_EQ("1.10.18051206", req.sSdkVersion);
        ASSERT_EQ(1u, req.vRecords.size());
        EXPECT_EQ("common", req.vRecords[0].sModule);
        EXPECT_EQ("aisdkInit", req.vRecords[0].sFunction);
        EXPECT_EQ(3, req.vRecords[0].eLevel);
        // The code is 3 in every failing case. The step's own result is found only in the message,
        // for example "initVoice:6001".
        EXPECT_EQ(3, req.vRecords[0].iCode);
        EXPECT_EQ(c.report, req.vRecords[0].sMessage);
    }
}

TEST_F(FunctionInterface, WithoutConfigFileTheKeysTakeTheirDefaults)
{
    ASSERT_EQ(0, init());
    // Pairs of a key and the text it must return after an init in a folder without config file.
    // The values are kept as text, so "1.1" and "5000" are compared letter by letter.
    const struct {
        int key;
        const char *value;
    } defaults[] = {{1, "0"},        {2, "1"},        {8, "0"},        {3, "4"},      {4, "5000"},
                    {6003, "1"},     {5, "1.1"},      {14, "0"},       {17, "1"},     {6007, "0"},
                    {7001, "10000"}, {6001, "10000"}, {6008, "10000"}, {6011, "3200"}};
    for (const auto &d : defaults) {
        EXPECT_STREQ(d.value, aisdkGetConfig(d.key)) << d.key;
    }
    // Position 0 means that the user agent begins with this text; what follows it is left open.
    EXPECT_EQ(0u, AILCSDK::getXua().find(kDefaultXua)) << AILCSDK::getXua();
    EXPECT_EQ("ozmira", ConfigHelper::getInstance()->getVendor());
    // aisdkInit takes a single folder, so the GUID file lies beside the configuration.
    EXPECT_EQ(dir.path() + "/AIGuid.txt", ConfigHelper::getInstance()->getGuidFilePath());
    EXPECT_STREQ("", aisdkGetConfig(23)); // never set: empty, not NULL
    EXPECT_STREQ("1.10.18051206", aisdkGetVersion());
}

// Needs a process where no init ran yet (CTest runs each test on its own).
TEST_F(FunctionInterface, ValuesSetBeforeInitWinOverTheFile)
{
    // Gives a packet size that the host overrides below, a timeout that it does not, and user
    // agent pieces that replace the built-in ones.
    dir.write("config.conf", "<conf>\n<cloud>\naudio_packet_size=3200\ndax_timeout=7000\n"
                             "enable_push=0\n</cloud>\n<xua>\nvendor=acme\nproduct=P1\n"
                             "channel=42\n</xua>\n</conf>\n");
    // Has to come before init: the key then already has a value, and the 3200 from the file is not
    // applied.
    aisdkSetConfig(AISDK_CONFIG_AUDIO_PACKET_SIZE, "6400");
    // A second folder shows that aisdkFullInit keeps the GUID file apart from the configuration.
    testsupport::TempDir guidDir;
    ASSERT_EQ(0, aisdkFullInit(dir.path().c_str(), guidDir.path().c_str(), "key-1", "token-1"));
    EXPECT_STREQ("6400", aisdkGetConfig(AISDK_CONFIG_AUDIO_PACKET_SIZE));
    EXPECT_STREQ("7000", aisdkGetConfig(AISDK_CONFIG_REQ_TIMEOUT));
    EXPECT_EQ("acme", ConfigHelper::getInstance()->getVendor());
    // Vendor and product are checked as neighbours, which also pins their order in the user agent.
    EXPECT_NE(std::string::npos, AILCSDK::getXua().find("&VC=acme&PR=P1&"));
    EXPECT_NE(std::string::npos, AILCSDK::getXua().find("&CHID=42"));
    EXPECT_FALSE(VessaCloudMgr::instance()->getEnablePush());
    EXPECT_EQ(guidDir.path() + "/AIGuid.txt", ConfigHelper::getInstance()->getGuidFilePath());
    // A second init changes only keys without a value.
    aisdkSetConfig(AISDK_CONFIG_REQ_TIMEOUT, "900");
    // The file still says 7000, but the 900 set by the host stays. An empty GUID folder falls back
    // to the first folder, as the last check shows.
    ASSERT_EQ(0, aisdkFullInit(dir.path().c_str(), "", "key-1", "token-1"));
    EXPECT_STREQ("900", aisdkGetConfig(AISDK_CONFIG_REQ_TIMEOUT));
    EXPECT_EQ(dir.path() + "/AIGuid.txt", ConfigHelper::getInstance()->getGuidFilePath());
}

TEST_F(FunctionInterface, SetConfigRoutesByKeyRangeOnlyWhenTheValueChanges)
{
    // The rows try the edges of the ranges: 4001 and 4999 go to tts, 6004 and 6999 to voice, 2001
    // to semantic and 7001 to wakeup. 1500, 8000, 9000, a negative key and keys below 1000 reach
    // no manager, yet can be read back.
    struct Case {
        int key;
        const char *value;
        RecordingManager *owner; // nullptr: stored only
    } cases[] = {
        {6004, "1", &voice},     {2001, "1", &semantic}, {4001, "50", &tts},   {4999, "x", &tts},
        {7001, "8000", &wakeup}, {6999, "y", &voice},    {1500, "z", nullptr}, {9000, "w", nullptr},
        {8000, "v", nullptr},    {-4, "u", nullptr},     {3, "4", nullptr},    {5, "1.3", nullptr},
    };
    for (const Case &c : cases) {
        // Emptied for each row, so only the changes of this key are counted.
        for (RecordingManager *m : {&semantic, &tts, &voice, &wakeup}) {
            m->changes.clear();
        }
        aisdkSetConfig(c.key, c.value);
        EXPECT_STREQ(c.value, aisdkGetConfig(c.key)) << c.key;
        for (RecordingManager *m : {&semantic, &tts, &voice, &wakeup}) {
            // The owner expects one entry and the others none. For a row without owner no manager
            // matches, so four empty lists are expected.
            const std::vector<std::string> expected =
                m == c.owner ? std::vector<std::string>{std::to_string(c.key) + "=" + c.value}
                             : std::vector<std::string>{};
            EXPECT_EQ(expected, m->changes) << c.key;
        }
        // The value already held does nothing.
        aisdkSetConfig(c.key, c.value);
        // Still one entry after the second write: an unchanged value is not passed on.
        if (c.owner) {
            EXPECT_EQ(1u, c.owner->changes.size()) << c.key;
        }
    }
    // A null value is ignored; the "1" from the first row stays.
    aisdkSetConfig(6004, nullptr);
    EXPECT_STREQ("1", aisdkGetConfig(6004));
    EXPECT_EQ(0, aisdkRelease());
    for (RecordingManager *m : {&semantic, &tts, &voice, &wakeup}) {
        // Release reaches the four managers, once each.
        EXPECT_EQ(1, m->clears);
    }
}

TEST_F(FunctionInterface, KeysBelowOneThousandApplyOrRefuseTheirValue)
{
    ConfigHelper *config = ConfigHelper::getInstance();
    // Values these keys do not take. The check is on the text and not on the number: "01" is
    // refused for key 2 although "1" is its default.
    const struct {
        int key;
        const char *refused;
    } refusals[] = {{1, "3"}, {2, "x"}, {2, "01"}, {6, "99"}};
    for (const auto &r : refusals) {
        // Copied, so the comparison does not depend on how long the returned text lasts.
        const std::string before = aisdkGetConfig(r.key);
        // A 1 says only that the key belongs to the range handled here, not that the value was
        // stored; the refused and the accepted values both return it. Keys outside, 1000 and -1
        // below, return 0.
        EXPECT_EQ(1, config->set(r.key, r.refused)); // not stored
        EXPECT_EQ(before, aisdkGetConfig(r.key)) << r.key;
    }
    EXPECT_EQ(1, config->set(1, "2"));
    EXPECT_STREQ("2", aisdkGetConfig(1));
    EXPECT_EQ(1, config->set(13, "unknown"));
    EXPECT_STREQ("unknown", aisdkGetConfig(13));
    EXPECT_EQ(0, config->set(1000, "a"));
    EXPECT_EQ(0, config->set(-1, "b"));

    // Key 12: two pieces, empty ones dropped; any other count changes nothing.
    aisdkSetConfig(AISDK_CONFIG_APPKEY_TOKEN, "|key-2|token-2|");
    EXPECT_EQ("key-2", VessaCloudMgr::instance()->getAppKey());
    EXPECT_EQ("token-2", VessaCloudMgr::instance()->getAccessToken());
    // Only one piece, so the cloud layer keeps its earlier key.
    aisdkSetConfig(AISDK_CONFIG_APPKEY_TOKEN, "key-3");
    EXPECT_EQ("key-2", VessaCloudMgr::instance()->getAppKey());
    EXPECT_STREQ("key-3", aisdkGetConfig(AISDK_CONFIG_APPKEY_TOKEN)); // stored anyway

    // Both forms, with and without a bar, must be stored as given.
    aisdkSetConfig(AISDK_CONFIG_CHAT_BOT, "weather|");
    EXPECT_STREQ("weather|", aisdkGetConfig(AISDK_CONFIG_CHAT_BOT));
    aisdkSetConfig(AISDK_CONFIG_CHAT_BOT, "nobar");
    EXPECT_STREQ("nobar", aisdkGetConfig(AISDK_CONFIG_CHAT_BOT));
}

// A text handed out stays readable through one more write of its key (a
// reader on another thread gets that grace); writes of other keys and the
// same text again change nothing.
TEST_F(FunctionInterface, ATextFromGetConfigLastsUntilItsKeyIsWrittenTwice)
{
    aisdkSetConfig(6001, "10000");
    const char *first = aisdkGetConfig(6001);
    aisdkSetConfig(6001, "10000");
    // Compares the addresses on purpose: writing the same text again must neither replace the
    // stored one nor use up its grace.
    EXPECT_EQ(first, aisdkGetConfig(6001));
    aisdkSetConfig(6001, "20000");
    // Writes of other keys must not count against the text of 6001.
    for (int key : {6008, 6011, 2001}) {
        aisdkSetConfig(key, "other");
    }
    EXPECT_STREQ("10000", first);
    const char *second = aisdkGetConfig(6001);
    EXPECT_STREQ("20000", second);
    // The second change since first was read: that pointer may be dead from here on and is not
    // touched again, while second is now in its own grace.
    aisdkSetConfig(6001, "30000");
    EXPECT_STREQ("20000", second);
    EXPECT_STREQ("30000", aisdkGetConfig(6001));
}

// Bytes the process's allocator has handed out and not taken back.
size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer replaces malloc, so glibc's own count would not see these allocations.
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// A host that keeps changing one value (a location, say) costs no memory
// per value: only the current text and the one before it are kept.
TEST_F(FunctionInterface, MemoryStaysFlatWhenOneKeyTakesManyDistinctValues)
{
    // With its 30 characters the text is too long for the buffer inside a std::string, so each
    // value needs heap memory and a kept one would show in the count.
    const std::string prefix = "lbs:31.2304,121.4737;accuracy=";
    auto value = [&](int i) { return prefix + std::to_string(i); };
    // A warm-up: memory that is allocated once, on the first writes, is in use before the first
    // measurement and does not count as growth.
    for (int i = 0; i < 1000; ++i) {
        aisdkSetConfig(AISDK_CONFIG_LBS_DATA, value(i).c_str());
    }
    const size_t before = heapInUse();
    // 199,000 further values. The 1 MB allowed below leaves about five bytes for each, far less
    // than one stored text.
    for (int i = 1000; i < 200000; ++i) {
        aisdkSetConfig(AISDK_CONFIG_LBS_DATA, value(i).c_str());
    }
    const size_t after = heapInUse();
    // Proves that the writes were really stored and not just skipped.
    EXPECT_EQ(value(199999), aisdkGetConfig(AISDK_CONFIG_LBS_DATA));
    // Keeping every text would take more than 10 MB here.
    EXPECT_LT(after, before + 1024 * 1024) << before << " -> " << after;
}

TEST_F(FunctionInterface, GuidIsNotKeptWhileItIsThePlaceholder)
{
    ASSERT_EQ(0, init());
    EXPECT_STREQ("00000000000000000000000000000000", aisdkGetConfig(AISDK_CONFIG_GUID));
    // Set in the cloud layer and not through the config key: the key has to pick up a GUID that
    // arrives after the placeholder was read.
    AILCSDK::setGUID("0123456789abcdef0123456789abcdef");
    EXPECT_STREQ("0123456789abcdef0123456789abcdef", aisdkGetConfig(AISDK_CONFIG_GUID));
    AILCSDK::setGUID("ffffffffffffffffffffffffffffffff");
    // Once a real GUID has been returned, the key stays with it, even when the cloud layer is
    // given another.
    EXPECT_STREQ("0123456789abcdef0123456789abcdef", aisdkGetConfig(AISDK_CONFIG_GUID));
    const std::string xua = aisdkGetConfig(AISDK_CONFIG_XUA);
    EXPECT_EQ(AILCSDK::getXua(), xua);
}

TEST_F(FunctionInterface, UserAgentPiecesAndChannelRefuseLineBreaks)
{
    ASSERT_EQ(0, init());
    const std::string before = AILCSDK::getXua();
    // One piece with a line break refuses the whole call: the five good pieces are not applied
    // either, as the unchanged user agent shows.
    aisdkSetXUA("PL", "VC\r\nX-Evil: 1", "PR", "VN", "PP", "DE");
    EXPECT_EQ(before, AILCSDK::getXua());
    aisdkSetConfig(AISDK_CONFIG_CHANNEL, "7\nX-Evil: 1");
    // A refused channel is not stored, so the key still reads as never set.
    EXPECT_STREQ("", aisdkGetConfig(AISDK_CONFIG_CHANNEL));
    EXPECT_EQ(before, AILCSDK::getXua());
    // Null pieces become empty ones and keep their names in the text. VE and SDK are not arguments
    // and keep their values.
    aisdkSetXUA(nullptr, "v", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(0u, AILCSDK::getXua().find("XV=3&PL=&VC=v&PR=&VE=GA&VN=&PP=&DE=&SDK=1.10.18051206"));
}

TEST_F(FunctionInterface, RequestArgumentsOutOfRangeAreRefused)
{
    // A valid text, so the rows that pass it with a bad length are refused because of the length
    // alone.
    char buf[4] = "abc";
    char *out = nullptr;
    int outLen = 0;
    // A valid entry, so only its count of -1 can be the reason for the refusal.
    AISDKExtContent content = {1, "x", 1};
    // The calls run while this table is being filled, from top to bottom and without an init; the
    // loop below only compares. The codes differ by function: most return 9, aisdkStr2bin 2 and
    // aisdkGetAccountClientId -1. A length of 0 is refused by aisdkRecvSendApListByJson but
    // accepted by aisdkRecvSendApList.
    const struct {
        const char *name;
        int result;
        int expected;
    } cases[] = {
        {"Text2Speech NULL", aisdkText2Speech(nullptr, 3, nullptr, 0), 9},
        {"Text2Speech 0", aisdkText2Speech(buf, 0, nullptr, 0), 9},
        {"Text2Speech -1", aisdkText2Speech(buf, -1, nullptr, 0), 9},
        {"Text2SpeechEx -5", aisdkText2SpeechEx(0, buf, -5, nullptr, 0), 9},
        {"Str2bin NULL", aisdkStr2bin(nullptr, 2, &out, &outLen), 2},
        {"Str2bin 0", aisdkStr2bin(buf, 0, &out, &outLen), 2},
        {"Str2bin -2", aisdkStr2bin(buf, -2, &out, &outLen), 2},
        {"SemanticEx -1",
         aisdkOnlineText2SemanticEx(buf, -1, nullptr, 0, nullptr, 0, nullptr, 0, 0), 9},
        {"SemanticEx sem -1",
         aisdkOnlineText2SemanticEx(buf, 3, buf, -1, nullptr, 0, nullptr, 0, 0), 9},
        {"SemanticEx count -1",
         aisdkOnlineText2SemanticEx(buf, 3, nullptr, 0, &content, -1, nullptr, 0, 0), 9},
        {"SemanticEx NULL text",
         aisdkOnlineText2SemanticEx(nullptr, 3, nullptr, 0, nullptr, 0, nullptr, 0, 0), 9},
        {"SemanticEx NULL sem",
         aisdkOnlineText2SemanticEx(buf, 3, nullptr, 2, nullptr, 0, nullptr, 0, 0), 9},
        {"Semantic 0", aisdkOnlineText2Semantic(buf, 0, nullptr, 0, 0), 9},
        {"Complex NULL", aisdkComplexSemantic2Semantic(nullptr, 3, nullptr, 0, 0), 9},
        {"Music 0", aisdkReqMusic(buf, 0, nullptr, 0), 9},
        {"FM NULL", aisdkReqFM(nullptr, 3, 1, nullptr, 0), 9},
        {"Resource 0", aisdkReqResouceUrl(buf, 0, nullptr, 0), 9},
        {"Grammar NULL", aisdkUploadSemanticGrammar(nullptr, nullptr, 0), 9},
        {"Voice audio 0", aisdkInputOnlineVoice2TextAudioData(buf, 0), 9},
        {"Wakeup audio NULL", aisdkInputOfflineWakeupAudioData(nullptr, 3), 9},
        {"Wakeup init NULL", aisdkInitOfflineWakup(nullptr), 9},
        {"SetAccount NULL", aisdkSetAccount(1, "a", nullptr, "r", "t", "y", 0, 0), 9},
        {"GetAccount NULL", aisdkGetAccount(nullptr), 9},
        {"ByClientId NULL", aisdkSetAccountByClientId(nullptr, 0), 9},
        {"Relation NULL", aisdkReportRelation(nullptr, nullptr, 0), 9},
        {"ApListByJson 0", aisdkRecvSendApListByJson(buf, 0), 9},
        {"ApList 0", aisdkRecvSendApList(buf, 0), 0},
        {"ApList -1", aisdkRecvSendApList(buf, -1), 9},
        {"ApList NULL", aisdkRecvSendApList(nullptr, 3), 9},
        {"ConnectState", aisdkRecvSendConnectState(), 0},
        {"StartHttp", aisdkRecvStartHttpServer(), 0},
        {"StopHttp", aisdkRecvStopHttpServer(), 0},
        {"StartDiscovery", aisdkRecvStartDeviceDiscovery(), 0},
        {"StopDiscovery", aisdkRecvStopDeviceDiscovery(), 0},
        {"GetClientId", aisdkGetAccountClientId(&out), -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.expected, c.result) << c.name;
    }
    // The refused calls were handed this pointer too and must leave it alone, so there is nothing
    // to free yet.
    EXPECT_EQ(nullptr, out);
    // Two hex digits make one byte: 41 is 'A', 42 is 'B' and 0A is the line feed, three bytes in
    // all.
    ASSERT_EQ(0, aisdkStr2bin("41420A", 6, &out, &outLen));
    ASSERT_EQ(3, outLen);
    // Built with the length, as binary output need not end in a zero byte.
    EXPECT_EQ(std::string("AB\n"), std::string(out, outLen));
    // The buffer belongs to the caller and is released with free, not delete.
    free(out);
}

TEST_F(FunctionInterface, DeviceInfoIsStoredOnlyWhenItChangesAndMayNotBreakTheFile)
{
    ASSERT_EQ(0, init());
    // A GUID other than the placeholder, so that losing it further down can be seen.
    AILCSDK::setGUID("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(9, aisdkRecvSendDeviceInfo(nullptr, "p"));
    EXPECT_EQ(9, aisdkRecvSendDeviceInfo("s", nullptr));
    // The configuration is made of lines and tags, so a line break or an angle bracket inside a
    // value could be read as structure. Each of them is tried in both arguments.
    for (const char *bad : {"s\n", "s\r", "<s>", "a>b"}) {
        EXPECT_EQ(9, aisdkRecvSendDeviceInfo(bad, "p")) << bad;
        EXPECT_EQ(9, aisdkRecvSendDeviceInfo("s", bad)) << bad;
    }
    // None of the refused calls may have stored its good half.
    EXPECT_EQ("", AILCSDK::getDeviceSerialNumber());

    ASSERT_EQ(0, aisdkRecvSendDeviceInfo("SN-1", "PID-1"));
    EXPECT_EQ("SN-1", AILCSDK::getDeviceSerialNumber());
    EXPECT_EQ("PID-1", AILCSDK::getProductId());
    EXPECT_EQ("00000000000000000000000000000000", AILCSDK::getGUID()); // a new GUID is due
    EXPECT_TRUE(dir.exists("device_info.conf"));

    // Set again because the change above dropped it. Repeating the same pair must not drop it a
    // second time.
    AILCSDK::setGUID("0123456789abcdef0123456789abcdef");
    ASSERT_EQ(0, aisdkRecvSendDeviceInfo("SN-1", "PID-1"));
    EXPECT_EQ("0123456789abcdef0123456789abcdef", AILCSDK::getGUID()); // same: nothing
}

TEST_F(FunctionInterface, DeviceInfoJsonForTheHost)
{
    ASSERT_EQ(0, init());
    // A null pointer for the result must be tolerated: the call has nowhere to write and simply
    // has to return.
    ConfigHelper::getInstance()->getDeviceInfoJson(nullptr);
    char *out = nullptr;
    ConfigHelper::getInstance()->getDeviceInfoJson(&out);
    ASSERT_NE(nullptr, out);
    // No account cache yet: the empty record's type -1.
    EXPECT_STREQ(
        R"({"guid":"00000000000000000000000000000000","isbinded":false,"openId":"","type":-1})",
        out);
    // The text is handed over to the caller, who frees it.
    free(out);
}

// Sizes of the current log file and the rolled ones. Opened by name: the
// 32-bit leg under emulation cannot list a folder with 64-bit inodes.
std::vector<off_t> logFileSizes(const std::string &folder)
{
    const std::string base = folder + "/AI.SDK_1.10.18051206";
    std::vector<off_t> sizes;
    for (int i = 0; i < 10; ++i) {
        // Number 0 is the current file, without a digit in its name; 1 to 9 are the rolled ones.
        // Opening at the end makes tellg() return the size. A file that does not exist fails to
        // open and is left out.
        std::ifstream in(i == 0 ? base + ".log" : base + std::to_string(i) + ".log",
                         std::ios::binary | std::ios::ate);
        if (in) {
            sizes.push_back(static_cast<off_t>(in.tellg()));
        }
    }
    return sizes;
}

// Key 22 before init gives ten files of a tenth of the total each.
TEST_F(FunctionInterface, LogFileSizeKeySizesTheRealLogFiles)
{
    // 5 MB are 5,242,880 bytes, a tenth of which is 524,288. For 25 a tenth would be 2,621,440,
    // yet the row expects files of 2,097,152 bytes, exactly 2 MB.
    const struct {
        const char *mb;
        off_t fileBytes;
    } cases[] = {{"5", 524288}, {"25", 2097152}};
    for (const auto &c : cases) {
        // A new folder for each row, so the files of the row before are not measured.
        testsupport::TempDir logDir;
        aisdkSetConfig(AISDK_CONFIG_LOG_FILE_SIZE, c.mb);
        aisdkSetConfig(AISDK_CONFIG_SYNC_LOG, "1");
        ASSERT_EQ(0, aisdkInit(logDir.path().c_str(), "key-1", "token-1"));
        // Size checks run when the roll's clock has moved on.
        std::atomic<time_t> seconds{1000};
        // Each reading moves the time on by six seconds, so the test need not wait for a size
        // check. The lambda refers to a local variable of this round.
        LogUtil::getAisdkLogger()->logger()->getRoll()->setClock(
            [&seconds] { return seconds += 6; });
        const std::string line(1000, 'x');
        // One and a half times the file size makes at least one roll certain. For the first row
        // that is 786,432, reached after 715 lines of 1000 characters and more.
        const off_t total = c.fileBytes * 3 / 2;
        for (off_t written = 0; written < total; written += 1100) {
            QIF_LOG_ERROR << line << std::endl;
        }
        // The real clock goes back before seconds goes out of scope at the end of the round.
        LogUtil::getAisdkLogger()->logger()->getRoll()->setClock([] { return time(nullptr); });
        const std::vector<off_t> sizes = logFileSizes(logDir.path() + "/log/AI/SDK_1.10.18051206");
        // Two files or more mean that a roll took place; otherwise the largest size would prove
        // nothing about the limit.
        ASSERT_GE(sizes.size(), 2u) << c.mb;
        off_t largest = 0;
        for (off_t s : sizes) {
            largest = std::max(largest, s);
        }
        EXPECT_GE(largest, c.fileBytes) << c.mb;
        // A file may pass the limit by the line that fills it, but not by two full lines: 2000
        // bytes are the room given for that.
        EXPECT_LT(largest, c.fileBytes + 2000) << c.mb;
    }
}

} // namespace
