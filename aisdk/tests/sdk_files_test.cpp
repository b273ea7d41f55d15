// The SDK's files (the GUID file, the account cache, the device information)
// on a medium that keeps only what was synced: a power cut at any step of a
// write leaves the old or the new file, and the new one once the write has
// returned.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AILClientSDK.h"
#include "CloudSettings.h"
#include "account/aisdk_account_manager.h"
#include "core_test_util.h"
#include "fakecloud/fake_cloud.h"
#include "interface/aisdk_common_api.h"
#include "testsupport/power_cut_medium.h"
#include "testsupport/tempdir.h"
#include "util/ku_config.h"
#include "util/ku_storage.h"
#include "utils/guid_manager.h"

namespace {

using PowerCutMedium =
    testsupport::PowerCutMedium<qif::KU_StorageMedium, &qif::KU_Storage::setMedium>;

class SdkFiles : public ::testing::Test {
  protected:
    void SetUp() override
    {
        coretest::pointAt(fake, 2000, 3600000);
        coretest::refuseGuids(fake);
        AILCSDK::setEnablePush(false);
        ASSERT_EQ(0, aisdkInit(dir.path().c_str(), "key-1", "token-1"));
    }
    void TearDown() override { coretest::settleGuidRequests(fake); }

    fakecloud::FakeCloud fake;
    testsupport::TempDir dir;
};

std::string openId()
{
    int type = 0;
    std::string id;
    AISDK::AccountManager::getInstance()->getAccountInfo(type, id);
    return id;
}

// One file of the SDK: how a value is written, what a restart reads back
// from the file alone, and the value the SDK holds in memory.
struct SdkFile {
    const char *name;
    std::function<void(const std::string &)> write;
    std::function<std::string()> read;
    std::function<std::string()> current;
};

std::vector<SdkFile> sdkFiles(const std::string &path)
{
    return {
        {"GUID file", [](const std::string &v) { GuidManager::getInstance()->setCurrentGUID(v); },
         [path]() { return GuidManager::getInstance()->loadGuidFromPath(path + "/AIGuid.txt"); },
         []() { return AILCSDK::getGUID(); }},
        {"account cache",
         [](const std::string &v) {
             ASSERT_EQ(0, aisdkSetAccount(1, "app", v.c_str(), "rt", "at", "yb", 60, 0));
         },
         []() {
             AISDK::AccountManager::getInstance()->loadLocalAccountInfo();
             return openId();
         },
         []() { return openId(); }},
        {"device information",
         [](const std::string &v) { ASSERT_TRUE(AILCSDK::setDeviceInfo("product", v)); },
         [path]() {
             qif::KU_Config config;
             try {
                 config.parseFile(path + VessaConst::kDeviceInfoFile);
             } catch (const std::exception &) {
                 return std::string("<unreadable>");
             }
             return config.get(std::string("/") + VessaConst::kDeviceInfoDomain + "<" +
                               VessaConst::kDeviceInfoDsnKey + ">");
         },
         []() { return AILCSDK::getDeviceSerialNumber(); }},
    };
}

TEST_F(SdkFiles, APowerCutAtAnyStepOfAWriteLeavesTheOldOrTheNewFile)
{
    const std::string path = dir.path();
    const std::string before = "0123456789abcdef0123456789abcdef";
    const std::string after = "fedcba9876543210fedcba9876543210";
    for (const SdkFile &file : sdkFiles(path)) {
        SCOPED_TRACE(file.name);
        file.write(before);
        PowerCutMedium medium(path);
        // One whole write, to count its steps.
        medium.cut_at_step(0);
        file.write(after);
        const int steps = medium.steps_taken();
        ASSERT_GE(steps, 5);

        std::set<std::string> seen;
        for (int cut = 1; cut <= steps + 1; ++cut) {
            SCOPED_TRACE("power cut at step " + std::to_string(cut));
            file.write(before);
            medium.cut_at_step(cut);
            file.write(after);
            medium.cut_at_step(0);
            medium.power_cut();
            const std::string found = file.read();
            EXPECT_TRUE(found == before || found == after) << found;
            if (cut > steps) {
                EXPECT_EQ(after, found); // the write was whole
            }
            seen.insert(found);
        }
        EXPECT_EQ((std::set<std::string>{before, after}), seen);
    }
}

// Two threads may set one SDK value at once (a GUID reply on a cloud thread
// and a new device identity on a host thread): every round, the value left
// in memory is the one the file holds.
TEST_F(SdkFiles, TwoWritersAtOnceLeaveMemoryAndFileAgreeing)
{
    const int kRounds = 100;
    for (const SdkFile &file : sdkFiles(dir.path())) {
        SCOPED_TRACE(file.name);
        int disagreements = 0;
        std::string first;
        for (int round = 0; round < kRounds; ++round) {
            // Both start together, so their steps interleave.
            std::atomic<int> ready{0};
            auto writer = [&](const std::string &value) {
                ++ready;
                while (ready.load() < 2) {
                    std::this_thread::yield();
                }
                file.write(value);
            };
            const std::string suffix = std::to_string(round);
            std::thread a(writer, "a-" + suffix);
            std::thread b(writer, "b-" + suffix);
            a.join();
            b.join();
            const std::string inMemory = file.current();
            const std::string inFile = file.read();
            if (inMemory != inFile && disagreements++ == 0) {
                first = "memory " + inMemory + ", file " + inFile;
            }
        }
        EXPECT_EQ(0, disagreements) << "first: " << first;
    }
}

} // namespace
