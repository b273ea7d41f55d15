// The sleep aid: for the chosen minutes, music (or the Bluetooth playback)
// at a lowered volume, the lamp brought down to the sleep-aid level and
// breathing gently around it, the screen dimmed, the minutes shown; the last
// 10 s fade lamp and sound out, and a bedtime within the hour leads straight
// into the night mode.
#include "kvx_mode.h"

#include <pthread.h>
#include <stdlib.h>
#include <sys/prctl.h>

#include <mutex>

#include "chronelume.h"
#include "kvx_chronelume_control.h"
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

// One run takes the display, remembers lamp and volume, works out its ramps, then loops in steps
// of about 50 ms until the chosen minutes are over or something ends it early. Lamp and volume
// first dim to the sleep-aid levels; the lamp then breathes until the last 10 s, when the fade
// takes over. Keys act on the same working values and set flags that stop the automatic changes,
// so the user's choice is not overwritten by a ramp. How the loop ended decides whether the night
// mode is tried, and that decides what finish() restores.
constexpr int64_t kFadeMs = 10 * 1000;
// At 50 ms a step, one breath takes 2.5 s.
constexpr int kBreathSteps = 50; // one breath: 25 steps down, 25 up
constexpr int kBreathRange = 20; // around the sleep-aid level
constexpr int kFnRepeatsPerRise = 9;
constexpr int kSleepAidModeSilent = 2;
// The sleep aid counts volume in percent and the module level in 0..30; dividing by 3.3 converts,
// so 50 gives 15 and 100 gives 30.
constexpr int kBtModuleMaxVolume = 30;

std::mutex g_sleep_aid_run_mutex;

// Turns a distance and a duration into "move by `change` every `steps` steps". 30 to 20 in 1000 ms
// at 50 ms: 20 steps for 10 points, so -1 every 2 steps. 80 to 30: 20 steps for 50 points, so -3
// in every step. Returns 0, or -1 for unusable times and -2 for null outputs; the outputs are left
// alone on an error.
int changed_parameter(bool lamp, int change_ms, int step_ms, int start, int end, int *steps,
                      int *change)
{
    // A step time of 0 or less could never be divided by.
    if (change_ms < step_ms || step_ms <= 0) {
        KVX_MODE_DBG("You Couldn't call this funtion when the 'change_ms'is smaller than %dms.\n",
                     step_ms);
        return -1;
    }
    if (!steps || !change) {
        KVX_MODE_DBG("The parameter is NULL.\n");
        return -2;
    }
    // Counts as success but with 0 steps; Ramp::set() turns that into an inactive ramp, since
    // tick() divides by the step count.
    if (start == end) {
        if (lamp)
            KVX_MODE_DBG("start lamp brightness is equal to end lamp brightness.\n");
        else
            KVX_MODE_DBG("start volume is equal to end volume.\n");
        *steps = 0;
        *change = 0;
        return 0;
    }
    // At least 1, because change_ms is no smaller than step_ms here; the distance is not 0 either,
    // so both divisions below are valid.
    const int available = change_ms / step_ms;
    const int distance = abs(end - start);
    // Both roundings end the ramp in time or early: steps are rounded down, the change is rounded
    // up. The last move can therefore pass the end value (80 to 30 by 3 reaches 29), and callers
    // must compare with <= or clamp.
    if (available > distance) {
        *steps = available / distance;
        *change = 1;
    } else {
        *steps = 1;
        *change = distance / available + (distance % available ? 1 : 0);
    }
    if (end < start)
        *change = -*change;
    if (lamp)
        KVX_MODE_DBG("change_ms:%d, step_ms:%d, start_lamp_brightness:%d, end_lamp_brightness:%d, "
                     "steps_for_a_change:%d, brightness_for_a_change:%d.\n",
                     change_ms, step_ms, start, end, *steps, *change);
    else
        KVX_MODE_DBG("change_ms:%d, step_ms:%d, start_volume:%d, end_volume:%d, "
                     "steps_for_a_change:%d, volume_for_a_change:%d.\n",
                     change_ms, step_ms, start, end, *steps, *change);
    return 0;
}

// A ramp in progress: every `every` steps the value moves by `by`.
struct Ramp {
    bool active = false;
    int every = 0;
    int by = 0;
    int count = 0;

