// Helpers of the offline wake-up tests: the SDK set up against the fake
// cloud, the substitute engine made visible to the loader, and waiting for
// host events by command.
#ifndef AISDK_TESTS_WAKEUP_TEST_UTIL_H
#define AISDK_TESTS_WAKEUP_TEST_UTIL_H

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core_test_util.h"
#include "fakecloud/fake_cloud.h"
#include "interface/aisdk_common_api.h"
#include "testsupport/tempdir.h"
#include "wakeup/embed_voice.h"

namespace wakeuptest {

// Opens a build of the substitute engine by its path. The SDK opens
// "libqwakeup.so" by name; the loader then finds this already loaded object
// by its soname, so the name the SDK uses never changes.
inline void *preloadEngine(const char *path)
{
    void *lib = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
    EXPECT_NE(nullptr, lib) << dlerror();
    return lib;
}

inline std::vector<coretest::HostEvent> eventsOf(int cmd)
{
    std::vector<coretest::HostEvent> out;
    for (const coretest::HostEvent &e : coretest::HostRecorder::instance().events()) {
        if (e.cmd == cmd) {
            out.push_back(e);
        }
    }
    return out;
}

// Every wrapper that takes a handle, called with one the engine cannot take
// (0, or any while no engine is bound): each gives its fixed refusal and
// leaves the out-parameters alone.
inline void expectWrappersRefuse(long long handle)
{
    char *word = nullptr;
    int wordLen = -7;
    int frames = -7;
    struct Case {
        const char *name;
        long long got;
        long long expected;
    } cases[] = {
        {"start", Embed_start(handle), -1},
        {"input", Embed_charInputVoiceData(handle, "ab", 2, &word, &wordLen), -1},
        {"inputT", Embed_charInputVoiceDataT(handle, "ab", 2, &word, &wordLen, &frames), -1},
        {"cancel", Embed_cancel(handle), 0},
        {"delete", Embed_delete(handle), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.expected, c.got) << c.name << " " << handle;
    }
    EXPECT_EQ(nullptr, word);
    EXPECT_EQ(-7, wordLen);
    EXPECT_EQ(-7, frames);
}

// Waits until n events of the command have arrived.
inline bool waitForCmd(int cmd, size_t n, int ms = 30000)
{
    for (int waited = 0; waited < ms; waited += 5) {
        if (eventsOf(cmd).size() >= n) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return eventsOf(cmd).size() >= n;
}

// The SDK initialised against the fake cloud, its events recorded.
class WakeupSdk : public ::testing::Test {
  protected:
    void SetUp() override
    {
        coretest::pointAt(fake, 4000, 3600000);
        coretest::refuseGuids(fake);
        aisdkSetCallback(&coretest::HostRecorder::callback);
        ASSERT_EQ(0, aisdkInit(dir.path().c_str(), "key-1", "token-1"));
        coretest::HostRecorder::instance().clear();
    }
    void TearDown() override
    {
        settleEvents();
        coretest::settleGuidRequests(fake);
    }
    // Until no host event has arrived for a while: none may be delivered
    // while the recorder is destroyed at exit.
    static void settleEvents(int quietMs = 300)
    {
        size_t seen = coretest::HostRecorder::instance().events().size();
        for (int quiet = 0; quiet < quietMs; quiet += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const size_t now = coretest::HostRecorder::instance().events().size();
            if (now != seen) {
                seen = now;
                quiet = 0;
            }
        }
    }

    fakecloud::FakeCloud fake;
    testsupport::TempDir dir;
};

} // namespace wakeuptest

#endif
