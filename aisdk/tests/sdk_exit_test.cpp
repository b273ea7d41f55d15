// A host that returns from main while a cloud request is outstanding: the
// SDK stops in order at exit, whatever the request was doing. Each case runs
// in a child process of this program, against a fake cloud that holds every
// answer, and must end with status 0 and no sanitizer report.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "core_test_util.h"
#include "fakecloud/fake_cloud.h"
#include "interface/aisdk_common_api.h"
#include "interface/aisdk_shutdown.h"
#include "testsupport/subprocess.h"
#include "testsupport/tempdir.h"

using coretest::HostEvent;
using coretest::HostRecorder;

namespace {

const char kCaseVariable[] = "ZV_SDK_EXIT_CASE";
const char kDirVariable[] = "ZV_SDK_EXIT_DIR";
const char kStopCase[] = "Stop";

// The request outstanding at exit.
enum class Request {
    Guid,   // the GUID request init starts
    Speech, // aisdkText2Speech
    Text,   // aisdkOnlineText2Semantic
};

// When the host returns from main.
enum class Moment {
    FirstAttempt, // the request's first attempt has reached the cloud
    ResendWait,   // its resend has reached the cloud and is waited for
    AfterFailure, // it has failed (its error event or report went out)
};

struct ExitCase {
    Request request;
    Moment moment;
    bool release; // aisdkRelease() before returning
};

// Indexed by the enumerators above.
const char *const kRequestNames[] = {"Guid", "Speech", "Text"};
const char *const kRequestFunctions[] = {"pickGuid", "convertText2Speech", "getAnswerV2"};
const char *const kMomentNames[] = {"FirstAttempt", "ResendWait", "AfterFailure"};

std::string caseName(const ExitCase &c)
{
    return std::string(kRequestNames[static_cast<int>(c.request)]) +
           kMomentNames[static_cast<int>(c.moment)] + (c.release ? "Released" : "NotReleased");
}

void PrintTo(const ExitCase &c, std::ostream *os)
{
    *os << caseName(c);
}

std::vector<ExitCase> allCases()
{
    std::vector<ExitCase> cases;
    for (Request r : {Request::Guid, Request::Speech, Request::Text}) {
        for (Moment m : {Moment::FirstAttempt, Moment::ResendWait, Moment::AfterFailure}) {
            for (bool release : {false, true}) {
                cases.push_back({r, m, release});
            }
        }
    }
    return cases;
}

bool hasEvent(int cmd)
{
    for (const HostEvent &e : HostRecorder::instance().events()) {
        if (e.cmd == cmd) {
            return true;
        }
    }
    return false;
}

// Waits (real time, generous for the emulator) until the host got cmd.
bool waitForEvent(int cmd)
{
    for (size_t seen = 0; !hasEvent(cmd); ++seen) {
        if (!HostRecorder::instance().waitFor(seen + 1)) {
            return false;
        }
    }
    return true;
}

// The host of one case, run in the child: it never gets an answer and
// returns from main (through the test runner) at the case's moment.
void runHost(const ExitCase &c, const std::string &dir)
{
    // Built before the SDK, so destroyed after it: it holds the answers
    // while the SDK stops at exit.
    static fakecloud::FakeCloud fakeCloud;
    fakecloud::FakeCloud *fake = &fakeCloud;
    fake->setMode(fakecloud::Mode::Silent);
    coretest::pointAt(*fake, 300, 3600000);
    if (c.request != Request::Guid) {
        // A device with a GUID sends no GUID request that could take the
        // retry thread from the request under test.
        std::ofstream(dir + "/AIGuid.txt") << "0123456789abcdef0123456789abcdef";
    }
    aisdkSetConfig(AISDK_CONFIG_REQ_TIMEOUT, "300");
    aisdkSetCallback(&HostRecorder::callback);
    ASSERT_EQ(0, aisdkInit(dir.c_str(), "key-1", "token-1"));

    static const char kText[] = "what time is it";
    const int len = static_cast<int>(sizeof kText - 1);
    if (c.request == Request::Speech) {
        ASSERT_EQ(0, aisdkText2Speech(kText, len, nullptr, 0));
    } else if (c.request == Request::Text) {
        ASSERT_EQ(0, aisdkOnlineText2Semantic(kText, len, nullptr, 0, 0));
    }

    const std::string function = kRequestFunctions[static_cast<int>(c.request)];
    switch (c.moment) {
    case Moment::FirstAttempt:
        ASSERT_TRUE(fake->waitForRequests(function, 1, 30000));
        break;
    case Moment::ResendWait:
        ASSERT_TRUE(fake->waitForRequests(function, 2, 30000));
        break;
    case Moment::AfterFailure:
        if (c.request == Request::Guid) {
            // A failed GUID request is reported to the cloud.
            ASSERT_TRUE(fake->waitForRequests("reportException", 1, 30000));
        } else {
            ASSERT_TRUE(waitForEvent(c.request == Request::Speech ? AISDK_CMD_TTS_ERROR
                                                                  : AISDK_CMD_TEXT_ERROR));
        }
        break;
    }
    if (c.release) {
        EXPECT_EQ(0, aisdkRelease());
    }
}

// Delayed tasks wait here, in a time that never passes, until cancelled.
class FrozenSteps {
  public:
    FrozenSteps()
    {
        AISDK::CoreSettings s = AISDK::CoreSettings::get();
        s.futureTaskSleep = [this](int64_t, const std::atomic<bool> &cancelled) {
            std::unique_lock<std::mutex> lock(_mutex);
            ++_waiting;
            _cv.notify_all();
            while (!cancelled) {
                // A cancel sets the flag without a notify: look again soon.
                _cv.wait_for(lock, std::chrono::milliseconds(2));
            }
            --_waiting;
            _cv.notify_all();
        };
        AISDK::CoreSettings::set(s);
    }
    int waiting()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _waiting;
    }
    bool waitWaiting(int n)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _cv.wait_for(lock, std::chrono::seconds(30), [&] { return _waiting == n; });
    }

  private:
    std::mutex _mutex; // guards _waiting
    std::condition_variable _cv;
    int _waiting = 0;
};

