/*
 * Looks about twice a second for a wake light, reminder, alarm or bedtime ring that is due, and
 * starts its mode thread. KVX_Trigger_Listener calls trigger_check_once, which asks the list scans
 * for an entry matching the current wall second, stops other modes, starts the new one and sleeps
 * a second so that the same moment is not met twice. Scan positions live in g_state, while flags
 * shared with mode threads are atomic. The last part converts between dates, clock records and
 * timestamps by plain arithmetic, independent of the process's time zone.
 */
#include "kvx_trigger.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "chronelume.h"
#include "kvx_alarm_lists.h"
#include "kvx_autoctrl.h"
#include "kvx_chronelume_control.h"
#include "kvx_main.h"
#include "kvx_mode.h"
#include "kvx_modethread.h"
#include "kvx_player.h"
#include "kvx_splck.h"
#include "kvx_time.h"

extern "C" {
uint8_t jump_this_alarm[3];
pthread_t g_TriggerTidWakeupAI;
pthread_t g_TriggerTidWakeupRing;
pthread_t g_TriggerTidSleepRing;
pthread_t g_TriggerTidSleepAid;
pthread_t g_TriggerTidRemmederRing;
}

namespace kvx {

namespace {

constexpr int kIconHorizon = 100800; // 28 hours
constexpr int kSleepAidOwner = 150;

// Scheduler state: touched by the trigger thread only (tests call the checks
// from their own single thread while no listener runs).
struct TriggerState {
    // The three positions are list indexes kept between calls, so a scan can go on from the entry
    // it last reported; a scan that finds nothing due puts its position back to 0.
    unsigned wake_scan = 0;
    unsigned alarm_scan = 0;
    unsigned remder_scan = 0;
    int32_t wake_light_alarm = 0; // moment of the alarm the last wake light was for
};
TriggerState g_state;

// Set by the bedtime look-ahead, read and cleared by the sleep aid thread.
std::atomic<uint8_t> g_next_in_sleep_mode{0};

// Makes the look-ahead's look at the display owner and its store of the flag
// one step against the sleep aid's hand-back of the display and its clear of
// the flag: a look that saw the aid running cannot store after the aid has
// ended and cleared, leaving the flag for the next aid.
std::mutex g_sleep_mode_mutex;

#ifdef KVX_TEST_HOOKS
std::mutex g_hooks_mutex;                 // guards g_look_ahead_pause
std::function<void()> g_look_ahead_pause; // between the look and the store
std::atomic<int> g_sleep_mode_waits{0};   // times a side found the other inside
#endif

// Returns with the lock held; it is freed when the returned object goes. The first try without
// blocking is there so that the tests' build can count the times both sides met.
std::unique_lock<std::mutex> lock_sleep_mode()
{
    std::unique_lock<std::mutex> lock(g_sleep_mode_mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
#ifdef KVX_TEST_HOOKS
        g_sleep_mode_waits.fetch_add(1);
#endif
        lock.lock();
    }
    return lock;
}

void look_ahead_pause()
{
#ifdef KVX_TEST_HOOKS
    // The callback is copied and then called without g_hooks_mutex, so a pause that blocks does
    // not hold up whoever wants to replace it.
    std::function<void()> pause;
    {
        std::lock_guard<std::mutex> lock(g_hooks_mutex);
        pause = g_look_ahead_pause;
    }
    if (pause)
        pause();
#endif
}

// Moment of the alarm that jump_this_alarm[i] lets pass (0: none).
std::atomic<int32_t> g_jump_moment[3];
// Moment of the alarm whose wake light runs (set by the scheduler, read by
// the wake light's thread).
std::atomic<int32_t> g_wake_light_moment{0};

// The bodies the scheduler starts; tests put test threads here.
std::mutex g_bodies_mutex; // guards g_bodies
// Indexed by the value of Mode, so the order must follow that enum. trigger_set_body holds the
// same list as its defaults, and a new mode has to be added to both.
ModeThread::Body g_bodies[kModeCount] = {
    &KVX_Mode_WakeupRing, &KVX_Mode_SleepRing, &KVX_RemderRing,
    &KVX_Mode_WakeUpAI,   &KVX_Mode_SleepAid,
};

ModeThread::Body body_of(Mode mode)
{
    std::lock_guard<std::mutex> lock(g_bodies_mutex);
    return g_bodies[static_cast<int>(mode)];
}

uint8_t jump_flag(int index)
{
    // Pairs with the release store in trigger_jump_alarm: whoever sees the flag set also sees the
    // moment stored before it.
    return __atomic_load_n(&jump_this_alarm[index], __ATOMIC_ACQUIRE);
}
void clear_jump_flag(int index)
{
    __atomic_store_n(&jump_this_alarm[index], 0, __ATOMIC_RELEASE);
    g_jump_moment[index] = 0;
}

// A reminder is a bedtime reminder when its note begins like one of these.
bool is_bedtime_note(const std::string &note)
{
    static const char *const words[] = {"睡觉", "就寝", "休息"};
    for (const char *word : words)
        if (strncmp(note.c_str(), word, 4) == 0)
            return true;
    return false;
}

bool is_wakeup_note(const std::string &note)
{
    static const char *const words[] = {"起床", "早起", "起来"};
    for (const char *word : words)
        if (strncmp(note.c_str(), word, 4) == 0)
            return true;
    return false;
}

// The flags passed in are set when there is nothing in the list: nonzero means empty.
bool list_empty(uint8_t flag)
{
    return flag != 0;
}

// The body is fetched as a copy, so g_bodies_mutex is free again before the thread starts.
void start_mode(Mode mode, bool has_arg, uint8_t arg, pthread_t *tid_out)
{
    ModeThread &thread = mode_thread(mode);
    thread.start(body_of(mode), has_arg, arg);
    *tid_out = thread.id();
}

int join_mode(Mode mode, const char *who)
{
    ModeThread &thread = mode_thread(mode);
    // Read before the stop, so the caller gets the state the mode had until now and not one that
    // the stop itself brings about.
    int flag = thread.exit_flag();
    // A run that ended by itself is joined too, so no ring leaks its thread.
    if (!thread.started())
        return flag;
    printf("----------pthread------------%s---------------------in---\r\n", who);
    thread.stop_and_join();
    printf("----------pthread------------%s---------------------out---\r\n", who);
    return flag;
}

// At 23:30 a target of 00:10 gets hour 24, which mktime carries over to 00:10 of the next day.
// Other targets stay on today's date even when they have passed: 07:00 asked for at 08:00 lies an
// hour back.
time_t moment_today(int hour, int minute)
{
    time_t now = kvx::wall_seconds();
    struct tm local {};
    localtime_r(&now, &local);
    int current_hour = local.tm_hour;
    local.tm_min = minute;
    local.tm_sec = 0;
    // Now in hour 23 and the target in hour 0: the target is tomorrow.
    local.tm_hour = (current_hour - hour == 23) ? current_hour + 1 : hour;
    // Lets mktime work out daylight saving for the target moment, which may differ from the
    // present one.
    local.tm_isdst = -1;
    return mktime(&local);
}

} // namespace

// A null body puts the built-in one back. It takes effect at the next start; a thread already
// running keeps the body it has.
void trigger_set_body(Mode mode, ModeThread::Body body)
{
    static const ModeThread::Body defaults[kModeCount] = {
        &KVX_Mode_WakeupRing, &KVX_Mode_SleepRing, &KVX_RemderRing,
        &KVX_Mode_WakeUpAI,   &KVX_Mode_SleepAid,
    };
    std::lock_guard<std::mutex> lock(g_bodies_mutex);
    g_bodies[static_cast<int>(mode)] = body ? body : defaults[static_cast<int>(mode)];
}

void trigger_reset()
{
    // The threads end first, since one still running could change the flags that are cleared
    // below.
    mode_threads_stop_all();
    for (int i = 0; i < kModeCount; ++i)
        mode_thread(static_cast<Mode>(i)).reset();
    g_state = TriggerState{};
    g_next_in_sleep_mode = 0;
    g_wake_light_moment = 0;
    for (int i = 0; i < 3; ++i)
        clear_jump_flag(i);
}

bool trigger_aid_mode_end()
{
    // Read and cleared in one step, so one announced bedtime starts the sleep state once, even if
    // two ends of the aid come together.
    if (g_next_in_sleep_mode.exchange(0) == 0)
        return false;
    KVX_Trigger_SleepStart();
    return true;
}

void trigger_sleep_aid_hand_back(const char *who)
{
    std::unique_lock<std::mutex> lock = lock_sleep_mode();
    kvx_splck_give_back(who);
    // The look-ahead runs only while the aid owns the display: once given
    // back, nothing sets the flag again, so no later end finds it stale.
    g_next_in_sleep_mode = 0;
}

#ifdef KVX_TEST_HOOKS
void trigger_set_look_ahead_pause(std::function<void()> pause)
{
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    g_look_ahead_pause = std::move(pause);
}

int trigger_sleep_mode_waits()
{
    return g_sleep_mode_waits.load();
}
#endif

void trigger_jump_alarm(int index)
{
    if (index < 1 || index > 2)
        return;
    // The moment is stored before the flag, so the scheduler cannot see a flag without its moment.
    // If no wake light has run yet the moment is 0, and the flag then applies to whichever alarm
    // comes next.
    g_jump_moment[index] = g_wake_light_moment.load();
    __atomic_store_n(&jump_this_alarm[index], 1, __ATOMIC_RELEASE);
}

// The order matters: each mode started here first stops others, so what is due later in the order
// takes over from what was started before it.
void trigger_check_once()
{
    // Bedtime look-ahead while the sleep aid runs.
    KVX_Trigger_SleepAidMode();

    if (KVX_Trigger_wakeupAI_new() == 1) {
        KVX_Trigger_JoinAllThreads();
        // Stored after the old wake light has been joined and before the new one starts, so a jump
        // asked for by either is tied to its own alarm.
        g_wake_light_moment = g_state.wake_light_alarm;
        start_mode(Mode::kWakeLight, true, 1, &g_TriggerTidWakeupAI);
        kvx::sleep_ms(1000);
    }

    // Plain reminder. The wake light's "jump" flag belongs to the alarm path
    // and is not looked at here.
    if (KVX_Trigger_Ozm_remder(3) == 1) {
        // The reminder takes the player and the display: the other modes
        // stop, and a reminder still ringing gives way to the new one.
        KVX_Trigger_JoinAllThreads();
        join_mode(Mode::kReminder, "KVX_Trigger_RemderRing");
        start_mode(Mode::kReminder, false, 0, &g_TriggerTidRemmederRing);
        kvx::sleep_ms(1000);
    }

    for (int look = 1; look <= 2; ++look) {
        // This is more than a question: a hit moves the scan position and sets which_alarm, which
        // the lines below rely on.
        if (!KVX_Trigger_CondWakeupRingAlarm(look))
            continue;
        // A flag left for an alarm that did not come (deleted, moved) does
        // not skip this one.
        if (jump_flag(look) && g_jump_moment[look].load() != 0 &&
            g_jump_moment[look].load() != KVX_Alarm_Alp_Get(1, which_alarm.load()).lStart)
            clear_jump_flag(look);
        if (jump_flag(look)) {
            printf("jump this alarm[%d]\r", look);
            fflush(stdout);
            clear_jump_flag(look);
            // Waits out the second that matched; without this the next check would find the same
            // alarm with its flag already cleared, and ring it.
            kvx::sleep_ms(1000);
            return;
        }
        KVX_Trigger_JoinAllThreads();
        printf("------------------------ KVX_Mode_WakeupRing-%d", look);
        fflush(stdout);
        // The body is told which look found the alarm, 1 or 2; the alarm itself is in which_alarm.
        start_mode(Mode::kAlarm, true, static_cast<uint8_t>(look), &g_TriggerTidWakeupRing);
        kvx::sleep_ms(1000);
    }

    for (int look = 1; look <= 2; ++look) {
        if (!KVX_Trigger_CondSleepRingAlarm(look))
            continue;
        KVX_Trigger_JoinAllThreads();
        printf("------------------------ KVX_Mode_SleepRing-%d", look);
        fflush(stdout);
        start_mode(Mode::kBedtime, true, static_cast<uint8_t>(look), &g_TriggerTidSleepRing);
        kvx::sleep_ms(1000);
    }
}

} // namespace kvx

