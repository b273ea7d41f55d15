// Key input: window tables, debounce and press timing per key.
#include "kvx_key.h"

#include <stdio.h>
#include <string.h>

#include <mutex>

#include "chronelume.h"
#include "kvx_splck.h"

namespace {

// Each voltage sample is first matched to a key window and debounced, then passed through one
// timing stage per key, which turns press and release times into events. Stages write to a mailbox
// holding a single event, so a later event replaces one not yet fetched. The ring is separate: it
// carries only what callers put in through KVX_Key_Set_For_Other. KVX_Key_Init has to choose the
// window table before samples arrive, because the zeroed table matches nothing but 0 mV, as idle.
// When both locks are needed, the decoder mutex is taken before the events mutex.
constexpr int kKeys = 8; // row 0 is the idle level, rows 1-7 the keys
constexpr int kIdle = 0;

// The row index doubles as the WHICH_KEY_* number, so columns must stay in that order. Windows
// within one table must not overlap, since the first matching row wins.
struct WindowTable {
    uint16_t centre[kKeys];
    uint16_t half[kKeys];
};

// Rows: idle, OK, PLAY, FN, ADD, DEC, TIME, RST.
constexpr WindowTable kDefaultTable = {
    {3247, 2145, 1770, 1314, 0, 295, 2997, 2584},
    {100, 100, 100, 100, 50, 100, 100, 100},
};
constexpr WindowTable kV21Table = {
    {3247, 0, 2997, 1835, 1218, 2584, 221, 409},
    {100, 50, 100, 100, 100, 100, 75, 65},
};
// Compared as a whole string; any other board version gets the default table.
constexpr const char *kV21Version = "VR5T8_A0_001_V21_1";

struct Range {
    int key;
    uint16_t low, high; // exclusive
};
const Range g_volt_key_list[] = {
    {WHICH_KEY_FN, 1214, 1414},   {WHICH_KEY_ADD, 0, 100},    {WHICH_KEY_DEC, 195, 395},
    {WHICH_KEY_PLAY, 1671, 1871}, {WHICH_KEY_OK, 2140, 2250}, {WHICH_KEY_TIME, 2484, 2684},
    {WHICH_KEY_RST, 2890, 3100},
};

constexpr uint32_t kPlayLongMs = 1500;
constexpr uint32_t kPlayGapMs = 300;
constexpr uint32_t kHoldMs = 1000; // FN, ADD, DEC
constexpr uint32_t kOkLongMs = 1500;
constexpr uint32_t kOkExtraMs = 9999;
constexpr uint32_t kTimeShortMs = 1500;
constexpr uint32_t kTimeVeryLongMs = 4500;
constexpr uint32_t kRstShortMs = 1500;
constexpr uint32_t kRstLongMs = 2500;

// Decoder state; guarded by g_decoder_mutex (the handler may be called from
// the key thread and from the assistant application's thread).
struct Decoder {
    WindowTable table{};
    bool down[kKeys]{};
    int debounce[kKeys]{};
    uint32_t start[kKeys]{};
    // down is the debounced level, while pressed says that a stage has taken the start time.
    // Pressed without down is how a stage recognises a release, and start has meaning only while
    // pressed is set.
    bool pressed[kKeys]{};
    bool reported[kKeys]{}; // PLAY/OK: long given; FN, TIME, RST: their event given
    bool ok_extra_reported = false;
    int play_shorts = 0; // short PLAY presses completed, waiting for more
    uint32_t play_release = 0;
};
std::mutex g_decoder_mutex;
Decoder g_dec;

// Mailbox and ring; guarded by g_events_mutex.
std::mutex g_events_mutex;
_keyChange_t g_mailbox;
_keyChange_t g_ring[10];
int g_ring_write;
int g_ring_read;

// Both bounds are inclusive. The lower one is clamped at 0 because the unsigned subtraction would
// otherwise wrap: centre 0 with half 50 gives 0 to 50 mV.
bool in_window(const WindowTable &t, int row, uint16_t mv)
{
    uint32_t low = t.half[row] > t.centre[row] ? 0 : t.centre[row] - t.half[row];
    uint32_t high = static_cast<uint32_t>(t.centre[row]) + t.half[row];
    return mv >= low && mv <= high;
}

// Values outside 1 to 9 are dropped. The stages call this with the decoder mutex held, so code
// holding the events mutex must not take the decoder mutex.
void put_event(int key, int value)
{
    if (value <= 0 || value > KEY_VAL_LONG_RELEASE)
        return;
    std::lock_guard<std::mutex> lock(g_events_mutex);
    g_mailbox.key = key;
    g_mailbox.value = value;
    printf("add key:%d, %d\r\n", 0, KVX_CHRL_CLOCK_STATUS.load());
}

// The window stage: which key is held, with debounce.
void window_stage(Decoder &d, uint16_t mv, uint32_t now)
{
    int row = -1;
    for (int r = 0; r < kKeys; ++r) {
        if (in_window(d.table, r, mv)) {
            row = r;
            break;
        }
    }
    if (row == kIdle) {
        // Release is not debounced: one idle sample clears every key. The pressed flags stay set
        // so that the stages can still see the release and report it.
        memset(d.down, 0, sizeof d.down);
        memset(d.debounce, 0, sizeof d.debounce);
        return;
    }
    if (row < 0) {
        // Between windows: a press in progress is dropped silently.
        memset(d.down, 0, sizeof d.down);
        memset(d.debounce, 0, sizeof d.debounce);
        // With pressed cleared along with down, the stages see neither a hold nor a release. Short
        // PLAY presses already counted are kept and still resolve after the gap.
        memset(d.pressed, 0, sizeof d.pressed);
        memset(d.reported, 0, sizeof d.reported);
        d.ok_extra_reported = false;
        for (uint32_t &s : d.start)
            s = now;
        return;
    }
    // Dropping ADD and DEC here makes their stage treat this sample as a release and report it,
    // without waiting for idle.
    if (row == WHICH_KEY_OK) {
        d.down[WHICH_KEY_ADD] = false;
        d.down[WHICH_KEY_DEC] = false;
    }
    for (int k = 1; k < kKeys; ++k)
        if (k != row)
            d.debounce[k] = 0;
    // Samples must be consecutive in the same window. At 20 ms per sample a key counts as down on
    // its second sample, TIME on its third, and the press time starts there, not at first contact.
    const int needed = row == WHICH_KEY_TIME ? 3 : 2;
    if (++d.debounce[row] >= needed)
        d.down[row] = true;
}

// Takes the press start at the first down sample.
void begin_press(Decoder &d, int key, uint32_t now)
{
    if (!d.pressed[key]) {
        d.pressed[key] = true;
        // Hold times are unsigned differences from this value, so they stay right when the
        // millisecond clock wraps: start 4294967290 and now 10 give 16 ms.
        d.start[key] = now;
    }
}

void end_press(Decoder &d, int key)
{
    d.pressed[key] = false;
    d.reported[key] = false;
}

// Short presses are counted and reported only once no further press can join them, except the
// third, which reports at once. Releases at 1000 and 1200 ms, with no new press, give a double at
// the first sample after 1500 ms.
void play_stage(Decoder &d, uint32_t now)
{
    const int k = WHICH_KEY_PLAY;
    if (d.down[k]) {
        begin_press(d, k, now);
        if (now - d.start[k] > kPlayLongMs && !d.reported[k]) {
            put_event(k, KEY_VAL_LONG);
            d.reported[k] = true;
        }
        return;
    }
    if (d.pressed[k]) {
        const uint32_t held = now - d.start[k];
        // Third press of a series: a short one completes the triple, a long one replaces the two
        // counted shorts with a single long event.
        if (d.play_shorts == 2) {
            if (held < kPlayLongMs)
                put_event(k, KEY_VAL_TRIPLE);
            else if (!d.reported[k])
                put_event(k, KEY_VAL_LONG);
            d.play_shorts = 0;
        } else if (d.play_shorts == 1) {
            if (held >= kPlayLongMs) {
                // Once per hold: a second long event would undo the first
                // (PLAY long toggles mute).
                if (!d.reported[k])
                    put_event(k, KEY_VAL_LONG);
                d.play_shorts = 0;
            } else {
                d.play_shorts = 2;
            }
        } else if (held >= kPlayLongMs) {
            if (!d.reported[k])
                put_event(k, KEY_VAL_LONG);
        } else {
            d.play_shorts = 1;
        }
        d.play_release = now;
        end_press(d, k);
        return;
    }
    // Reached only while PLAY is up, so the gap runs from release to the next press and the length
    // of that next press does not matter.
    if (d.play_shorts > 0 && now - d.play_release > kPlayGapMs) {
        put_event(k, d.play_shorts == 1 ? KEY_VAL_SHORT : KEY_VAL_DOUBLE);
        d.play_shorts = 0;
    }
}

// From 1000 ms on, a long event goes out with every sample until release. If the limit was passed
// only between the last down sample and the release, the long is given at release instead.
void fn_stage(Decoder &d, uint32_t now)
{
    const int k = WHICH_KEY_FN;
    if (d.down[k]) {
        begin_press(d, k, now);
        if (now - d.start[k] >= kHoldMs) {
            put_event(k, KEY_VAL_LONG); // repeats while held
            d.reported[k] = true;
        }
    } else if (d.pressed[k]) {
        const uint32_t held = now - d.start[k];
        if (held < kHoldMs)
            put_event(k, KEY_VAL_SHORT);
        else if (!d.reported[k])
            put_event(k, KEY_VAL_LONG);
        end_press(d, k);
    }
}

void step_key_stage(Decoder &d, int k, uint32_t now)
{
    if (d.down[k]) {
        begin_press(d, k, now);
        if (now - d.start[k] >= kHoldMs)
            put_event(k, KEY_VAL_LONG); // repeats while held
    } else if (d.pressed[k]) {
        // The release event tells the receiver that a repeating long has ended; a hold of 400 ms
        // gives just a short.
        put_event(k, now - d.start[k] >= kHoldMs ? KEY_VAL_LONG_RELEASE : KEY_VAL_SHORT);
        end_press(d, k);
    }
}

// Short below 1500 ms, long once from 1500 ms, extra long once from 10000 ms. A 12 second hold
// therefore normally yields a long and then an extra long, and nothing on release.
void ok_stage(Decoder &d, uint32_t now)
{
    const int k = WHICH_KEY_OK;
    if (d.down[k]) {
        if (!d.pressed[k]) {
            begin_press(d, k, now);
            printf("ok press time;%d\r\n", static_cast<int>(now));
        }
        const uint32_t held = now - d.start[k];
        if (held >= kOkLongMs && !d.reported[k]) {
            // The first event of the hold; a very late first sample gives
            // the extra long one in its place.
            if (held > kOkExtraMs) {
                put_event(k, KEY_VAL_EXTRA_LONG);
                d.ok_extra_reported = true;
            } else {
                put_event(k, KEY_VAL_LONG);
            }
            d.reported[k] = true;
        } else if (held > kOkExtraMs && !d.ok_extra_reported) {
            put_event(k, KEY_VAL_EXTRA_LONG);
            d.ok_extra_reported = true;
        }
    } else if (d.pressed[k]) {
        const uint32_t held = now - d.start[k];
        if (held < kOkLongMs)
            put_event(k, KEY_VAL_SHORT);
        else if (held > kOkExtraMs && !d.ok_extra_reported)
            put_event(k, KEY_VAL_EXTRA_LONG);
        else if (!d.reported[k])
            put_event(k, KEY_VAL_LONG);
        // end_press clears only the flags common to all keys, so this one is reset here; left set,
        // it would suppress the extra long of the next hold.
        d.ok_extra_reported = false;
        end_press(d, k);
    }
}

// Very long is reported during the hold, once. A release between 1500 and 4499 ms gives no event,
// so a hold of 3000 ms is ignored.
void time_stage(Decoder &d, uint32_t now)
{
    const int k = WHICH_KEY_TIME;
    if (d.down[k]) {
        begin_press(d, k, now);
        if (now - d.start[k] >= kTimeVeryLongMs && !d.reported[k]) {
            put_event(k, KEY_VAL_VERY_LONG);
            d.reported[k] = true;
        }
    } else if (d.pressed[k]) {
        const uint32_t held = now - d.start[k];
        if (held < kTimeShortMs)
            put_event(k, KEY_VAL_SHORT);
        else if (held >= kTimeVeryLongMs && !d.reported[k])
            put_event(k, KEY_VAL_VERY_LONG);
        end_press(d, k);
    }
}

// Returns true when it put an event.
bool rst_stage(Decoder &d, uint32_t now)
{
    const int k = WHICH_KEY_RST;
    if (d.down[k]) {
        if (!d.pressed[k]) {
            begin_press(d, k, now);
            printf("rst press:%d\r\n", static_cast<int>(now));
        }
        if (now - d.start[k] >= kRstLongMs && !d.reported[k]) {
            put_event(k, KEY_VAL_LONG);
            d.reported[k] = true;
            return true;
        }
    } else if (d.pressed[k]) {
        const uint32_t held = now - d.start[k];
        printf("2rst press:%d\r\n", static_cast<int>(held));
        bool put = false;
        if (held < kRstShortMs) {
            put_event(k, KEY_VAL_SHORT);
            put = true;
        } else if (held >= kRstLongMs && !d.reported[k]) {
            put_event(k, KEY_VAL_LONG);
            put = true;
        }
        end_press(d, k);
        return put;
    }
    return false;
}

} // namespace