// The exit stop called by hand, with the three delayed tasks pending: it
// returns once they have ended, and the SDK takes no work afterwards.
void runStop(const std::string &dir)
{
    // Never destroyed: a task left running would wait in it until the end.
    static FrozenSteps *steps = new FrozenSteps();
    static fakecloud::FakeCloud fakeCloud; // built before the SDK, destroyed after it
    fakecloud::FakeCloud *fake = &fakeCloud;
    // The GUID request fails at once (and arms its retry); the rest is held.
    fake->setModeChooser([](const fakecloud::Request &r) {
        return r.function == "pickGuid" ? fakecloud::Mode::CloseAtOnce : fakecloud::Mode::Silent;
    });
    coretest::pointAt(*fake, 300, 10000); // the device-information report waits
    aisdkSetCallback(&HostRecorder::callback);
    ASSERT_EQ(0, aisdkInit(dir.c_str(), "key-1", "token-1"));
    ASSERT_EQ(0, aisdkSetAccount(1, "app", "open", "refresh", "access", "yb", 7200, 1));
    ASSERT_TRUE(steps->waitWaiting(3)); // report, GUID retry, token refresh

    AISDK::stopAtExit();
    EXPECT_EQ(0, steps->waiting());
    static const char kText[] = "what time is it";
    // Refused by the stopped transport (-1, mapped to 3) without a send.
    EXPECT_EQ(3, aisdkText2Speech(kText, static_cast<int>(sizeof kText - 1), nullptr, 0));
    EXPECT_EQ(0, aisdkSetCallback(&HostRecorder::callback));
}

// Runs one case in a child of this program; it must pass and exit cleanly.
void expectCleanChild(const std::string &name)
{
    testsupport::TempDir dir;
    setenv(kCaseVariable, name.c_str(), 1);
    setenv(kDirVariable, dir.path().c_str(), 1);
    const testsupport::ProcessResult r = testsupport::run_self("SdkExitChild.*");
    unsetenv(kCaseVariable);
    unsetenv(kDirVariable);
    EXPECT_EQ(0, r.exit_code) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Sanitizer")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("runtime error")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("[  PASSED  ] 1 test")) << r.out;
}

class SdkExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(SdkExit, EndsWithStatusZeroAndNoSanitizerReport)
{
    expectCleanChild(caseName(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Cases, SdkExit, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<ExitCase> &info) {
                             return caseName(info.param);
                         });

TEST(SdkStop, EndsTheDelayedTasksThenRefusesWork)
{
    expectCleanChild(kStopCase);
}

TEST(SdkExitChild, Run)
{
    const char *name = getenv(kCaseVariable);
    const char *dir = getenv(kDirVariable);
    if (name == nullptr || dir == nullptr) {
        GTEST_SKIP() << "runs only as the child of an SdkExit or SdkStop case";
    }
    if (std::string(name) == kStopCase) {
        runStop(dir);
        return;
    }
    for (const ExitCase &c : allCases()) {
        if (caseName(c) == name) {
            runHost(c, dir);
            return;
        }
    }
    FAIL() << "unknown case " << name;
}

} // namespace
