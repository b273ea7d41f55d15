// The alarm ring: music with a slowly rising volume, the lamp rising (or
// pulsing on from the wake light), three snoozes, and the restoration of
// lamp, screen, volume and Bluetooth playback at the end.
#include "kvx_mode.h"

#include <pthread.h>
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
#include "zu_bsp.h"

extern "C" {
// prepare() clears this so that an old request cannot end a new ring, and finish() clears it
// again. ring() reads it only while SPEAK_START is set; run() reads it between rounds.
std::atomic<uint8_t> alarmExitFlag{0};
}

namespace kvx {

namespace {

using namespace mode;

constexpr int64_t kRingMs = 300 * 1000; // each ring lasts at most 5 minutes
constexpr int kSnoozeCycles = 3;
constexpr long kHandOverSeconds = 3; // a wake light this recent goes on pulsing

// Keeps two alarm rings apart even when the body is started by hand.
std::mutex g_alarm_run_mutex;

// kSkip and kTimeUp both lead run() into the next snooze, while kStop ends the alarm. ring_key()
// and snooze_key() also return kTimeUp to mean that the key ends nothing and the loop goes on.
enum class RingEnd { kTimeUp, kSkip, kStop };

// One alarm from the first ring to the last, living on the stack of its thread. run() takes the
// display, calls prepare(), rings once, then goes through up to three snooze cycles, each a quiet
// wait followed by another ring, and always closes with finish(). Volume, lamp level and the key
// marks carry over from round to round, so a choice the user makes by key holds for the rest of
// the alarm.
class AlarmRing {
  public:
    explicit AlarmRing(int number) : number_(number) {}
    void run();

  private:
    void prepare();
    RingEnd ring(int round, int64_t deadline);
    RingEnd ring_key(int round, const _keyChange_t &key);
    RingEnd snooze_cycle(int round);
    RingEnd snooze_key(const _keyChange_t &key);
    void ring_lamp(int step);
    void ring_display();
    void snooze_display(int64_t snooze_end);
    void start_music();
    void volume_by_key(int volume);
    void lamp_by_key(int level);
    void finish();

