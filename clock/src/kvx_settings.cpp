// The clock's settings record with its getters and setters. Most setters
// store and save the whole settings document at once; the lamp, contrast and
// volume setters also drive the hardware and tell the light automation.
#include "kvx_settings.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <iterator>

#include "kvx_autoctrl.h"
#include "kvx_commands.h"
#include "kvx_player.h"
#include "kvx_splck.h"

// The device-service host of the built-in defaults: a setting of the build.
#ifndef KVX_DEFAULT_SERVER_HOST
#define KVX_DEFAULT_SERVER_HOST "device.chronelume.local"
#endif

namespace kvx {

namespace {

// Not recursive: code that holds it must not call get, put, row_get, row_put or a getter built on
// them, since each of those locks it again.
std::mutex g_record_mutex;
kvc_clock_info g_info; // guarded by g_record_mutex

// Never saved: mute flags of the two alarms and the lamp state as last set by
// hand (-1: not set).
std::atomic<uint8_t> g_tmp_wakeup_ai_mute[2];
std::atomic<uint8_t> g_tmp_wakeup_ring_mute[2];
std::atomic<uint8_t> g_tmp_sleep_ring_mute[2];
// Starts at 0, which the sensor loop takes as a lamp set by hand. _KVX_Clock_Tmp_Init has to run
// before the light rules there see -1 and may act.
std::atomic<int8_t> g_tmp_lamp_on{0};
// Lets the first _KVX_Clock_Tmp_Init do its work and turns later calls into no-ops, so flags set
// in the meantime survive.
std::once_flag g_tmp_once;

const int32_t k_ring_ids[10] = {141, 142, 143, 144, 145, 146, 147, 148, 149, 150};
const int32_t k_music_ids[10] = {131, 132, 133, 0, 0, 0, 0, 0, 0, 0};

// Reads one member under the lock and widens it to int. Two calls are two separate locks, so
// another thread may write between them; settings_snapshot gives several members of one moment.
template <typename T> int get(T kvc_clock_info::*field)
{
    std::lock_guard<std::mutex> lock(g_record_mutex);
    return g_info.*field;
}

// Stores one member without a store rule, a save or a hardware call; those are up to the caller.
// The cast narrows the value to the member's own type, so a caller that needs a limit applies it
// first.
template <typename T, typename V> void put(T kvc_clock_info::*field, V value)
{
    std::lock_guard<std::mutex> lock(g_record_mutex);
    g_info.*field = static_cast<T>(value);
}

// Filled by position: night check, lamp switched, lamp brightness set, screen contrast set. The
// order has to follow the members of SettingsAutomation.
const SettingsAutomation k_automation = {KVX_GetSleepTimeFlag, KVX_AutoCtrlLampAutoEnableTempCheck,
                                         KVX_AutoCtrlLampBrightnessSet,
                                         KVX_AutoCtrlScreenBrightnessSet};
// Holds just the address of the table in force. A replacement table therefore has to stay alive
// for as long as it is installed.
std::atomic<const SettingsAutomation *> g_automation{&k_automation};

// The pointer can be followed without a check, because it starts at k_automation and
// set_settings_automation turns null back into that table.
const SettingsAutomation &automation()
{
    return *g_automation.load();
}

// Asked anew on each call, so a getter and a later setter can land on different sides of the day
// and night change.
bool night()
{
    return automation().night() != 0;
}

// Field accessors for the table rows.
#define KVX_INT_FIELD(name)                                                                        \
    [](const kvc_clock_info &r) -> int { return r.name; },                                         \
        [](kvc_clock_info &r, int v) { r.name = static_cast<decltype(kvc_clock_info::name)>(v); }

// Expands to two lambdas with a comma between them, reader first and writer second, and so fills
// two neighbouring places of a row. They capture nothing, which lets them become plain function
// pointers in a constexpr table.
#define KVX_ALARM_FIELD(name)                                                                      \
    [](const kvc_alarm &a) -> int { return a.name; },                                              \
        [](kvc_alarm &a, int v) { a.name = static_cast<decltype(kvc_alarm::name)>(v); }

// Fills in what a number row uses and leaves the text and alarm members at the defaults of
// SettingRow. Being constexpr, it lets the tables exist before any code runs and lets row_of
// search them during compilation.
constexpr SettingRow int_row(const char *key, int (*get)(const kvc_clock_info &),
                             void (*put)(kvc_clock_info &, int), int factory, OnLoad load,
                             int missing, OnSave save, int dump, Store store, bool setter_saves)
{
    SettingRow row;
    row.key = key;
    row.kind = SettingKind::kInt;
    row.get = get;
    row.put = put;
    // For a member outside the built-in document this is k_not_built_in, written as _ in the
    // table, instead of a real default.
    row.factory = factory;
    row.load = load;
    row.missing = missing;
    row.save = save;
    row.dump = dump;
    // Applied by row_put alone. Code that stores through put bypasses the rule and has to narrow
    // or limit the value itself.
    row.store = store;
    // Read by plain_set. Setters written out by hand, such as the one for the lamp switch, decide
    // for themselves whether to save.
    row.setter_saves = setter_saves;
    return row;
}

// Text rows carry no store rule or save switch: their setters are written out by hand further down
// and copy into the record's fixed arrays.
constexpr SettingRow text_row(const char *key, char *(*text)(kvc_clock_info &), size_t size,
                              const char *factory, OnLoad load, const char *missing, OnSave save,
                              int dump, const char *load_note)
{
    SettingRow row;
    row.key = key;
    row.kind = SettingKind::kText;
    row.text = text;
    // The size of the whole array, terminator included, so the longest text that fits is one
    // character shorter.
    row.text_size = size;
    // Null for texts that the built-in document does not contain, such as the device code; it
    // plays the part that _ plays for numbers.
    row.factory_text = factory;
    row.load = load;
    row.missing_text = missing;
    row.save = save;
    row.dump = dump;
    row.load_note = load_note;
    return row;
}

// Stands for a whole alarm and keeps just its number, 1 or 2. The members inside it are described
// once for both alarms in k_alarm_rows, and the sound ids in k_alarm_id_rows.
constexpr SettingRow alarm_row(const char *key, int alarm)
{
    SettingRow row;
    row.key = key;
    row.kind = SettingKind::kAlarm;
    row.alarm = alarm;
    row.load = OnLoad::kRead;
    row.save = OnSave::kValue;
    return row;
}

// A row without accessor or value: no member of the record stands behind this key.
constexpr SettingRow save_time_row(const char *key)
{
    SettingRow row;
    row.key = key;
    row.kind = SettingKind::kSaveTime;
    row.save = OnSave::kValue;
    return row;
}

// One row per member:
//   built-in: value in the built-in defaults document (_ not in it)
//   load:     Read the document's value, else `missing`; Fixed `missing`
//             on every load; Keep untouched
//   save:     Byte 0..255, Value as held, No not saved
//   dump:     place in the debug dump
//   store, saves: what a plain setter does
#define INT_ROW(name, built_in, load, missing, save, dump, store, saves)                           \
    int_row(#name, KVX_INT_FIELD(name), built_in, OnLoad::k##load, missing, OnSave::k##save, dump, \
            Store::k##store, saves)
// Expands to two arguments, accessor and size, which keeps both tied to the same member. sizeof
// works here because the member is an array; on the returned pointer it would give the size of a
// pointer.
#define TEXT_FIELD(name)                                                                           \
    [](kvc_clock_info &r) -> char * { return r.name; }, sizeof(kvc_clock_info::name)
constexpr int _ = k_not_built_in; // as a built-in value: not in the document

// clang-format off
constexpr SettingRow k_setting_rows[] = {
    //      member                                  built-in load   missing save   dump store      saves
    // focus is saved but never restored.
    INT_ROW(focus,                                  0,       Fixed, 0,      Value, 0,   Unchanged, false),
    INT_ROW(sleep_aid_enable,                       0,       Read,  0,      Byte,  7,   Unchanged, true),
    // The sleep-aid time may be negative (timed sleep aid off).
    INT_ROW(sleep_aid_time,                         10,      Read,  10,     Value, 10,  Unchanged, true),
    INT_ROW(sleep_aid_lamp_bright,                  40,      Read,  40,     Byte,  8,   Unchanged, true),
    INT_ROW(sleep_aid_volume,                       20,      Read,  20,     Byte,  11,  Unchanged, true),
    INT_ROW(sleep_aid_mode,                         0,       Read,  0,      Byte,  9,   Unchanged, true),
    INT_ROW(sleep_aid_brightness,                   1,       Read,  1,      Byte,  6,   Unchanged, true),
    INT_ROW(screen_sleep_enable,                    1,       Read,  1,      Value, 0,   Bool,      false),
    INT_ROW(screen_sleep_start_hour,                1,       Read,  1,      Value, 0,   Unchanged, false),
    INT_ROW(screen_sleep_total_hours,               5,       Read,  5,      Value, 0,   Unchanged, false),
    INT_ROW(auto_screen_contrast_enable,            0,       Read,  0,      Byte,  20,  Bool,      true),
    INT_ROW(screen_contrast,                        3,       Read,  3,      Byte,  19,  Unchanged, true),
    INT_ROW(auto_lamp_brightness_enable,            0,       Read,  0,      Byte,  0,   Bool,      true),
    INT_ROW(lamp_brightness,                        50,      Read,  50,     Byte,  14,  Unchanged, true),
    INT_ROW(auto_lamp_enable,                       0,       Read,  0,      Byte,  15,  Bool,      true),
    INT_ROW(lamp_off_speed,                         3,       Read,  3,      Byte,  13,  Unchanged, true),
    INT_ROW(hot_enable,                             0,       Read,  0,      Byte,  17,  Bool,      true),
    INT_ROW(tell_hour_enable,                       0,       Read,  0,      Byte,  18,  Bool,      true),
    INT_ROW(auto_date_enable,                       1,       Read,  1,      Byte,  16,  Bool,      true),
    INT_ROW(lamp_on,                                0,       Read,  0,      Byte,  12,  Bool,      false),
    INT_ROW(hour_24,                                0,       Read,  0,      Byte,  0,   Bool,      true),
    INT_ROW(sys_volume,                             50,      Read,  50,     Byte,  0,   Unchanged, true),
    INT_ROW(sys_volume_night,                       30,      Read,  30,     Byte,  0,   Unchanged, true),
    // The running version: 100 after every load, whatever a file says.
    INT_ROW(sys_version,                            0,       Fixed, 100,    Value, 3,   Unchanged, false),
    INT_ROW(lamp_on_lux,                            5,       Read,  5,      Byte,  0,   AtMost100, true),
    INT_ROW(lamp_off_lux,                           15,      Read,  15,     Byte,  0,   AtMost100, true),
    INT_ROW(sensor_upload_enable,                   1,       Read,  1,      Byte,  0,   OnlyOne,   false),
    INT_ROW(lamp_auto_brightness_high_threshold,    15,      Read,  15,     Byte,  24,  AtMost100, true),
    INT_ROW(lamp_auto_brightness_low_threshold,     9,       Read,  9,      Byte,  25,  AtMost100, true),
    INT_ROW(lamp_auto_brightness_dark_threshold,    2,       Read,  2,      Byte,  26,  AtMost100, true),
    INT_ROW(screen_auto_brightness_high_threshold,  9,       Read,  9,      Byte,  27,  AtMost100, true),
    INT_ROW(screen_auto_brightness_low_threshold,   2,       Read,  2,      Byte,  28,  AtMost100, true),
    INT_ROW(lamp_brightness_day,                    100,     Read,  100,    Byte,  29,  AtMost100, true),
    INT_ROW(lamp_brightness_night,                  50,      Read,  50,     Byte,  30,  AtMost100, true),
    INT_ROW(screen_brightness_day,                  3,       Read,  3,      Byte,  31,  AtMost100, true),
    INT_ROW(screen_brightness_night,                1,       Read,  1,      Byte,  32,  AtMost100, true),
    INT_ROW(lamp_brightness_day_enable,             0,       Read,  0,      Byte,  0,   Unchanged, true),
    INT_ROW(lamp_brightness_night_enable,           0,       Read,  0,      Byte,  0,   Unchanged, true),
    INT_ROW(screen_brightness_day_enable,           0,       Read,  0,      Byte,  0,   Unchanged, true),
    INT_ROW(screen_brightness_night_enable,         0,       Read,  0,      Byte,  0,   Unchanged, true),
    // sys_mute_e, a full int.
    INT_ROW(sys_voice_mute,                         1,       Read,  1,      Value, 21,  Unchanged, true),
    INT_ROW(pir1_stability,                         0,       Read,  0,      Byte,  33,  Unchanged, true),
    INT_ROW(pir2_stability,                         0,       Read,  0,      Byte,  35,  Unchanged, true),
    INT_ROW(pir1_is_broken,                         0,       Read,  0,      Byte,  34,  Unchanged, true),
    INT_ROW(pir2_is_broken,                         0,       Read,  0,      Byte,  36,  Unchanged, true),
    text_row("server_host", TEXT_FIELD(server_host), KVX_DEFAULT_SERVER_HOST, OnLoad::kRead, "",
             OnSave::kValue, 4, "++++++++++++++++++++++++++++++ server_host: %s\n"),
    alarm_row("alarm1", 1),
    alarm_row("alarm2", 2),
    // Appended by the first save.
    INT_ROW(server_port,                            _,       Fixed, 9898,   Value, 5,   Unchanged, false),
    INT_ROW(ota_mute,                               _,       Read,  0,      Byte,  0,   OnlyOne,   true),
    // Taken from the device identity store right after the load.
    text_row("device_code", TEXT_FIELD(device_code), nullptr, OnLoad::kFixed, "00000000",
             OnSave::kValue, 1, nullptr),
    save_time_row("save_ts"),
    // Never saved.
    text_row("ssid", TEXT_FIELD(ssid), nullptr, OnLoad::kFixed, "", OnSave::kNo, 2, nullptr),
    INT_ROW(status_wifi,                            _,       Fixed, 3,      No,    22,  Unchanged, false),
    INT_ROW(status_bt,                              _,       Keep,  0,      No,    23,  Unchanged, false),
};

// Each row has a pair of built-in values, for alarm 1 and alarm 2, then one value for a member
// absent from an alarm and one for an alarm absent as a whole. The three can differ: snooze is 5
// in the built-in document, 10 when the member is missing and 5 when the alarm is missing. The
// repeat value 254 sets all seven weekday bits that the sensor loop tests.
constexpr AlarmRow k_alarm_rows[] = {
    //  member                               built-in 1, 2  missing  no object
    {"wakeup_on",         KVX_ALARM_FIELD(wakeup_on),         {0, 0},     0,   0},
    {"wakeup_hour",       KVX_ALARM_FIELD(wakeup_hour),       {7, 8},     7,   7},
    {"wakeup_min",        KVX_ALARM_FIELD(wakeup_min),        {0, 0},     0,   0},
    {"wakeup_music_mode", KVX_ALARM_FIELD(wakeup_music_mode), {0, 0},     0,   0},
    {"wakeup_volume",     KVX_ALARM_FIELD(wakeup_volume),     {90, 90},   90,  0},
    {"wakeup_light_on",   KVX_ALARM_FIELD(wakeup_light_on),   {1, 1},     1,   1},
    {"wakeup_brightness", KVX_ALARM_FIELD(wakeup_brightness), {100, 90},  100, 60},
    {"wakeup_ai",         KVX_ALARM_FIELD(wakeup_ai),         {1, 1},     1,   1},
    {"snooze",            KVX_ALARM_FIELD(snooze),            {5, 5},     10,  5},
    {"sleep_on",          KVX_ALARM_FIELD(sleep_on),          {0, 0},     0,   0},
    {"sleep_hour",        KVX_ALARM_FIELD(sleep_hour),        {23, 0},    23,  23},
    {"sleep_min",         KVX_ALARM_FIELD(sleep_min),         {0, 0},     0,   0},
    {"sleep_light_on",    KVX_ALARM_FIELD(sleep_light_on),    {0, 1},     1,   1},
    {"sleep_volume",      KVX_ALARM_FIELD(sleep_volume),      {50, 60},   50,  40},
    {"repeat",            KVX_ALARM_FIELD(repeat),            {254, 254}, 254, 254},
};

// The keys carry the alarm number, so each row needs one key per alarm, while the accessor pair is
// shared because both alarms have the same type. Index 0 of each pair belongs to alarm 1.
constexpr AlarmIdRow k_alarm_id_rows[] = {
    //  keys of alarm 1 and 2                                           built-in     missing
    {{"wakeup1_ring_id", "wakeup2_ring_id"},   KVX_ALARM_FIELD(ring_id),        {141, 142}, {141, 142}},
    {{"wakeup1_voice_id", "wakeup2_voice_id"}, KVX_ALARM_FIELD(voice_id),       {121, 121}, {121, 121}},
    {{"sleep1_voice_id", "sleep2_voice_id"},   KVX_ALARM_FIELD(sleep_voice_id), {131, 131}, {131, 131}},
};

// These rows hold a writer but no reader: a value can be put into the record through them, not
// fetched from it.
constexpr PromptRow k_prompt_rows[] = {
    //  key                    field                                                    built-in missing
    {"morning_greeting_id", [](kvc_clock_info &r, int v) { r.morning_greeting_id = v; }, 121, 121},
    {"holiday_blessing_id", [](kvc_clock_info &r, int v) { r.holiday_blessing_id = v; }, 121, 121},
    {"daily_greeting_id",   [](kvc_clock_info &r, int v) { r.daily_greeting_id = v; },   121, 121},
    {"tell_hour_id",        [](kvc_clock_info &r, int v) { r.tell_hour_id = v; },        121, 121},
};
// clang-format on

#undef INT_ROW
#undef TEXT_FIELD

// Replaces strcmp, which cannot be used in a constant expression. The loop stops at the first
// difference or at the end of a, and the last comparison then holds only if both texts ended
// together: "ab" against "abc" stops at the terminator against 'c' and gives false.
constexpr bool same_text(const char *a, const char *b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Index of the row of `key`, found while compiling.
constexpr size_t row_of(const char *key)
{
    for (size_t i = 0; i < std::size(k_setting_rows); ++i)
        if (same_text(k_setting_rows[i].key, key))
            return i;
    // An unknown key yields the row count, one past the last index. The static_assert in row_get
    // and row_put rejects that index, so a misspelled member name stops the build instead of
    // reading beyond the table.
    return std::size(k_setting_rows);
}

// Applies a row's store rule to a setter's argument. The result fits a signed byte whatever comes
// in: under kUnchanged, 100 stays 100, -1 stays -1 and 200 becomes -56.
int stored_value(Store store, int v)
{
    // The two flag rules look at this narrowed byte, not at the full int: 256 narrows to 0 and
    // counts as off, 257 narrows to 1 and counts as on.
    const int8_t b = static_cast<int8_t>(v);
    switch (store) {
    case Store::kBool:
        return b != 0 ? 1 : 0;
    case Store::kAtMost100:
        // The limit is applied before narrowing, so 300 becomes 100; narrowed first, it would have
        // become 44. There is no lower limit: -1 stays -1.
        return static_cast<int8_t>(v > 100 ? 100 : v);
    case Store::kOnlyOne:
        // Anything but 1 is off, so 2 gives 0 here, while kBool would turn it into 1.
        return b == 1 ? 1 : 0;
    case Store::kUnchanged:
        break;
    }
    return b;
}

// The index is a template argument, so the row is chosen during compilation and a call costs one
// lock and one read through the row's accessor.
template <size_t I> int row_get()
{
    static_assert(I < std::size(k_setting_rows), "a plain setting without a row");
    std::lock_guard<std::mutex> lock(g_record_mutex);
    return k_setting_rows[I].get(g_info);
}

// Stores `value` by the row's rule and returns what was stored.
template <size_t I> int row_put(int value)
{
    static_assert(I < std::size(k_setting_rows), "a plain setting without a row");
    const SettingRow &row = k_setting_rows[I];
    // Worked out before the lock is taken, since it needs nothing from the record; the lock then
    // covers just the write.
    const int v = stored_value(row.store, value);
    std::lock_guard<std::mutex> lock(g_record_mutex);
    row.put(g_info, v);
    return v;
}

// Body of the setters made by KVX_PLAIN_SETTING. The record lock is already released when the save
// starts, because row_put takes and drops it inside its own call. The result is 0 whatever
// KVX_Clock_Save returns, so a caller cannot learn here whether the save worked.
template <size_t I> int plain_set(int value)
{
    row_put<I>(value);
    if (k_setting_rows[I].setter_saves)
        KVX_Clock_Save();
    return 0;
}

} // namespace

// Null restores the built-in table. The table is not copied, so the caller keeps it alive while it
// is installed.
void set_settings_automation(const SettingsAutomation *automation)
{
    g_automation = automation ? automation : &k_automation;
}

// A view of pointer and count, like the three that follow. The tables are constants that live for
// the whole run, so the view can be kept and needs no lock.
Rows<SettingRow> setting_rows()
{
    return {k_setting_rows, std::size(k_setting_rows)};
}
Rows<AlarmRow> alarm_rows()
{
    return {k_alarm_rows, std::size(k_alarm_rows)};
}
Rows<AlarmIdRow> alarm_id_rows()
{
    return {k_alarm_id_rows, std::size(k_alarm_id_rows)};
}
Rows<PromptRow> prompt_rows()
{
    return {k_prompt_rows, std::size(k_prompt_rows)};
}

// Lets code outside this unit hold the same lock as the setters while it works on several members
// through settings_record.
std::mutex &settings_record_mutex()
{
    return g_record_mutex;
}
// Returns the live record itself and takes no lock. Code that holds settings_record_mutex around
// its use must not call the locking getters or setters in that time, or it waits for itself.
kvc_clock_info &settings_record()
{
    return g_info;
}

// Copies the whole record under one lock, so all members of the copy belong to the same moment.
// Later changes do not reach the copy, and changes to the copy do not reach the record.
kvc_clock_info settings_snapshot()
{
    std::lock_guard<std::mutex> lock(g_record_mutex);
    return g_info;
}

} // namespace kvx

using kvx::get;
using kvx::put;
using kvx::row_of;

// Plain stored settings: getter and setter of one row, stored and saved as
// the row says.
#define KVX_PLAIN_SETTING(getter, setter, member)                                                  \
    int getter(void)                                                                               \
    {                                                                                              \
        return kvx::row_get<row_of(#member)>();                                                    \
    }                                                                                              \
    int setter(int value, kvc_src)                                                                 \
    {                                                                                              \
        return kvx::plain_set<row_of(#member)>(value);                                             \
    }

extern "C" {

// clang-format off
KVX_PLAIN_SETTING(KVX_Clock_SleepAidEnable_Get, KVX_Clock_SleepAidEnable_Set, sleep_aid_enable)
KVX_PLAIN_SETTING(KVX_Clock_SleepAidTime_Get, KVX_Clock_SleepAidTime_Set, sleep_aid_time)
KVX_PLAIN_SETTING(KVX_Clock_SleepAidVolume_Get, KVX_Clock_SleepAidVolume_Set, sleep_aid_volume)
KVX_PLAIN_SETTING(KVX_Clock_SleepAidMode_Get, KVX_Clock_SleepAidMode_Set, sleep_aid_mode)
KVX_PLAIN_SETTING(KVX_Clock_SleepAidBrightness_Get, KVX_Clock_SleepAidBrightness_Set, sleep_aid_brightness)
KVX_PLAIN_SETTING(KVX_Clock_AutoScreenContrastEnable_Get, KVX_Clock_AutoScreenContrastEnable_Set, auto_screen_contrast_enable)
KVX_PLAIN_SETTING(KVX_Clock_AutoLampBrightnessEnable_Get, KVX_Clock_AutoLampBrightnessEnable_Set, auto_lamp_brightness_enable)
KVX_PLAIN_SETTING(KVX_Clock_AutoLampEnable_Get, KVX_Clock_AutoLampEnable_Set, auto_lamp_enable)
KVX_PLAIN_SETTING(KVX_Clock_LampOffSpeed_Get, KVX_Clock_LampOffSpeed_Set, lamp_off_speed)
KVX_PLAIN_SETTING(KVX_Clock_HotEnable_Get, KVX_Clock_HotEnable_Set, hot_enable)
KVX_PLAIN_SETTING(KVX_Clock_TellHourEnable_Get, KVX_Clock_TellHourEnable_Set, tell_hour_enable)
KVX_PLAIN_SETTING(KVX_Clock_Hour24_Get, KVX_Clock_Hour24_Set, hour_24)
KVX_PLAIN_SETTING(KVX_Clock_LampOnLuxGet, KVX_Clock_LampOnLuxSet, lamp_on_lux)
KVX_PLAIN_SETTING(KVX_Clock_LampOffLuxGet, KVX_Clock_LampOffLuxSet, lamp_off_lux)
KVX_PLAIN_SETTING(KVX_Clock_LampAutoBrightnessHighThresholdGet, KVX_Clock_LampAutoBrightnessHighThresholdSet, lamp_auto_brightness_high_threshold)
KVX_PLAIN_SETTING(KVX_Clock_LampAutoBrightnessLowThresholdGet, KVX_Clock_LampAutoBrightnessLowThresholdSet, lamp_auto_brightness_low_threshold)
KVX_PLAIN_SETTING(KVX_Clock_LampAutoBrightnessDarkThresholdGet, KVX_Clock_LampAutoBrightnessDarkThresholdSet, lamp_auto_brightness_dark_threshold)
KVX_PLAIN_SETTING(KVX_Clock_ScreenAutoBrightnessHighThresholdGet, KVX_Clock_ScreenAutoBrightnessHighThresholdSet, screen_auto_brightness_high_threshold)
KVX_PLAIN_SETTING(KVX_Clock_ScreenAutoBrightnessLowThresholdGet, KVX_Clock_ScreenAutoBrightnessLowThresholdSet, screen_auto_brightness_low_threshold)
KVX_PLAIN_SETTING(KVX_Clock_LampAutoBrightnessDayGet, KVX_Clock_LampAutoBrightnessDaySet, lamp_brightness_day)
KVX_PLAIN_SETTING(KVX_Clock_LampAutoBrightnessNightGet, KVX_Clock_LampAutoBrightnessNightSet, lamp_brightness_night)
KVX_PLAIN_SETTING(KVX_Clock_ScreenAutoBrightnessDayGet, KVX_Clock_ScreenAutoBrightnessDaySet, screen_brightness_day)
KVX_PLAIN_SETTING(KVX_Clock_ScreenAutoBrightnessNightGet, KVX_Clock_ScreenAutoBrightnessNightSet, screen_brightness_night)
KVX_PLAIN_SETTING(KVX_Clock_LampAutoBrightnessDayEnableGet, KVX_Clock_LampAutoBrightnessDayEnableSet, lamp_brightness_day_enable)
KVX_PLAIN_SETTING(KVX_Clock_LampAutoBrightnessNightEnableGet, KVX_Clock_LampAutoBrightnessNightEnableSet, lamp_brightness_night_enable)
KVX_PLAIN_SETTING(KVX_Clock_ScreenAutoBrightnessDayEnableGet, KVX_Clock_ScreenAutoBrightnessDayEnableSet, screen_brightness_day_enable)
KVX_PLAIN_SETTING(KVX_Clock_ScreenAutoBrightnessNightEnableGet, KVX_Clock_ScreenAutoBrightnessNightEnableSet, screen_brightness_night_enable)
KVX_PLAIN_SETTING(KVX_Clock_Pir1StabililtyGet, KVX_Clock_Pir1StabililtySet, pir1_stability)
KVX_PLAIN_SETTING(KVX_Clock_Pir1BrokenGet, KVX_Clock_Pir1BrokenSet, pir1_is_broken)
KVX_PLAIN_SETTING(KVX_Clock_Pir2StabililtyGet, KVX_Clock_Pir2StabililtySet, pir2_stability)
KVX_PLAIN_SETTING(KVX_Clock_Pir2BrokenGet, KVX_Clock_Pir2BrokenSet, pir2_is_broken)
KVX_PLAIN_SETTING(KVX_Clock_SensorUploadEnableGet, KVX_Clock_SensorUploadEnableSet, sensor_upload_enable)
KVX_PLAIN_SETTING(KVX_Clock_ScreenSleepEnableGet, KVX_Clock_ScreenSleepEnableSet, screen_sleep_enable)
KVX_PLAIN_SETTING(KVX_Clock_ScreenSleepStartHourGet, KVX_Clock_ScreenSleepStartHourSet, screen_sleep_start_hour)
KVX_PLAIN_SETTING(KVX_Clock_ScreenSleepTotalHoursGet, KVX_Clock_ScreenSleepTotalHoursSet, screen_sleep_total_hours)
KVX_PLAIN_SETTING(KVX_Clock_StatusWifi_Get, KVX_Clock_StatusWifi_Set, status_wifi)
// clang-format on

int KVX_Clock_SleepAidLampBright_Get(void)
{
    int v = kvx::row_get<row_of("sleep_aid_lamp_bright")>();
    printf("sleep_aid_lamp_birght:%d\r\n", v);
    return v;
}

int KVX_Clock_SleepAidLampBright_Set(int value, kvc_src)
{
    // The store happens while the arguments of the trace are evaluated. Removing or disabling this
    // printf would also remove the store and leave the save to write the old value.
    printf("sleep_aid_lamp_birght:%d\r\n", kvx::row_put<row_of("sleep_aid_lamp_bright")>(value));
    KVX_Clock_Save();
    return 0;
}

int KVX_Clock_AutoDateEnable_Get(void)
{
    return kvx::row_get<row_of("auto_date_enable")>();
}

int KVX_Clock_AutoDateEnable_Set(int value, kvc_src)
{
    // As with the sleep-aid lamp, the row_put inside the printf does the storing, so the call must
    // survive any change to the trace. The printed number is the value after the flag rule: 5 is
    // shown as 1.
    printf("kvc_clock_info.auto_date_enable:%d\r\n",
           kvx::row_put<row_of("auto_date_enable")>(value));
    KVX_Clock_Save();
    return 0;
}

// Lamp switch: drives the lamp; not saved.
int KVX_Clock_LampOn_Get(void)
{
    return get(&kvc_clock_info::lamp_on);
}

// Stores the switch first, then drives the lamp. The request becomes 0 or 1 by the row's rule, so
// -1 also means on. There is no save here, but lamp_on has a saved row, so the next save of any
// other setting takes the current state along. Returns 1, unlike the plain setters.
int KVX_Clock_LampOn_Set(int value, kvc_src src)
{
    const int8_t on = static_cast<int8_t>(kvx::row_put<row_of("lamp_on")>(value));
    KVX_Driver_LampOnSet(on);
    if (on) {
        // Switching on also sends a brightness, the day or the night value depending on the time
        // of the call, so a level sent to the driver before this call is replaced.
        KVX_Driver_LampBrightnessSet(KVX_Clock_LampBrightness_Get());
        printf("LIGHT ON\r");
    } else {
        printf("LOGHT OFF\r");
    }
    // Switching by the automation stays out of both places. If it were recorded as a hand setting,
    // the sensor loop would lock itself out with its own first switch.
    if (src != KVC_SRC_AUTOCTRL) {
        kvx::automation().lamp_switched(on);
        kvx::g_tmp_lamp_on = on;
    }
    return 1;
}

// Changes the record and nothing else: no lamp, no save, no word to the automation. Its test is
// value > 0, so -1 means off here but on in KVX_Clock_LampOn_Set.
int KVX_Clock_LampOnNoBrightness_Set(int value, kvc_src)
{
    put(&kvc_clock_info::lamp_on, value > 0 ? 1 : 0);
    return 0;
}

// Lamp brightness: the day value, or the learned night value at night.
int KVX_Clock_LampBrightness_Get(void)
{
    // The night value is returned whether or not its enable flag is set; the flag is not consulted
    // here.
    if (kvx::night())
        return get(&kvc_clock_info::lamp_brightness_night);
    return get(&kvc_clock_info::lamp_brightness);
}

// Three steps for any source: record, lamp, save. For the automation it ends there, so its
// adjustments do not overwrite what was learned by hand. The value is narrowed to a signed byte
// but not limited, so 120 is stored and sent as 120.
int KVX_Clock_LampBrightness_Set(int passed, kvc_src src)
{
    const int8_t value = static_cast<int8_t>(passed);
    put(&kvc_clock_info::lamp_brightness, value);
    KVX_Driver_LampBrightnessSet(value);
    KVX_Clock_Save();
    if (src == KVC_SRC_AUTOCTRL)
        return 0;
    kvx::automation().lamp_brightness_set(value);
    // A brightness chosen by hand is learned for this part of the day.
    if (kvx::night()) {
        // Each of these two setters saves again, so one change by hand writes the settings three
        // times. The learned value is limited to 100 by its row: a hand value of 120 is learned as
        // 100.
        KVX_Clock_LampAutoBrightnessNightEnableSet(1, src);
        KVX_Clock_LampAutoBrightnessNightSet(value, src);
    } else {
        KVX_Clock_LampAutoBrightnessDayEnableSet(1, src);
        KVX_Clock_LampAutoBrightnessDaySet(value, src);
    }
    return 0;
}

// Stores and saves like the setter above but sends nothing to the lamp and learns no day or night
// value. The automation is still told when the change did not come from it. Returns 1, not 0.
int KVX_Clock_LampBrightness_Set_No_Op(int passed, kvc_src src)
{
    const int8_t value = static_cast<int8_t>(passed);
    put(&kvc_clock_info::lamp_brightness, value);
    KVX_Clock_Save();
    if (src != KVC_SRC_AUTOCTRL)
        kvx::automation().lamp_brightness_set(value);
    return 1;
}

// Changes the value in memory without lamp, save or learning. The member has a saved row, so a
// later save of another setting still writes it.
int KVX_Clock_TmpLampBrightness_Set(int8_t value)
{
    put(&kvc_clock_info::lamp_brightness, value);
    return 0;
}

// Returns the same member by day and by night, unlike the lamp brightness and volume getters,
// which switch to a night member.
int KVX_Clock_ScreenContrast_Get(void)
{
    return get(&kvc_clock_info::screen_contrast);
}

// Works like the lamp brightness setter: record, driver and save for any source, then learning for
// changes by hand. A contrast of 2 chosen at night is kept in screen_contrast and also becomes the
// night value, leaving the day value as it was.
int KVX_Clock_ScreenContrast_Set(int passed, kvc_src src)
{
    const int8_t value = static_cast<int8_t>(passed);
    put(&kvc_clock_info::screen_contrast, value);
    KVX_Driver_ScreenContrastSet(value);
    KVX_Clock_Save();
    if (src == KVC_SRC_AUTOCTRL)
        return 0;
    kvx::automation().screen_contrast_set(value);
    if (kvx::night()) {
        KVX_Clock_ScreenAutoBrightnessNightSet(value, src);
        KVX_Clock_ScreenAutoBrightnessNightEnableSet(1, src);
    } else {
        KVX_Clock_ScreenAutoBrightnessDaySet(value, src);
        KVX_Clock_ScreenAutoBrightnessDayEnableSet(1, src);
    }
    return 0;
}

int KVX_Clock_Sys_Voice_Mute_Get(void)
{
    int v = get(&kvc_clock_info::sys_voice_mute);
    printf("\n kvc_clock_info.sys_voice_mute=%d\n", v);
    return v;
}

// Stored through put rather than the row, whose rule would narrow the value to a signed byte.
// Returns what the save returns, unlike most setters here.
int KVX_Clock_Sys_Voice_Mute_Set(sys_mute_e value, kvc_src)
{
    put(&kvc_clock_info::sys_voice_mute, static_cast<int32_t>(value));
    return KVX_Clock_Save();
}

int KVX_Clock_SysVolume_Get(void)
{
    if (kvx::night())
        return get(&kvc_clock_info::sys_volume_night);
    return get(&kvc_clock_info::sys_volume);
}

// Changes the volume of the current part of the day and leaves the other one: 25 set at night goes
// to sys_volume_night, and sys_volume returns in the morning. The driver gets the new value before
// the save, so the change is heard without waiting for it.
int KVX_Clock_SysVolume_Set(int passed, kvc_src)
{
    const int8_t value = static_cast<int8_t>(passed);
    if (kvx::night())
        put(&kvc_clock_info::sys_volume_night, value);
    else
        put(&kvc_clock_info::sys_volume, value);
    KVX_Driver_VolumeSet(value);
    KVX_Clock_Save();
    return 0;
}

int KVX_Clock_SysVolumeEnable_Get(void)
{
    return get(&kvc_clock_info::sys_volume_enable);
}

// Written straight into the member, since sys_volume_enable has no row and so no store rule:
// whatever fits the signed byte is kept, not just 0 and 1.
int KVX_Clock_SysVolumeEnable_Set(int8_t value)
{
    put(&kvc_clock_info::sys_volume_enable, value);
    KVX_Clock_Save();
    return 0;
}

int KVX_Clock_BtVolume_Get(void)
{
    if (kvx::night())
        return get(&kvc_clock_info::bt_volume_night);
    return get(&kvc_clock_info::bt_volume);
}

// Picks the day or night member as the system volume does, but neither saves nor drives the
// hardware. Returns the narrowed value instead of 0, so 200 comes back as -56.
int KVX_Clock_BtVolume_Set(int passed, kvc_src)
{
    const int8_t value = static_cast<int8_t>(passed);
    if (kvx::night())
        put(&kvc_clock_info::bt_volume_night, value);
    else
        put(&kvc_clock_info::bt_volume, value);
    return value;
}

int KVX_Clock_StatusBt_Get(void)
{
    return get(&kvc_clock_info::status_bt);
}

// The record is written before the player is called, so the new state can already be read while
// the player acts on it. KVX_Clock_StatusBt_TmpSet changes the record without involving the
// player.
int KVX_Clock_StatusBt_Set(int passed, kvc_src)
{
    const int8_t value = static_cast<int8_t>(passed);
    put(&kvc_clock_info::status_bt, value);
    KVX_Player_Play_Bt(value);
    return 0;
}

int KVX_Clock_StatusBt_TmpSet(int8_t value)
{
    put(&kvc_clock_info::status_bt, value);
    return 0;
}

int KVX_Clock_OtaMute_Get(void)
{
    return get(&kvc_clock_info::ota_mute);
}

int KVX_Clock_OtaMute_Set(uint8_t value)
{
    // The row's rule accepts 1 as on and turns every other value into 0, so 255 unmutes rather
    // than mutes.
    kvx::row_put<row_of("ota_mute")>(value);
    KVX_Clock_Save();
    return 0;
}

int KVX_Clock_SleepIdx_Get(void)
{
    return get(&kvc_clock_info::sleep_idx);
}

// Neither saved nor sent anywhere. Returns the stored index, so a result of 0 means index 0, not
// success.
int KVX_Clock_SleepIdx_Set(uint8_t value)
{
    put(&kvc_clock_info::sleep_idx, value);
    return value;
}

// Returns the focus as stored, while KVX_Clock_Focus_Get cuts it down to one signed byte. With 261
// stored, this gives 261 and the other gives 5.
int KVX_Clock_Get_Focus(void)
{
    return get(&kvc_clock_info::focus);
}

// A focus below 256 is a UI place: the screen goes back to idle first.
int KVX_Clock_Set_Focus(uint16_t value)
{
    // Values from 256 up leave both status variables and any time setting in progress untouched;
    // just the focus changes.
    if (value < 256) {
        KVX_CHRL_CLOCK_STATUS = 0;
        printf(" %s  KVX_CHRL_CLOCK_STATUS=%d\r\n", __func__, KVX_CHRL_CLOCK_STATUS.load());
        KVX_CHRL_SPLCK_ClearTimeSet();
        KVX_CHRL_CLOCK_STATUS_PRE = 0;
    }
    put(&kvc_clock_info::focus, value);
    return 0;
}

int KVX_Clock_Focus_Get(void)
{
    // Takes the low byte and reads it as signed: a stored 255 comes back as -1, and so does 511.
    return static_cast<int8_t>(get(&kvc_clock_info::focus) & 0xff);
}

// The short form of setting the focus: it does not put the screen back to idle, even for values
// below 256. A negative value is sign-extended, so -1 is passed on as 65535, and
// KVX_Clock_Focus_Get turns that back into -1.
int KVX_Clock_Focus_Set(int8_t value)
{
    put(&kvc_clock_info::focus, static_cast<uint16_t>(value));
    return 0;
}

// ---- texts ----

const char *KVX_Clock_Ssid_Get(void)
{
    // The pointer leads into the live record, not to a copy: its text changes with the next
    // KVX_Clock_Ssid_Set, and the caller must not free it. The device code and server host getters
    // work the same way.
    return kvx::settings_record().ssid;
}

int KVX_Clock_Ssid_Set(const char *ssid)
{
    std::lock_guard<std::mutex> lock(kvx::g_record_mutex);
    // Null is stored as an empty text, and a name too long for the array is cut so that the
    // terminator still fits. There is no save, in line with the row, which marks ssid as not
    // saved.
    snprintf(kvx::g_info.ssid, sizeof kvx::g_info.ssid, "%s", ssid ? ssid : "");
    return 0;
}

const char *KVX_Clock_DeviceCode_Get(void)
{
    return kvx::settings_record().device_code;
}

// Cuts a long code and takes null as empty, like the ssid setter. It leaves saving to others: the
// code reaches the settings document with the next save of any setting.
int KVX_Clock_DeviceCode_Set(const char *code)
{
    std::lock_guard<std::mutex> lock(kvx::g_record_mutex);
    snprintf(kvx::g_info.device_code, sizeof kvx::g_info.device_code, "%s", code ? code : "");
    return 0;
}

const char *KVX_Clock_ServerHost_Get(void)
{
    return kvx::settings_record().server_host;
}

// Unlike the ssid and device code setters, this one saves at once. The inner block ends the lock
// before the save, and the result is that of the save.
int KVX_Clock_ServerHost_Set(const char *host)
{
    {
        std::lock_guard<std::mutex> lock(kvx::g_record_mutex);
        snprintf(kvx::g_info.server_host, sizeof kvx::g_info.server_host, "%s", host ? host : "");
    }
    return KVX_Clock_Save();
}

// Returns a constant of the build, so it needs no lock and does not depend on the loaded settings.
const char *KVX_Clock_PCB_Version_Get(void)
{
    return PCB_Version;
}

int KVX_Clock_SysVersion_Get(void)
{
    // Gives 100 after a load, because the row puts that fixed value in place of whatever the
    // document says.
    return static_cast<int16_t>(get(&kvc_clock_info::sys_version));
}

// ---- alarms ----

kvc_alarm KVX_Clock_Alarm1_Get(void)
{
    // The alarm leaves as a copy made under the lock. To change an alarm, edit the copy and hand
    // it back to the matching setter; editing it alone changes nothing in the clock.
    std::lock_guard<std::mutex> lock(kvx::g_record_mutex);
    return kvx::g_info.alarm1;
}

kvc_alarm KVX_Clock_Alarm2_Get(void)
{
    std::lock_guard<std::mutex> lock(kvx::g_record_mutex);
    return kvx::g_info.alarm2;
}

// Counts from 1: index 1 is alarm 1 and every other index, 0 included, is alarm 2.
// KVX_Clock_Get_Alarm below counts from 0, so index 1 means alarm 1 here and alarm 2 there.
kvc_alarm KVX_Clock_Alarm_Get(int index)
{
    return index == 1 ? KVX_Clock_Alarm1_Get() : KVX_Clock_Alarm2_Get();
}

// Counts from 0: index 0 is alarm 1 and every other index is alarm 2. Swapping it for
// KVX_Clock_Alarm_Get without shifting the index picks the wrong alarm.
kvc_alarm KVX_Clock_Get_Alarm(int index)
{
    return index == 0 ? KVX_Clock_Alarm1_Get() : KVX_Clock_Alarm2_Get();
}

// Replaces the whole alarm, so the caller should start from a fresh copy to keep the members it
// does not mean to change. Hours, minutes and volumes are stored as given, without a range check.
// The lock ends before the save.
int KVX_Clock_Alarm1_Set(kvc_alarm alarm)
{
    {
        std::lock_guard<std::mutex> lock(kvx::g_record_mutex);
        kvx::g_info.alarm1 = alarm;
    }
    return KVX_Clock_Save();
}

int KVX_Clock_Alarm2_Set(kvc_alarm alarm)
{
    {
        std::lock_guard<std::mutex> lock(kvx::g_record_mutex);
        kvx::g_info.alarm2 = alarm;
    }
    return KVX_Clock_Save();
}

// Counts from 1 like KVX_Clock_Alarm_Get, and any index other than 1 overwrites alarm 2. A caller
// with an unchecked index should test it first.
int KVX_Clock_Alarm_Set(int index, kvc_alarm alarm, kvc_src)
{
    return index == 1 ? KVX_Clock_Alarm1_Set(alarm) : KVX_Clock_Alarm2_Set(alarm);
}

// Field by field: sums of fields would call two different alarms equal.
int KVX_Clock_AlarmChanged(kvc_alarm a, kvc_alarm b)
{
    // The two light switches and the three sound ids take no part, so alarms that differ just in
    // those give 0.
    return a.snooze != b.snooze || a.repeat != b.repeat || a.wakeup_on != b.wakeup_on ||
                   a.wakeup_hour != b.wakeup_hour || a.wakeup_min != b.wakeup_min ||
                   a.wakeup_music_mode != b.wakeup_music_mode ||
                   a.wakeup_volume != b.wakeup_volume ||
                   a.wakeup_brightness != b.wakeup_brightness || a.wakeup_ai != b.wakeup_ai ||
                   a.sleep_on != b.sleep_on || a.sleep_hour != b.sleep_hour ||
                   a.sleep_min != b.sleep_min || a.sleep_volume != b.sleep_volume
               ? 1
               : 0;
}

void KVX_Clock_Alarm_Dump(int index)
{
    // One copy is taken before printing, so all lines describe the same state even if another
    // thread changes the alarm meanwhile. Any index other than 1 prints alarm 2 under its own
    // heading.
    const kvc_alarm a = index == 1 ? KVX_Clock_Alarm1_Get() : KVX_Clock_Alarm2_Get();
    printf("\n/. alarm%d: --------------------------------------------- \n", index == 1 ? 1 : 2);
    printf("alarm.snooze: %d\n", a.snooze);
    printf("alarm.repeat: %d\n", a.repeat);
    printf("alarm.wakeup_on: %d\n", a.wakeup_on);
    printf("alarm.wakeup_hour: %d\n", a.wakeup_hour);
    printf("alarm.wakeup_min: %d\n", a.wakeup_min);
    printf("alarm.wakeup_music_mode: %d\n", a.wakeup_music_mode);
    printf("alarm.wakeup_volume: %d\n", a.wakeup_volume);
    printf("alarm.wakeup_light_on: %d\n", a.wakeup_light_on);
    printf("alarm.wakeup_brightness: %d\n", a.wakeup_brightness);
    printf("alarm.wakeup_ai: %d\n", a.wakeup_ai);
    printf("alarm.ring_id: %d\n", a.ring_id);
    printf("alarm.voice_id: %d\n", a.voice_id);
    printf("alarm.sleep_on: %d\n", a.sleep_on);
    printf("alarm.sleep_hour: %d\n", a.sleep_hour);
    printf("alarm.sleep_min: %d\n", a.sleep_min);
    printf("alarm.sleep_light_on: %d\n", a.sleep_light_on);
    printf("alarm.sleep_volume: %d\n", a.sleep_volume);
    printf("alarm.sleep_voice_id: %d\n", a.sleep_voice_id);
    printf(" ---------------------------------------------/\n");
}

// Hands out the list inside the record for reading and writing. A write through the pointer takes
// effect at once, with no lock and no save of its own.
int32_t *KVX_Clock_Get_AidMusicList(void)
{
    return kvx::settings_record().sleep_aid_ids;
}

// Points to a fixed table of ten ids rather than to anything the user has set. The length is not
// returned, so the caller has to know it.
const int32_t *KVX_Clock_Ring_Idx_Get(void)
{
    return kvx::k_ring_ids;
}

// Also ten entries, but those after the first three are 0, so a caller that walks the table has to
// expect zeros.
const int32_t *KVX_Clock_Music_Idx_Get(void)
{
    return kvx::k_music_ids;
}

// ---- temporary flags ----

void _KVX_Clock_Tmp_Init(void)
{
    std::call_once(kvx::g_tmp_once, [] {
        for (int i = 0; i < 2; ++i) {
            kvx::g_tmp_wakeup_ai_mute[i] = 0;
            kvx::g_tmp_wakeup_ring_mute[i] = 0;
            kvx::g_tmp_sleep_ring_mute[i] = 0;
        }
        // From here on no hand setting is in force. Without this step the value would stay 0,
        // which reads as a lamp switched off by hand.
        kvx::g_tmp_lamp_on = -1;
    });
}

// Makes a getter and setter for one alarm's flag, with slot 0 for alarm 1 and slot 1 for alarm 2.
// The arrays hold atomics, so no lock is needed. Setters keep the byte as given and do not save
// it.
#define KVX_TMP_FLAG(getter, setter, array, slot)                                                  \
    int getter(void)                                                                               \
    {                                                                                              \
        return kvx::array[slot].load();                                                            \
    }                                                                                              \
    int setter(uint8_t value)                                                                      \
    {                                                                                              \
        kvx::array[slot] = value;                                                                  \
        return 0;                                                                                  \
    }

// These functions and the indexed ones below work on the same arrays: what
// KVX_Clock_Tmp_Alarm1WakeupAIMute_Set stores is what KVX_Clock_Tmp_AlarmWakeupAIMute_Get returns
// for index 1.
KVX_TMP_FLAG(KVX_Clock_Tmp_Alarm1WakeupAIMute_Get, KVX_Clock_Tmp_Alarm1WakeupAIMute_Set,
             g_tmp_wakeup_ai_mute, 0)
KVX_TMP_FLAG(KVX_Clock_Tmp_Alarm2WakeupAIMute_Get, KVX_Clock_Tmp_Alarm2WakeupAIMute_Set,
             g_tmp_wakeup_ai_mute, 1)
KVX_TMP_FLAG(KVX_Clock_Tmp_Alarm1WakeupRingMute_Get, KVX_Clock_Tmp_Alarm1WakeupRingMute_Set,
             g_tmp_wakeup_ring_mute, 0)
KVX_TMP_FLAG(KVX_Clock_Tmp_Alarm2WakeupRingMute_Get, KVX_Clock_Tmp_Alarm2WakeupRingMute_Set,
             g_tmp_wakeup_ring_mute, 1)
KVX_TMP_FLAG(KVX_Clock_Tmp_Alarm1SleepRingMute_Get, KVX_Clock_Tmp_Alarm1SleepRingMute_Set,
             g_tmp_sleep_ring_mute, 0)
KVX_TMP_FLAG(KVX_Clock_Tmp_Alarm2SleepRingMute_Get, KVX_Clock_Tmp_Alarm2SleepRingMute_Set,
             g_tmp_sleep_ring_mute, 1)

// Alarm 1 for index 1, alarm 2 for index 2; other indexes change nothing.
#define KVX_TMP_INDEXED(getter, setter, array)                                                     \
    int getter(int index)                                                                          \
    {                                                                                              \
        return kvx::array[index == 1 ? 0 : 1].load();                                              \
    }                                                                                              \
    int setter(int index, uint8_t value)                                                           \
    {                                                                                              \
        if (index == 1 || index == 2)                                                              \
            kvx::array[index - 1] = value;                                                         \
        return 0;                                                                                  \
    }

KVX_TMP_INDEXED(KVX_Clock_Tmp_AlarmWakeupAIMute_Get, KVX_Clock_Tmp_AlarmWakeupAIMute_Set,
                g_tmp_wakeup_ai_mute)
KVX_TMP_INDEXED(KVX_Clock_Tmp_AlarmWakeupRingMute_Get, KVX_Clock_Tmp_AlarmWakeupRingMute_Set,
                g_tmp_wakeup_ring_mute)
KVX_TMP_INDEXED(KVX_Clock_Tmp_AlarmSleepRingMute_Get, KVX_Clock_Tmp_AlarmSleepRingMute_Set,
                g_tmp_sleep_ring_mute)

int KVX_Clock_Tmp_ClockLampOn_Get(void)
{
    return kvx::g_tmp_lamp_on.load();
}

// Changes just the note about the hand setting, not the lamp. Storing -1 gives the lamp back to
// the light rules, as the sensor loop does once the room has been empty long enough.
int KVX_Clock_Tmp_ClockLampOn_Set(int8_t value)
{
    kvx::g_tmp_lamp_on = value;
    return 0;
}

// Passes the value on to the command layer and keeps nothing in the record. The 0 returned says
// nothing about how that call went.
int KVX_Clock_WakeupDone_Set(int value)
{
    KVC_CMD_WakeupDoneSet(value);
    return 0;
}

int KVX_Clock_Update_Integer(int a, int b)
{
    (void)b;
    return a;
}

} // extern "C"
