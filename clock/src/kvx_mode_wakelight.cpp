// The smart wake light: in the ten minutes before a cloud alarm the lamp
// rises slowly and then pulses, and after three minutes the alarm's wake-up
// music starts with a slowly rising volume. The alarm ring takes the lamp
// over at the level reached.
#include "kvx_mode.h"

#include <pthread.h>
#include <sys/prctl.h>

#include <mutex>

#include "chronelume.h"
#include "kvx_mode_common.h"
#include "kvx_modethread.h"
#include "kvx_player.h"
#include "kvx_screen.h"
#include "kvx_splck.h"
#include "kvx_time.h"
#include "kvx_trigger.h"
#include "zu_bsp.h"

namespace kvx {

namespace {

using namespace mode;

// Counted from the entry into run(), so time spent waiting there for the run mutex or the screen
// shortens the light phase instead of moving its end.
constexpr int64_t kWakeLightMs = 600 * 1000;
constexpr int64_t kMusicAfterMs = 180 * 1000;

// Held for a whole run, finish() included, so a second wake light can't remember lamp and volume
// values that the first has not yet put back.
std::mutex g_wake_light_run_mutex;

// Hand-over to the alarm ring, per alarm number (index 0 unused). The ring
// reads them from another thread: the level is stored before the time, so a
// fresh time always comes with its level.
std::atomic<uint8_t> g_handover_lamp[3];
// Static storage starts at zero, so an entry stays 0 until a first hand-over has been stored.
std::atomic<long> g_handover_time[3];

// One object serves one run and lives on the thread's stack. start() checks the argument and
// prepares the devices, loop() does one small step at a time, and finish() puts everything back
// whichever way the run ended.
class WakeLight {
  public:
    explicit WakeLight(const uint8_t *arg) : arg_(arg) {}
    void run();

  private:
    bool start();
    void loop();
    bool key(const _keyChange_t &k); // false: leave the loop
    void display();
    void lamp_step(int step);
    void music_step(int step);
    void finish();

