// Reports against the fake cloud: media statistics with the switch
// bookkeeping, client-state reports, the one-time device-information report
// and exception reports, with the host events each result raises.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "AILClientSDK.h"
#include "CloudSettings.h"
#include "core_test_util.h"
#include "fakecloud/fake_cloud.h"
#include "interface/aisdk_common_api.h"
#include "report/report_manager.h"
#include "testsupport/tempdir.h"
#include "utils/core_settings.h"

using AISDK::ReportManager;
using coretest::HostEvent;
using coretest::HostRecorder;
using fakecloud::Mode;

namespace {

// Each test starts with an initialised SDK, a fake cloud of its own, and empty lists of requests
// and events. The helpers count requests from 0 on that basis.
class Reports : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The device-information report init schedules stays out of the way
        // (its own test is below).
        coretest::pointAt(fake, 1000, 3600000);
        coretest::refuseGuids(fake);
        aisdkSetCallback(&HostRecorder::callback);
        ASSERT_EQ(0, aisdkInit(dir.path().c_str(), "key-1", "token-1"));
        // Init's GUID request, then the reports alone.
        ASSERT_TRUE(coretest::waitForGuidRequests(fake, 1));
        // Without this clear, init's GUID request would be request 0 and shift the index of each
        // report.
        fake.clear();
        HostRecorder::instance().clear();
    }
    // Runs before the members are destroyed, so the fake is still there to answer GUID requests
    // under way.
    void TearDown() override { coretest::settleGuidRequests(fake); }

    // The media report of the n-th request.
    SmartService::ReportRequest mediaRequest(size_t n)
    {
        // Waits until request n exists; n starts at 0, so n + 1 requests are needed. The checks
        // are EXPECTs because gtest's ASSERTs cannot be used in a function that returns a value.
        EXPECT_TRUE(fake.waitForRequests(n + 1));
        SmartService::ReportRequest req;
        const fakecloud::Request r = fake.requests()[n];
        EXPECT_EQ("setReportInfo", r.function);
        EXPECT_TRUE(r.get("req", req));
        EXPECT_EQ(1u, req.vItems.size());
        if (req.vItems.empty()) {
            // Callers index vItems[0] right away. After a failed check they get an empty item
            // instead of reading past the end.
            req.vItems.resize(1);
        }
        return req;
    }

    // The counterpart for client-state reports, whose structure travels under "request" and not
    // "req". It returns the text as the cloud received it.
    std::string endStatePayload(size_t n)
    {
        EXPECT_TRUE(fake.waitForRequests(n + 1));
        SmartService::ReportEndStateRequest req;
        const fakecloud::Request r = fake.requests()[n];
        EXPECT_EQ("reportEndState", r.function);
        EXPECT_TRUE(r.get("request", req));
        return req.sPayload;
    }

    // Builds a semantic reply. With firstItemType at -1 it has no data items; otherwise it has one
    // of that type. With cards it also has one card item, which keeps a template from counting as
    // media.
    static SmartService::AIResponseV2 reply(const std::string &domain, const std::string &intent,
                                            int firstItemType = -1, bool cards = false)
    {
        SmartService::AIResponseV2 rsp;
        rsp.stSemanticRsp.stSemantic.domain = domain;
        rsp.stSemanticRsp.stSemantic.intent = intent;
        if (firstItemType >= 0) {
            rsp.stReturnData.vDataItems.resize(1);
            rsp.stReturnData.vDataItems[0].iDataType = firstItemType;
        }
        if (cards) {
            rsp.stReturnData.stCommonRspData.vCardItems.push_back({'c'});
        }
        return rsp;
    }

    fakecloud::FakeCloud fake;
    testsupport::TempDir dir;
};

