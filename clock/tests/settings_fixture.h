// A fresh data folder, virtual time and a device identity store double for
// the settings tests; the double is installed as the main program installs
// the real store.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "chronelume.h"
#include "kvx_alarm_lists.h"
#include "kvx_outside.h"
#include "kvx_settings_files.h"
#include "kvx_storage.h"
#include "testsupport/tempdir.h"
#include "testsupport/virtual_clock.h"

namespace identity_store {
// Keeps the identity values in a map that the clock code reaches through read and write, which
// SetUp hands over before a test calls KVX_Clock_Init. The map and the answer of write are global
// and outlive a test, so SetUp refills them under the mutex. Settings and lists in memory are
// dropped before and after each test. The files stay in the folder during a test, so after restart
// the next init loads them again.
inline std::mutex mutex;
inline std::map<std::string, std::string> values; // guarded by mutex
inline int write_result = 0;                      // what write answers

// The buffer is zeroed first, so a failed read leaves an empty string and a copied value is
// terminated. One byte must be spare: eight characters fit a len of 9, while a len of 8 answers
// -9.
inline int read(const char *key, char *buf, int len)
{
    std::lock_guard<std::mutex> lock(mutex);
    memset(buf, 0, static_cast<size_t>(len));
    auto it = identity_store::values.find(key);
    if (it == identity_store::values.end())
        return -6;
    if (it->second.empty())
        return -8;
    if (static_cast<int>(it->second.size()) >= len)
        return -9;
    memcpy(buf, it->second.data(), it->second.size());
    return 0;
}

inline int write(const char *key, const char *value)
{
    std::lock_guard<std::mutex> lock(identity_store::mutex);
    if (identity_store::write_result == 0)
        identity_store::values[key] = value;
    return identity_store::write_result;
}

} // namespace identity_store

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        setenv("TZ", "UTC0", 1);
        tzset();
        {
            std::lock_guard<std::mutex> lock(identity_store::mutex);
            identity_store::values = {{"Serial_Number", "a0f7c0de"},
                                      {"PCB_Version_Number", "VR5T8_A0_001_V21_1"}};
            // A test that made write fail would otherwise pass its error on to the next one.
            identity_store::write_result = 0;
        }
        kvx::OutsidePieces pieces;
        pieces.identity_read = identity_store::read;
        pieces.identity_write = identity_store::write;
        kvx::set_outside_pieces(pieces);
        kvx::set_data_dir(dir.path());
        kvx::storage_fail_from_step(0);
        kvx::settings_forget_for_tests();
        kvx::lists_clear_for_tests();
    }

    void TearDown() override
    {
        kvx::set_outside_pieces({});
        kvx::storage_fail_from_step(0);
        kvx::settings_forget_for_tests();
        kvx::lists_clear_for_tests();
    }

    // Simulates a restart of the process: the files stay, memory goes.
    void restart() { kvx::settings_forget_for_tests(); }

    std::string user_file() const { return dir.read(kvx::k_user_settings_file); }
    std::string sys_file() const { return dir.read(kvx::k_sys_settings_file); }

    static std::string golden(const std::string &name)
    {
        std::string here = __FILE__;
        std::string path = here.substr(0, here.find_last_of('/')) + "/golden/" + name;
        std::string text;
        // EXPECT is used because ASSERT returns without a value, which a function returning a
        // string does not allow.
        EXPECT_TRUE(kvx::read_file(path, text)) << path;
        return text;
    }

    testsupport::VirtualClock clock{1700000000};
    testsupport::TempDir dir;
};