    // Restarts the count, so a ramp can be reused for the next leg. It is inactive after an error
    // or when start equals end.
    bool set(bool lamp, int change_ms, int start, int end)
    {
        count = 0;
        active =
            changed_parameter(lamp, change_ms, kStepMs, start, end, &every, &by) == 0 && every > 0;
        return active;
    }
    // True on the steps where the value moves.
    bool tick() { return active && ++count % every == 0; }
};

// kOnTime means that the end time was reached; run() tries the night mode just in that case.
enum class End { kOnTime, kEarly };

class SleepAid {
  public:
    void run();

  private:
    void prepare();
    End loop();
    // Returning false ends the run early, as a failed lamp call does in lamp_step() and
    // fade_step().
    bool key(const _keyChange_t &key); // false: stop
    void display();
    bool lamp_step(); // false: a lamp call failed
    void volume_step();
    bool fade_step();
    void set_aid_volume(int volume); // through the player or module mapping
    void finish(bool night_mode);

    ModeThread &self_ = mode_thread(Mode::kSleepAid);
    Remembered saved_;
    // Fixed at the start, so restoring goes to the device that was playing then. key() looks at
    // the live player status instead.
    bool bt_mode_ = false;
    int aid_time_ = 0;
    int aid_lamp_ = 0;
    int aid_volume_setting_ = 0;
    // Both are mono_ms() times and must be moved together, or the fade would no longer fill the
    // last 10 s.
    int64_t end_ = 0;
    int64_t fade_ = 0;
    bool paused_ = false;
    // The last wall-clock second for which the end was put off.
    time_t paused_second_ = 0;
    bool lamp_help_ = false;
    bool sound_help_ = false;
    // Whether the lamp is meant to be on; the keys toggle it and the display shows its icon from
    // it.
    bool lamp_flag_ = false;
    bool lamp_by_user_ = false;   // dimming and breathing stopped for good
    bool volume_by_user_ = false; // volume dimming and fade stopped
    // The level last worked out by dimming, breathing, fade or keys. It is kept while the lamp is
    // off, so switching on returns to it.
    int lamp_ = 0;
    int lamp_target_ = 0;
    int volume_ = 0;        // the aid volume
    int module_volume_ = 0; // Bluetooth module volume, 0..30
    // -1 when there is nothing to set.
    int contrast_pending_ = -1;
    // Steps for a drop of one volume point in the final fade.
    int fade_rate_ = 0;
    int hold_ = 0;
    // Full-screen blinks done so far; after three, just the colon blinks.
    int blinks_ = 0;
    int counter_ = 0;
    int shown_minutes_ = 0;
    int fn_repeats_ = 0;
    Ramp lamp_dimming_;
    Ramp volume_dimming_;
    bool volume_dimming_started_ = false;
    int breath_step_ = 0;
    int breath_low_ = 0;
    int breath_high_ = 0;
    Ramp breath_;
    Ramp lamp_fade_;
    bool lamp_fade_started_ = false;
    bool lamp_fade_done_ = false;
    int volume_fade_count_ = 0;
};

void SleepAid::run()
{
    KVX_MODE_DBG("\n\n Enter help sleep thread.\n");
    KVX_MODE_DBG("------------------KVX_Mode_SleepAid-------------------\n");
    prctl(PR_SET_NAME, "help sleep", 0, 0, 0);
    std::lock_guard<std::mutex> run_lock(g_sleep_aid_run_mutex);
    take_display(KVX_CHRL_STATUS_SLEEP_AID, "KVX_Mode_SleepAid");
    // Outside Bluetooth this takes the system volume setting, not the player's current level, as
    // the volume to restore.
    saved_ = remember(false);
    bt_mode_ = saved_.bt_playing;
    KVX_MODE_DBG("restore lamp on status:%d, lamp brightness:%d, screen contrast:%d, volume:%d.\n",
                 saved_.lamp_on, saved_.lamp_brightness, saved_.contrast, saved_.volume);
    // The display is already taken and the state remembered at this point, so finish() is needed
    // even though nothing was started.
    if (self_.exit_flag() == 0) {
        KVX_MODE_DBG("[%s:%d] help sleep thread is  running.\n", __func__, __LINE__);
        finish(false);
        return;
    }
    prepare();
    bool night_mode = false;
    if (loop() == End::kOnTime) {
        KVX_MODE_DBG("enter night mode.\n");
        night_mode = trigger_aid_mode_end();
    }
    finish(night_mode);
}

