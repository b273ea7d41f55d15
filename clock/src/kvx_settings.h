// The clock's settings record and the one table that describes its members:
// the settings files derive load, save, factory defaults and the dump from
// it, and the plain getters and setters are made from its rows. Everyone
// outside the settings goes through the KVX_Clock_* getters and setters.
#pragma once

#include <limits.h>
#include <stddef.h>

#include <mutex>

#include "chronelume.h"

namespace kvx {

// Guards the record; hold it only to copy or store fields.
std::mutex &settings_record_mutex();
// The record itself (hold settings_record_mutex()).
kvc_clock_info &settings_record();

// A consistent copy of the whole record.
kvc_clock_info settings_snapshot();

// What the setters ask and tell the light and presence automation.
struct SettingsAutomation {
    int (*night)(void);                    // the night window is on
    int (*lamp_switched)(int on);          // the lamp was switched by hand
    int (*lamp_brightness_set)(int value); // a lamp brightness was chosen
    int (*screen_contrast_set)(int value); // a screen contrast was chosen
};
// Installs `automation` (kept by address; nullptr: the automation module).
void set_settings_automation(const SettingsAutomation *automation);

// ---- the settings table ----

// What a member of the record is in the settings document.
enum class SettingKind {
    kInt,      // an integer member
    kText,     // a string member
    kAlarm,    // the alarm object of `alarm` (1 or 2), rows in alarm_rows()
    kSaveTime, // the time of the save, not held in the record
};

// How a load sets the member.
enum class OnLoad {
    kRead,  // the document's integer or text; `missing` when absent
    kFixed, // `missing` whatever the document holds
    kKeep,  // not touched: the record keeps its value
};

// How a save writes the member.
enum class OnSave {
    kNo,    // not saved
    kByte,  // an 8-bit member written as 0..255
    kValue, // the value as held, sign-extended
};

// How a plain setter stores the value it is given.
enum class Store {
    kUnchanged, // as passed, narrowed to the member
    kBool,      // value != 0 as 0 or 1
    kAtMost100, // the smaller of the value and 100, compared as signed
    kOnlyOne,   // 1 only for the value 1, else 0
};

// Not in the built-in defaults document.
constexpr int k_not_built_in = INT_MIN;

struct SettingRow {
    const char *key = nullptr; // the document's key and the dump's name
    SettingKind kind = SettingKind::kInt;
    int (*get)(const kvc_clock_info &) = nullptr; // kInt
    void (*put)(kvc_clock_info &, int) = nullptr; // kInt
    char *(*text)(kvc_clock_info &) = nullptr;    // kText: the member's array
    size_t text_size = 0;                         // kText: its size
    int alarm = 0;                                // kAlarm: 1 or 2
    int factory = k_not_built_in;                 // kInt, built-in document
    const char *factory_text = nullptr;           // kText, built-in document
    OnLoad load = OnLoad::kKeep;
    int missing = 0;                    // kInt: missing or fixed value of a load
    const char *missing_text = nullptr; // kText: likewise
    OnSave save = OnSave::kNo;
    Store store = Store::kUnchanged; // plain setters only
    bool setter_saves = false;       // plain setters only
    int dump = 0;                    // place in the dump (1 first), 0 not printed
    const char *load_note = nullptr; // printed with the loaded text, if any
};

// One member of an alarm object, with its four values: the built-in alarm 1
// and alarm 2, a member missing from a loaded alarm object, and the whole
// object missing.
struct AlarmRow {
    const char *key;
    int (*get)(const kvc_alarm &);
    void (*put)(kvc_alarm &, int);
    int factory[2];
    int missing;
    int no_object;
};

// An alarm's ids kept in `music.config`, with one key per alarm.
struct AlarmIdRow {
    const char *key[2];
    int (*get)(const kvc_alarm &);
    void (*put)(kvc_alarm &, int);
    int factory[2];
    int missing[2]; // at a load; a music synchronisation gives 0
};

// A prompt id of `music.config`.
struct PromptRow {
    const char *key;
    void (*put)(kvc_clock_info &, int);
    int factory;
    int missing; // at a load; a music synchronisation gives 0
};

template <typename Row> struct Rows {
    const Row *first;
    size_t count;
    const Row *begin() const { return first; }
    const Row *end() const { return first + count; }
};

// In the document's order: the built-in document's members, then those a
// save appends, then the members that are never saved.
Rows<SettingRow> setting_rows();
// In the alarm object's order.
Rows<AlarmRow> alarm_rows();
// Ring id, voice id, sleep voice id.
Rows<AlarmIdRow> alarm_id_rows();
// Morning greeting, holiday blessing, daily greeting, hourly chime.
Rows<PromptRow> prompt_rows();

} // namespace kvx