extern "C" {

// Only the window table is replaced; presses being timed are left as they are. A null version
// selects the default table.
void KVX_Key_Init(void)
{
    const char *version = KVX_Clock_PCB_Version_Get();
    std::lock_guard<std::mutex> lock(g_decoder_mutex);
    if (version && strcmp(version, kV21Version) == 0) {
        g_dec.table = kV21Table;
    } else {
        printf(" Pelun 8K KeyValue Init \n");
        g_dec.table = kDefaultTable;
    }
}

// Samples need to keep coming while no key is held, since releases and the PLAY gap are noticed
// only here. window_stage must run first because the other stages read the down flags it sets. If
// several stages report in one call, the last one stays in the mailbox.
int KVX_Key_Handler(uint16_t mv, uint32_t ms)
{
    std::lock_guard<std::mutex> lock(g_decoder_mutex);
    Decoder &d = g_dec;
    window_stage(d, mv, ms);
    play_stage(d, ms);
    fn_stage(d, ms);
    step_key_stage(d, WHICH_KEY_ADD, ms);
    step_key_stage(d, WHICH_KEY_DEC, ms);
    ok_stage(d, ms);
    time_stage(d, ms);
    return rst_stage(d, ms) ? WHICH_KEY_RST : 0;
}

// Reading and emptying happen under one lock, so an event is handed out once. Key 0 means no
// event, and a null out still consumes the waiting one.
int KVX_Key_Get(_keyChange_t *out)
{
    _keyChange_t event;
    {
        std::lock_guard<std::mutex> lock(g_events_mutex);
        event = g_mailbox;
        g_mailbox = _keyChange_t{0, 0};
    }
    if (event.key != 0)
        printf("get key:%d, %d\r\n", event.key, event.value);
    if (out)
        *out = event;
    return 0;
}

int KVX_Key_Set_For_Other(int key, int value)
{
    // Key 0 is what readers get from an empty ring, so it is never stored.
    if (key == 0)
        return 0;
    std::lock_guard<std::mutex> lock(g_events_mutex);
    g_ring[g_ring_write] = _keyChange_t{key, value};
    // Equal indices mean empty, so the ten slots hold nine entries. With read 0 and write 9, a new
    // entry goes to slot 9, write becomes 0 and read moves to 1, leaving the newest nine.
    g_ring_write = (g_ring_write + 1) % 10;
    // Full: drop the oldest entry rather than let the ring look empty.
    if (g_ring_write == g_ring_read)
        g_ring_read = (g_ring_read + 1) % 10;
    return 0;
}

int KVX_Key_Get_For_Other(_keyChange_t *out)
{
    _keyChange_t event{0, 0};
    {
        std::lock_guard<std::mutex> lock(g_events_mutex);
        if (g_ring_read != g_ring_write) {
            event = g_ring[g_ring_read];
            g_ring_read = (g_ring_read + 1) % 10;
        }
    }
    if (out)
        *out = event;
    return 0;
}

int KVX_Key_Clr_Other(void)
{
    std::lock_guard<std::mutex> lock(g_events_mutex);
    g_ring_write = 0;
    g_ring_read = 0;
    return 0;
}

// Judges one raw sample without debounce, using the TIME centre of the chosen table. The tolerance
// is a fixed 100 mV either side, whatever the table's own half width.
int is_time_key_pressed(uint16_t mv)
{
    uint16_t centre;
    {
        std::lock_guard<std::mutex> lock(g_decoder_mutex);
        centre = g_dec.table.centre[WHICH_KEY_TIME];
    }
    int diff = static_cast<int>(mv) - centre;
    return diff >= -100 && diff <= 100 ? 1 : 0;
}

// Looks one sample up in fixed ranges and uses no decoder state, so it needs no lock. Bounds are
// exclusive: 1215 to 1413 mV gives FN, and a value in no range gives 0.
int KVX_Key_GetWhichKey(uint16_t mv)
{
    for (const Range &r : g_volt_key_list)
        if (mv > r.low && mv < r.high)
            return r.key;
    return 0;
}

} // extern "C"
