// Token refresh in virtual time: when requests go out, the retry policy, what
// a reply does to the account and its cache, and the network-change path.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "AILClientSDK.h"
#include "account/aisdk_account_manager.h"
#include "core_test_util.h"
#include "fakecloud/fake_cloud.h"
#include "interface/aisdk_common_api.h"
#include "testsupport/tempdir.h"
#include "util/ku_tea.h"
#include "utils/core_settings.h"

using AISDK::CoreSettings;
using coretest::HostEvent;
using coretest::HostRecorder;
using fakecloud::Mode;

namespace {

const char *const kGuid = "0123456789abcdef0123456789abcdef";
const int64_t kDay = 24LL * 3600 * 1000;

// Virtual time of the delayed tasks and of the core's wall clock. Each task
// thread counts its steps from the moment it first sleeps; time moves only
// when the test advances it. Never destroyed: task threads may still sleep
// in it when the test process exits.
class StepClock {
  public:
    StepClock()
    {
        CoreSettings s = CoreSettings::get();
        s.futureTaskSleep = [this](int64_t ms, const std::atomic<bool> &cancelled) {
            sleep(ms, cancelled);
        };
        s.nowMs = [this] { return _now.load(); };
        CoreSettings::set(s);
    }

    void advance(int64_t ms)
    {
        {
            std::lock_guard<std::mutex> guard(_mutex);
            _now += ms;
        }
        _cv.notify_all();
    }

    // Task threads that have begun to wait so far.
    int started()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _started;
    }

    // Waits (real time) until n task threads have begun to wait.
    bool waitStarted(int n)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _cv.wait_for(lock, std::chrono::seconds(30), [&] { return _started >= n; });
    }

    // Waits (real time) until exactly n task threads wait for time to pass.
    bool waitSleeping(int n)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _cv.wait_for(lock, std::chrono::seconds(30), [&] { return _sleeping == n; });
    }

  private:
    void sleep(int64_t ms, const std::atomic<bool> &cancelled)
    {
        thread_local int64_t reached = -1;
        if (reached >= 0 && reached + ms <= _now.load()) {
            reached += ms; // a step already passed: no lock, so days run fast
            return;
        }
        std::unique_lock<std::mutex> lock(_mutex);
        if (reached < 0) {
            reached = _now;
            ++_started;
            _cv.notify_all();
        }
        reached += ms;
        ++_sleeping;
        _cv.notify_all();
        while (_now < reached && !cancelled) {
            // A cancel sets the flag without a notify: look again soon.
            _cv.wait_for(lock, std::chrono::milliseconds(2));
        }
        --_sleeping;
        _cv.notify_all();
    }

    std::mutex _mutex; // guards the counts and the waits
    std::condition_variable _cv;
    std::atomic<int64_t> _now{1000000000};
    int _started = 0;
    int _sleeping = 0;
};

struct TokenAnswer {
    Mode mode;
    int retCode;
    std::string accessToken;
    std::string refreshToken;
    int lifetime;
    int copies; // copies the transport sends of one request
    int used;
};

class TokenRefresh : public ::testing::Test {
  protected:
    void SetUp() override
    {
        clock = new StepClock();
        coretest::pointAt(fake, 1000, 1000 * kDay);
        // Every copy of a request passes the chooser first; the answerer
        // of a normal one follows on the same thread.
        fake.setModeChooser([this](const fakecloud::Request &r) {
            if (r.function != "getToken") {
                return Mode::Normal;
            }
            std::lock_guard<std::mutex> guard(_mutex);
            if (_answers.empty()) {
                _current = TokenAnswer{Mode::Normal, 0, "at-new", "rt-new", 7200, 1, 0};
                ++_sends;
                return _current.mode;
            }
            TokenAnswer &front = _answers.front();
            _sends += front.used == 0;
            _current = front;
            if (++front.used == front.copies) {
                _answers.pop_front();
            }
            return _current.mode;
        });
        fake.setAnswer("WendralIDCenter", "getToken",
                       [this](const fakecloud::Request &, dax::UniPacket &answer) {
                           TokenAnswer a;
                           {
                               std::lock_guard<std::mutex> guard(_mutex);
                               a = _current;
                           }
                           SmartService::GetTokenResp rsp;
                           rsp.iRetCode = a.retCode;
                           rsp.sErrMsg = a.retCode == 0 ? "ok" : "denied";
                           rsp.sAccessToken = a.accessToken;
                           rsp.sRefreshToken = a.refreshToken;
                           rsp.iExpireTime = a.lifetime;
                           answer.put("stRsp", rsp);
                       });
        aisdkSetCallback(&HostRecorder::callback);
    }