void SleepAid::prepare()
{
    KVX_MODE_DBG("\n\n Execute help sleep mode.\n");
    self_.clr_exit();
    KVX_Screen_IconClear();

    aid_time_ = KVX_Clock_SleepAidTime_Get();
    // Widened before multiplying, since an int would overflow above 35791 minutes. For 30 minutes
    // the end lies 1,800,000 ms ahead and the fade 1,790,000 ms. With 0 minutes the loop ends at
    // once as on time.
    end_ = mono_ms() + static_cast<int64_t>(aid_time_) * 60 * 1000;
    fade_ = end_ - kFadeMs;

    const int sys_lamp = KVX_Clock_LampBrightness_Get();
    aid_lamp_ = KVX_Clock_SleepAidLampBright_Get();
    KVX_MODE_DBG("sys lamp brightness:%d, help sleep lamp brightness:%d.\n", sys_lamp, aid_lamp_);
    // The lamp is only ever dimmed towards its target: from 80 to 30 it ramps down, but with a
    // system level of 20 and an aid level of 50 it stays at 20 and breathes around that.
    if (aid_lamp_ < sys_lamp) {
        lamp_dimming_.set(true, 1000, sys_lamp, aid_lamp_);
        KVX_MODE_DBG("lampDimmingStep:%d, lampDimmingValue:%d.\n", lamp_dimming_.every,
                     lamp_dimming_.by);
        lamp_target_ = aid_lamp_;
    } else {
        lamp_target_ = sys_lamp;
    }

    lamp_help_ = aid_lamp_ != 0;
    KVX_MODE_DBG("isLightHelpOpen:%d, sleep aid brightness:%d.\n", lamp_help_ ? 1 : 0, aid_lamp_);
    aid_volume_setting_ = KVX_Clock_SleepAidVolume_Get();
    // Either a volume setting of 0 or the silent mode turns off music, dimming and sound fade
    // together.
    sound_help_ = aid_volume_setting_ != 0 && KVX_Clock_SleepAidMode_Get() != kSleepAidModeSilent;
    KVX_MODE_DBG("isSoundHelpOpen:%d, sleep aid volume:%d.\n", sound_help_ ? 1 : 0,
                 aid_volume_setting_);
    // Silenced at once, without a ramp, on whichever device is in use.
    if (!sound_help_) {
        KVX_MODE_DBG("set volume:0.\n");
        if (bt_mode_)
            QO_Bt_Send(kBtSetVolume, 0);
        else
            KVX_Player_VolumeSet(0);
    }

    // The lamp comes on at the system level because the dimming ramp was computed from there.
    if (lamp_help_) {
        lamp_ = sys_lamp;
        KVX_Driver_LampBrightnessSet(lamp_);
        KVX_Driver_LampOnSet(1);
        KVX_MODE_DBG("sys lamp brightness:%d.\n", sys_lamp);
        lamp_flag_ = true;
    } else {
        // Without lamp help the automatic steps leave the lamp alone, but the keys still need its
        // present level and state as their starting point.
        lamp_ = saved_.lamp_brightness;
        lamp_flag_ = saved_.lamp_on != 0;
    }

    volume_ = saved_.sys_volume;
    KVX_MODE_DBG("sys volume:%d, help sleep volume:%d\n", saved_.sys_volume, aid_volume_setting_);
    // From 50 to 20 the ramp is -2 a step and takes 15 steps. An aid volume that is not lower
    // needs no ramp, and volume_ takes it directly.
    if (aid_volume_setting_ < saved_.sys_volume) {
        KVX_MODE_DBG("set volume flag.\n");
        volume_dimming_.set(false, 1000, saved_.sys_volume, aid_volume_setting_);
        KVX_MODE_DBG("volumeDimmingStep:%d, volumeDimmingValue:%d.\n", volume_dimming_.every,
                     volume_dimming_.by);
    } else {
        volume_ = aid_volume_setting_;
    }
    module_volume_ = static_cast<int>(volume_ / 3.3);

    const int aid_brightness = KVX_Clock_SleepAidBrightness_Get();
    // Set in the first pass of the loop, and just when it differs from the current setting.
    if (KVX_Clock_ScreenContrast_Get() != aid_brightness)
        contrast_pending_ = aid_brightness;

    // Only sound fades, and a volume of 0 has nothing to fade.
    if (sound_help_) {
        // The fade has 200 steps (10 s at 50 ms), so a volume of 40 loses a point every 5 steps
        // and arrives at 0 at the end. sound_help_ rules out a division by 0, and the lower bound
        // of 1 keeps fade_step() from dividing by 0.
        fade_rate_ = 200 / aid_volume_setting_;
        if (fade_rate_ < 1)
            fade_rate_ = 1;
        // Bluetooth that is already playing goes on. Otherwise the aid list starts, with the
        // default one as the fallback when the first start returns 0.
        if (KVX_Player_GetStatus() == KVX_PLAYER_BT_PLAYING) {
            KVX_MODE_DBG("set continue bt flag .\n");
            ZU_SetBtPlay();
        } else {
            KVX_MODE_DBG("play aid list ...\n");
            ZU_SetIcPlay();
            if (KVX_Player_SleepAidStart_Url() == 0)
                KVX_Player_SleepAidStartDefault();
        }
    }
    KVX_Key_Clr_Other();
}