    ModeThread &self_ = mode_thread(Mode::kWakeLight);
    // Null is possible and is tested in start(). In that case number_ stays 0, which finish()
    // checks before a hand-over.
    const uint8_t *arg_;
    int number_ = 0;
    kvc_alarm settings_{};
    Remembered saved_;
    int64_t start_ms_ = 0;
    bool sound_ = false;
    bool lamp_help_ = false;
    bool lamp_used_ = false; // the lamp helped: hand it over
    int volume_ = 0;
    int volume_target_ = 0;
    bool volume_key_used_ = false;
    // Present lamp level in percent, shared by the ramp, the pulse and the lamp keys. finish()
    // hands over the last value.
    int lamp_ = 0;
    bool lamp_key_used_ = false;
    bool pulsing_ = false;
    // Starts negative because pulsing begins at the target, so the first move has to be down.
    int pulse_step_ = -5;
    bool music_started_ = false;
    // Steps left in which display() leaves text and icons alone, so what a key has just shown
    // stays readable.
    int hold_ = 0;
    int counter_ = 0;
    unsigned short icon_ = KVX_ICON_ALARM1;
};

void WakeLight::run()
{
    // Taken before the lock on purpose: a run that had to wait still ends ten minutes after its
    // trigger.
    start_ms_ = mono_ms();
    KVX_MODE_DBG("\n\n Enter wake up thread.\n");
    KVX_MODE_DBG("--------------------------KVX_Mode_WakeUp-------------------------\n");
    prctl(PR_SET_NAME, "smart wake up", 0, 0, 0);
    std::lock_guard<std::mutex> run_lock(g_wake_light_run_mutex);
    if (KVX_CHRL_CLOCK_STATUS.load() == KVX_CHRL_STATUS_FN_MENU) {
        show_detail(0, 0);
    } else if (KVX_CHRL_CLOCK_STATUS.load() != KVX_CHRL_STATUS_IDLE) {
        KVX_CHRL_SPLCK_ClearTimeSet();
        KVX_Screen_BlinkColon_Quit();
    }
    KVC_Fn_Force_Quit();
    // Paired with kvx_splck_give_back() in finish(). No path in run() returns between the two, so
    // the screen is given back after a failed start as well.
    kvx_splck_take_forced(KVX_CHRL_STATUS_WAKE_LIGHT, "KVX_Mode_WakeUpAI");
    KVX_CHRL_SPLCK_ClearTimeSet();
    KVX_Key_Clr_Other();
    if (KVX_Player_GetStatus() == KVX_PLAYER_BT_PLAYING)
        ZU_SetIcPlay();
    // Must come before start(), which already changes the lamp and the volume that finish()
    // restores from this record.
    saved_ = remember(false);

    if (start())
        loop();
    finish();
}

bool WakeLight::start()
{
    if (!arg_) {
        KVX_MODE_DBG("the parameter argv is NULL.\n");
        return false;
    }
    number_ = *arg_;
    if (number_ != 1 && number_ != 2) {
        KVX_MODE_DBG("wake up index is error.\n");
        return false;
    }
    KVX_MODE_DBG("\n\n Execute wake up.\n");
    // If a stop was requested before this point the flag stays 1, and the first pass of loop()
    // then leaves.
    self_.clr_exit();
    KVX_Screen_ShowDefaultBase(1);
    KVX_Screen_IconClear();
    settings_ = number_ == 1 ? KVX_Clock_Alarm1_Get() : KVX_Clock_Alarm2_Get();
    if (number_ == 2)
        icon_ = KVX_ICON_ALARM2;

    sound_ = settings_.wakeup_volume != 0;
    lamp_help_ = settings_.wakeup_light_on != 0 && settings_.wakeup_brightness != 0;
    // Integer division: a setting of 60 aims at volume 30, and 45 aims at 22.
    volume_target_ = settings_.wakeup_volume / 2;
    if (lamp_help_) {
        lamp_used_ = true;
        // The level goes to 0 before the lamp is switched on, so it lights from dark and not at
        // its earlier brightness.
        KVX_Driver_TmpLampBrightnessSet(0);
        if (KVX_Driver_LampOnSet(1) != 0) {
            KVX_MODE_DBG("call ZU_PWM_SetLampOn error.\n");
            KVX_Screen_Clear();
            KVX_Screen_Show();
            KVX_Player_Stop();
            return false;
        }
    }
    KVX_MODE_DBG("wakeup_light_on:%d, wakeup_brightness:%d.\n", settings_.wakeup_light_on,
                 settings_.wakeup_brightness);
    KVX_MODE_DBG("alarm volume:%d\r\n", volume_target_);
    const long now = static_cast<long>(wall_seconds());
    KVX_MODE_DBG("start:%ld, end:%ld\r\n", now, now + static_cast<long>(kWakeLightMs / 1000));
    KVX_Key_Clr_Other();
    // Silences the player before the music begins, so that music_step() can raise the volume from
    // 0.
    if (sound_)
        KVX_Player_VolumeSet(0);
    return true;
}

void WakeLight::loop()
{
    // The clock ends the loop, not the step count, so slow steps don't lengthen the run. Counting
    // from 1 puts the first lamp rise at step 20.
    for (int step = 1; mono_ms() - start_ms_ < kWakeLightMs; ++step) {
        _keyChange_t k = next_key();
        if (k.key != 0) {
            printf("1-key:%d, %d\r\n", k.key, k.value);
            if (!key(k))
                return;
        }
        if (self_.exit_flag() == 1) {
            KVX_MODE_DBG("get wake up thread exit status.\n");
            return;
        }
        display();
        // Once a lamp key was used, neither ramp nor pulse touches the lamp again in this run, so
        // the user's level holds.
        if (lamp_help_ && !lamp_key_used_)
            lamp_step(step);
        if (mono_ms() - start_ms_ >= kMusicAfterMs)
            music_step(step);
        if (hold_ > 0)
            --hold_;
        // Returns early when the exit flag goes up. The result can be ignored because the next
        // pass tests the flag itself.
        self_.step_sleep(kStepMs);
    }
}

bool WakeLight::key(const _keyChange_t &k)
{
    if ((k.key == WHICH_KEY_PLAY && k.value == KEY_VAL_SHORT) ||
        (k.key == WHICH_KEY_OK && k.value == KEY_VAL_LONG)) {
        // This exit stores 1 for the alarm and jumps to its ring at once. The short OK press below
        // stores 0 and only ends the light.
        KVX_Clock_Tmp_AlarmWakeupAIMute_Set(number_, 1);
        KVX_MODE_DBG("press play single or ok 2s, exit wake up thread.\n");
        trigger_jump_alarm(number_);
        return false;
    }
    if (k.key == WHICH_KEY_OK && k.value == KEY_VAL_SHORT) {
        KVX_Clock_Tmp_AlarmWakeupAIMute_Set(number_, 0);
        KVX_MODE_DBG("press ok single, exit wake up thread.\n");
        return false;
    }
    if ((k.key == WHICH_KEY_ADD || k.key == WHICH_KEY_DEC) && k.value == KEY_VAL_SHORT) {
        if (k.key == WHICH_KEY_ADD) {
            KVX_MODE_DBG("add volume.\n");
            // Steps of five capped at 100: 93 becomes 98, while 96 would give 101 and becomes 100.
            volume_ = volume_ >= 95 ? 100 : volume_ + 5;
        } else {
            KVX_MODE_DBG("dec volume.\n");
            volume_ = volume_ < 6 ? 5 : volume_ - 5;
        }
        volume_by_key(volume_);
        hold_ = kHoldSteps;
        // Stops the volume ramp in music_step() and makes finish() pass the chosen volume to
        // restore_volume().
        volume_key_used_ = true;
    } else if (int level = lamp_after_key(k, lamp_); level >= 0) {
        // A negative answer means the key did not set the lamp, and nothing changes. Level 0 is a
        // valid setting and is taken.
        lamp_ = level;
        show_lamp(lamp_);
        hold_ = kHoldSteps;
        KVX_Driver_TmpLampBrightnessSet(lamp_);
        KVX_Driver_LampOnSet(1);
        lamp_key_used_ = true;
        pulsing_ = false;
        // The user's lamp stays as set after the end.
        saved_.lamp_on = 1;
        // Overwrites the remembered values, so the restore in finish() writes the user's choice
        // and not the state before the run.
        saved_.lamp_brightness = lamp_;
    }
    return true;
}

void WakeLight::display()
{
    // A cycle of twenty steps: the tenth draws the time, text, icons and colon, the twentieth
    // takes text, icons and colon away. The time itself stays, and the result is a slow blink.
    ++counter_;
    if (counter_ == 10) {
        KVX_Screen_PackDefaultTime();
        if (hold_ == 0) {
            KVX_Screen_InfoPack(" Wake up ");
            KVX_Screen_IconPack(KVX_ICON_LAMP);
            KVX_Screen_IconPack(icon_);
        }
        KVX_Screen_SymbolColonPack();
        KVX_Screen_Show();
    } else if (counter_ >= 20) {
        if (hold_ == 0) {
            KVX_Screen_IconClear();
            KVX_Screen_InfoClear();
        }
        KVX_Screen_SymbolColonUnpack();
        KVX_Screen_Show();
        counter_ = 0;
    }
}

void WakeLight::lamp_step(int step)
{
    const int target = clamp_percent(settings_.wakeup_brightness);
    if (!pulsing_) {
        // One percent per twenty steps, so a target of 40 is reached at step 800.
        if (step % 20 == 0 && lamp_ < target) {
            ++lamp_;
            KVX_MODE_DBG("tmp lamp brightness:%d.\n", lamp_);
            KVX_Driver_TmpLampBrightnessSet(lamp_);
        }
        // Tested after the rise, so the step that reaches the target switches to pulsing and the
        // following step makes the first move down.
        if (lamp_ >= target)
            pulsing_ = true;
        return;
    }
    // Moves five percent per step and turns at both ends. With a target of 42 the lamp goes 42, 37
    // and so on to 2, then 0 instead of -3, up again to 40, then 42 instead of 45.
    lamp_ += pulse_step_;
    if (lamp_ <= 0) {
        lamp_ = 0;
        pulse_step_ = 5;
    } else if (lamp_ >= target) {
        lamp_ = target;
        pulse_step_ = -5;
    }
    KVX_MODE_DBG("in breath: lamp brightness:%d.\n", lamp_);
    KVX_Driver_TmpLampBrightnessSet(lamp_);
}

void WakeLight::music_step(int step)
{
    if (!sound_)
        return;
    // One volume unit per twenty steps, so a target of 30 takes about 600 steps. A volume key ends
    // the ramp for good.
    if (!volume_key_used_ && volume_ < volume_target_ && step % 20 == 0) {
        ++volume_;
        KVX_Player_VolumeSet(volume_);
        KVX_MODE_DBG("tmpVolume:%d\r\n", volume_);
    }
    // Packed again on every step because display() clears the icons at the end of its cycle.
    KVX_Screen_IconPack(KVX_ICON_MUSIC);
    if (!music_started_) {
        // Set before the call, so the list is started once per run even if that start fails.
        music_started_ = true;
        KVX_MODE_DBG("play wake up music list.\n");
        KVX_Player_WakeupAIStart(number_);
    }
}

void WakeLight::finish()
{
    KVX_Screen_Clear();
    KVX_Screen_Show();
    // The music ends before the volume is restored below, so it is never heard at the restored
    // level.
    KVX_Player_Stop();
    if (lamp_used_ && (number_ == 1 || number_ == 2)) {
        const long now = static_cast<long>(wall_seconds());
        // Clamped before the cast, so the byte holds a percentage.
        const uint8_t level = static_cast<uint8_t>(clamp_percent(lamp_));
        if (number_ == 1) {
            set_wake_up_1_lamp_brightness(level);
            set_wake_up_1_time(now);
        } else {
            set_wake_up_2_lamp_brightness(level);
            set_wake_up_2_time(now);
        }
        KVX_MODE_DBG("time:%ld, brightness:%d.\n", now, level);
    }
    KVX_Clock_LampOn_Set(saved_.lamp_on, KVC_SRC_KEY);
    KVX_Driver_LampOnSet(saved_.lamp_on);
    KVX_Clock_TmpLampBrightness_Set(static_cast<int8_t>(saved_.lamp_brightness));
    KVX_Driver_ScreenContrastSet(saved_.contrast);
    // -1 tells restore_volume() that no volume key was used in this run.
    restore_volume(saved_, volume_key_used_ ? volume_ : -1);
    // The flag goes up before the screen is given back, so a mode that takes over next already
    // finds this one marked as ended.
    self_.set_exit();
    kvx_splck_give_back("KVX_Mode_WakeUpAI");
    KVX_MODE_DBG("\n\n Exit wake up thread.\n");
}

} // namespace

} // namespace kvx

