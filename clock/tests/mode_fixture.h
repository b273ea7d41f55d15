// Runs a mode thread in virtual time against the simulated board and player
// and records what a person would see and hear: the lamp (level and switch),
// the volume and every image the display showed, each with its virtual time.
#pragma once

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <time.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "chronelume.h"
#include "kvx_alarm_lists.h"
#include "kvx_bt.h"
#include "kvx_chronelume_control.h"
#include "kvx_outside.h"
#include "kvx_key.h"
#include "kvx_mode.h"
#include "kvx_modethread.h"
#include "kvx_player.h"
#include "kvx_screen.h"
#include "kvx_settings_files.h"
#include "kvx_splck.h"
#include "kvx_storage.h"
#include "kvx_trigger.h"
#include "player_sim.h"
#include "testsupport/tempdir.h"
#include "testsupport/virtual_clock.h"
#include "testsupport/wait_real.h"
#include "zu_sim.h"

namespace modes {

// Monday 26 November 2018, 07:00 UTC.
constexpr time_t kStart = 1543190400 + 7 * 3600;

// The lamp level whose PWM value the driver writes (the lamp's curve).
inline unsigned pwm_of(int level)
{
    return static_cast<unsigned>(pow(static_cast<double>(level), static_cast<double>(1.65f)) +
                                 600.0);
}

inline int level_of(unsigned pwm)
{
    for (int level = 0; level <= 127; ++level)
        if (pwm_of(level) == pwm)
            return level;
    return -1;
}

struct Sample {
    int64_t ms;   // virtual time since the mode started
    int lamp;     // lamp level (-1: no level written yet)
    bool lamp_on; // lamp switch
    int volume;   // player volume
    int owner;    // display owner
};

struct Shown {
    int64_t ms;
    std::vector<uint16_t> words; // the 16 words of the image
};

class ModeTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        setenv("TZ", "UTC0", 1);
        tzset();
        kvx::set_data_dir(dir_.path());
        kvx::settings_forget_for_tests();
        kvx::lists_clear_for_tests();
        zu_sim::reset();
        zu_sim::start_recording();
        player_sim::reset();
        KVX_Clock_Init();
        kvx::trigger_reset();
        kvx::modes_reset();
        kvx::screen_reset();
        KVX_Key_Clr_Other();
        KVX_CHRL_CLOCK_STATUS = 0;
        KVX_CHRL_CLOCK_STATUS_PRE = 0;
        KVX_Player_Init();
        // The Bluetooth module's line is nowhere unless a test opens one.
        kvx::BtSettings bt;
        bt.device = dir_.path() + "/no-bluetooth-line";
        kvx::set_bt_settings(bt);
        zu_sim::set_display_sink([this](const uint8_t *image, size_t size) {
            if (size != 32)
                return;
            Shown shown{elapsed(), std::vector<uint16_t>(16)};
            for (int i = 0; i < 16; ++i)
                shown.words[i] = static_cast<uint16_t>(image[2 * i] | image[2 * i + 1] << 8);
            std::lock_guard<std::mutex> lock(shown_mutex_);
            shown_.push_back(std::move(shown));
        });
    }

    void TearDown() override
    {
        kvx::trigger_reset();
        zu_sim::set_display_sink(nullptr);
        kvx::set_bt_settings(kvx::BtSettings());
        kvx::set_outside_pieces(kvx::OutsidePieces{});
        kvx::set_assistant_sdk(nullptr);
        kvx::modes_reset();
        KVX_Player_Deinit();
        player_sim::reset();
        kvx::lists_clear_for_tests();
        kvx::settings_forget_for_tests();
        KVX_CHRL_CLOCK_STATUS = 0;
        KVX_CHRL_CLOCK_STATUS_PRE = 0;
    }

    int64_t elapsed() { return clock_.mono_ms() - started_ms_; }

    // Starts a mode thread and waits until it sleeps on the virtual clock.
    void start(kvx::Mode mode, kvx::ModeThread::Body body, int arg = -1)
    {
        mode_ = mode;
        started_ms_ = clock_.mono_ms();
        const int sleepers = clock_.sleepers();
        ASSERT_EQ(kvx::mode_thread(mode).start(body, arg >= 0, static_cast<uint8_t>(arg)), 0);
        ASSERT_TRUE(testsupport::wait_until_real(
            [&] { return clock_.sleepers() > sleepers || kvx::mode_thread(mode).reap(); }));
        sample();
    }

    bool running() { return kvx::mode_thread(mode_).exit_flag() == 0; }

    // The thread has ended its run (its body returned); time moves on (at
    // most 5 s) for a thread that ends after a sleep.
    bool ended()
    {
        int64_t moved = 0;
        return testsupport::wait_until_real([&] {
            kvx::mode_thread(mode_).reap();
            if (!kvx::mode_thread(mode_).started())
                return true;
            if (moved < 5000) {
                clock_.advance(50);
                moved += 50;
            }
            return false;
        });
    }

    // Lets `ms` of virtual time pass in 50 ms steps, sampling after each.
    void run_for(int64_t ms)
    {
        for (int64_t done = 0; done < ms; done += 50) {
            clock_.advance(50);
            sample();
        }
    }

    // Runs until `ready` (at most `limit_ms` of virtual time); false if not.
    bool run_until(const std::function<bool()> &ready, int64_t limit_ms)
    {
        for (int64_t done = 0; done < limit_ms; done += 50) {
            if (ready())
                return true;
            clock_.advance(50);
            sample();
        }
        return ready();
    }

    void press(int key, int value)
    {
        KVX_Key_Set_For_Other(key, value);
        run_for(50);
    }

    void sample()
    {
        unsigned pwm = zu_sim::lamp_pwm();
        samples_.push_back(Sample{elapsed(), pwm == 0 ? -1 : level_of(pwm), zu_sim::lamp_on(),
                                  KVX_Player_VolumeGet(), KVX_CHRL_CLOCK_STATUS.load()});
    }

    // The sample at (or just after) virtual time `ms`.
    Sample at(int64_t ms) const
    {
        for (const Sample &s : samples_)
            if (s.ms >= ms)
                return s;
        return samples_.empty() ? Sample{} : samples_.back();
    }

    std::vector<Shown> shown()
    {
        std::lock_guard<std::mutex> lock(shown_mutex_);
        return shown_;
    }

    // The image shows `text` in its information row.
    static bool shows_text(const Shown &image, const std::string &text)
    {
        for (size_t i = 0; i < KVX_SCREEN_INFO_CHARS; ++i) {
            uint16_t expected = i < text.size() ? kvx_screen_info_glyph(text[i]) : 0;
            uint16_t word = image.words[KVX_SCREEN_INFO_FIRST + i];
            if (i < 3 || i == 6)
                word &= 0xFFFE; // the T mark and the information dot
            if (word != expected)
                return false;
        }
        return true;
    }

    static bool shows_icon(const Shown &image, uint16_t icon)
    {
        return (image.words[KVX_SCREEN_ICON_WORD] & icon) == icon;
    }

    // Times (ms) of the images showing `text`.
    std::vector<int64_t> times_showing(const std::string &text)
    {
        std::vector<int64_t> out;
        for (const Shown &s : shown())
            if (shows_text(s, text))
                out.push_back(s.ms);
        return out;
    }

    // Player calls whose arguments contain `part`.
    static size_t player_calls_with(const std::string &part)
    {
        size_t n = 0;
        for (const auto &c : player_sim::calls())
            if (c.args.find(part) != std::string::npos)
                ++n;
        return n;
    }

    static kvc_alarm alarm1() { return KVX_Clock_Alarm1_Get(); }
    static void set_alarm1(const kvc_alarm &alarm) { KVX_Clock_Alarm1_Set(alarm); }

    // One cloud alarm, ringing now, as entry 0 of the list.
    static void set_cloud_alarm(int music_id, int snooze_minutes)
    {
        std::lock_guard<std::mutex> lock(kvx::lists_mutex());
        alarmAlp[0] = kvc_alp_cell{};
        alarmAlp[0].lStart = static_cast<int32_t>(kStart);
        alarmAlp[0].music_id = music_id;
        alarmAlp[0].snooze_time = static_cast<uint8_t>(snooze_minutes);
        alarmAlp[0].count = 1;
        alarm_none = 0;
        which_alarm = 0;
    }

    testsupport::TempDir dir_;
    testsupport::VirtualClock clock_{kStart};
    kvx::Mode mode_ = kvx::Mode::kAlarm;
    int64_t started_ms_ = 0;
    std::vector<Sample> samples_;
    std::mutex shown_mutex_;
    std::vector<Shown> shown_; // guarded by shown_mutex_
};

} // namespace modes
