// The device GUID: loading from the path list, storing, requests against the
// fake cloud, the retry back-off on virtual delayed-task time, and refusing
// GUIDs that could not travel in a request header.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AILClientSDK.h"
#include "core_test_util.h"
#include "fakecloud/fake_cloud.h"
#include "interface/aisdk_common_api.h"
#include "testsupport/tempdir.h"
#include "utils/core_settings.h"
#include "utils/guid_manager.h"

using fakecloud::Mode;

namespace {

// Stands for "no GUID": loading returns it when no path gives an acceptable one, and clearing
// writes it to the file. At 32 characters it would pass the length limit of 64, so it has to be
// told apart by value.
const std::string kZeros = "00000000000000000000000000000000";
const std::string kServedGuid = "fa4ec10d0000000000000000000000ff"; // the fake's default

GuidManager *guids()
{
    return GuidManager::getInstance();
}

// Polls in real time, 3000 rounds of 10 ms or about 30 seconds, with one last check after the
// final sleep. The predicate runs on the test's thread, so whatever it shares with the fake's
// threads must be atomic or locked.
bool eventually(const std::function<bool()> &done)
{
    for (int i = 0; i < 3000; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// The manager is a singleton whose state outlives a test, so each test loads its own path list,
// directly or through start(), before it relies on the GUID.
class Guid : public ::testing::Test {
  protected:
    // A valid GUID would start the push channel, which these tests leave out.
    void SetUp() override { AILCSDK::setEnablePush(false); }
    void TearDown() override
    {
        // A failed ASSERT can leave an answer held at the gate. Opening it here frees that thread
        // before the fake is destroyed.
        gate.open();
        if (_virtualTime) {
            AISDK::CoreSettings::set(_savedSettings);
        }
    }

    // The start-up order of the configuration, on the test folder: load the
    // GUID file, hand its GUID to the cloud layer, then the user-agent string
    // and the package, so that requests can go out.
    void start()
    {
        cloudtest::pointAt(fake, 1000);
        AILCSDK::init(dir.path());
        // Loading also tells the manager where to store later GUIDs. Unless the test wrote the
        // file beforehand, this yields the zeros and a request is needed.
        AILCSDK::setGUID(guids()->loadGuidFromPath(dir.file("AIGuid.txt")));
        AILCSDK::setXUA("PF=linux&VE=1&PP=pkg");
        guids()->init("pkg");
    }

    // Delayed tasks from here on count virtual milliseconds instead of waiting.
    void useVirtualTime()
    {
        _savedSettings = AISDK::CoreSettings::get();
        _virtualTime = true;
        AISDK::CoreSettings s = _savedSettings;
        // The hook returns at once, so a 10000 ms delay only adds 10000 to the counter. It
        // captures the fixture, which is why TearDown must put the old settings back.
        s.futureTaskWait = [this](int64_t ms) { virtualMs += ms; };
        AISDK::CoreSettings::set(s);
    }

    // Counts what reached the fake, so a resend by the transport counts as well as a request of
    // the manager.
    size_t guidRequests()
    {
        size_t n = 0;
        for (const fakecloud::Request &r : fake.requests()) {
            n += r.function == "pickGuid";
        }
        return n;
    }

    coretest::AnswerGate gate; // outlives the fake's answering threads
    fakecloud::FakeCloud fake;
    testsupport::TempDir dir;
    std::atomic<int64_t> virtualMs{0};

  private:
    // Meaningful only while _virtualTime is true; otherwise TearDown would install default
    // settings.
    AISDK::CoreSettings _savedSettings;
    bool _virtualTime = false;
};

TEST_F(Guid, LoadsTheFirstAcceptableGuidOfThePathList)
{
    // One character over the limit. The string must outlive the table, which keeps only its
    // c_str() pointer.
    const std::string tooLong(65, 'g');
    const struct {
        const char *what;
        const char *first; // nullptr: no file
        const char *second;
        std::string expected;
    } cases[] = {
        {"first empty", "", "guid-B", "guid-B"},
        {"first missing", nullptr, "guid-B", "guid-B"},
        {"first holds", "guid-A", "guid-B", "guid-A"},
        {"any length up to 64 is used unchanged", "short", nullptr, "short"},
        {"a space", "bad guid", "guid-B", "guid-B"},
        {"a header break", "g\r\nX-Evil: 1", nullptr, kZeros},
        {"a line end", "guid-A\n", nullptr, kZeros},
        {"longer than 64", tooLong.c_str(), "guid-B", "guid-B"},
        {"none", nullptr, nullptr, kZeros},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string a = "a" + std::to_string(n) + ".txt";
        // Both names share a number that then moves on, so a case with a missing file cannot pick
        // up one written by an earlier case.
        const std::string b = "b" + std::to_string(n++) + ".txt";
        // A null pointer leaves the file absent, while "" creates an empty one; the two are
        // separate cases.
        if (c.first) {
            dir.write(a, c.first);
        }
        if (c.second) {
            dir.write(b, c.second);
        }
        EXPECT_EQ(c.expected, guids()->loadGuidFromPath(dir.file(a) + "|" + dir.file(b)));
    }
}

TEST_F(Guid, ANewGuidGoesToTheFirstPathWhoseFolderCanBeMade)
{
    guids()->loadGuidFromPath(dir.file("made/deeper/AIGuid.txt") + "|" + dir.file("b.txt"));
    guids()->setCurrentGUID("guid-1");
    EXPECT_EQ("guid-1", AILCSDK::getGUID());
    EXPECT_EQ("guid-1", dir.read("made/deeper/AIGuid.txt"));
    EXPECT_FALSE(dir.exists("b.txt"));

    // A regular file where the folder should be: the second path is used.
    dir.write("plain", "x");
    // Loading again replaces the path list. b.txt does not exist yet, so its later content can
    // only come from this second store.
    guids()->loadGuidFromPath(dir.file("plain/AIGuid.txt") + "|" + dir.file("b.txt"));
    guids()->setCurrentGUID("guid-2");
    EXPECT_EQ("guid-2", dir.read("b.txt"));
    EXPECT_TRUE(guids()->isGUIDValid());
    guids()->clearCurrentGUID();
    EXPECT_EQ(kZeros, dir.read("b.txt"));
    EXPECT_FALSE(guids()->isGUIDValid());
}

TEST_F(Guid, AStoredGuidNeedsNoRequest)
{
    dir.write("AIGuid.txt", "stored-guid");
    start();
    EXPECT_EQ("stored-guid", guids()->getCurrentGUID());
    guids()->reqGUIDIfNeeded();
    // The absence of a request cannot be waited for, so a fixed real pause gives a stray one time
    // to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(0u, guidRequests());
}

TEST_F(Guid, ARequestStoresTheServedGuid)
{
    start();
    guids()->reqGUIDIfNeeded();
    ASSERT_TRUE(eventually([&] { return dir.read("AIGuid.txt") == kServedGuid; }));
    EXPECT_EQ(kServedGuid, AILCSDK::getGUID());
    dunvale::PickGuidReq req;
    ASSERT_TRUE(fake.requests().back().get("req", req));
    EXPECT_EQ("pkg", req.sPackage);
}

TEST_F(Guid, RetriesBackOffFromTenSecondsAndSettleAtAnHour)
{
    start();
    useVirtualTime();
    std::mutex mutex;
    std::vector<int64_t> sentAt; // virtual time of each GUID request
    std::atomic<bool> refuse{true};
    fake.setModeChooser([&](const fakecloud::Request &r) {
        if (r.function != "pickGuid") {
            return Mode::Normal;
        }
        // The transport resends a failed request at once: one virtual time
        // per request of the manager.
        std::lock_guard<std::mutex> guard(mutex);
        const int64_t now = virtualMs.load();
        if (sentAt.empty() || sentAt.back() != now) {
            sentAt.push_back(now);
        }
        return refuse ? Mode::CloseAtOnce : Mode::Normal;
    });
    // Waits for that many recorded requests and returns the gaps between them, one fewer than the
    // requests. Later entries are cut off, because retries keep coming without any real waiting.
    auto delays = [&](size_t requests) {
        EXPECT_TRUE(eventually([&] {
            std::lock_guard<std::mutex> guard(mutex);
            return sentAt.size() >= requests;
        }));
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<int64_t> out;
        for (size_t i = 1; i < sentAt.size() && i < requests; ++i) {
            // Requests at 0, 10000, 30000 and 70000 give 10000, 20000 and 40000.
            out.push_back(sentAt[i] - sentAt[i - 1]);
        }
        return out;
    };

    guids()->reqGUID();
    // Ten doubling values reach 5120000, which is already above an hour; after that the delay
    // stays at 3600000. These twelve delays need thirteen requests.
    const std::vector<int64_t> expected = {10000,  20000,   40000,   80000,   160000,  320000,
                                           640000, 1280000, 2560000, 5120000, 3600000, 3600000};
    EXPECT_EQ(expected, delays(expected.size() + 1));

    // One success puts the next failure's delay back to ten seconds.
    refuse = false;
    ASSERT_TRUE(eventually([&] { return AILCSDK::getGUID() == kServedGuid; }));
    refuse = true;
    // Without the clear, the final wait below would be met at once by the GUID just served.
    guids()->clearCurrentGUID();
    {
        std::lock_guard<std::mutex> guard(mutex);
        sentAt.clear();
        // The failure reported below schedules a retry rather than sending at once, so the current
        // time is entered as the starting point for the first gap.
        sentAt.push_back(virtualMs.load());
    }
    guids()->onGuidFailure();
    EXPECT_EQ(std::vector<int64_t>({10000, 20000}), delays(3));
    refuse = false;
    // The success ends the retries, which would otherwise go on calling the chooser while the
    // locals it refers to go out of scope.
    ASSERT_TRUE(eventually([&] { return AILCSDK::getGUID() == kServedGuid; }));
}

TEST_F(Guid, AHostileGuidInAReplyCountsAsAFailure)
{
    start();
    useVirtualTime();
    std::atomic<int> answered{0};
    fake.setAnswer("DunvaleBusinessServer", "pickGuid",
                   [&](const fakecloud::Request &, dax::UniPacket &p) {
                       dunvale::PickGuidResp resp;
                       // The first reply sees 0 and carries a line break, which would start a new
                       // header line; every later reply sees 1 or more and gets the good GUID.
                       resp.sGuid = answered++ == 0 ? "evil\r\nX-Injected: 1" : "good-guid";
                       p.put("resp", resp);
                   });
    const int64_t before = virtualMs.load();
    guids()->reqGUIDIfNeeded();
    ASSERT_TRUE(eventually([&] { return AILCSDK::getGUID() == "good-guid"; }));
    // The bad GUID came in a complete reply, so the transport has nothing to resend: one request
    // and one retry.
    EXPECT_EQ(2u, guidRequests());
    EXPECT_EQ(10000, virtualMs.load() - before); // the first retry's delay
    EXPECT_EQ("good-guid", dir.read("AIGuid.txt"));
}

TEST_F(Guid, AReplyWithANonZeroCodeChangesNothingAndIsNotRetried)
{
    start();
    useVirtualTime();
    fake.setAnswer("DunvaleBusinessServer", "pickGuid",
                   [&](const fakecloud::Request &, dax::UniPacket &p) {
                       dunvale::PickGuidResp resp;
                       resp.iRetCode = 3;
                       // The GUID itself is acceptable, so only the non-zero code can be the
                       // reason it is not taken.
                       resp.sGuid = "refused-guid";
                       p.put("resp", resp);
                   });
    guids()->reqGUIDIfNeeded();
    ASSERT_TRUE(fake.waitForRequests(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(1u, guidRequests());
    EXPECT_EQ(kZeros, AILCSDK::getGUID());
    // A retry would have gone through the delay hook and added to the counter.
    EXPECT_EQ(0, virtualMs.load());
}

TEST_F(Guid, ANewDeviceIdentityClearsTheFileUntilTheNewGuidArrives)
{
    start();
    useVirtualTime(); // a request timed out while held back is retried at once
    // Puts a real GUID in the file first, so that finding zeros there later proves it was cleared.
    guids()->setCurrentGUID("old-guid");
    fake.setAnswer("DunvaleBusinessServer", "pickGuid",
                   [&](const fakecloud::Request &, dax::UniPacket &p) {
                       // Keeps the reply back while the test looks at the cleared state; otherwise
                       // the new GUID could already have replaced the zeros.
                       gate.hold();
                       dunvale::PickGuidResp resp;
                       resp.sGuid = "new-guid";
                       p.put("resp", resp);
                   });
    ASSERT_EQ(0, aisdkRecvSendDeviceInfo("sn-2", "pid-2"));
    ASSERT_TRUE(gate.waitHeld());
    EXPECT_EQ(kZeros, dir.read("AIGuid.txt"));
    EXPECT_EQ(kZeros, AILCSDK::getGUID());
    gate.open();
    ASSERT_TRUE(eventually([&] { return dir.read("AIGuid.txt") == "new-guid"; }));
    EXPECT_EQ("new-guid", AILCSDK::getGUID());
    dunvale::PickGuidReq req;
    // A timed-out request may have been resent, so each one must decode, and the last one's fields
    // are compared below.
    for (const fakecloud::Request &r : fake.requests()) {
        if (r.function == "pickGuid") {
            ASSERT_TRUE(r.get("req", req));
        }
    }
    EXPECT_EQ("pid-2", req.sProductId);
    EXPECT_EQ("sn-2", req.sDeviceSerialNumber);
}

} // namespace
