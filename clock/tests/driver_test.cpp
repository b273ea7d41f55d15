/*
 * Checks what the driver calls do to the simulated board, the audio output and the boot
 * environment. For the boot environment, reset fills a flash image, init checks it and loads a
 * working copy, set edits that copy and save writes it back, so the calls only work in that order.
 * Each of them is logged and can be made to fail, which lets the tests check both where an update
 * mark stopped and what was left in flash. The fixture rebuilds this state before each test, since
 * it lives at namespace level.
 */
#include <string.h>

#include <vector>

#include "player.h"
#include "player_sim.h"
#include "settings_fixture.h"
#include "zu_sim.h"

// The boot environment as the main program keeps it: a 128 KiB image, a
// CRC-32 over the data area, then name=value entries each ended by a NUL.
namespace bootenv {
// 131072 bytes: four for the checksum and 131068 for the entries.
constexpr size_t k_size = 0x20000;
std::vector<unsigned char> flash(k_size, 0);
// Being empty is what makes set and save fail when no init came first.
std::vector<unsigned char> copy; // the working copy; empty when none
int init_result = 0;
int set_result = -2; // -2: behave normally
int save_result = 0;
std::vector<std::string> calls;

// The common reflected CRC-32: it starts from all ones and is inverted at the end.
uint32_t crc32(const unsigned char *p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // One round per bit. 0 - (c & 1) is all ones when the low bit is set and zero otherwise,
        // so the polynomial is mixed in only for a set bit.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// The checksum is stored lowest byte first: 78 56 34 12 reads as 0x12345678. The top byte is
// widened to unsigned before its shift, so it cannot run into the sign bit of an int.
uint32_t stored_crc(const std::vector<unsigned char> &img)
{
    return img[0] | img[1] << 8 | img[2] << 16 | static_cast<uint32_t>(img[3]) << 24;
}

// Has to run after every change to the entries, or the next init refuses the image. The sum skips
// the first four bytes because they hold the sum itself.
void seal(std::vector<unsigned char> &img)
{
    const uint32_t c = crc32(img.data() + 4, k_size - 4);
    for (int i = 0; i < 4; ++i)
        img[i] = static_cast<unsigned char>(c >> (8 * i));
}

std::vector<std::string> entries(const std::vector<unsigned char> &img)
{
    std::vector<std::string> out;
    size_t at = 4;
    // An empty entry ends the list. "bootdelay=1" at offset 4 takes 11 characters and its NUL, so
    // the next entry starts at 16.
    while (at < k_size && img[at] != 0) {
        std::string e(reinterpret_cast<const char *>(&img[at]));
        out.push_back(e);
        at += e.size() + 1;
    }
    return out;
}

void reset(const std::vector<std::string> &initial)
{
    flash.assign(k_size, 0);
    size_t at = 4;
    for (const std::string &e : initial) {
        memcpy(&flash[at], e.c_str(), e.size() + 1);
        at += e.size() + 1;
    }
    seal(flash);
    copy.clear();
    init_result = 0;
    set_result = -2;
    save_result = 0;
    calls.clear();
}

int init(const char *partition)
{
    bootenv::calls.push_back(std::string("init ") + partition);
    if (bootenv::init_result != 0)
        return -1;
    // A damaged image is refused in the same way as a forced failure, and no working copy is
    // loaded.
    if (bootenv::crc32(bootenv::flash.data() + 4, bootenv::k_size - 4) !=
        bootenv::stored_crc(bootenv::flash))
        return -1;
    bootenv::copy = bootenv::flash;
    return 0;
}

int set(const char *name, const char *value)
{
    bootenv::calls.push_back(std::string("set ") + name + "=" + (value ? value : "(null)"));
    // A forced result returns before the copy is touched, but the call has already been logged.
    if (bootenv::set_result != -2)
        return bootenv::set_result;
    if (bootenv::copy.empty())
        return -1;
    std::vector<std::string> kept;
    // The name is compared together with its "=", so an entry whose longer name merely begins the
    // same way is kept.
    for (const std::string &e : bootenv::entries(bootenv::copy))
        if (e.compare(0, strlen(name) + 1, std::string(name) + "=") != 0)
            kept.push_back(e);
    // A null value removes the entry. A new value goes to the end of the list, so a replaced entry
    // can change its place.
    if (value)
        kept.push_back(std::string(name) + "=" + value);
    // The area is cleared first, so a shorter list leaves no remains of old entries behind its
    // end.
    std::fill(bootenv::copy.begin() + 4, bootenv::copy.end(), 0);
    size_t at = 4;
    for (const std::string &e : kept) {
        memcpy(&bootenv::copy[at], e.c_str(), e.size() + 1);
        at += e.size() + 1;
    }
    bootenv::seal(bootenv::copy);
    return 1;
}

int save(const char *partition)
{
    bootenv::calls.push_back(std::string("save ") + partition);
    // A failed save leaves both the flash and the working copy as they were.
    if (bootenv::copy.empty() || bootenv::save_result != 0)
        return -1;
    bootenv::flash = bootenv::copy;
    // The copy is used up by a save, so a further set needs a new init.
    bootenv::copy.clear();
    return 0;
}

} // namespace bootenv

namespace {

class DriverTest : public SettingsTest {
  protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        zu_sim::reset();
        zu_sim::start_recording();
        player_sim::reset();
        bootenv::reset({"bootdelay=1", "ota_upgrade_status=0"});
        // Built from an empty set of pieces, so the identity store has to be named again along
        // with the environment.
        kvx::OutsidePieces pieces;
        pieces.env_init = bootenv::init;
        pieces.env_set = bootenv::set;
        pieces.env_save = bootenv::save;
        pieces.identity_read = identity_store::read;
        pieces.identity_write = identity_store::write;
        kvx::set_outside_pieces(pieces);
    }
};

TEST_F(DriverTest, LampCurveRows)
{
    const struct {
        int brightness;
        // The curve is steeper at the top: from 0 to 10 the value grows by 44, from 80 to 100 by
        // 615.
        unsigned pwm;
    } rows[] = {{0, 600},   {1, 601},   {10, 644},  {20, 740},
                {40, 1039}, {50, 1235}, {80, 1980}, {100, 2595}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.brightness);
        EXPECT_EQ(KVX_Driver_LampBrightnessSet(r.brightness), 0);
        EXPECT_EQ(zu_sim::lamp_pwm(), r.pwm);
        // Drops the calls made by the lasting setting, so the single call found below belongs to
        // the temporary one.
        zu_sim::clear_calls();
        KVX_Driver_TmpLampBrightnessSet(r.brightness);
        const auto calls = zu_sim::calls_named("ZU_PWM_SetTmpLampBrightness");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args, std::to_string(r.pwm));
    }
    KVX_Driver_LampOnSet(1);
    EXPECT_TRUE(zu_sim::lamp_on());
    KVX_Driver_LampOnSet(0);
    EXPECT_FALSE(zu_sim::lamp_on());
}

