// Simulated board: returns scripted inputs, keeps the board's own time and,
// while a test asks for it, records the board calls with the board's wall
// clock and the images shown.
#include "zu_sim.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>

namespace {

// Holds the whole simulated board in one process-wide object, guarded by one mutex. The ZU_
// functions act as the board: they log themselves, hand out the scripted inputs and store the
// outputs. The zu_sim functions are the test's side, which sets those inputs and reads copies of
// the outputs and logs. Board time is never stored, only its distance from the wall clock, so it
// runs on by itself after being set. The mutex is not recursive, so code called while it is held,
// such as the wall clock function, must not call back into the board.
struct Board {
    std::mutex mutex;
    // Signalled after each accepted image; wait_display_images() sleeps on it.
    std::condition_variable shown;

    int64_t (*wall_clock)(void) = nullptr;
    int64_t time_offset_ms = 0; /* board time = wall clock + offset */

    double key_volts = 3.3; /* no key pressed */
    double light_volts = 1.0;
    int pir[2] = {0, 0};
    int pir_result = 0;

    /* Recording is off until a test asks: a device left running must not
     * grow. While on, the latest `keep` calls and images stay. */
    size_t keep = 0;
    std::deque<zu_sim::Call> calls;
    std::deque<std::vector<uint8_t>> images;
    size_t images_shown = 0; /* since reset() or clear_calls() */
    // Runs on the thread that calls ZU_Display, outside the mutex.
    std::function<void(const uint8_t *, size_t)> sink;
    unsigned int lamp_pwm = 0;
    bool lamp_on = false;
    int contrast = 0;
};

Board &board()
{
    // Built on first use, so start-up code in another source file can already reach a complete
    // board.
    static Board b;
    return b;
}

int64_t host_wall_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

/* Caller holds the board mutex. */
int64_t board_wall_ms_locked(Board &b)
{
    // A clock set by a test is called with the mutex held.
    return (b.wall_clock ? b.wall_clock() : host_wall_ms()) + b.time_offset_ms;
}

// Writes the separator before each argument; it starts empty and becomes a comma after the first.
// The arguments 4 and 7 give "4,7", and no arguments give an empty string.
template <typename... Args> std::string join_args(const Args &...args)
{
    std::ostringstream out;
    [[maybe_unused]] const char *sep = "";
    ((out << sep << args, sep = ","), ...);
    (void)sep; /* unused when there are no arguments */
    return out.str();
}

// Makes room before adding, so the ring never holds more than `keep` items once it is within the
// limit. With keep 3 and items 1 to 5, adding 4 drops 1 and adding 5 drops 2. A keep of 0 would
// still store the item, so callers test for that first.
template <typename T> void keep_latest(std::deque<T> &ring, size_t keep, T item)
{
    while (!ring.empty() && ring.size() >= keep)
        ring.pop_front();
    ring.push_back(std::move(item));
}

/* Caller holds the board mutex. Costs one test when recording is off: the
 * arguments are only formatted for a record that is kept. */
template <typename... Args> void record(Board &b, const char *name, const Args &...args)
{
    if (b.keep == 0)
        return;
    keep_latest(b.calls, b.keep, zu_sim::Call{board_wall_ms_locked(b), name, join_args(args...)});
}

// Whole seconds, with the fraction cut off: 1999 ms reads as 1.
time_t board_seconds_locked(Board &b)
{
    return static_cast<time_t>(board_wall_ms_locked(b) / 1000);
}

} // namespace

extern "C" {

// The offset stays, so board time jumps by the difference between the old and the new clock.
void zu_sim_set_wall_clock(int64_t (*wall_ms)(void))
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.wall_clock = wall_ms;
}

int ZU_ADC_ReadKey(double *volts)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    // Recorded before the argument check, so a call with a null pointer also shows up in the log.
    record(b, "ZU_ADC_ReadKey");
    if (!volts)
        return -1;
    *volts = b.key_volts;
    return 0;
}

int ZU_ADC_ReadLightSensor(double *volts)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    record(b, "ZU_ADC_ReadLightSensor");
    if (!volts)
        return -1;
    *volts = b.light_volts;
    return 0;
}

// Keeps no state: the sensor reads work with or without it, and only the log tells that it was
// called.
int ZU_PIR_Init(void)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    record(b, "ZU_PIR_Init");
    return 0;
}

int ZU_PIR_Deinit(void)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    record(b, "ZU_PIR_Deinit");
    return 0;
}

int ZU_PIR_GetStatusByIndex(int index, int *state)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    record(b, "ZU_PIR_GetStatusByIndex", index);
    // There are two sensors, 0 and 1; a bad index fails before the array is touched.
    if (!state || index < 0 || index > 1)
        return -1;
    *state = b.pir[index];
    // The state is written even when a test has scripted a failing result, so callers must go by
    // the return value.
    return b.pir_result;
}