End SleepAid::loop()
{
    while (mono_ms() < end_) {
        if (paused_) {
            time_t second = wall_seconds();
            // The end is put off by 1000 ms for each change of the wall-clock second, so the
            // remaining time stands still: a pause of 30 s moves both times by about 30,000 ms. A
            // jump of the wall clock counts as a single change.
            if (second != paused_second_) {
                paused_second_ = second;
                end_ += 1000;
                fade_ += 1000;
            }
            if (SPEAK_START.load() == 0) {
                KVX_Screen_IconUnpack(KVX_ICON_MOON);
                KVX_MODE_DBG("zan ting.\n");
                // Renewed in each paused step, so the minutes do not replace the "stop" text.
                hold_ = kHoldSteps;
            }
        }
        // The assistant takes over: the flag is consumed here and the run ends early, without
        // trying the night mode.
        if (SPEAK_START.load() != 0) {
            KVX_MODE_DBG("speak start, exit thread.\n");
            SPEAK_START = 0;
            return End::kEarly;
        }
        _keyChange_t k = next_key();
        if (k.key != 0 && !key(k))
            return End::kEarly;
        if (self_.exit_flag() == 1) {
            KVX_MODE_DBG("status:exit help sleep thread.\n");
            return End::kEarly;
        }
        if (contrast_pending_ >= 0) {
            KVX_MODE_DBG("sleep aid screen constart:%d.\n", contrast_pending_);
            KVX_Driver_ScreenContrastSet(contrast_pending_);
            contrast_pending_ = -1;
        }
        display();
        // A pause also freezes the dimming and breathing of the lamp.
        if (!paused_ && lamp_help_ && !lamp_step())
            return End::kEarly;
        if (sound_help_ && volume_dimming_.active && !volume_by_user_)
            volume_step();
        // fade_ moves along with a pause, so this still covers the last 10 s of the extended time.
        if (mono_ms() >= fade_ && !fade_step())
            return End::kEarly;
        if (hold_ > 0)
            --hold_;
        self_.step_sleep(kStepMs);
    }
    return End::kOnTime;
}