TEST_F(Reports, MediaStartStopFinishReportTheSwitchTextsAndRaiseTheirEvents)
{
    ReportManager *reports = ReportManager::getInstance();
    // This only notes the switch and sends nothing; the next start reports it.
    reports->parseReportDataFromRsp(reply("music", "next"));
    aisdkReportMediaStarted("m1");
    // Waiting for each request before the next call keeps request n tied to the n-th call.
    SmartService::ReportRequest req = mediaRequest(0);
    EXPECT_EQ("music", req.sSource);
    EXPECT_EQ(2, req.vItems[0].iType);
    EXPECT_EQ("m1", req.vItems[0].sItemId);
    // A start carries the intent in detail 3.
    EXPECT_EQ("next", req.vItems[0].mDetails[3]);
    // Right after: the current texts, which the switch made music and next.
    aisdkReportMediaStarted("m1");
    req = mediaRequest(1);
    EXPECT_EQ("music", req.sSource);
    EXPECT_EQ("next", req.vItems[0].mDetails[3]);
    // A stop without a media reply: the current domain and "stop".
    aisdkReportMediaStopped("m1", 4500);
    req = mediaRequest(2);
    EXPECT_EQ("music", req.sSource);
    EXPECT_EQ(3, req.vItems[0].iType);
    // A stop has the time as text in detail 2, the domain in 4 and what ended the playback in 5. A
    // finish fills 4 and 5 in the same way.
    EXPECT_EQ("4500", req.vItems[0].mDetails[2]);
    EXPECT_EQ("music", req.vItems[0].mDetails[4]);
    EXPECT_EQ("stop", req.vItems[0].mDetails[5]);
    // The next start reports what the stop left.
    aisdkReportMediaStarted("m2");
    req = mediaRequest(3);
    EXPECT_EQ("music", req.sSource);
    EXPECT_EQ("stop", req.vItems[0].mDetails[3]);
    aisdkReportMediaFinished("m2", 99);
    req = mediaRequest(4);
    EXPECT_EQ("music", req.sSource);
    EXPECT_EQ("music", req.vItems[0].mDetails[4]);
    EXPECT_EQ("finish", req.vItems[0].mDetails[5]);
    // Null ids are refused: they add neither a request nor an event, so both totals below remain
    // at 5.
    aisdkReportMediaStarted(nullptr);
    aisdkReportMediaStopped(nullptr, 1);
    aisdkReportMediaFinished(nullptr, 1);

    ASSERT_TRUE(HostRecorder::instance().waitFor(5));
    std::map<int, int> counts;
    for (const HostEvent &e : HostRecorder::instance().events()) {
        ++counts[e.cmd];
        EXPECT_EQ(nullptr, e.userData);
        EXPECT_EQ(0, e.userDataLen);
    }
    // Three starts, one stop and one finish make up the five events. Even numbers stand for
    // success; the failures are in the next test.
    EXPECT_EQ(3, counts[10000]);
    EXPECT_EQ(1, counts[10002]);
    EXPECT_EQ(1, counts[10004]);
    EXPECT_EQ(5u, fake.requestCount());
}

TEST_F(Reports, GoldenEventTextsOfEveryReportResult)
{
    // Only its address matters: it must come back unchanged as the user data.
    int tag = 0;
    struct Case {
        std::function<void()> send;
        int cmd;
        const char *data;
    } ok[] = {
        {[] { aisdkReportMediaStarted("m1"); }, 10000,
         R"({"rc":0,"result":{"code":0,"data":"m1"},"end":1,"debug":null})"},
        {[] { aisdkReportMediaStopped("m\"2", 1); }, 10002,
         R"({"rc":0,"result":{"code":0,"data":"m\"2"},"end":1,"debug":null})"},
        {[] { aisdkReportMediaFinished("m3", 1); }, 10004,
         R"({"rc":0,"result":{"code":0,"data":"m3"},"end":1,"debug":null})"},
        {[&tag] { aisdkReportClientState(R"({"businessType":3})", &tag, 4); }, 10006,
         R"({"rc":0,"result":{"code":0,"data":""},"end":1,"debug":null})"},
    };
    // The same four calls while the cloud closes the connection. The command is one higher than on
    // success, 10001 for 10000, and rc becomes 1, while the inner code stays 0.
    Case failed[] = {
        {[] { aisdkReportMediaStarted("m1"); }, 10001,
         R"({"rc":1,"result":{"code":0,"data":"m1"},"end":1,"debug":null})"},
        {[] { aisdkReportMediaStopped("m2", 1); }, 10003,
         R"({"rc":1,"result":{"code":0,"data":"m2"},"end":1,"debug":null})"},
        {[] { aisdkReportMediaFinished("m3", 1); }, 10005,
         R"({"rc":1,"result":{"code":0,"data":"m3"},"end":1,"debug":null})"},
        {[&tag] { aisdkReportClientState(R"({"businessType":3})", &tag, 4); }, 10007,
         R"({"rc":1,"result":{"code":0,"data":""},"end":1,"debug":null})"},
    };
    // In this list the arrays decay to pointers and lose their size, hence the fixed 4 in the
    // inner loop. A new row has to go into both tables and into that number.
    for (Case *table : {ok, failed}) {
        fake.setMode(table == ok ? Mode::Normal : Mode::CloseAtOnce);
        for (int i = 0; i < 4; ++i) {
            // Clearing before each call makes events()[0] the result of that call.
            HostRecorder::instance().clear();
            table[i].send();
            ASSERT_TRUE(HostRecorder::instance().waitFor(1)) << table[i].cmd;
            const HostEvent e = HostRecorder::instance().events()[0];
            EXPECT_EQ(table[i].cmd, e.cmd);
            EXPECT_EQ(table[i].data, e.data);
            // The media reports take no user data, so only the two client-state commands are
            // checked for it.
            if (e.cmd >= 10006) {
                EXPECT_EQ(&tag, e.userData);
                EXPECT_EQ(4, e.userDataLen);
            }
        }
    }
}

