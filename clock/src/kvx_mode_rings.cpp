// The two short rings: the bedtime reminder (15 s of a pulsing lamp, then
// the bedtime voice) and the cloud reminder (a ringtone, and the assistant
// speaking the reminder's note twice, for up to a minute).
#include "kvx_mode.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>

#include <mutex>

#include "chronelume.h"
#include "kvx_alarm_lists.h"
#include "kvx_chronelume_control.h"
#include "kvx_mode_common.h"
#include "kvx_modethread.h"
#include "kvx_player.h"
#include "kvx_screen.h"
#include "kvx_splck.h"
#include "kvx_time.h"
#include "zu_bsp.h"

extern "C" {
// Each of the two thread entry points runs one ring from start to end: it takes the display, steps
// a loop of about 50 ms until a key, a stop or the time limit ends it, then puts back sound and
// volume and returns the display. The run functions own this frame, and the ring functions inside
// may return early because the restoration follows in the caller. Other threads stop a ring
// through its atomic flag here or through the exit flag of its ModeThread. A run mutex per ring
// makes a second start of the same ring wait.
std::atomic<uint8_t> sleepExitflag{0};
std::atomic<uint8_t> remderExitflag{0};
}

namespace kvx {

namespace {

using namespace mode;

// The bedtime ring counts loop steps (140 x 50 ms = 7 s), whereas the reminder compares mono_ms()
// with its limits.
constexpr int kBedtimeVoiceStep = 140; // 7 s
constexpr int kBedtimeLastStep = 300;  // 15 s
constexpr int64_t kReminderMs = 60 * 1000;
constexpr int64_t kAnnounceAfterMs = 2000; // after the ringtone (re)started
// A third expiry of the 2 s wait speaks nothing; it ends the announcing and lets the ringtone go
// on alone.
constexpr int kAnnouncements = 2;
// Appended to the note. Its five characters take 15 bytes in UTF-8, which reminder_announcement()
// subtracts from the limit.
constexpr const char *kTimeIsUp = "的时间到了";

// Held for the whole run, restoration included, so a queued ring cannot remember the lamp and
// volume of the ring before it.
std::mutex g_bedtime_run_mutex;
std::mutex g_reminder_run_mutex;

// Steps 4 to 7 of the bedtime reminder; returns early on the failures that
// go straight to the end.
void ring_bedtime(ModeThread &self, const uint8_t *arg, const Remembered &saved)
{
    if (!arg) {
        KVX_MODE_DBG("argv parameter is NULL.\n");
        return;
    }
    // The byte is read after the wait for the run mutex, so the starter must keep it alive until
    // then.
    const int number = *arg;
    if (number != 1 && number != 2) {
        KVX_MODE_DBG("bedTimeReminder number is error.\n");
        return;
    }
    // Exit flag 0 means running: clr_exit() below claims the thread and set_exit() in the caller
    // releases it.
    if (self.exit_flag() == 0) {
        KVX_MODE_DBG("bed time Remind thread is  running.\n");
        return;
    }
    KVX_MODE_DBG("bedTimeReminder number is %d.\n", number);
    KVX_MODE_DBG("\n\n Execute bed time reminder mode.\n");
    self.clr_exit();
    KVX_Screen_ShowDefaultBase(1);
    KVX_Screen_IconClear();

    // A local copy: changes to the alarm while the ring runs do not affect its lamp or voice.
    const kvc_alarm alarm = number == 1 ? KVX_Clock_Alarm1_Get() : KVX_Clock_Alarm2_Get();
    const bool lamp_help = alarm.sleep_light_on != 0;
    // Brightness goes to 0 before the lamp is switched on, so that it does not flash at its former
    // level. A failed call returns to run_bedtime(), which restores the lamp.
    if (lamp_help) {
        if (KVX_Driver_LampBrightnessSet(0) != 0) {
            KVX_MODE_DBG("call ZU_PWM_SetLampBrightness error.\n");
            return;
        }
        if (KVX_Driver_LampOnSet(1) != 0) {
            KVX_MODE_DBG("call ZU_PWM_SetLampOn error.\n");
            return;
        }
    }

    KVX_Key_Clr_Other();
    printf("------------------in time:%ld-----------------------\n",
           static_cast<long>(wall_seconds()));
    int volume = KVX_Player_VolumeGet();
    int lamp = 0;
    int lamp_step = 10;
    int hold = 0;
    bool colon_phase = true;
    // Steps count from 1, so the first display change comes at step 10, about half a second in.
    for (int step = 1; sleepExitflag.load() != 1; ++step) {
        _keyChange_t key = next_key();
        if ((key.key == WHICH_KEY_OK || key.key == WHICH_KEY_PLAY) && key.value == KEY_VAL_SHORT) {
            KVX_MODE_DBG("press play key single or ok key single, exit sleep ring thread.\n");
            break;
        }
        if ((key.key == WHICH_KEY_ADD || key.key == WHICH_KEY_DEC) && key.value == KEY_VAL_SHORT) {
            if (key.key == WHICH_KEY_ADD) {
                KVX_MODE_DBG("add volume.\n");
                // Both ends are held: 94 becomes 99, 97 becomes 100, and 4 becomes 0.
                volume = volume >= 95 ? 100 : volume + 5;
            } else {
                KVX_MODE_DBG("dec volume.\n");
                volume = volume < 5 ? 0 : volume - 5;
            }
            KVX_Clock_SleepAidVolume_Set(volume, KVC_SRC_KEY);
            volume_by_key(volume);
            // While hold counts down, the bedtime text is not packed and the volume text stays
            // readable.
            hold = kHoldSteps;
        }
        // The phases alternate every 10 steps, which gives a blink of about 1 s: half a second on,
        // half a second off.
        if (step % 10 == 0) {
            if (colon_phase) {
                KVX_Screen_PackDefaultTime();
                KVX_Screen_SymbolColonPack();
                KVX_MODE_DBG("ColonPack.\n");
                if (hold == 0) {
                    char text[24];
                    snprintf(text, sizeof(text), "bedtime %1d", number);
                    KVX_Screen_IconPack(KVX_ICON_BED);
                    KVX_Screen_InfoPack(text);
                    KVX_MODE_DBG("bedtime %d.\n", number);
                }
            } else {
                // A volume text on hold must survive the dark half, so just the colon goes;
                // otherwise the time and the bedtime text blink together.
                if (hold > 0)
                    KVX_Screen_SymbolColonUnpack();
                else
                    KVX_Screen_Clear();
                KVX_MODE_DBG("ColonUnpack.\n");
            }
            KVX_Screen_Show();
            colon_phase = !colon_phase;
        }
        if (lamp_help) {
            // A triangle wave: from 0 up to 100 in 10 steps, back to 0 in the next 10, so one
            // pulse lasts about 1 s. The direction turns at the bounds.
            lamp += lamp_step;
            if (lamp >= 100) {
                lamp = 100;
                lamp_step = -10;
            } else if (lamp <= 0) {
                lamp = 0;
                lamp_step = 10;
            }
            KVX_MODE_DBG("tmpLampBrightness = %d.\n", lamp);
            if (KVX_Driver_LampBrightnessSet(lamp) != 0) {
                KVX_MODE_DBG("call ZU_PWM_SetLampBrightness error.\n");
                break;
            }
        }
        // Tested before the voice step, so a ring told to stop does not start the voice.
        if (self.exit_flag() == 1)
            break;
        // Equality makes this happen once. The voice then has at most 160 steps, 8 s, before the
        // loop ends and run_bedtime() stops the player.
        if (step == kBedtimeVoiceStep) {
            volume = alarm.sleep_volume;
            KVX_Player_VolumeSet(volume);
            KVX_MODE_DBG("sleep volume:%d.\n", alarm.sleep_volume);
            KVX_MODE_DBG("sleep voice id:%d.\n", alarm.sleep_voice_id);
            KVX_Player_PlayUser(alarm.sleep_voice_id);
            ZU_SetIcPlay();
        }
        if (step >= kBedtimeLastStep)
            break;
        if (hold > 0)
            --hold;
        self.step_sleep(kStepMs);
    }
    printf("------------------out time:%ld-----------------------\n",
           static_cast<long>(wall_seconds()));
    // Reached after the loop but not after the early returns above; those rely on the lamp calls
    // in run_bedtime().
    if (KVX_Driver_LampBrightnessSet(saved.lamp_brightness) != 0)
        KVX_MODE_DBG("call ZU_PWM_SetLampBrightness error.\n");
    if (KVX_Driver_LampOnSet(saved.lamp_on) != 0) {
        if (saved.lamp_on)
            KVX_MODE_DBG("call ZU_PWM_SetLampOn error.\n");
        else
            KVX_MODE_DBG("call ZU_PWM_SetLampOff error.\n");
    }
}

// The order matters: lock, drop an old stop, take the display, remember the state, ring, restore,
// then release the thread and the display.
void run_bedtime(const uint8_t *arg)
{
    ModeThread &self = mode_thread(Mode::kBedtime);
    KVX_MODE_DBG("\n\n Enter bed time reminder thread.\n");
    KVX_MODE_DBG("-----------------KVX_Mode_SleepRing-------------------\n");
    // Linux keeps 15 characters of a thread name, so this one shows as "bedtime Reminde".
    prctl(PR_SET_NAME, "bedtime Reminder", 0, 0, 0);
    std::lock_guard<std::mutex> run_lock(g_bedtime_run_mutex);
    // A stop said while no bedtime ring ran (during an alarm, say) was meant
    // for that ring; this one starts afresh. Taken after the run mutex, so
    // the stop of a ring still running is not wiped by the next one.
    sleepExitflag = 0;
    take_display(KVX_CHRL_STATUS_BEDTIME_RING, "KVX_Mode_SleepRing");
    // Must come before ring_bedtime(), which changes lamp and volume.
    const Remembered saved = remember(true);
    KVX_MODE_DBG("restore lamp on status:%d, lamp brightness:%d, screen contrast:%d, volume:%d.\n",
                 saved.lamp_on, saved.lamp_brightness, saved.contrast, saved.volume);

    ring_bedtime(self, arg, saved);

    // Stopped before the volume returns, so that the voice is not heard at the remembered level.
    KVX_Player_Stop();
    KVX_MODE_DBG("restore lamp on status:%d, lamp brightness:%d, screen contrast:%d, volume:%d.\n",
                 saved.lamp_on, saved.lamp_brightness, saved.contrast, saved.volume);
    KVX_Driver_TmpLampBrightnessSet(saved.lamp_brightness);
    KVX_Driver_LampOnSet(saved.lamp_on);
    KVX_Driver_ScreenContrastSet(saved.contrast);
    // saved.volume holds the Bluetooth volume in this case and the player's in the other, so it
    // must go to the matching device.
    if (saved.bt_playing) {
        QO_Bt_Send(kBtSetVolume, saved.volume);
        KVX_MODE_DBG("set bt play.\n");
        ZU_SetBtPlay();
    } else {
        KVX_Player_VolumeSet(saved.volume);
    }
    self.set_exit();
    kvx_splck_give_back("KVX_Mode_SleepRing");
    sleepExitflag = 0;
    KVX_MODE_DBG("\n\n Exit bed time reminder thread.\n");
}

// The ringing steps of the cloud reminder.
void ring_reminder(ModeThread &self, int64_t start, int ring_id, const std::string &announcement)
{
    // The assistant has priority over the reminder. The flag is consumed here, and the ring leaves
    // before making a sound.
    if (SPEAK_START.load() != 0) {
        KVX_MODE_DBG("speak start, exit thread.\n");
        SPEAK_START = 0;
        return;
    }
    bool announcing = true;
    int announced = 0;
    int64_t ringtone_started = start;
    int counter = 0;
    // `first` is true for the opening pass alone and lets the ringtone start there without an
    // announcement before it.
    for (bool first = true; mono_ms() - start < kReminderMs && remderExitflag.load() != 1;
         first = false) {
        if (self.exit_flag() == 1) {
            KVX_MODE_DBG("get alarm thread exit status.\n");
            return;
        }
        _keyChange_t key = next_key();
        if (key.key != 0)
            printf("1-key:%d, %d\r\n", key.key, key.value);
        if (key.key == WHICH_KEY_OK && key.value == KEY_VAL_SHORT) {
            KVX_MODE_DBG("press ok single, skip alarming.\n");
            return;
        }
        // Ends the ring just as the short OK does; the two tests differ in their log line.
        if ((key.key == WHICH_KEY_OK && key.value == KEY_VAL_LONG) ||
            (key.key == WHICH_KEY_PLAY && key.value == KEY_VAL_SHORT)) {
            KVX_MODE_DBG("press play single or ok 2s, exit wake up ring thread.\n");
            return;
        }
        bool attempted = false;
        if (announcing) {
            KVX_Player_MuteSet(0);
            KVX_MODE_DBG("%d===========\n", static_cast<int>(SPEAK_STEP.load()));
            // Normal course: ringtone for 2 s, announcement, ringtone for 2 s, announcement,
            // ringtone for 2 s, then the ringtone restarted for the rest of the minute.
            if (mono_ms() - ringtone_started > kAnnounceAfterMs) {
                KVX_Player_Stop();
                attempted = true;
                // Counted before the test: 1 and 2 speak, 3 ends the announcing. `attempted` is
                // set in that case too, because the player was stopped and the ringtone has to
                // start again.
                if (++announced <= kAnnouncements) {
                    KVX_Control_TipsPlay(announcement.c_str());
                    self.step_sleep(400);
                } else {
                    announcing = false;
                }
            }
        }
        const uint32_t speak_step = SPEAK_STEP.load();
        // The ringtone starts on the first pass or after a stop above, and then just when
        // SPEAK_STEP reads 0 or 6.
        if ((attempted || first) && (speak_step == 0 || speak_step == 6)) {
            ZU_SetIcPlay();
            KVX_Player_ListAddUser(ring_id);
            KVX_MODE_DBG("-----------%d--   --- -\n", ring_id);
            ringtone_started = mono_ms();
            KVX_Player_ListStart(0);
        }
        // A blink of 20 steps: shown at 10, cleared at 20. Icon and text wait until a second has
        // passed since the start, so the first showing normally has the time alone.
        if (++counter == 10) {
            KVX_Screen_PackDefaultTime();
            KVX_Screen_SymbolColonPack();
            if (mono_ms() - start >= 1000) {
                KVX_Screen_IconPack(KVX_ICON_ALARM2);
                KVX_Screen_InfoPack(" Remder  ");
            }
            KVX_Screen_Show();
        } else if (counter >= 20) {
            KVX_Screen_Clear();
            KVX_Screen_Show();
            counter = 0;
        }
        if (SPEAK_START.load() != 0) {
            KVX_MODE_DBG("speak start, exit thread.\n");
            SPEAK_START = 0;
            return;
        }
        self.step_sleep(kStepMs);
    }
}

void run_reminder()
{
    ModeThread &self = mode_thread(Mode::kReminder);
    // Taken before the wait for the run mutex, so time spent queued counts towards the minute.
    const int64_t start = mono_ms();
    KVX_MODE_DBG("\n\n Enter Remder thread.\n");
    KVX_MODE_DBG("--------------------------KVX_Mode_Remder-------------------------\n");
    prctl(PR_SET_NAME, "remder", 0, 0, 0);
    if (KVX_CHRL_CLOCK_STATUS.load() != KVX_CHRL_STATUS_IDLE) {
        KVX_CHRL_SPLCK_ClearTimeSet();
        KVX_Screen_BlinkColon_Quit();
    }
    kvx_splck_take_forced(KVX_CHRL_STATUS_REMINDER_RING, "KVX_RemderRing");
    // Repeated after the takeover because the block above is skipped when the clock was idle.
    KVX_CHRL_SPLCK_ClearTimeSet();
    KVX_Key_Clr_Other();

    // The reminder has no ringtone of its own here and borrows that of the first alarm.
    const int ring_id = KVX_Clock_Alarm1_Get().ring_id;
    const int sys_volume = KVX_Clock_SysVolume_Get();
    // The scheduler may rebuild the lists right after it started this ring:
    // work on the reminder as it was.
    std::string note;
    {
        // Held just for the copy, so the lists are not blocked for the minute of ringing.
        std::lock_guard<std::mutex> lock(lists_mutex());
        note = alarm_global.sNote;
    }
    const std::string announcement = reminder_announcement(note);
    KVX_MODE_DBG("--------------------------KVX_Mode_Remder-------------------------\n");
    std::lock_guard<std::mutex> run_lock(g_reminder_run_mutex);
    // As the bedtime ring: a stop left from before this reminder is not its
    // own, and a queued second reminder cannot wipe the one meant for the
    // reminder ringing.
    remderExitflag = 0;
    self.clr_exit();
    KVX_Screen_ShowDefaultBase(1);
    KVX_Screen_IconClear();

    ring_reminder(self, start, ring_id, announcement);

    KVX_Screen_Clear();
    KVX_Screen_Show();
    KVX_Player_Stop();
    // What comes back is the system volume setting read before the ring, not the player's level at
    // that time.
    KVX_Player_VolumeSet(sys_volume);
    self.set_exit();
    kvx_splck_give_back("KVX_RemderRing");
    remderExitflag = 0;
    KVX_MODE_DBG("\n\n Exit alarm thread.\n");
}

} // namespace

// `limit` counts bytes, suffix included. With a limit of 31, 16 bytes are left; a note of six
// 3-byte characters is cut back from 16 to 15, keeping five whole ones.
std::string reminder_announcement(const std::string &note, size_t limit)
{
    const std::string suffix = kTimeIsUp;
    // Also keeps the unsigned subtraction below from wrapping. A limit of exactly 15 gives an
    // empty string as well.
    if (limit <= suffix.size())
        return std::string();
    size_t room = limit - suffix.size();
    if (note.size() <= room)
        return note + suffix;
    // Cut before the character that does not fit whole: back over UTF-8
    // continuation bytes (10xxxxxx) to the start of that character.
    size_t cut = room;
    // note[cut] is in range because the note is longer than `room`. Should no character start be
    // found, cut reaches 0 and the suffix stands alone.
    while (cut > 0 && (static_cast<unsigned char>(note[cut]) & 0xC0) == 0x80)
        --cut;
    return note.substr(0, cut) + suffix;
}

} // namespace kvx

extern "C" void *KVX_Mode_SleepRing(void *arg)
{
    kvx::run_bedtime(static_cast<const uint8_t *>(arg));
    // Called after run_bedtime() has returned, so its run mutex is already released.
    pthread_exit(nullptr);
}

extern "C" void *KVX_RemderRing(void *)
{
    kvx::run_reminder();
    pthread_exit(nullptr);
}
