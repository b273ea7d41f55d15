// The two settings files as anything could have left them, through the load
// at start-up. The load takes the user file, else the system file, and falls
// back to the built-in defaults (writing the system file from them) when the
// file it took is no JSON object; it never crashes; and a load, a save and a
// load again give the same settings.
//
// Input: one byte of flags (bit 0 the user file exists, bit 1 the system
// file exists), two bytes (big-endian) with the length of the user file's
// bytes, those bytes, then the system file's bytes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <jansson.h>

#include "clock_fuzz_setup.h"
#include "kvx_alarm_lists.h"
#include "kvx_settings.h"
#include "kvx_settings_files.h"

namespace {

std::string g_dir;
kvc_clock_info g_defaults; // the settings of a first start

std::string path_of(const char *name)
{
    return g_dir + "/" + name;
}

void put_file(const char *name, bool present, const std::string &bytes)
{
    const std::string path = path_of(name);
    unlink(path.c_str());
    if (!present)
        return;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0)
        abort();
}

// Loads as the clock starts: the files stay, what was in memory goes.
kvc_clock_info load()
{
    kvx::settings_forget_for_tests();
    kvx::lists_clear_for_tests();
    KVX_Clock_Init();
    return kvx::settings_snapshot();
}

bool same_alarm(const kvc_alarm &a, const kvc_alarm &b)
{
    for (const kvx::AlarmRow &row : kvx::alarm_rows())
        if (row.get(a) != row.get(b))
            return false;
    for (const kvx::AlarmIdRow &row : kvx::alarm_id_rows())
        if (row.get(a) != row.get(b))
            return false;
    return memcmp(a.music_ids, b.music_ids, sizeof a.music_ids) == 0;
}

// Every member the settings table knows, and the ids of the music
// configuration.
bool same_settings(kvc_clock_info a, kvc_clock_info b)
{
    for (const kvx::SettingRow &row : kvx::setting_rows()) {
        switch (row.kind) {
        case kvx::SettingKind::kInt:
            if (row.get(a) != row.get(b))
                return false;
            break;
        case kvx::SettingKind::kText:
            if (strncmp(row.text(a), row.text(b), row.text_size) != 0)
                return false;
            break;
        case kvx::SettingKind::kAlarm:
            if (!same_alarm(row.alarm == 1 ? a.alarm1 : a.alarm2,
                            row.alarm == 1 ? b.alarm1 : b.alarm2))
                return false;
            break;
        case kvx::SettingKind::kSaveTime:
            break;
        }
    }
    return a.morning_greeting_id == b.morning_greeting_id &&
           a.holiday_blessing_id == b.holiday_blessing_id &&
           a.daily_greeting_id == b.daily_greeting_id && a.tell_hour_id == b.tell_hour_id &&
           memcmp(a.sleep_aid_ids, b.sleep_aid_ids, sizeof a.sleep_aid_ids) == 0;
}

// The file's text parses as a JSON object (the text ends at a zero byte, as
// the clock reads it).
bool json_object_text(const std::string &bytes)
{
    json_error_t error;
    std::unique_ptr<json_t, void (*)(json_t *)> doc(json_loads(bytes.c_str(), 0, &error),
                                                    json_decref);
    return doc && json_is_object(doc.get());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_dir = clock_fuzz::start("settings_load_fuzz");
    put_file(kvx::k_user_settings_file, false, "");
    put_file(kvx::k_sys_settings_file, false, "");
    g_defaults = load();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const bool user = data[0] & 1;
    const bool sys = data[0] & 2;
    const size_t rest = size - 3;
    size_t user_size = static_cast<size_t>(data[1]) << 8 | data[2];
    if (user_size > rest)
        user_size = rest;
    const char *bytes = reinterpret_cast<const char *>(data + 3);
    const std::string user_bytes(bytes, user_size);
    const std::string sys_bytes(bytes + user_size, rest - user_size);
    put_file(kvx::k_user_settings_file, user, user_bytes);
    put_file(kvx::k_sys_settings_file, sys, sys_bytes);

    const kvc_clock_info loaded = load();
    const bool chosen = user || sys;
    const bool usable = chosen && json_object_text(user ? user_bytes : sys_bytes);
    const std::string sys_now = clock_fuzz::file_or(path_of(kvx::k_sys_settings_file), "");
    if (usable) {
        // Loaded from the file: the system file is left alone.
        if (sys != (access(path_of(kvx::k_sys_settings_file).c_str(), F_OK) == 0) ||
            (sys && sys_now != sys_bytes))
            abort();
    } else {
        // The built-in defaults, and the system file written from them.
        if (!same_settings(loaded, g_defaults) || !json_object_text(sys_now))
            abort();
    }

    if (KVX_Clock_Save() != 0)
        abort();
    if (!same_settings(loaded, load()))
        abort();
    return 0;
}