TEST_F(Reports, ClientStateWithoutBusinessTypeSendsNothing)
{
    // Refused are a missing type, a null type, text that is no JSON, and JSON that is no object.
    for (const char *refused : {R"({"a":1})", R"({"businessType":null})", "not json", "[1,2]"}) {
        aisdkReportClientState(refused, nullptr, 0);
    }
    aisdkReportClientState(nullptr, nullptr, 0);
    // A type that is no integer is still sent; nothing is thrown.
    aisdkReportClientState(R"({"businessType":"x"})", nullptr, 0);
    aisdkReportClientState(R"({"businessType":3, "z":"\u00e9"})", nullptr, 0);
    // Sent in parallel: their order of arrival is not fixed.
    std::set<std::string> payloads = {endStatePayload(0), endStatePayload(1)};
    // The extra parentheses keep the commas of the initializer list from splitting the macro's
    // arguments.
    EXPECT_EQ(
        (std::set<std::string>{R"({"businessType":"x"})", R"({"businessType":3, "z":"\u00e9"})"}),
        payloads);
    ASSERT_TRUE(HostRecorder::instance().waitFor(2));
    // Leaves time for a request from the refused calls to turn up: of seven calls, only the last
    // two may send.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(2u, fake.requestCount());
    EXPECT_EQ(2u, HostRecorder::instance().events().size());
}