bool SleepAid::key(const _keyChange_t &k)
{
    // Read once, so that the branches below judge the same state.
    const int status = KVX_Player_GetStatus();
    const bool connected = KVX_Clock_StatusBt_Get() != 0;
    if (k.key == WHICH_KEY_OK && k.value == KEY_VAL_LONG) {
        KVX_MODE_DBG("press OK 2s, exit thread.\n");
        return false;
    }
    if ((k.key == WHICH_KEY_OK || k.key == WHICH_KEY_FN) && k.value == KEY_VAL_SHORT) {
        lamp_flag_ = !lamp_flag_;
        if (lamp_flag_) {
            KVX_MODE_DBG("lamp on..\n");
            KVX_Screen_IconPack(KVX_ICON_LAMP);
            KVX_Driver_LampBrightnessSet(lamp_);
            KVX_Driver_LampOnSet(1);
            KVX_Screen_InfoPack("LIGHT  ON");
        } else {
            KVX_MODE_DBG("lamp off.\n");
            KVX_Screen_IconUnpack(KVX_ICON_LAMP);
            KVX_Driver_LampOnSet(0);
            KVX_Screen_InfoPack("LIGHT OFF");
        }
        // Stops dimming and breathing for the rest of the run, which would otherwise change the
        // level again. fade_step() does not look at this flag, so the final fade still runs.
        lamp_by_user_ = true;
        KVX_Screen_Show();
        hold_ = kHoldSteps;
    } else if (k.key == WHICH_KEY_FN && k.value == KEY_VAL_LONG) {
        // A held key sends repeated events, and every ninth one raises the level by 10: 95 gives
        // 100, and from 100 it starts over at 10. The count carries over between presses.
        if (++fn_repeats_ % kFnRepeatsPerRise == 0)
            lamp_ = lamp_ >= 100 ? 10 : clamp_percent(lamp_ + 10);
        KVX_MODE_DBG("sys lamp brightness:%d.\n", lamp_);
        show_lamp(lamp_);
        KVX_Driver_TmpLampBrightnessSet(lamp_);
        KVX_Driver_LampOnSet(1);
        lamp_flag_ = true;
        // Stored as the sleep-aid setting, so the next run starts from the level chosen here.
        KVX_Clock_SleepAidLampBright_Set(lamp_, KVC_SRC_KEY);
        lamp_by_user_ = true;
        KVX_Screen_Show();
        hold_ = kHoldSteps;
    } else if (k.key == WHICH_KEY_PLAY && k.value == KEY_VAL_SHORT) {
        KVX_MODE_DBG("get play single.\n");
        KVX_MODE_DBG("isConnected:%d, playerStatus:%d.\n", connected ? 1 : 0, status);
        // Pauses what is playing; Bluetooth counts just while connected. The other branch resumes,
        // and a state matching neither changes nothing but the hold.
        if (status == KVX_PLAYER_LIST_PLAYING || (status == KVX_PLAYER_BT_PLAYING && connected)) {
            KVX_Player_Pause();
            paused_ = true;
            // Taken now, so the second in which the pause began does not already put off the end.
            paused_second_ = wall_seconds();
            KVX_Screen_IconUnpack(KVX_ICON_MUSIC);
            KVX_Screen_InfoPack("     stop");
            KVX_MODE_DBG("stop music.\n");
        } else if (connected || status == KVX_PLAYER_IDLE || status == KVX_PLAYER_LIST_PAUSED) {
            KVX_Player_Play();
            paused_ = false;
            KVX_Screen_IconPack(KVX_ICON_MUSIC);
            KVX_Screen_InfoPack("     play");
            KVX_MODE_DBG("play music.\n");
        }
        KVX_Screen_Show();
        hold_ = kHoldSteps;
    } else if (k.key == WHICH_KEY_PLAY && k.value != KEY_VAL_SHORT) {
        const bool can =
            connected || status == KVX_PLAYER_LIST_PLAYING || status == KVX_PLAYER_LIST_PAUSED;
        if (k.value == KEY_VAL_DOUBLE) {
            KVX_MODE_DBG("get play double press.\n");
            if (can) {
                KVX_Player_PlayNext();
                KVX_Screen_InfoPack("     Next");
                KVX_MODE_DBG("next music.\n");
            }
        } else if (k.value == KEY_VAL_TRIPLE) {
            KVX_MODE_DBG("get play three press.\n");
            if (can) {
                KVX_Player_PlayPrev();
                KVX_Screen_InfoPack("     Prev");
                KVX_MODE_DBG("prev music.\n");
            }
        } else if (k.value == KEY_VAL_LONG) {
            KVX_MODE_DBG("get play press 2s.\n");
            if (can) {
                KVX_Player_MuteSet(1);
                // The text follows what the player reports after the call.
                KVX_Screen_InfoPack(KVX_Player_MuteGet() ? "     mute" : "   unmute");
                KVX_MODE_DBG("volume mute.\n");
            }
        }
        KVX_Screen_Show();
        hold_ = kHoldSteps;
    } else if ((k.key == WHICH_KEY_ADD || k.key == WHICH_KEY_DEC) && k.value == KEY_VAL_SHORT) {
        const bool add = k.key == WHICH_KEY_ADD;
        if (add)
            KVX_MODE_DBG("add volume.\n");
        else
            KVX_MODE_DBG("dec volume.\n");
        KVX_Screen_IconPack(KVX_ICON_MUSIC);
        // A muted player is made audible first, so the user hears the new level.
        if (KVX_Player_isPlaying()) {
            KVX_Player_MuteSet(0);
            KVX_MODE_DBG("player status:%d.\n", status);
        }
        if (status == KVX_PLAYER_BT_PLAYING) {
            // Moves to the next multiple of 3: up from 7 gives 9 and from 9 gives 12; down from 7
            // or 9 gives 6, and from 3 gives 0. The cap below turns 33 into 30.
            if (add)
                module_volume_ = (module_volume_ / 3 + 1) * 3;
            else
                module_volume_ = module_volume_ < 4 ? 0 : (module_volume_ - 1) / 3 * 3;
            if (module_volume_ > kBtModuleMaxVolume)
                module_volume_ = kBtModuleMaxVolume;
            // The module receives 60 % of the level: 15 is sent as 9, 30 as 18.
            const int sent = static_cast<int>(module_volume_ * 0.6);
            QO_Bt_Send(kBtSetVolume, sent);
            KVX_Clock_BtVolume_Set(sent, KVC_SRC_KEY);
            // Back to percent, so that display, setting and fade share one scale: 15 of 30 is 50.
            volume_ = clamp_percent(module_volume_ * 100 / kBtModuleMaxVolume);
            KVX_MODE_DBG("volume:%d, helpSleepVolume:%d\n", module_volume_, volume_);
            KVX_MODE_DBG("set bt volume, bt volume:%d, player volume:%d.\n", sent, volume_);
        } else {
            if (add)
                volume_ = volume_ >= 95 ? 100 : volume_ + 5;
            else
                volume_ = volume_ < 6 ? 5 : volume_ - 5;
            KVX_Player_Play_ButtonSound_By_Mute(1);
            KVX_Player_VolumeSet(static_cast<int>(volume_ * 0.6));
            KVX_MODE_DBG("set player volume, volume:%d.\n", volume_);
        }
        KVX_Clock_SleepAidVolume_Set(volume_, KVC_SRC_KEY);
        KVX_MODE_DBG("set new sleep ring volume:%d.\n", volume_);
        show_volume(volume_);
        // From now on neither the dimming ramp nor the final fade touches the volume.
        volume_by_user_ = true;
        hold_ = kHoldSteps;
    }
    return true;
}