TEST_F(DriverTest, ContrastTablesAndLevelsOutsideThem)
{
    ASSERT_EQ(KVX_Clock_Init(), 0);
    const int normal[] = {0, 0, 1, 2, 3};
    const int alternative[] = {0, 0, 2, 3, 7};
    for (int table = 0; table < 2; ++table) {
        kvc_alarm a1 = KVX_Clock_Alarm1_Get();
        kvc_alarm a2 = KVX_Clock_Alarm2_Get();
        // The wake-up hours choose the table: 7 and 2 give the normal one, 1 and 2 the
        // alternative.
        a1.wakeup_hour = table ? 1 : 7;
        a2.wakeup_hour = 2;
        KVX_Clock_Alarm1_Set(a1);
        KVX_Clock_Alarm2_Set(a2);
        const int *expect = table ? alternative : normal;
        // Runs past both ends on purpose. Levels below 0 act as 0 and those above 4 as 4, so level
        // 6 gives 3 or 7, depending on the table.
        for (int level = -2; level <= 6; ++level) {
            SCOPED_TRACE("table " + std::to_string(table) + " level " + std::to_string(level));
            EXPECT_EQ(KVX_Driver_ScreenContrastSet(level), 0);
            EXPECT_EQ(zu_sim::contrast(), expect[level < 0 ? 0 : level > 4 ? 4 : level]);
        }
    }
}