    ModeThread &self_ = mode_thread(Mode::kAlarm);
    const int number_;
    kvc_alp_cell entry_; // the ringing entry as it was at the start
    kvc_alarm settings_{};
    Remembered saved_;
    // Without it the ring starts no music at all, since start_music() is called only under this
    // condition.
    bool sound_help_ = false;
    bool light_help_ = false;
    bool pulsing_ = false;
    int pulse_step_ = 5;
    int volume_ = 0;
    int lamp_ = 0;
    bool lamp_lit_ = false; // the lamp's switch while snoozing
    // Stops the automatic volume rise for all remaining rounds and makes finish() pass volume_ on
    // as the user's choice.
    bool volume_key_used_ = false;
    // Once set, ring_lamp() no longer changes the level, neither rising nor pulsing.
    bool lamp_key_used_ = false;
    int hold_ = 0;    // steps the key text stays on the display
    int counter_ = 0; // display steps
    int snooze_blinks_ = 0;
    unsigned short icon_ = KVX_ICON_ALARM1;
    const char *text_ = " Alarm1  ";
};

void AlarmRing::run()
{
    entry_ = KVX_Alarm_Alp_Get(1, which_alarm.load());
    KVX_MODE_DBG("\n\n Enter alarm thread.\n");
    prctl(PR_SET_NAME, "alarm", 0, 0, 0);
    take_display(KVX_CHRL_STATUS_ALARM_RING, "KVX_Mode_WakeupRing");
    printf("----------------------KVX_Mode_WakeupRing : %d ------------------------\n", number_);
    KVX_Key_Clr_Other();
    // Must come before prepare(), which may set the player volume to 0. With false, the remembered
    // volume is the system volume rather than the player's, unless Bluetooth is playing.
    saved_ = remember(false);
    if (saved_.bt_playing)
        KVX_MODE_DBG("set continue bt flag\n");

    std::lock_guard<std::mutex> run_lock(g_alarm_run_mutex);
    // Number 0, which a null thread argument gives, ends up here too. finish() is still needed
    // because the display has already been taken and must be given back.
    if (number_ != 1 && number_ != 2) {
        KVX_MODE_DBG("alarm index is error.\n");
        finish();
        return;
    }
    prepare();
    // With a snooze time of 9 minutes and no key pressed, the alarm lasts about 5 + 3 * (9 + 5) =
    // 47 minutes.
    RingEnd end = ring(0, mono_ms() + kRingMs);
    for (int round = 1; round <= kSnoozeCycles; ++round) {
        if (end == RingEnd::kStop || alarmExitFlag.load() != 0)
            break;
        end = snooze_cycle(round);
    }
    finish();
}

void AlarmRing::prepare()
{
    KVX_MODE_DBG("alarm index:%d.\n", number_);
    // finish() leaves the exit mark set on this same ModeThread, so it is cleared before ring()
    // first looks at it.
    self_.clr_exit();
    KVX_Screen_ShowDefaultBase(1);
    KVX_Screen_IconClear();
    if (number_ == 2) {
        icon_ = KVX_ICON_ALARM2;
        text_ = " Alarm2  ";
    }

    settings_ = number_ == 1 ? KVX_Clock_Alarm1_Get() : KVX_Clock_Alarm2_Get();
    long now = static_cast<long>(wall_seconds());
    long ended = number_ == 1 ? get_wake_up_1_time() : get_wake_up_2_time();
    // An end time of 0 means that no wake light ran. For an end at 1000, a ring at 1002 continues
    // the wake light and one at 1003 does not; a clock that was set back, with now before ended,
    // does not count either.
    bool wake_light_before = ended != 0 && now >= ended && now - ended < kHandOverSeconds;
    KVX_MODE_DBG("time:%ld, wake up time:%ld, wakeup_light_on:%d.\n", now, ended,
                 settings_.wakeup_light_on);
    KVX_MODE_DBG("has wake up light on:%d.\n", wake_light_before ? 1 : 0);
    KVX_MODE_DBG("wakeup_light_on:%d, wakeup_brightness:%d.\n", settings_.wakeup_light_on,
                 settings_.wakeup_brightness);

    light_help_ = settings_.wakeup_light_on != 0 && settings_.wakeup_brightness != 0;
    sound_help_ = settings_.wakeup_volume != 0;
    // The rise starts from silence. Without it, the current player volume is the base from which
    // the volume keys count.
    volume_ = sound_help_ ? 0 : KVX_Player_VolumeGet();
    if (sound_help_)
        KVX_Player_VolumeSet(0);
    KVX_MODE_DBG("isSoundHelpOpen:%d, isLightHelpOpen:%d.\n", sound_help_ ? 1 : 0,
                 light_help_ ? 1 : 0);
    pulsing_ = wake_light_before;
    // Starting from the level the wake light reached lets the pulsing go on without a jump in
    // brightness.
    if (wake_light_before)
        lamp_ = number_ == 1 ? get_wake_up_1_lamp_brightness() : get_wake_up_2_lamp_brightness();
    lamp_ = clamp_percent(lamp_);
    KVX_MODE_DBG("alarmVolume:%d\n", settings_.wakeup_volume);
    KVX_MODE_DBG("alarm num:%d.\n", number_);
    KVX_MODE_DBG("snooze minute:%d.\n", entry_.snooze_time);

    alarmExitFlag = 0;
    KVX_MODE_DBG("\n\n Execute alarm thread.\n");
    KVX_Key_Clr_Other();
    KVX_Driver_LampBrightnessSet(lamp_);
    // The lamp stays dark until the first step, when ring_lamp() switches it on at the level just
    // set, provided light_help_ is true.
    KVX_Driver_LampOnSet(0);
}

void AlarmRing::start_music()
{
    ZU_SetIcPlay();
    // Emptying the list first makes the alarm's music entry number 0, the one started below.
    KVX_Player_ListClear();
    KVX_Player_ListAddUser(entry_.music_id);
    KVX_Player_ListStart(0);
    KVX_MODE_DBG("play user voice, id:%d\n", entry_.music_id);
}

RingEnd AlarmRing::ring(int round, int64_t deadline)
{
    counter_ = 0;
    for (int step = 1; mono_ms() < deadline; ++step) {
        // Speech alone does not end the ring; alarmExitFlag must be 1 as well.
        if (SPEAK_START.load() != 0) {
            KVX_MODE_DBG("speak start, exit thread.\n");
            if (alarmExitFlag.load() == 1)
                return RingEnd::kStop;
        }
        if (self_.exit_flag() == 1) {
            KVX_MODE_DBG("get alarm thread exit status.\n");
            alarmExitFlag = 1;
            return RingEnd::kStop;
        }
        _keyChange_t key = next_key();
        if (key.key != 0) {
            if (round == 0)
                printf("1-key:%d, %d\r\n", key.key, key.value);
            else
                printf("3-key:%d, %d\r\n", key.key, key.value);
            RingEnd end = ring_key(round, key);
            if (end != RingEnd::kTimeUp)
                return end;
        }
        // One unit every 20 steps: a target of 30 is reached at step 600. The rise ends for good
        // once a volume key has been used.
        if (sound_help_ && !volume_key_used_ && step % 20 == 0 &&
            volume_ < settings_.wakeup_volume) {
            ++volume_;
            KVX_Player_VolumeSet(volume_);
        }
        if (step == 1 && sound_help_) {
            // In round 0 prepare() has already set the volume to 0, so only later rounds have to
            // set it here.
            if (round > 0) {
                // The music starts again quietly, unless the user chose a
                // volume: that one stays.
                if (!volume_key_used_)
                    volume_ = 0;
                KVX_Player_VolumeSet(volume_);
                KVX_MODE_DBG("play user.\n");
            }
            start_music();
        }
        ring_lamp(step);
        ring_display();
        if (hold_ > 0)
            --hold_;
        self_.step_sleep(kStepMs);
    }
    return RingEnd::kTimeUp;
}

// A short OK goes to the next snooze; a long OK or a short PLAY ends the alarm. In round 0 the
// volume keys stop at 5 and 100, so 3 goes to 5 and 96 to 100; later rounds leave the limits to
// clamp_percent().
RingEnd AlarmRing::ring_key(int round, const _keyChange_t &key)
{
    if (key.key == WHICH_KEY_OK && key.value == KEY_VAL_SHORT) {
        if (round == 0)
            KVX_MODE_DBG("press ok single, skip alarming.\n");
        else
            KVX_MODE_DBG("press ok single, skip this alarming.\n");
        return RingEnd::kSkip;
    }
    if ((key.key == WHICH_KEY_OK && key.value == KEY_VAL_LONG) ||
        (key.key == WHICH_KEY_PLAY && key.value == KEY_VAL_SHORT)) {
        if (round == 0)
            KVX_MODE_DBG("press play single or ok 2s, exit wake up ring thread.\n");
        else
            KVX_MODE_DBG("press play single or ok 2s, exit alarm thread.\n");
        alarmExitFlag = 1;
        return RingEnd::kStop;
    }
    if (key.key == WHICH_KEY_ADD && key.value == KEY_VAL_SHORT) {
        KVX_MODE_DBG("add volume.\n");
        if (round == 0)
            volume_by_key(volume_ > 94 ? 100 : volume_ + 5);
        else
            volume_by_key(clamp_percent(volume_ + 5));
    } else if (key.key == WHICH_KEY_DEC && key.value == KEY_VAL_SHORT) {
        KVX_MODE_DBG("dec volume.\n");
        if (round == 0)
            volume_by_key(volume_ < 6 ? 5 : volume_ - 5);
        else
            volume_by_key(clamp_percent(volume_ - 5));
    } else if (int level = lamp_after_key(key, lamp_); level >= 0) {
        lamp_by_key(level);
    }
    return RingEnd::kTimeUp;
}

void AlarmRing::volume_by_key(int volume)
{
    volume_ = volume;
    // The qualification is needed: the bare name would find this member function and call it again
    // without end.
    mode::volume_by_key(volume_);
    hold_ = kHoldSteps;
    volume_key_used_ = true;
}

void AlarmRing::lamp_by_key(int level)
{
    lamp_ = level;
    show_lamp(lamp_);
    KVX_Driver_TmpLampBrightnessSet(lamp_);
    KVX_Driver_LampOnSet(1);
    // Keeps the switch state in step with the lamp, so a short OK during the snooze turns it off
    // rather than on again.
    lamp_lit_ = true;
    hold_ = kHoldSteps;
    lamp_key_used_ = true;
    pulsing_ = false;
}

// Either rises by 1 every 40 steps up to the target, or pulses by 5 on each step between 0 and the
// target. With a target of 50, a level of 48 would become 53, is held at 50 and turns the
// direction, so the next step gives 45.
void AlarmRing::ring_lamp(int step)
{
    if (!light_help_)
        return;
    const int target = clamp_percent(settings_.wakeup_brightness);
    if (!lamp_key_used_ && !pulsing_) {
        if (step % 40 == 0 && lamp_ < target) {
            ++lamp_;
            KVX_Driver_LampBrightnessSet(lamp_);
        }
    } else if (!lamp_key_used_) {
        lamp_ += pulse_step_;
        if (lamp_ >= target) {
            lamp_ = target;
            pulse_step_ = -5;
        } else if (lamp_ <= 0) {
            lamp_ = 0;
            pulse_step_ = 5;
        }
        KVX_MODE_DBG("in breath: lamp brightness:%d.\n", lamp_);
        KVX_Driver_LampBrightnessSet(lamp_);
    }
    KVX_Driver_LampOnSet(1);
}

void AlarmRing::ring_display()
{
    ++counter_;
    if (counter_ == 10) {
        KVX_Screen_PackDefaultTime();
        if (hold_ == 0) {
            KVX_Screen_IconClear();
            KVX_Screen_IconPack(icon_);
            KVX_Screen_InfoPack(text_);
        }
        KVX_Screen_SymbolColonPack();
        KVX_Screen_Show();
    } else if (counter_ >= 20) {
        // While a key's text is held, only the colon goes out; clearing the whole screen would
        // make the text blink as well.
        if (hold_ > 0)
            KVX_Screen_SymbolColonUnpack();
        else
            KVX_Screen_Clear();
        KVX_Screen_Show();
        counter_ = 0;
    }
}

RingEnd AlarmRing::snooze_cycle(int round)
{
    KVX_Screen_Clear();
    KVX_Screen_Show();
    // Both ends are fixed before the wait: 9 minutes give 540000 ms of snooze and a cycle end at
    // 840000 ms, which leaves the ring its full 5 minutes.
    const int64_t snooze_end = mono_ms() + static_cast<int64_t>(entry_.snooze_time) * 60 * 1000;
    const int64_t cycle_end = snooze_end + kRingMs;
    if (SPEAK_START.load() != 0) {
        KVX_MODE_DBG("speak start, exit thread.\n");
        SPEAK_START = 0;
        return RingEnd::kStop;
    }
    counter_ = 0;
    snooze_blinks_ = 0;
    bool first = true;
    while (mono_ms() < snooze_end) {
        if (self_.exit_flag() == 1) {
            KVX_MODE_DBG("get alarm thread exit status.\n");
            return RingEnd::kStop;
        }
        // Done inside the loop, so a snooze time of 0 skips it and goes straight on to ring().
        if (first) {
            first = false;
            KVX_Player_Stop();
            KVX_Player_PlaySys("alarm_snooze");
            KVX_Driver_LampOnSet(0);
            lamp_lit_ = false;
        }
        _keyChange_t key = next_key();
        if (key.key != 0) {
            printf("2-key:%d, %d\r\n", key.key, key.value);
            if (snooze_key(key) == RingEnd::kStop)
                return RingEnd::kStop;
        }
        snooze_display(snooze_end);
        if (hold_ > 0)
            --hold_;
        self_.step_sleep(kStepMs);
    }
    // Catches an exit request that arrived during the last sleep, before the music starts again.
    if (self_.exit_flag() == 1) {
        KVX_MODE_DBG("get alarm thread exit status.\n");
        return RingEnd::kStop;
    }
    return ring(round, cycle_end);
}

// Unlike in ring_key(), a short OK switches the lamp here, since there is no ring to skip. The
// volume keys move by 10 instead of 5; going up, 89 gives 99 and anything from 90 gives 100.
RingEnd AlarmRing::snooze_key(const _keyChange_t &key)
{
    if (key.key == WHICH_KEY_OK && key.value == KEY_VAL_SHORT) {
        lamp_lit_ = !lamp_lit_;
        if (lamp_lit_) {
            KVX_MODE_DBG("lamp on.\n");
            KVX_Driver_TmpLampBrightnessSet(lamp_);
            KVX_Driver_LampOnSet(1);
            KVX_Screen_InfoPack("LIGHT  ON");
        } else {
            KVX_MODE_DBG("lamp off.\n");
            KVX_Driver_LampOnSet(0);
            KVX_Screen_InfoPack("LIGHT OFF");
        }
        KVX_Screen_Show();
        hold_ = kHoldSteps;
    } else if ((key.key == WHICH_KEY_OK && key.value == KEY_VAL_LONG) ||
               (key.key == WHICH_KEY_PLAY && key.value == KEY_VAL_SHORT)) {
        KVX_MODE_DBG("press play single or ok 20, exit alarm thread.\n");
        alarmExitFlag = 1;
        return RingEnd::kStop;
    } else if (key.key == WHICH_KEY_ADD && key.value == KEY_VAL_SHORT) {
        KVX_MODE_DBG("add volume.\n");
        volume_by_key(volume_ + 5 > 94 || volume_ == 100 ? 100 : volume_ + 10);
    } else if (key.key == WHICH_KEY_DEC && key.value == KEY_VAL_SHORT) {
        KVX_MODE_DBG("dec volume.\n");
        volume_by_key(volume_ - 5 < 6 || volume_ < 1 ? 5 : volume_ - 10);
    } else if (int level = lamp_after_key(key, lamp_); level >= 0) {
        lamp_by_key(level);
    }
    return RingEnd::kTimeUp;
}

void AlarmRing::snooze_display(int64_t snooze_end)
{
    ++counter_;
    if (counter_ == 10) {
        KVX_Screen_PackDefaultTime();
        if (hold_ == 0 || snooze_blinks_ < 3) {
            int64_t left_ms = snooze_end - mono_ms();
            // Rounds up to started minutes: 61000 ms left shows 2 and 30000 ms shows 1. The
            // comparison keeps the very first moment of a 9 minute snooze from showing 10.
            int minutes = static_cast<int>((left_ms > 0 ? left_ms : 0) / 60000);
            if (minutes != entry_.snooze_time)
                ++minutes;
            char text[24];
            snprintf(text, sizeof(text), "   %2d MIN", minutes);
            KVX_Screen_InfoPack(text);
            KVX_Screen_IconPack(icon_);
        }
        KVX_Screen_SymbolColonPack();
        KVX_Screen_Show();
    } else if (counter_ >= 20) {
        // For the first three blinks the minutes vanish and return to draw attention; after that
        // they stay and only the colon blinks.
        if (snooze_blinks_ < 3) {
            KVX_Screen_Clear();
            KVX_Screen_IconPack(icon_);
            KVX_Screen_PackDefaultTime();
            ++snooze_blinks_;
        } else {
            KVX_Screen_SymbolColonUnpack();
        }
        KVX_Screen_Show();
        counter_ = 0;
    }
}

void AlarmRing::finish()
{
    KVX_Clock_WakeupDone_Set(number_);
    self_.set_exit();
    KVX_Screen_Clear();
    KVX_Screen_Show();
    KVX_Player_Stop();
    KVX_Player_PlaySys_By_Mute("alarm_stop");
    SPEAK_START = 0;
    KVX_MODE_DBG("restore lamp on status:%d, lamp brightness:%d, screen contrast:%d, volume:%d.\n",
                 saved_.lamp_on, saved_.lamp_brightness, saved_.contrast, saved_.volume);
    KVX_Clock_LampOn_Set(0, KVC_SRC_KEY);
    KVX_Driver_LampOnSet(0);
    KVX_Driver_ScreenContrastSet(KVX_Clock_ScreenContrast_Get());
    // -1 asks for the remembered volume. A volume chosen by key is stored as the system volume
    // instead, unless Bluetooth was playing, in which case its own volume comes back.
    restore_volume(saved_, volume_key_used_ ? volume_ : -1);
    setWakeUpThreadExitStatus();
    kvx_splck_give_back("KVX_Mode_WakeupRing");
    KVX_MODE_DBG("\n\n Exit alarm thread.\n");
    alarmExitFlag = 0;
}

} // namespace

#ifdef KVX_TEST_HOOKS
void modes_reset()
{
    alarmExitFlag = 0;
    sleepExitflag = 0;
    remderExitflag = 0;
    SPEAK_START = 0;
    set_wake_up_1_lamp_brightness(0);
    set_wake_up_1_time(0);
    set_wake_up_2_lamp_brightness(0);
    set_wake_up_2_time(0);
}
#endif

} // namespace kvx

// The number is copied out of arg at once, and the inner block ends the AlarmRing's life before
// pthread_exit, which does not return.
extern "C" void *KVX_Mode_WakeupRing(void *arg)
{
    {
        kvx::AlarmRing ring(arg ? *static_cast<uint8_t *>(arg) : 0);
        ring.run();
    }
    pthread_exit(nullptr);
}