// A cycle of 20 calls, about 1 s: the picture is composed at 10 and blinks at 20.
void SleepAid::display()
{
    ++counter_;
    if (counter_ == 10) {
        KVX_Screen_PackDefaultTime();
        // The first three cycles show the minutes in any case; later ones leave a key text alone
        // until its hold has run out.
        if (hold_ == 0 || blinks_ < 3) {
            if (sound_help_)
                KVX_Screen_IconPack(KVX_ICON_MUSIC);
            if (lamp_flag_)
                KVX_Screen_IconPack(KVX_ICON_LAMP);
            KVX_Screen_IconPack(KVX_ICON_MOON);
            if (!paused_) {
                // Rounded up to the minute begun: with 29 min 59 s left it shows 30, in the last
                // minute 1. Exactly the full time stays as it is, so 30 does not become 31. A
                // pause keeps the last number.
                int64_t left = end_ - mono_ms();
                int minutes = static_cast<int>((left > 0 ? left : 0) / 60000);
                shown_minutes_ = minutes == aid_time_ ? minutes : minutes + 1;
            }
            char text[24];
            snprintf(text, sizeof(text), "   %2d Min", shown_minutes_);
            KVX_Screen_InfoPack(text);
        }
        KVX_Screen_SymbolColonPack();
        KVX_Screen_Show();
    } else if (counter_ >= 20) {
        // The first three times the text goes dark while time and icons remain; afterwards the
        // colon alone blinks.
        if (blinks_ < 3) {
            KVX_Screen_Clear();
            KVX_Screen_PackDefaultTime();
            if (sound_help_)
                KVX_Screen_IconPack(KVX_ICON_MUSIC);
            if (lamp_flag_)
                KVX_Screen_IconPack(KVX_ICON_LAMP);
            ++blinks_;
        } else {
            KVX_Screen_SymbolColonUnpack();
        }
        KVX_Screen_Show();
        counter_ = 0;
    }
}