TEST_F(DriverTest, VolumeGoesThroughTheOutputChannel)
{
    EXPECT_EQ(KVX_Driver_VolumeSet(37), 0);
    const auto calls = player_sim::calls_named("AudioOutChannel::SetVolume");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FLOAT_EQ(AudioOutChannel::GetVolume(), 0.37f);
    EXPECT_EQ(KVX_Driver_VolumeGet(), 37);
    // 0.999 is 99.9 percent and must read as 99, so the value is cut off, not rounded.
    AudioOutChannel::SetVolume(0.999f);
    EXPECT_EQ(KVX_Driver_VolumeGet(), 99);
    // A level above full scale must read as 100, not 150.
    AudioOutChannel::SetVolume(1.5f);
    EXPECT_EQ(KVX_Driver_VolumeGet(), 100);
}

TEST_F(DriverTest, UpdateMarkIsWrittenIntoTheBootEnvironmentWithAValidCrc)
{
    EXPECT_EQ(KVX_Driver_OtaUpdateSet(101, "http://x/fw.bin", 1234), 0);
    // Only the mark changes; the version, url and checksum passed in do not appear in the
    // environment.
    EXPECT_EQ(bootenv::entries(bootenv::flash),
              (std::vector<std::string>{"bootdelay=1", "ota_upgrade_status=1"}));
    EXPECT_EQ(bootenv::crc32(bootenv::flash.data() + 4, bootenv::k_size - 4),
              bootenv::stored_crc(bootenv::flash));
    EXPECT_EQ(bootenv::calls,
              (std::vector<std::string>{"init ENV", "set ota_upgrade_status=1", "save ENV"}));
}

TEST_F(DriverTest, AFailedStepOfTheUpdateMarkIsReported)
{
    struct Case {
        const char *name;
        int init, set, save;
        std::vector<std::string> calls;
    };
    // Each row stops at a different step, and the logged calls show that nothing runs after the
    // failed one. A set result of 0 counts as a failure too.
    const Case cases[] = {
        {"environment unreadable", -1, -2, 0, {"init ENV"}},
        // A full environment keeps no mark: reported, and nothing saved.
        {"environment full", 0, 0, 0, {"init ENV", "set ota_upgrade_status=1"}},
        {"save fails", 0, -2, -1, {"init ENV", "set ota_upgrade_status=1", "save ENV"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bootenv::reset({"ota_upgrade_status=0"});
        bootenv::init_result = c.init;
        bootenv::set_result = c.set;
        bootenv::save_result = c.save;
        EXPECT_EQ(KVX_Driver_OtaUpdateSet(101, "u", 0), -1);
        EXPECT_EQ(bootenv::calls, c.calls);
        // Whichever step failed, the flash must still hold the old mark.
        EXPECT_EQ(bootenv::entries(bootenv::flash),
                  (std::vector<std::string>{"ota_upgrade_status=0"}));
    }
}

// A program without the boot-environment store: the mark is reported as not
// set, and nothing is called.
TEST_F(DriverTest, WithoutTheBootEnvironmentTheUpdateMarkFails)
{
    // The three environment functions are left unset here, while the identity store stays in
    // place.
    kvx::OutsidePieces pieces;
    pieces.identity_read = identity_store::read;
    pieces.identity_write = identity_store::write;
    kvx::set_outside_pieces(pieces);
    // Capture has to start before the call, because the message printed to standard output is part
    // of what is checked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(KVX_Driver_OtaUpdateSet(101, "u", 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "do env initial Error\n");
    EXPECT_TRUE(bootenv::calls.empty());
}

// These calls answer with constants: the time query gives 1 and not a time, and deleting "x" gives
// 1 although no such file was made here.
TEST_F(DriverTest, FixedAnswers)
{
    EXPECT_EQ(KVX_Driver_MusicLocalDeleteSet("x"), 1);
    EXPECT_EQ(KVX_Driver_LampOnGet(), 0);
    EXPECT_EQ(KVX_Driver_SysTimeGet(), 1);
    EXPECT_EQ(KVX_Driver_MusicPlayOnlineSet(), 1);
    EXPECT_EQ(KVX_Driver_USB0_Upgrade_Set(), 0);
}

} // namespace