// Refused, in flight, failed, sent again, done: the device-information
// report's states through the triggers of init and of the network key.
TEST(DeviceInfoReport, RetriesAfterARefusalAndAFailureAndStopsAfterOneSuccess)
{
    // The fake answers the first report with a refusal once released, later
    // ones at once with success. Declared before the fake, which calls it.
    std::mutex mutex;
    // Used in both directions: an arrival wakes the test, and the release wakes the handler. The
    // mutex guards released, arrivals and payloads, which the fake's handler and the test share.
    std::condition_variable cv;
    bool released = false;
    int arrivals = 0;
    std::vector<std::string> payloads;
    fakecloud::FakeCloud fake;
    // Declared after the fake and so destroyed before it. If an ASSERT leaves the test early, this
    // lets a handler that is still waiting go on, so it is not left blocked while the fake is torn
    // down.
    struct Release {
        std::mutex &m;
        std::condition_variable &cv;
        bool &released;
        ~Release()
        {
            std::lock_guard<std::mutex> guard(m);
            released = true;
            cv.notify_all();
        }
    } releaseAtEnd{mutex, cv, released};
    fake.setAnswer("AppLogicServer", "reportEndState",
                   [&](const fakecloud::Request &r, dax::UniPacket &answer) {
                       SmartService::ReportEndStateRequest req;
                       r.get("request", req);
                       std::unique_lock<std::mutex> lock(mutex);
                       // Each call keeps its own number, since arrivals may grow while it waits.
                       const int arrival = ++arrivals;
                       payloads.push_back(req.sPayload);
                       cv.notify_all();
                       // Holds only the first report, which keeps it in flight for as long as the
                       // test needs. The wait gives up the mutex, so the test can read the
                       // counters meanwhile.
                       cv.wait(lock, [&] { return released || arrival > 1; });
                       SmartService::ReportEndStateResponse rsp;
                       // A nonzero return code is the refusal; from the second report on the
                       // answer is 0.
                       rsp.iReturnCode = arrival == 1 ? 5 : 0;
                       answer.put("response", rsp);
                   });
    auto arrived = [&](int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return arrivals >= n; });
    };
    auto arrivalCount = [&] {
        std::lock_guard<std::mutex> guard(mutex);
        return arrivals;
    };
    // Sets 0 before 1, so that each call is a change to "1" and not a repeat of the same value.
    auto networkUp = [] {
        aisdkSetConfig(AISDK_CONFIG_NETWORK_STATUS, "0");
        aisdkSetConfig(AISDK_CONFIG_NETWORK_STATUS, "1");
    };
    testsupport::TempDir dir;
    coretest::pointAt(fake, 20000, 0); // init reports at once
    coretest::refuseGuids(fake);       // each network-up asks again
    aisdkSetCallback(&HostRecorder::callback);

    // No app key: refused before sending, so nothing stays in flight.
    ASSERT_EQ(0, aisdkInit(dir.path().c_str(), "", "token-1"));
    // Supplies the key and token in one value, split by a bar. Had the attempt without a key been
    // marked as in flight, the network trigger below would send nothing and the wait for the first
    // arrival would fail.
    aisdkSetConfig(AISDK_CONFIG_APPKEY_TOKEN, "key-1|token-1");
    networkUp();
    ASSERT_TRUE(arrived(1));
    networkUp(); // in flight: nothing more is sent
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The first report is still held by the handler, so a second arrival could only come from the
    // repeated trigger.
    EXPECT_EQ(1, arrivalCount());
    {
        std::lock_guard<std::mutex> guard(mutex);
        EXPECT_EQ(R"({"businessType":2,"manufacturerId":"ozmira","deviceId":"","openId":""})",
                  payloads[0]);
        released = true; // the cloud refuses it: a later trigger tries again
        cv.notify_all();
    }
    // A trigger that comes before the refusal has been handled is ignored, so it is repeated until
    // the second report arrives, for at most 1500 x 20 ms = 30 s.
    for (int i = 0; i < 1500 && arrivalCount() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        networkUp();
    }
    ASSERT_EQ(2, arrivalCount());
    // After the success no trigger sends it again.
    for (int i = 0; i < 10; ++i) {
        // Ten rounds of both triggers, the network change and the direct call without delay. After
        // the success neither may add a third arrival.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        networkUp();
        AISDK::ReportManager::getInstance()->reportClientDeviceInfoDelay(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(2, arrivalCount());
    for (const HostEvent &e : HostRecorder::instance().events()) {
        EXPECT_NE(10006, e.cmd); // never a host event
        EXPECT_NE(10007, e.cmd);
    }
    coretest::settleGuidRequests(fake);
}

TEST_F(Reports, ExceptionReportsFromTheHost)
{
    // Only the last of the four calls is sent. Levels 0 and 6 are refused, as is a null first
    // argument, whatever the other values are.
    aisdkReportError("mod", "1.0", "sub", "fn", 0, 5, "m", "e");
    aisdkReportError("mod", "1.0", "sub", "fn", 6, 5, "m", "e");
    aisdkReportError(nullptr, "1.0", "sub", "fn", 3, 5, "m", "e");
    // Nulls in the version, the module and the message are allowed and arrive as empty texts.
    // Level 5 is accepted, and a negative code keeps its sign.
    aisdkReportError("mod", nullptr, nullptr, "fn", 5, -2, nullptr, "e");
    ASSERT_TRUE(fake.waitForRequests(1));
    // Gives a request from the refused calls time to appear before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(1u, fake.requestCount());
    dunvale::ReportExceptionReq req;
    ASSERT_TRUE(fake.requests()[0].get("req", req));
    EXPECT_EQ("mod", req.stHeader.sSdkName);
    EXPECT_EQ("", req.sSdkVersion);
    ASSERT_EQ(1u, req.vRecords.size());
    EXPECT_EQ("", req.vRecords[0].sModule);
    EXPECT_EQ("fn", req.vRecords[0].sFunction);
    EXPECT_EQ(5, req.vRecords[0].eLevel);
    EXPECT_EQ(-2, req.vRecords[0].iCode);
    EXPECT_EQ("", req.vRecords[0].sMessage);
    EXPECT_EQ("e", req.vRecords[0].sExtra);
}

TEST_F(Reports, WhichRepliesConcernMediaPlayback)
{
    ReportManager *reports = ReportManager::getInstance();
    // The domain and intent are those the next start reports, not always those of the row's own
    // reply: "fm" with "pause" is no switch, so the start repeats "playmore" from the row before.
    // The rows build on each other and cannot be reordered. Item types 5 and 11 count as media and
    // 3 does not.
    struct Case {
        SmartService::AIResponseV2 rsp;
        const char *domain; // reported by the next start
        const char *intent;
    } cases[] = {
        {reply("music", "play"), "music", "play"},
        {reply("fm", "playmore"), "fm", "playmore"},
        {reply("fm", "pause"), "fm", "playmore"}, // not a switch: current texts
        {reply("news", "replay_all"), "news", "replay_all"},
        {reply("news", "play"), "news", "replay_all"},
        {reply("story", "tell", 5), "story", "tell"}, // template media
        {reply("joke", "tell", 11), "joke", "tell"},
        {reply("weather", "ask", 5, true), "joke", "tell"}, // card items: no
        {reply("weather", "ask", 3), "joke", "tell"},
        {reply("weather", "ask"), "joke", "tell"},
    };
    // The index of the next request; each row sends exactly one, whether or not its reply was a
    // switch.
    size_t n = 0;
    for (Case &c : cases) {
        reports->parseReportDataFromRsp(c.rsp);
        aisdkReportMediaStarted("id");
        SmartService::ReportRequest req = mediaRequest(n++);
        // Names the domain of the row's reply on failure, as the expected one may come from an
        // earlier row.
        EXPECT_EQ(c.domain, req.sSource) << c.rsp.stSemanticRsp.stSemantic.domain;
        EXPECT_EQ(c.intent, req.vItems[0].mDetails[3]) << c.rsp.stSemanticRsp.stSemantic.domain;
    }
}

} // namespace