using kvx::g_next_in_sleep_mode;
using kvx::g_state;
using kvx::Mode;

extern "C" {

// The first check comes after one sleep of 50 ms. From then on `pass` runs from 1 to 10, so ten
// sleeps, 500 ms, lie between checks, plus the time a check itself takes. Clearing the run flag
// ends the loop after the sleep or check in progress.
void KVX_Trigger_Listener(void)
{
    unsigned pass = 0;
    while (g_chronelume_thread_run_flag.load()) {
        kvx::sleep_ms(50);
        if (pass % 10 != 0) {
            ++pass;
            continue;
        }
        kvx::trigger_check_once();
        pass = 1;
    }
}

// Stops the bedtime ring, alarm, wake light and sleep aid one after another, waiting for each. The
// reminder is not among them: trigger_check_once joins it separately before it starts a new one.
void KVX_Trigger_JoinAllThreads(void)
{
    printf("----------pthread------------%s---------------------in---\r\n", __func__);
    KVX_Trigger_JoinThreadSleepRing();
    KVX_Trigger_JoinThreadWakeupRing();
    KVX_Trigger_JoinThreadWakeupAI();
    KVX_Trigger_JoinThreadSleepAid();
    printf("----------pthread------------%s---------------------out---\r\n", __func__);
}

int KVX_Trigger_JoinThreadSleepRing(void)
{
    return kvx::join_mode(Mode::kBedtime, __func__);
}
int KVX_Trigger_JoinThreadWakeupRing(void)
{
    return kvx::join_mode(Mode::kAlarm, __func__);
}
int KVX_Trigger_JoinThreadWakeupAI(void)
{
    return kvx::join_mode(Mode::kWakeLight, __func__);
}
int KVX_Trigger_JoinThreadSleepAid(void)
{
    return kvx::join_mode(Mode::kSleepAid, __func__);
}
// Stops and joins the reminder, like its neighbours, and starts nothing.
int KVX_Trigger_RemderRing(void)
{
    return kvx::join_mode(Mode::kReminder, __func__);
}

// This starter and the three after it pass no argument to the body, where the scheduler passes a
// number for rings and the wake light. They stop nothing first; that is left to the caller.
void KVX_Trigger_CreateThreadSleepRing(void)
{
    kvx::start_mode(Mode::kBedtime, false, 0, &g_TriggerTidSleepRing);
}

void KVX_Trigger_CreateThreadWakeupRing(void)
{
    kvx::start_mode(Mode::kAlarm, false, 0, &g_TriggerTidWakeupRing);
}

void KVX_Trigger_CreateThreadWakeupAI(void)
{
    kvx::start_mode(Mode::kWakeLight, false, 0, &g_TriggerTidWakeupAI);
}

void KVX_Trigger_CreateThreadSleepAid(void)
{
    kvx::start_mode(Mode::kSleepAid, false, 0, &g_TriggerTidSleepAid);
}

// Brings the clock into its sleep state: the player stops, the lamp goes off and the screen takes
// the sleep aid's brightness. trigger_aid_mode_end calls this when a bedtime was announced while
// the aid ran.
void KVX_Trigger_SleepStart(void)
{
    KVX_Player_Stop();
    printf("[%s:%d] lamp off__________________________________________\r\n\r\n\r\n\r\n", __func__,
           50);
    KVX_Clock_LampOn_Set(0, 9);
    printf("------------------------%d\r\n", KVX_Clock_SleepAidBrightness_Get());
    KVX_Clock_ScreenContrast_Set(KVX_Clock_SleepAidBrightness_Get(), 9);
    KVX_AutoCtrlDisableTempSet();
}

// Makes the same settings as KVX_Trigger_SleepStart, without logging the brightness.
void KVX_Trigger_SleepStart1(void)
{
    KVX_Player_Stop();
    printf("[%s:%d] lamp off__________________________________________\r\n\r\n\r\n\r\n", __func__,
           64);
    KVX_Clock_LampOn_Set(0, 9);
    KVX_Clock_ScreenContrast_Set(KVX_Clock_SleepAidBrightness_Get(), 9);
    KVX_AutoCtrlDisableTempSet();
}

// Puts the screen back to its regular contrast setting; it makes no call to the lamp or the
// player.
void KVX_Trigger_SleepStop(void)
{
    printf("[%s:%d] lamp off__________________________________________\r\n\r\n\r\n\r\n", __func__,
           77);
    KVX_Clock_ScreenContrast_Set(KVX_Clock_ScreenContrast_Get(), 9);
}

void KVX_Trigger_AidModeEndCallback(void)
{
    kvx::trigger_aid_mode_end();
}

uint8_t KVX_TriggerGetNextInSleepMode(void)
{
    return g_next_in_sleep_mode.load();
}

// The finding is left in g_next_in_sleep_mode; the return value is 0 on every path.
int KVX_Trigger_SleepAidMode(void)
{
    // A first look without the lock, which spares the alarm checks when the aid is not running. It
    // is repeated under the lock before the flag is set.
    if (KVX_CHRL_CLOCK_STATUS.load() != kvx::kSleepAidOwner)
        return 0;
    bool near[3] = {};
    for (int number = 1; number <= 2; ++number) {
        kvc_alarm alarm = number == 1 ? KVX_Clock_Alarm1_Get() : KVX_Clock_Alarm2_Get();
        // An alarm counts when its bedtime is on, its repeat mask includes today and the bedtime
        // is less than an hour away. Slot 0 of `near` stays unused so that indexes match alarm
        // numbers.
        near[number] = alarm.sleep_on && _KVX_Trigger_ShouldTriggerToday(alarm.repeat) &&
                       _KVX_Trigger_ShouldTriggerInSleep(alarm.sleep_hour, alarm.sleep_min) == 1;
    }
    if (!near[1] && !near[2])
        return 0;
    {
        std::unique_lock<std::mutex> lock = kvx::lock_sleep_mode();
        // The aid may have ended since the first look.
        if (KVX_CHRL_CLOCK_STATUS.load() != kvx::kSleepAidOwner)
            return 0;
        kvx::look_ahead_pause();
        g_next_in_sleep_mode = 1;
    }
    for (int number = 1; number <= 2; ++number) {
        if (near[number]) {
            printf("g_trigger_next_in_sleep_mode---%d", number);
            fflush(stdout);
        }
    }
    return 0;
}

// Goes through the list from wake_scan and returns 1 at the first alarm whose wake light is due,
// leaving its moment in wake_light_alarm. The position has already moved past that entry, so the
// next call continues behind it.
int KVX_Trigger_wakeupAI_new(void)
{
    time_t now = kvx::wall_seconds();
    for (;;) {
        if (kvx::list_empty(alarm_none)) {
            ICON_ALARM = 0;
            g_state.wake_scan = 0;
            return 0;
        }
        unsigned i = g_state.wake_scan;
        kvc_alp_cell entry = KVX_Alarm_Alp_Get(1, static_cast<int>(i % 200));
        // An index past the list (the list shrank) ends the scan.
        if (i >= entry.count || i >= 200) {
            g_state.wake_scan = 0;
            return 0;
        }
        g_state.wake_scan = i + 1;
        // In whole seconds the two bounds leave just now + 599: an alarm at 07:00:00 is met at
        // 06:50:01.
        if (entry.enable && entry.wakeup_ai && entry.lStart > now + 598 &&
            entry.lStart < now + 600) {
            g_state.wake_light_alarm = entry.lStart;
            return 1;
        }
        if (g_state.wake_scan >= entry.count) {
            g_state.wake_scan = 0;
            return 0;
        }
    }
}

// One pass over at most 200 entries does two jobs: it finds the first enabled alarm due now and
// works out the icon. That is why the loop goes on after a hit.
int KVX_Trigger_Ozm_alarm(void)
{
    time_t now = kvx::wall_seconds();
    if (kvx::list_empty(alarm_none)) {
        ICON_ALARM = 0;
        g_state.alarm_scan = 0;
        return 0;
    }
    // The icon stands for every alarm of the list, not only the last one
    // looked at: lit when any of them rings within 28 hours.
    bool icon = false;
    int due = -1;
    unsigned count = 0;
    for (unsigned k = 0; k < 200; ++k) {
        kvc_alp_cell entry = KVX_Alarm_Alp_Get(1, static_cast<int>(k));
        count = entry.count;
        if (k >= count)
            break;
        // Entries before the scan position still count for the icon; the position limits only the
        // search for a due alarm.
        if (entry.lStart > now && entry.lStart < now + kvx::kIconHorizon)
            icon = true;
        if (k < g_state.alarm_scan || due >= 0)
            continue;
        // The match is on the exact second, so a check has to run within every second for no alarm
        // to be passed over.
        if (entry.enable && entry.lStart == now) {
            due = static_cast<int>(k);
        } else if (!entry.enable) {
            printf("```no alarm continue");
            fflush(stdout);
        }
    }
    if (due >= 0) {
        // The icon goes out when an alarm comes due; the next scan with nothing due sets it afresh
        // from the list.
        ICON_ALARM = 0;
        which_alarm = static_cast<uint8_t>(due);
        g_state.alarm_scan = static_cast<unsigned>(due);
        KVX_Control_AlarmList_Get();
        return 1;
    }
    ICON_ALARM = icon ? 1 : 0;
    g_state.alarm_scan = 0;
    return 0;
}

// Mode 2 looks for bedtime reminders and mode 3 for plain ones, both over the same list and with
// the same position. In a check mode 3 runs first; when it meets a due bedtime entry it stops
// there with 0 and leaves the position on it, so the mode 2 look that follows starts at that very
// entry.
int KVX_Trigger_Ozm_remder(int mode)
{
    time_t now = kvx::wall_seconds();
    if (kvx::list_empty(remder_none)) {
        ICON_SLEEP = 0;
        ICON_REMDER = 0;
        g_state.remder_scan = 0;
        return 0;
    }
    bool sleep_icon = false;
    bool remder_icon = false;
    int result = 0;
    bool decided = false;
    unsigned m = g_state.remder_scan;
    for (unsigned k = 0; k < 200; ++k) {
        kvc_ozm_cell entry = KVX_Alarm_Ozm_Get(2, static_cast<int>(k));
        if (k >= entry.count)
            break;
        bool bedtime = kvx::is_bedtime_note(entry.sNote);
        if (bedtime) {
            // The bedtime icon needs an entry within the next 28 hours, while a plain reminder
            // lights its icon however far ahead it is.
            if (entry.lStart > now && entry.lStart < now + kvx::kIconHorizon)
                sleep_icon = true;
        } else if (entry.lStart >= now) {
            remder_icon = true;
        }
        // Once the outcome is settled the remaining entries are read for the icons only.
        if (decided || k < m || entry.lStart != now)
            continue;
        if (mode == 2 && bedtime) {
            // The due entry no longer lights the icon, but a later one in the list still can.
            sleep_icon = false;
            g_state.remder_scan = k + 1;
            result = 1;
            decided = true;
        } else if (mode == 3 && !bedtime) {
            remder_icon = false;
            {
                std::lock_guard<std::mutex> lock(kvx::lists_mutex());
                // The due reminder is copied out under the lists' lock before 1 is returned, so it
                // is in place when the caller starts the ring.
                alarm_global = entry;
            }
            g_state.remder_scan = k + 1;
            printf("remder ring");
            fflush(stdout);
            result = 1;
            decided = true;
        } else if (mode == 3 && bedtime) {
            // Left to the bedtime look of the same check.
            g_state.remder_scan = k;
            result = 0;
            decided = true;
        }
    }
    ICON_SLEEP = sleep_icon ? 1 : 0;
    ICON_REMDER = remder_icon ? 1 : 0;
    if (!decided)
        g_state.remder_scan = 0;
    if (result == 1)
        KVX_Control_AlarmList_Get();
    return result;
}

// The number is ignored: both looks of a check search the same alarm list, and the alarm found is
// given by which_alarm.
int KVX_Trigger_CondWakeupRingAlarm(int alarm)
{
    (void)alarm;
    return KVX_Trigger_Ozm_alarm();
}

// Here too the number makes no difference; both looks search the reminder list for bedtime
// entries.
int KVX_Trigger_CondSleepRingAlarm(int alarm)
{
    (void)alarm;
    return KVX_Trigger_Ozm_remder(2);
}

// Works from the two fixed alarms instead of the list. Like the list scan it hits 599 seconds
// ahead, so 07:00 matches at 06:50:01. Numbers other than 1 and 2 give 0.
int KVX_Trigger_CondWakeupAIAlarm(int alarm)
{
    if (alarm != 1 && alarm != 2)
        return 0;
    kvc_alarm a = alarm == 1 ? KVX_Clock_Alarm1_Get() : KVX_Clock_Alarm2_Get();
    return a.wakeup_on && a.wakeup_ai && _KVX_Trigger_ShouldTriggerToday(a.repeat) &&
           _KVX_Trigger_ShouldTriggerSeconds(a.wakeup_hour, a.wakeup_min, 600) == 1;
}

// Sorts one list into three kinds by note: wake-up (an empty note counts as one), bedtime and
// everything else, which modes 1, 2 and 3 pick in that order. It keeps its own scan position,
// apart from g_state.
int KVX_Trigger_Ozm_alarm1(int mode)
{
    static unsigned scan = 0;
    time_t now = kvx::wall_seconds();
    if (kvx::list_empty(alarm_none)) {
        scan = 0;
        return 0;
    }
    for (unsigned k = 0; k < 200; ++k) {
        kvc_ozm_cell entry = KVX_Alarm_Ozm_Get(1, static_cast<int>(k));
        if (k >= entry.count)
            break;
        bool wake = entry.sNote.empty() || kvx::is_wakeup_note(entry.sNote);
        bool bedtime = kvx::is_bedtime_note(entry.sNote);
        bool ahead = entry.lStart > now && entry.lStart < now + kvx::kIconHorizon;
        // The icons are only lit here, never put out.
        if (wake && ahead)
            ICON_ALARM = 1;
        else if (bedtime && ahead)
            ICON_SLEEP = 1;
        else if (!wake && !bedtime && entry.lStart >= now)
            ICON_REMDER = 1;
        if (k < scan || entry.lStart != now)
            continue;
        struct tm local {};
        localtime_r(&now, &local);
        bool weekday = local.tm_wday >= 1 && local.tm_wday <= 5;
        // Repeat type 4 is passed over on Saturday and Sunday, and type 5 from Monday to Friday;
        // other types ring on whatever day their moment falls.
        if ((entry.eRepeatType == 4 && !weekday) || (entry.eRepeatType == 5 && weekday))
            continue;
        bool match =
            (mode == 1 && wake) || (mode == 2 && bedtime) || (mode == 3 && !wake && !bedtime);
        if (!match)
            continue;
        if (mode == 3) {
            std::lock_guard<std::mutex> lock(kvx::lists_mutex());
            alarm_global = entry;
        }
        // Moves past the entry so that a further call within the same second reports the next
        // match and not this one again.
        scan = k + 1;
        return 1;
    }
    scan = 0;
    return 0;
}

// tm_wday 0 is Sunday and has bit 0x80; Monday to Saturday have 0x02 to 0x40. A mask of 0x3E thus
// means Monday to Friday. The result is the bit itself, so test it for nonzero and not for 1; a
// mask of 0 matches no day.
int _KVX_Trigger_ShouldTriggerToday(uint8_t repeat)
{
    static const uint8_t bits[7] = {0x80, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};
    struct tm local = kvx::local_now();
    return repeat & bits[local.tm_wday % 7];
}

int _KVX_Trigger_ShouldTriggerSeconds(int hour, int minute, int seconds)
{
    time_t moment = kvx::moment_today(hour, minute);
    // True for a single second, one less than asked for: with 600 the moment must lie exactly 599
    // seconds ahead.
    return moment - kvx::wall_seconds() == seconds - 1 ? 1 : 0;
}

// For a bedtime of 22:30 this holds from 21:30:01 (3599 seconds ahead) up to and including
// 22:30:00.
int _KVX_Trigger_ShouldTriggerInSleep(int hour, int minute)
{
    time_t ahead = kvx::moment_today(hour, minute) - kvx::wall_seconds();
    return ahead >= 0 && ahead < 3600 ? 1 : 0;
}

// ---- calendar ----

static int is_leap(int year)
{
    return (year % 400 == 0) || (year % 4 == 0 && year % 100 != 0);
}

// Gives the weekday with 0 for Sunday. January and February count as the end of the year before,
// which puts the leap day last. For 1 January 2014: y 2013, era 5, yoe 13, doy 306, doe 5054, days
// 735539, and (735539 + 3) % 7 is 3, a Wednesday.
int date2week(int year, int month, int day)
{
    // Days from civil (proleptic Gregorian, year 0 a leap year); weekday of
    // day 0 (1 March of year 0) is Wednesday.
    long y = static_cast<long>(year) - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first to land in the era
    // below.
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long mp = (month + 9) % 12;
    // Gives the days before a month counted from March: mp 1 (April) gives 155 / 5 = 31, mp 2
    // (May) gives 308 / 5 = 61.
    long doy = (153 * mp + 2) / 5 + day - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long days = era * 146097 + doe;
    long weekday = (days + 3) % 7;
    return static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
}

// The caller supplies the length of February, since the year is not known here. A month outside 1
// to 12 has 0 days.
int daysofmonth(int month, int february)
{
    switch (month) {
    case 2:
        return february;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    default:
        return month >= 1 && month <= 12 ? 31 : 0;
    }
}

// Day of the year counted from 1: 1 March is 31 + 28 + 1 = 60, or 61 in a leap year. 31 December
// therefore gives the length of the year, which daysofyear uses.
int date2Ydays(int year, int month, int day)
{
    int february = is_leap(year) ? 29 : 28;
    int total = day;
    for (int m = 1; m < month && m <= 12; ++m)
        total += daysofmonth(m, february);
    return total;
}

int daysofyear(int year)
{
    return date2Ydays(year, 12, 31);
}

void Ydays2monthday(int year, int yday, int *month, int *day)
{
    // Outside these bounds the outputs are left as they were. The upper bound also keeps the loop
    // below from passing December, where months of 0 days would never use up the rest.
    if (!month || !day || yday < 1 || yday > daysofyear(year))
        return;
    int february = is_leap(year) ? 29 : 28;
    int m = 1;
    // Day 60 of 2014: 60 - 31 = 29 is more than 28, so February goes too and 1 March remains.
    while (yday > daysofmonth(m, february)) {
        yday -= daysofmonth(m, february);
        ++m;
    }
    *month = m;
    *day = yday;
}

static const uint32_t kBase2014 = 1388505600u; // 1 January 2014, 00:00 at UTC+8

// Reads the record as UTC+8 time and returns the timestamp, also through `seconds` when that is
// given. The year byte counts from 2000. 2 January 2014, 00:00:10 is one day and 10 seconds after
// the base: 1388505600 + 86400 + 10 = 1388592010. A null record gives 0 and leaves `seconds`
// alone.
uint32_t bjrtctime2utctimestamp(const uint8_t *rtc, uint32_t *seconds)
{
    if (!rtc)
        return 0;
    int year = 2000 + rtc[KVX_RTC_YEAR];
    uint32_t days = 0;
    for (int y = 2014; y < year; ++y)
        days += static_cast<uint32_t>(daysofyear(y));
    // The day of the year starts at 1, so one is taken off to count the full days before it.
    days += static_cast<uint32_t>(date2Ydays(year, rtc[KVX_RTC_MONTH], rtc[KVX_RTC_DAY]) - 1);
    uint32_t result = kBase2014 + rtc[KVX_RTC_SEC] + 60u * rtc[KVX_RTC_MIN] +
                      3600u * rtc[KVX_RTC_HOUR] + 86400u * days;
    if (seconds)
        *seconds = result;
    return result;
}

// The reverse of bjrtctime2utctimestamp: splits the time since 2014 into days and a rest, then
// takes whole years off the days. 1388592010 leaves 86410 seconds, which is 1 day and 10 seconds,
// so 2 January 2014, 00:00:10. Returns the weekday, which is also stored, or -1 for a null record.
int utctimestamp2bjrtctime(uint32_t seconds, uint8_t *rtc)
{
    if (!rtc)
        return -1;
    memset(rtc, 0, KVX_RTC_SIZE);
    uint32_t elapsed = seconds - kBase2014;
    uint32_t of_day = elapsed % 86400u;
    uint32_t days = elapsed / 86400u;
    rtc[KVX_RTC_SEC] = static_cast<uint8_t>(of_day % 60);
    rtc[KVX_RTC_MIN] = static_cast<uint8_t>(of_day / 60 % 60);
    rtc[KVX_RTC_HOUR] = static_cast<uint8_t>(of_day / 3600);
    int year = 2014;
    while (days >= static_cast<uint32_t>(daysofyear(year))) {
        days -= static_cast<uint32_t>(daysofyear(year));
        ++year;
        if (year == 2039) {
            year = 0;
            break;
        }
    }
    int month = 0;
    int day = 0;
    // `days` counts from 0 while Ydays2monthday expects 1 for 1 January.
    Ydays2monthday(year, static_cast<int>(days) + 1, &month, &day);
    rtc[KVX_RTC_DAY] = static_cast<uint8_t>(day);
    rtc[KVX_RTC_MONTH] = static_cast<uint8_t>(month);
    // 2000 + 48 is 2048, a multiple of 256, so the remainder is the year since 2000: 2014 gives
    // 2062 % 256 = 14.
    rtc[KVX_RTC_YEAR] = static_cast<uint8_t>((year + 48) % 256);
    int weekday = date2week(year, month, day);
    rtc[KVX_RTC_WEEKDAY] = static_cast<uint8_t>(weekday);
    return weekday;
}

// A GMT record is eight hours behind the UTC+8 one.
static const uint32_t kGmtShift = 28800u;

uint32_t gmtrtctime2utctimestamp(const uint8_t *rtc, uint32_t *seconds)
{
    // Read as UTC+8, a GMT record comes out eight hours too early, so they are added: midnight on
    // 1 January 2014 GMT gives 1388505600 + 28800 = 1388534400.
    uint32_t result = bjrtctime2utctimestamp(rtc, nullptr) + kGmtShift;
    if (seconds)
        *seconds = result;
    return result;
}

int utctimestamp2gmtrtctime(uint32_t seconds, uint8_t *rtc)
{
    // Taking the eight hours off first makes the UTC+8 conversion write GMT fields; the weekday
    // returned is the GMT one too.
    return utctimestamp2bjrtctime(seconds - kGmtShift, rtc);
}

} // extern "C"