extern "C" {

// Assigning to the atomic is a sequentially consistent store. A reader that loads the time first
// and the level second therefore can't pair a new time with an older level.
void set_wake_up_1_lamp_brightness(uint8_t level)
{
    kvx::g_handover_lamp[1] = level;
}
uint8_t get_wake_up_1_lamp_brightness(void)
{
    return kvx::g_handover_lamp[1].load();
}
void set_wake_up_1_time(long seconds)
{
    kvx::g_handover_time[1] = seconds;
}
long get_wake_up_1_time(void)
{
    return kvx::g_handover_time[1].load();
}
void set_wake_up_2_lamp_brightness(uint8_t level)
{
    kvx::g_handover_lamp[2] = level;
}
uint8_t get_wake_up_2_lamp_brightness(void)
{
    return kvx::g_handover_lamp[2].load();
}
void set_wake_up_2_time(long seconds)
{
    kvx::g_handover_time[2] = seconds;
}
long get_wake_up_2_time(void)
{
    return kvx::g_handover_time[2].load();
}

// The inner block destroys the light, and with it its saved state, before pthread_exit() ends the
// thread.
void *KVX_Mode_WakeUpAI(void *arg)
{
    {
        kvx::WakeLight light(static_cast<const uint8_t *>(arg));
        light.run();
    }
    pthread_exit(nullptr);
}

} // extern "C"