// Combines both sensors: 1 if either is non-zero, whatever its value, else 0.
int ZU_PIR_GetStatus(int *state)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    record(b, "ZU_PIR_GetStatus");
    if (!state)
        return -1;
    *state = (b.pir[0] || b.pir[1]) ? 1 : 0;
    return b.pir_result;
}

int ZU_PWM_SetLampOn(void)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    record(b, "ZU_PWM_SetLampOn");
    // On/off and brightness are stored apart: switching the lamp leaves the PWM value alone, and
    // setting the PWM does not switch the lamp.
    b.lamp_on = true;
    return 0;
}

int ZU_PWM_SetLampOff(void)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    record(b, "ZU_PWM_SetLampOff");
    b.lamp_on = false;
    return 0;
}

int ZU_PWM_SetLampBrightness(unsigned int pwm)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    record(b, "ZU_PWM_SetLampBrightness", pwm);
    b.lamp_pwm = pwm;
    return 0;
}

// Stores into the same value as ZU_PWM_SetLampBrightness, so lamp_pwm() cannot tell them apart;
// the call log can.
int ZU_PWM_SetTmpLampBrightness(unsigned int pwm)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    record(b, "ZU_PWM_SetTmpLampBrightness", pwm);
    b.lamp_pwm = pwm;
    return 0;
}

// Works in two stages: under the mutex it logs, checks, stores and counts the image, then without
// the mutex it wakes waiters and calls the sink. A rejected image is logged but neither stored,
// counted nor passed on.
int ZU_Display(unsigned short *image, int size)
{
    Board &b = board();
    std::function<void(const uint8_t *, size_t)> sink;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(image);
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        record(b, "ZU_Display", size);
        if (!image || size != 32)
            return -1;
        if (b.keep > 0)
            keep_latest(b.images, b.keep, std::vector<uint8_t>(bytes, bytes + size));
        // Counted even when recording is off, so waiting does not depend on it.
        ++b.images_shown;
        // The sink is copied here because it may be replaced as soon as the mutex is released, and
        // calling it later leaves it free to use the board functions itself.
        if (b.sink)
            sink = b.sink;
    }
    b.shown.notify_all();
    /* The caller's image stays valid until this call returns. */
    if (sink)
        sink(bytes, static_cast<size_t>(size));
    return 0;
}

// No power state is kept, so ZU_Display takes images whether or not this was called.
int ZU_DisplayDriverPowerOn(void)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    record(b, "ZU_DisplayDriverPowerOn");
    return 0;
}

int ZU_DisplayDriverPowerOff(void)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    record(b, "ZU_DisplayDriverPowerOff");
    return 0;
}

int ZU_DisplayDeinit(void)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    record(b, "ZU_DisplayDeinit");
    return 0;
}

int ZU_SetScreenContrast(int level)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    record(b, "ZU_SetScreenContrast", level);
    b.contrast = level;
    return 0;
}

// Breaks board time down in the process's time zone. On failure the caller's record is left
// untouched.
int ZU_GetSysTime(ZU_Priv_Time_t *t)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    record(b, "ZU_GetSysTime");
    if (!t)
        return -1;
    time_t now = board_seconds_locked(b);
    struct tm local {};
    if (!localtime_r(&now, &local))
        return -1;
    // struct tm counts years from 1900 and months from 0: 118 and 0 become 2018 and 1.
    t->year = local.tm_year + 1900;
    t->month = local.tm_mon + 1;
    t->day = local.tm_mday;
    t->weekday = local.tm_wday;
    t->hour = local.tm_hour;
    t->minute = local.tm_min;
    t->second = local.tm_sec;
    return 0;
}

// Takes the fields as local time and turns them into a new offset. The weekday is not used; mktime
// works it out from the date. A null pointer fails before anything is logged, since the log needs
// the fields.
int ZU_SetSysTime(ZU_Priv_Time_t *t)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (!t)
        return -1;
    record(b, "ZU_SetSysTime", t->year, t->month, t->day, t->hour, t->minute, t->second);
    struct tm local {};
    local.tm_year = t->year - 1900;
    local.tm_mon = t->month - 1;
    local.tm_mday = t->day;
    local.tm_hour = t->hour;
    local.tm_min = t->minute;
    local.tm_sec = t->second;
    // Negative lets mktime decide whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    time_t when = mktime(&local);
    if (when == static_cast<time_t>(-1))
        return -1;
    int64_t wall = b.wall_clock ? b.wall_clock() : host_wall_ms();
    // The offset is based on the bare wall clock, without the old offset, so repeated settings do
    // not add up.
    b.time_offset_ms = static_cast<int64_t>(when) * 1000 - wall;
    return 0;
}

time_t ZU_GetSysTimeStamp(void)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    record(b, "ZU_GetSysTimeStamp");
    return board_seconds_locked(b);
}