    void init()
    {
        ASSERT_EQ(0, aisdkInit(dir.path().c_str(), "key-1", "token-1"));
        AILCSDK::setGUID(kGuid);
        // The device-information report's task; then a moment for any other
        // task start-up arms, so the tests count from a settled baseline.
        ASSERT_TRUE(clock->waitStarted(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        HostRecorder::instance().clear();
    }

    // Answers of the next token requests, in order; a closed connection is a
    // transport failure.
    void script(const std::vector<TokenAnswer> &answers)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _answers.assign(answers.begin(), answers.end());
    }
    // The transport sends a request four times before it gives up.
    static TokenAnswer transportFailure() { return {Mode::CloseAtOnce, 0, "", "", 0, 4, 0}; }
    static TokenAnswer code(int retCode) { return {Mode::Normal, retCode, "", "", 0, 1, 0}; }

    std::vector<SmartService::GetTokenReq> tokenRequests()
    {
        std::vector<SmartService::GetTokenReq> out;
        for (const fakecloud::Request &r : fake.requests()) {
            SmartService::GetTokenReq req;
            if (r.function == "getToken" && r.get("stReq", req)) {
                out.push_back(req);
            }
        }
        return out;
    }
    // Requests the manager sent (a transport's resends not counted).
    size_t tokenRequestCount()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _sends;
    }
    bool waitTokenRequests(size_t n)
    {
        for (int i = 0; i < 3000; ++i) {
            if (tokenRequestCount() >= n) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Waits until every scripted answer has been given.
    bool waitScriptUsed()
    {
        for (int i = 0; i < 3000; ++i) {
            {
                std::lock_guard<std::mutex> guard(_mutex);
                if (_answers.empty()) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Nothing more within a short real pause.
    void expectQuiet(size_t requests, int started)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(requests, tokenRequestCount());
        EXPECT_EQ(started, clock->started());
    }
    // Advances to just before delayMs (nothing may happen), then to it.
    void expectRequestAfter(int64_t delayMs, size_t requestsBefore, int started)
    {
        clock->advance(delayMs - 500);
        expectQuiet(requestsBefore, started);
        clock->advance(500);
        ASSERT_TRUE(waitTokenRequests(requestsBefore + 1)) << delayMs;
    }

    StepClock *clock = nullptr;
    fakecloud::FakeCloud fake;
    testsupport::TempDir dir;
    std::mutex _mutex; // guards the three below
    std::deque<TokenAnswer> _answers;
    TokenAnswer _current{Mode::Normal, 0, "", "", 0, 1, 0};
    size_t _sends = 0;
};

TEST_F(TokenRefresh, RetryPolicyOfTransportFailuresAndRetryLaterShareOneCount)
{
    init();
    struct Case {
        const char *name;
        std::vector<TokenAnswer> answers;
        std::vector<int64_t> retryDelays; // after each answer
    } cases[] = {
        {"transport",
         {transportFailure(), transportFailure(), transportFailure(), transportFailure()},
         {10000, 10000, 10000}},
        {"mixed", {transportFailure(), code(-1013), code(-1013), code(-1013)}, {10000, 5000, 5000}},
    };
    size_t sent = 0;
    for (const Case &c : cases) {
        script(c.answers);
        int started = clock->started();
        // Setting the account arms the first refresh after its lifetime and
        // resets the count.
        ASSERT_EQ(0, aisdkSetAccount(4, "app", "open", "rt", "at", "yb", 100, 1));
        ASSERT_TRUE(clock->waitStarted(++started));
        expectRequestAfter(100000, sent, started);
        for (size_t i = 0; i < c.retryDelays.size(); ++i) {
            ASSERT_TRUE(clock->waitStarted(++started)) << c.name << " retry " << i;
            expectRequestAfter(c.retryDelays[i], sent + i + 1, started);
        }
        // The fourth failure in a row ends the series without an event.
        sent += c.retryDelays.size() + 1;
        ASSERT_TRUE(waitScriptUsed());
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        expectQuiet(sent, started);
        clock->advance(60000);
        expectQuiet(sent, started);
        EXPECT_TRUE(HostRecorder::instance().events().empty()) << c.name;
        const SmartService::GetTokenReq req = tokenRequests()[0];
        EXPECT_EQ("app", req.sAppId);
        EXPECT_EQ("open", req.sOpenId);
        EXPECT_EQ(7, req.iAccountType);
        EXPECT_EQ(5, req.eIdType);
    }
}

TEST_F(TokenRefresh, AnyOtherServiceCodeRaisesOneEventAndEndsTheSeries)
{
    init();
    script({code(1)});
    int started = clock->started();
    ASSERT_EQ(0, aisdkSetAccount(2, "app", "open", "rt", "at", "yb", 60, 1));
    ASSERT_TRUE(clock->waitStarted(++started));
    expectRequestAfter(60000, 0, started);
    ASSERT_TRUE(HostRecorder::instance().waitFor(1));
    const HostEvent e = HostRecorder::instance().events()[0];
    EXPECT_EQ(AISDK_CMD_TOKEN_REFRESH_ERROR, e.cmd);
    EXPECT_EQ(R"({"rc": 1,"end": 1, "error":{"code": 1, "message": "denied"}})", e.data);
    EXPECT_EQ(nullptr, e.userData);
    EXPECT_EQ(0, e.userDataLen);
    expectQuiet(1, started);
    // The stored tokens stay.
    AISDKAccount raw = {};
    ASSERT_EQ(0, aisdkGetAccount(&raw));
    EXPECT_STREQ("at", raw.accessToken);
}

TEST_F(TokenRefresh, ARequestThatCannotBeSentIsArmedAgainEveryTenSecondsWithoutLimit)
{
    init();
    int started = clock->started();
    ASSERT_EQ(0, aisdkSetAccount(4, "app", "open", "rt", "at", "yb", 30, 1));
    ASSERT_TRUE(clock->waitStarted(++started));
    AILCSDK::setAppKey("");
    clock->advance(30000);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(clock->waitStarted(++started)) << i;
        clock->advance(9500);
        expectQuiet(0, started);
        clock->advance(500);
    }
    ASSERT_TRUE(clock->waitStarted(++started));
    // Once the key is back the next try goes out.
    AILCSDK::setAppKey("key-1");
    clock->advance(10000);
    ASSERT_TRUE(waitTokenRequests(1));
}

TEST_F(TokenRefresh, WithoutAGuidNothingIsSentAndNothingRetried)
{
    init();
    AILCSDK::setGUID("00000000000000000000000000000000");
    fake.setAnswer("DunvaleBusinessServer", "pickGuid",
                   [](const fakecloud::Request &, dax::UniPacket &answer) {
                       dunvale::PickGuidResp resp;
                       resp.iRetCode = 1;
                       answer.put("resp", resp);
                   });
    int started = clock->started();
    ASSERT_EQ(0, aisdkSetAccount(4, "app", "open", "rt", "at", "yb", 30, 1));
    ASSERT_TRUE(clock->waitStarted(++started));
    clock->advance(30000);
    expectQuiet(0, started);
    clock->advance(60000);
    expectQuiet(0, started);
    EXPECT_TRUE(HostRecorder::instance().events().empty());
}

TEST_F(TokenRefresh, UnchangedTokensRenewTheTimerWithoutRewritingTheCache)
{
    init();
    script({{Mode::Normal, 0, "at", "rt", 999, 1, 0}});
    int started = clock->started();
    ASSERT_EQ(0, aisdkSetAccount(4, "app", "open", "rt", "at", "yb", 40, 1));
    ASSERT_TRUE(clock->waitStarted(++started));
    const std::string cache = dir.read("guess.conf");
    expectRequestAfter(40000, 0, started);
    // Re-armed after the stored lifetime, not the reply's.
    ASSERT_TRUE(clock->waitStarted(++started));
    EXPECT_EQ(cache, dir.read("guess.conf")); // random padding: a rewrite would differ
    expectRequestAfter(40000, 1, started);
}

TEST_F(TokenRefresh, NewTokensAreStoredForTheSameAccountAndAThirtyDayLifetimeArmsThirtyDays)
{
    init();
    script({{Mode::Normal, 0, "at-2", "rt-2", 30 * 24 * 3600, 1, 0}});
    ASSERT_EQ(0, aisdkSetAccountByClientId("ZQOPEN,app,open,at,rt,yb,7200", 1));
    // The client id arms after 5 s, replacing the lifetime's task (which
    // may end before it ever waits): the report's task and this one.
    ASSERT_TRUE(clock->waitSleeping(2));
    int started = clock->started();
    expectRequestAfter(5000, 0, started);
    ASSERT_TRUE(clock->waitStarted(++started));
    char *id = nullptr;
    ASSERT_EQ(0, aisdkGetAccountClientId(&id));
    EXPECT_STREQ("ZQOPEN,app,open,at-2,rt-2,yb,2592000", id);
    free(id);
    std::string plain;
    const std::string cipher = dir.read("guess.conf");
    ASSERT_TRUE(ZQTeaHelper::TeaDecrypt("zv-account-cache", cipher.data(),
                                        static_cast<int>(cipher.size()), plain));
    EXPECT_NE(std::string::npos, plain.find("a=7\n"));
    EXPECT_NE(std::string::npos, plain.find("d=at-2\ne=rt-2\n"));
    expectRequestAfter(30 * kDay, 1, started);
}

TEST_F(TokenRefresh, AnAccountCachedWithRefreshIsRefreshedFiveSecondsAfterInit)
{
    const std::string plain =
        "<guess>\na=2\nb=app\nc=open\nd=at\ne=rt\nf=\ng=7200\nh=1\n</guess>\n";
    std::string cipher;
    ZQTeaHelper::TeaEncrypt("zv-account-cache", plain.data(), static_cast<int>(plain.size()),
                            cipher);
    dir.write("guess.conf", cipher);
    init();
    // The device-information report's task and the refresh task.
    ASSERT_TRUE(clock->waitStarted(2));
    expectRequestAfter(5000, 0, 2);
}

TEST_F(TokenRefresh, NetworkBackAfterExpiryRefreshesAtOnceOnlyForJqAccounts)
{
    init();
    clock->advance(200000); // the set time is the manager's start
    aisdkSetConfig(AISDK_CONFIG_NETWORK_STATUS, "0");
    int started = clock->started();
    ASSERT_EQ(0, aisdkSetAccount(1, "app", "open", "rt", "at", "yb", 100, 1)); // stored 4
    ASSERT_TRUE(clock->waitStarted(++started));
    aisdkSetConfig(AISDK_CONFIG_NETWORK_STATUS, "1");
    expectQuiet(0, started);
    aisdkSetConfig(AISDK_CONFIG_NETWORK_STATUS, "0");
    ASSERT_EQ(0, aisdkSetAccount(2, "app", "open", "rt", "at", "yb", 100, 1)); // stored 2
    ASSERT_TRUE(clock->waitStarted(++started));
    aisdkSetConfig(AISDK_CONFIG_NETWORK_STATUS, "1");
    ASSERT_TRUE(waitTokenRequests(1));
    // The pending task was cancelled: its time passes without a request
    // (the reply's refresh is armed a lifetime later).
    ASSERT_TRUE(clock->waitStarted(++started));
    clock->advance(100000 - 500);
    expectQuiet(1, started);
}

} // namespace