// Dims to the target first, then breathes. True means that no lamp call failed, also when there
// was nothing to do.
bool SleepAid::lamp_step()
{
    if (lamp_by_user_)
        return true;
    // Compared with >, because the last move may pass the target: 80 by -3 ends at 29 for a target
    // of 30, and breathing starts from there.
    if (lamp_dimming_.active && lamp_ > lamp_target_) {
        if (lamp_dimming_.tick()) {
            lamp_ = clamp_percent(lamp_ + lamp_dimming_.by);
            KVX_MODE_DBG("sysLampBrightness:%d, helpSleepLampBrightness:%d.\n", lamp_,
                         lamp_target_);
            if (KVX_Driver_LampBrightnessSet(lamp_) != 0) {
                KVX_MODE_DBG("[%s:%d] call ZU_PWM_SetLampBrightness error.\n", __func__, __LINE__);
                return false;
            }
        }
        return true;
    }
    lamp_dimming_.active = false;
    // fade_step() owns the lamp from here on; two ramps on lamp_ would work against each other.
    if (mono_ms() >= fade_)
        return true;
    // Breathing: 25 steps towards the low bound, 25 towards the high one,
    // never leaving the two.
    if (breath_step_ == 0) {
        breath_low_ = lamp_target_ - kBreathRange < 0 ? 0 : lamp_target_ - kBreathRange;
        breath_high_ = lamp_target_ + kBreathRange > 100 ? 100 : lamp_target_ + kBreathRange;
        breath_.set(true, 1000, lamp_, breath_low_);
    } else if (breath_step_ == kBreathSteps / 2) {
        breath_.set(true, 1500, breath_low_, breath_high_);
    }
    ++breath_step_;
    if (breath_.tick()) {
        int next = lamp_ + breath_.by;
        // A leg reaches its bound before its 25 steps are over (10 to 50 by 2 takes 20), and this
        // holds it there until the turn.
        next = next < breath_low_ ? breath_low_ : (next > breath_high_ ? breath_high_ : next);
        // No lamp call while the level rests at a bound.
        if (next != lamp_) {
            lamp_ = next;
            if (KVX_Driver_LampBrightnessSet(lamp_) != 0) {
                KVX_MODE_DBG("[%s:%d] call ZU_PWM_SetLampBrightness error.\n", __func__, __LINE__);
                return false;
            }
        }
    }
    if (breath_step_ >= kBreathSteps)
        breath_step_ = 0;
    return true;
}

// Takes percent. A volume of 50 becomes 30 for the player; for Bluetooth it becomes module level
// 15, of which 9 is sent.
void SleepAid::set_aid_volume(int volume)
{
    if (bt_mode_) {
        module_volume_ = static_cast<int>(volume / 3.3);
        KVX_MODE_DBG("set bt volume:%d.\n", module_volume_);
        QO_Bt_Send(kBtSetVolume, static_cast<int>(module_volume_ * 0.6));
    } else {
        KVX_Player_VolumeSet(static_cast<int>(volume * 0.6));
    }
}

void SleepAid::volume_step()
{
    // Waits an extra 30 ms once, before the first volume change.
    if (!volume_dimming_started_) {
        volume_dimming_started_ = true;
        self_.step_sleep(30);
    }
    if (!volume_dimming_.tick())
        return;
    volume_ = clamp_percent(volume_ + volume_dimming_.by);
    KVX_MODE_DBG("set volume:%d.\n", volume_);
    set_aid_volume(volume_);
    // Ends the ramp on reaching or passing the setting: 75 to 20 by -3 stops at 18.
    if ((volume_dimming_.by < 0 && volume_ <= aid_volume_setting_) ||
        (volume_dimming_.by > 0 && volume_ >= aid_volume_setting_))
        volume_dimming_.active = false;
}