int ZU_SetSysTimeStamp(time_t seconds)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    record(b, "ZU_SetSysTimeStamp", static_cast<long long>(seconds));
    int64_t wall = b.wall_clock ? b.wall_clock() : host_wall_ms();
    // With the wall clock at 10000 ms, setting 60 s gives an offset of 50000 ms; when the wall
    // clock reaches 12000, the board reads 62 s.
    b.time_offset_ms = static_cast<int64_t>(seconds) * 1000 - wall;
    return 0;
}

// For calls that only leave a trace in the log; #fn turns the function's name into the logged
// text, so the two cannot differ.
#define ZU_SIM_SIMPLE_CALL(fn)                                                                     \
    int fn(void)                                                                                   \
    {                                                                                              \
        Board &b = board();                                                                        \
        std::lock_guard<std::mutex> lock(b.mutex);                                                 \
        record(b, #fn);                                                                            \
        return 0;                                                                                  \
    }

ZU_SIM_SIMPLE_CALL(ZU_SetIcPlay)
ZU_SIM_SIMPLE_CALL(ZU_SetBtPlay)
ZU_SIM_SIMPLE_CALL(_ZU_SPEAKER_PowerUp)
ZU_SIM_SIMPLE_CALL(_ZU_SPEAKER_PowerDown)

} /* extern "C" */

namespace zu_sim {

// Also removes the display sink, so a test that needs one sets it after this call. The wall clock
// function and the recording limit survive.
void reset()
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    auto clock = b.wall_clock;
    b.key_volts = 3.3;
    b.light_volts = 1.0;
    b.pir[0] = b.pir[1] = 0;
    b.pir_result = 0;
    b.calls.clear();
    b.images.clear();
    b.images_shown = 0;
    b.sink = nullptr;
    b.lamp_pwm = 0;
    b.lamp_on = false;
    b.contrast = 0;
    b.time_offset_ms = 0;
    b.wall_clock = clock;
}

// The field is written under the mutex because the code under test may be reading it on another
// thread.
#define ZU_SIM_SETTER(fn, type, field)                                                             \
    void fn(type value)                                                                            \
    {                                                                                              \
        Board &b = board();                                                                        \
        std::lock_guard<std::mutex> lock(b.mutex);                                                 \
        b.field = value;                                                                           \
    }

ZU_SIM_SETTER(set_key_volts, double, key_volts)
ZU_SIM_SETTER(set_light_volts, double, light_volts)
ZU_SIM_SETTER(set_pir_result, int, pir_result)

void set_pir(int index, int state)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    // Other indexes are ignored without an error.
    if (index == 0 || index == 1)
        b.pir[index] = state;
}

void set_board_time(time_t utc_seconds)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    int64_t wall = b.wall_clock ? b.wall_clock() : host_wall_ms();
    b.time_offset_ms = static_cast<int64_t>(utc_seconds) * 1000 - wall;
}

// Keeps what is already recorded, trimmed to the newest `keep` entries if the limit shrinks. A
// limit of 0 empties both logs and leaves recording off.
void start_recording(size_t keep)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.keep = keep;
    while (b.calls.size() > keep)
        b.calls.pop_front();
    while (b.images.size() > keep)
        b.images.pop_front();
}

// Leaves the count of shown images alone; only reset() and clear_calls() restart it.
void stop_recording()
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.keep = 0;
    b.calls.clear();
    b.images.clear();
}

std::vector<Call> calls()
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    return std::vector<Call>(b.calls.begin(), b.calls.end());
}

std::vector<Call> calls_named(const std::string &name)
{
    std::vector<Call> out;
    // calls() locks and returns a copy, so the filter runs without the mutex and may move entries
    // out without harming the log.
    for (Call &c : calls())
        if (c.name == name)
            out.push_back(std::move(c));
    return out;
}

// Recording goes on with the same limit, so a test can use this to separate one phase from the
// next.
void clear_calls()
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.calls.clear();
    b.images.clear();
    b.images_shown = 0;
}

std::vector<std::vector<uint8_t>> display_images()
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    return std::vector<std::vector<uint8_t>>(b.images.begin(), b.images.end());
}

bool wait_display_images(size_t count, int timeout_ms)
{
    Board &b = board();
    std::unique_lock<std::mutex> lock(b.mutex);
    // The count is tested before sleeping, so images shown earlier satisfy the wait and a timeout
    // of 0 just checks. The mutex is released while waiting, which lets ZU_Display get in.
    return b.shown.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return b.images_shown >= count; });
}

unsigned int lamp_pwm()
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.lamp_pwm;
}

bool lamp_on()
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.lamp_on;
}

int contrast()
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.contrast;
}

// An image being shown at this moment may still reach the previous sink, since ZU_Display works on
// its own copy. An empty function turns the sink off.
void set_display_sink(std::function<void(const uint8_t *, size_t)> sink)
{
    Board &b = board();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.sink = std::move(sink);
}

} // namespace zu_sim