// Runs in each step of the last 10 s; the lamp part and the sound part are independent.
bool SleepAid::fade_step()
{
    if (lamp_help_ && !lamp_fade_done_) {
        if (!lamp_fade_started_) {
            lamp_fade_started_ = true;
            // Set once, from the level that breathing or the keys left. Over 200 steps, a level of
            // 60 drops by 1 every 3 steps and is dark after 9 s; 100 uses the full 10 s.
            lamp_fade_.set(true, 10000, lamp_, 0);
        }
        if (lamp_fade_.tick()) {
            lamp_ = clamp_percent(lamp_ + lamp_fade_.by);
            KVX_MODE_DBG("set lamp brightness step 2:%d.\n", lamp_);
            if (KVX_Driver_LampBrightnessSet(lamp_) != 0) {
                KVX_MODE_DBG("[%s:%d] call ZU_PWM_SetLampBrightness error.\n", __func__, __LINE__);
                return false;
            }
        }
        // Also true at once when the lamp level was already 0, where the ramp is inactive.
        if (lamp_ == 0) {
            KVX_Screen_IconUnpack(KVX_ICON_LAMP);
            lamp_fade_done_ = true;
        }
    }
    // The counter stands last in the condition, so it advances just while there is sound to fade
    // and the user has not set the volume.
    if (sound_help_ && !volume_by_user_ && volume_ > 0 && ++volume_fade_count_ % fade_rate_ == 0) {
        --volume_;
        if (bt_mode_) {
            KVX_MODE_DBG("set bt volume:%d.\n", static_cast<int>(volume_ / 3.3));
            QO_Bt_Send(kBtSetVolume, static_cast<int>(volume_ / 3.3));
        } else {
            KVX_Player_VolumeSet(volume_);
        }
    }
    return true;
}

void SleepAid::finish(bool night_mode)
{
    KVX_MODE_DBG("restore lamp on status:%d, lamp brightness:%d, screen contrast:%d, volume:%d.\n",
                 saved_.lamp_on, saved_.lamp_brightness, saved_.contrast, saved_.volume);
    // With the night mode taking over, lamp and volume are left to it. Otherwise the volume comes
    // back, and the lamp ends off even if it was on before the sleep aid.
    if (!night_mode) {
        if (bt_mode_) {
            KVX_MODE_DBG("reset bt volume:%d.\n", saved_.bt_volume);
            QO_Bt_Send(kBtSetVolume, saved_.bt_volume);
        } else {
            KVX_Player_VolumeSet(saved_.volume);
        }
        KVX_Driver_LampOnSet(0);
    }
    // The aid music stops first; Bluetooth playback is handed back after that.
    KVX_Player_Stop();
    if (bt_mode_) {
        KVX_MODE_DBG("set bt play.\n");
        KVX_MODE_DBG("bt status:%d.\n", KVX_Clock_StatusBt_Get());
        ZU_SetBtPlay();
    }
    // Set before the display is handed back, so whoever follows finds this thread marked as ended.
    self_.set_exit();
    trigger_sleep_aid_hand_back("KVX_Mode_SleepAid");
    KVX_MODE_DBG("\n\n Exit help sleep thread.\n");
}

} // namespace

} // namespace kvx

extern "C" {

// C access to the same calculation as the volume variant below; the two differ in their log texts.
int get_lamp_brightness_changed_parameter(int change_ms, int step_ms, int start, int end,
                                          int *steps_for_a_change, int *brightness_for_a_change)
{
    return kvx::changed_parameter(true, change_ms, step_ms, start, end, steps_for_a_change,
                                  brightness_for_a_change);
}

int get_volume_changed_parameter(int change_ms, int step_ms, int start, int end,
                                 int *steps_for_a_change, int *volume_for_a_change)
{
    return kvx::changed_parameter(false, change_ms, step_ms, start, end, steps_for_a_change,
                                  volume_for_a_change);
}

void *KVX_Mode_SleepAid(void *)
{
    {
        // A new object per thread starts ramps, counters and user flags from their defaults. The
        // inner block destroys it before pthread_exit().
        kvx::SleepAid aid;
        aid.run();
    }
    pthread_exit(nullptr);
}

} // extern "C"
