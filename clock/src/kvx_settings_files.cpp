// The settings document and its two files: the user file, rewritten on every
// save, and the system file, written once from the built-in defaults and
// used as the factory state. Also the device code and board version from the
// device identity store.
#include "kvx_settings_files.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "kvx_outside.h"
#include "kvx_player.h"
#include "kvx_settings.h"
#include "kvx_storage.h"
#include "kvx_time.h"

#ifndef KVX_DEFAULT_SERVER_HOST
#define KVX_DEFAULT_SERVER_HOST "device.chronelume.local"
#endif

extern "C" {
char PCB_Version[20];
}

namespace kvx {

namespace {

// Guards the document and the loaded flag; taken before the lists' mutex and
// the settings-file mutex, never after them.
std::mutex g_state_mutex;
json_t *g_doc = nullptr;  // guarded by g_state_mutex
std::atomic<bool> g_initialised{false};

struct JsonFree {
    void operator()(char *p) const { free(p); }
};
using JsonText = std::unique_ptr<char, JsonFree>;

// Copies at most size - 1 characters and terminates.
void copy_cut(char *dst, size_t size, const char *src)
{
    const size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

int get_int(const json_t *obj, const char *key, int missing)
{
    json_t *v = json_object_get(obj, key);
    return json_is_integer(v) ? static_cast<int>(json_integer_value(v)) : missing;
}

void set_int(json_t *obj, const char *key, json_int_t value)
{
    json_object_set_new(obj, key, json_integer(value));
}

// 8-bit fields are written as 0..255.
json_int_t u8(int8_t v) { return static_cast<uint8_t>(v); }

json_t *parse_file(const std::string &path)
{
    std::string text;
    if (!read_file(path, text))
        return nullptr;
    json_t *doc = kvx_load_json(text.c_str());
    if (doc && !json_is_object(doc)) {
        json_decref(doc);
        doc = nullptr;
    }
    return doc;
}

json_t *alarm_defaults(int index)
{
    const bool one = index == 1;
    json_t *a = json_object();
    set_int(a, "wakeup_on", 0);
    set_int(a, "wakeup_hour", one ? 7 : 8);
    set_int(a, "wakeup_min", 0);
    set_int(a, "wakeup_music_mode", 0);
    set_int(a, "wakeup_volume", 90);
    set_int(a, "wakeup_light_on", 1);
    set_int(a, "wakeup_brightness", one ? 100 : 90);
    set_int(a, "wakeup_ai", 1);
    set_int(a, "snooze", 5);
    set_int(a, "sleep_on", 0);
    set_int(a, "sleep_hour", one ? 23 : 0);
    set_int(a, "sleep_min", 0);
    set_int(a, "sleep_light_on", one ? 0 : 1);
    set_int(a, "sleep_volume", one ? 50 : 60);
    set_int(a, "repeat", 254);
    return a;
}

json_t *int_array(std::initializer_list<int> values)
{
    json_t *a = json_array();
    for (int v : values)
        json_array_append_new(a, json_integer(v));
    return a;
}

json_t *music_defaults()
{
    json_t *config = json_object();
    set_int(config, "wakeup1_ring_id", 141);
    set_int(config, "wakeup2_ring_id", 142);
    set_int(config, "wakeup1_voice_id", 121);
    set_int(config, "wakeup2_voice_id", 121);
    set_int(config, "sleep1_voice_id", 131);
    set_int(config, "sleep2_voice_id", 131);
    json_object_set_new(config, "wakeup1_music_ids", int_array({123, 126, 128}));
    json_object_set_new(config, "wakeup2_music_ids", int_array({125, 127}));
    set_int(config, "morning_greeting_id", 121);
    set_int(config, "holiday_blessing_id", 121);
    set_int(config, "daily_greeting_id", 121);
    set_int(config, "tell_hour_id", 121);
    json_object_set_new(config, "sleep_aid_ids", int_array({121, 122, 124, 129, 130}));
    json_t *music = json_object();
    json_object_set_new(music, "config", config);
    json_object_set_new(music, "list", json_array());
    return music;
}

json_t *defaults_document()
{
    static const struct {
        const char *key;
        int value;
    } ints[] = {
        {"focus", 0},
        {"sleep_aid_enable", 0},
        {"sleep_aid_time", 10},
        {"sleep_aid_lamp_bright", 40},
        {"sleep_aid_volume", 20},
        {"sleep_aid_mode", 0},
        {"sleep_aid_brightness", 1},
        {"screen_sleep_enable", 1},
        {"screen_sleep_start_hour", 1},
        {"screen_sleep_total_hours", 5},
        {"auto_screen_contrast_enable", 0},
        {"screen_contrast", 3},
        {"auto_lamp_brightness_enable", 0},
        {"lamp_brightness", 50},
        {"auto_lamp_enable", 0},
        {"lamp_off_speed", 3},
        {"hot_enable", 0},
        {"tell_hour_enable", 0},
        {"auto_date_enable", 1},
        {"lamp_on", 0},
        {"hour_24", 0},
        {"sys_volume", 50},
        {"sys_volume_night", 30},
        {"sys_version", 0},
        {"lamp_on_lux", 5},
        {"lamp_off_lux", 15},
        {"sensor_upload_enable", 1},
        {"lamp_auto_brightness_high_threshold", 15},
        {"lamp_auto_brightness_low_threshold", 9},
        {"lamp_auto_brightness_dark_threshold", 2},
        {"screen_auto_brightness_high_threshold", 9},
        {"screen_auto_brightness_low_threshold", 2},
        {"lamp_brightness_day", 100},
        {"lamp_brightness_night", 50},
        {"screen_brightness_day", 3},
        {"screen_brightness_night", 1},
        {"lamp_brightness_day_enable", 0},
        {"lamp_brightness_night_enable", 0},
        {"screen_brightness_day_enable", 0},
        {"screen_brightness_night_enable", 0},
        {"sys_voice_mute", 1},
        {"pir1_stability", 0},
        {"pir2_stability", 0},
        {"pir1_is_broken", 0},
        {"pir2_is_broken", 0},
    };
    json_t *doc = json_object();
    for (const auto &m : ints)
        set_int(doc, m.key, m.value);
    json_object_set_new(doc, "server_host", json_string(default_server_host()));
    json_object_set_new(doc, "alarm1", alarm_defaults(1));
    json_object_set_new(doc, "alarm2", alarm_defaults(2));
    return doc;
}

kvc_alarm alarm_from_document(const json_t *doc, int index)
{
    kvc_alarm a;
    memset(&a, 0, sizeof a);
    // Whole object missing.
    a.snooze = 5;
    a.repeat = 254;
    a.wakeup_hour = 7;
    a.wakeup_light_on = 1;
    a.wakeup_brightness = 60;
    a.wakeup_ai = 1;
    a.sleep_hour = 23;
    a.sleep_light_on = 1;
    a.sleep_volume = 40;

    const json_t *obj = json_object_get(doc, index == 1 ? "alarm1" : "alarm2");
    if (!json_is_object(obj)) {
        printf("alarm%d not found in the settings, using defaults\n", index == 1 ? 1 : 2);
        return a;
    }
    a.wakeup_on = get_int(obj, "wakeup_on", 0);
    a.wakeup_hour = get_int(obj, "wakeup_hour", 7);
    a.wakeup_min = get_int(obj, "wakeup_min", 0);
    a.wakeup_music_mode = get_int(obj, "wakeup_music_mode", 0);
    a.wakeup_volume = get_int(obj, "wakeup_volume", 90);
    a.wakeup_light_on = get_int(obj, "wakeup_light_on", 1);
    a.wakeup_brightness = get_int(obj, "wakeup_brightness", 100);
    a.wakeup_ai = get_int(obj, "wakeup_ai", 1);
    a.snooze = get_int(obj, "snooze", 10);
    a.sleep_on = get_int(obj, "sleep_on", 0);
    a.sleep_hour = get_int(obj, "sleep_hour", 23);
    a.sleep_min = get_int(obj, "sleep_min", 0);
    a.sleep_light_on = get_int(obj, "sleep_light_on", 1);
    a.sleep_volume = get_int(obj, "sleep_volume", 50);
    a.repeat = get_int(obj, "repeat", 254);

    const json_t *music = json_object_get(doc, "music");
    if (!json_is_object(music)) {
        printf("music not found in the settings, alarm%d ids stay 0\n", index == 1 ? 1 : 2);
        return a;
    }
    const json_t *config = json_object_get(music, "config");
    const bool one = index == 1;
    a.ring_id = get_int(config, one ? "wakeup1_ring_id" : "wakeup2_ring_id", one ? 141 : 142);
    a.voice_id = get_int(config, one ? "wakeup1_voice_id" : "wakeup2_voice_id", 121);
    a.sleep_voice_id = get_int(config, one ? "sleep1_voice_id" : "sleep2_voice_id", 131);
    const json_t *ids = json_object_get(config, one ? "wakeup1_music_ids" : "wakeup2_music_ids");
    if (json_is_array(ids)) {
        for (size_t i = 0; i < json_array_size(ids) && i < KVC_MUSIC_IDS; ++i) {
            const json_t *v = json_array_get(ids, i);
            a.music_ids[i] = json_is_integer(v) ? static_cast<int32_t>(json_integer_value(v)) : 0;
        }
    }
    JsonText text(json_dumps(config, JSON_COMPACT));
    printf("alarm config....... %s\n", text ? text.get() : "");
    return a;
}

// The loaded members of the document into the record (state mutex held).
void document_to_record(const json_t *d)
{
    kvc_clock_info r = settings_snapshot();
    r.focus = 0;
    r.sleep_aid_enable = get_int(d, "sleep_aid_enable", 0);
    r.sleep_aid_time = get_int(d, "sleep_aid_time", 10);
    r.sleep_aid_lamp_bright = get_int(d, "sleep_aid_lamp_bright", 40);
    r.sleep_aid_volume = get_int(d, "sleep_aid_volume", 20);
    r.sleep_aid_mode = get_int(d, "sleep_aid_mode", 0);
    r.sleep_aid_brightness = get_int(d, "sleep_aid_brightness", 1);
    r.auto_screen_contrast_enable = get_int(d, "auto_screen_contrast_enable", 0);
    r.screen_contrast = get_int(d, "screen_contrast", 3);
    r.auto_lamp_brightness_enable = get_int(d, "auto_lamp_brightness_enable", 0);
    r.lamp_brightness = get_int(d, "lamp_brightness", 50);
    r.auto_lamp_enable = get_int(d, "auto_lamp_enable", 0);
    r.lamp_off_speed = get_int(d, "lamp_off_speed", 3);
    r.hot_enable = get_int(d, "hot_enable", 0);
    r.tell_hour_enable = get_int(d, "tell_hour_enable", 0);
    r.auto_date_enable = get_int(d, "auto_date_enable", 1);
    r.lamp_on = get_int(d, "lamp_on", 0);
    r.hour_24 = get_int(d, "hour_24", 0);
    r.sys_volume = get_int(d, "sys_volume", 50);
    r.sys_volume_night = get_int(d, "sys_volume_night", 30);
    r.lamp_on_lux = get_int(d, "lamp_on_lux", 5);
    r.lamp_off_lux = get_int(d, "lamp_off_lux", 15);
    r.sensor_upload_enable = get_int(d, "sensor_upload_enable", 1);
    r.screen_sleep_enable = get_int(d, "screen_sleep_enable", 1);
    r.screen_sleep_start_hour = get_int(d, "screen_sleep_start_hour", 1);
    r.screen_sleep_total_hours = get_int(d, "screen_sleep_total_hours", 5);
    r.lamp_auto_brightness_high_threshold = get_int(d, "lamp_auto_brightness_high_threshold", 15);
    r.lamp_auto_brightness_low_threshold = get_int(d, "lamp_auto_brightness_low_threshold", 9);
    r.lamp_auto_brightness_dark_threshold = get_int(d, "lamp_auto_brightness_dark_threshold", 2);
    r.screen_auto_brightness_high_threshold = get_int(d, "screen_auto_brightness_high_threshold", 9);
    r.screen_auto_brightness_low_threshold = get_int(d, "screen_auto_brightness_low_threshold", 2);
    r.lamp_brightness_day = get_int(d, "lamp_brightness_day", 100);
    r.lamp_brightness_night = get_int(d, "lamp_brightness_night", 50);
    r.screen_brightness_day = get_int(d, "screen_brightness_day", 3);
    r.screen_brightness_night = get_int(d, "screen_brightness_night", 1);
    r.lamp_brightness_day_enable = get_int(d, "lamp_brightness_day_enable", 0);
    r.lamp_brightness_night_enable = get_int(d, "lamp_brightness_night_enable", 0);
    r.screen_brightness_day_enable = get_int(d, "screen_brightness_day_enable", 0);
    r.screen_brightness_night_enable = get_int(d, "screen_brightness_night_enable", 0);
    r.pir1_stability = get_int(d, "pir1_stability", 0);
    r.pir1_is_broken = get_int(d, "pir1_is_broken", 0);
    r.pir2_stability = get_int(d, "pir2_stability", 0);
    r.pir2_is_broken = get_int(d, "pir2_is_broken", 0);
    r.sys_voice_mute = get_int(d, "sys_voice_mute", 1);

    r.server_port = 9898;
    r.sys_version = 100;
    r.ota_mute = get_int(d, "ota_mute", 0);
    r.ssid[0] = '\0';
    snprintf(r.device_code, sizeof r.device_code, "%s", "00000000");
    const char *host = json_string_value(json_object_get(d, "server_host"));
    snprintf(r.server_host, sizeof r.server_host, "%s", host ? host : "");
    printf("++++++++++++++++++++++++++++++ server_host: %s\n", r.server_host);

    r.alarm1 = alarm_from_document(d, 1);
    r.alarm2 = alarm_from_document(d, 2);

    memset(r.sleep_aid_ids, 0, sizeof r.sleep_aid_ids);
    r.morning_greeting_id = r.holiday_blessing_id = r.daily_greeting_id = r.tell_hour_id = 0;
    r.status_wifi = 3;
    const json_t *music = json_object_get(d, "music");
    if (json_is_object(music)) {
        const json_t *config = json_object_get(music, "config");
        r.morning_greeting_id = get_int(config, "morning_greeting_id", 121);
        r.holiday_blessing_id = get_int(config, "holiday_blessing_id", 121);
        r.daily_greeting_id = get_int(config, "daily_greeting_id", 121);
        r.tell_hour_id = get_int(config, "tell_hour_id", 121);
        const json_t *ids = json_object_get(config, "sleep_aid_ids");
        for (size_t i = 0; i < json_array_size(ids) && i < KVC_MUSIC_IDS; ++i) {
            const json_t *v = json_array_get(ids, i);
            r.sleep_aid_ids[i] = json_is_integer(v) ? static_cast<int32_t>(json_integer_value(v)) : 0;
        }
    }
    std::lock_guard<std::mutex> lock(settings_record_mutex());
    settings_record() = r;
}

void alarm_to_object(const kvc_alarm &a, json_t *obj)
{
    set_int(obj, "wakeup_on", a.wakeup_on);
    set_int(obj, "wakeup_hour", a.wakeup_hour);
    set_int(obj, "wakeup_min", a.wakeup_min);
    set_int(obj, "wakeup_music_mode", a.wakeup_music_mode);
    set_int(obj, "wakeup_volume", a.wakeup_volume);
    set_int(obj, "wakeup_light_on", a.wakeup_light_on);
    set_int(obj, "wakeup_brightness", a.wakeup_brightness);
    set_int(obj, "wakeup_ai", a.wakeup_ai);
    set_int(obj, "snooze", a.snooze);
    set_int(obj, "sleep_on", a.sleep_on);
    set_int(obj, "sleep_hour", a.sleep_hour);
    set_int(obj, "sleep_min", a.sleep_min);
    set_int(obj, "sleep_light_on", a.sleep_light_on);
    set_int(obj, "sleep_volume", a.sleep_volume);
    set_int(obj, "repeat", a.repeat);
}

// The record into the document, in the document's member order (state
// mutex held).
void record_to_document(json_t *d)
{
    const kvc_clock_info r = settings_snapshot();
    set_int(d, "focus", r.focus);
    set_int(d, "sleep_aid_enable", u8(r.sleep_aid_enable));
    set_int(d, "sleep_aid_time", r.sleep_aid_time);
    set_int(d, "sleep_aid_lamp_bright", u8(r.sleep_aid_lamp_bright));
    set_int(d, "sleep_aid_volume", u8(r.sleep_aid_volume));
    set_int(d, "sleep_aid_mode", u8(r.sleep_aid_mode));
    set_int(d, "sleep_aid_brightness", u8(r.sleep_aid_brightness));
    set_int(d, "screen_sleep_enable", r.screen_sleep_enable);
    set_int(d, "screen_sleep_start_hour", r.screen_sleep_start_hour);
    set_int(d, "screen_sleep_total_hours", r.screen_sleep_total_hours);
    set_int(d, "auto_screen_contrast_enable", u8(r.auto_screen_contrast_enable));
    set_int(d, "screen_contrast", u8(r.screen_contrast));
    set_int(d, "auto_lamp_brightness_enable", u8(r.auto_lamp_brightness_enable));
    set_int(d, "lamp_brightness", u8(r.lamp_brightness));
    set_int(d, "auto_lamp_enable", u8(r.auto_lamp_enable));
    set_int(d, "lamp_off_speed", u8(r.lamp_off_speed));
    set_int(d, "hot_enable", u8(r.hot_enable));
    set_int(d, "tell_hour_enable", u8(r.tell_hour_enable));
    set_int(d, "auto_date_enable", u8(r.auto_date_enable));
    set_int(d, "lamp_on", u8(r.lamp_on));
    set_int(d, "hour_24", u8(r.hour_24));
    set_int(d, "sys_volume", u8(r.sys_volume));
    set_int(d, "sys_volume_night", u8(r.sys_volume_night));
    set_int(d, "sys_version", r.sys_version);
    set_int(d, "lamp_on_lux", u8(r.lamp_on_lux));
    set_int(d, "lamp_off_lux", u8(r.lamp_off_lux));
    set_int(d, "sensor_upload_enable", u8(r.sensor_upload_enable));
    set_int(d, "lamp_auto_brightness_high_threshold", u8(r.lamp_auto_brightness_high_threshold));
    set_int(d, "lamp_auto_brightness_low_threshold", u8(r.lamp_auto_brightness_low_threshold));
    set_int(d, "lamp_auto_brightness_dark_threshold", u8(r.lamp_auto_brightness_dark_threshold));
    set_int(d, "screen_auto_brightness_high_threshold", u8(r.screen_auto_brightness_high_threshold));
    set_int(d, "screen_auto_brightness_low_threshold", u8(r.screen_auto_brightness_low_threshold));
    set_int(d, "lamp_brightness_day", u8(r.lamp_brightness_day));
    set_int(d, "lamp_brightness_night", u8(r.lamp_brightness_night));
    set_int(d, "screen_brightness_day", u8(r.screen_brightness_day));
    set_int(d, "screen_brightness_night", u8(r.screen_brightness_night));
    set_int(d, "lamp_brightness_day_enable", u8(r.lamp_brightness_day_enable));
    set_int(d, "lamp_brightness_night_enable", u8(r.lamp_brightness_night_enable));
    set_int(d, "screen_brightness_day_enable", u8(r.screen_brightness_day_enable));
    set_int(d, "screen_brightness_night_enable", u8(r.screen_brightness_night_enable));
    set_int(d, "sys_voice_mute", r.sys_voice_mute);
    set_int(d, "pir1_stability", u8(r.pir1_stability));
    set_int(d, "pir2_stability", u8(r.pir2_stability));
    set_int(d, "pir1_is_broken", u8(r.pir1_is_broken));
    set_int(d, "pir2_is_broken", u8(r.pir2_is_broken));
    json_object_set_new(d, "server_host", json_string(r.server_host));

    json_t *a1 = json_object();
    json_t *a2 = json_object();
    alarm_to_object(r.alarm1, a1);
    alarm_to_object(r.alarm2, a2);
    json_t *config = json_object_get(json_object_get(d, "music"), "config");
    if (json_is_object(config)) {
        set_int(config, "wakeup1_ring_id", r.alarm1.ring_id);
        set_int(config, "wakeup1_voice_id", r.alarm1.voice_id);
        set_int(config, "sleep1_voice_id", r.alarm1.sleep_voice_id);
        set_int(config, "wakeup2_ring_id", r.alarm2.ring_id);
        set_int(config, "wakeup2_voice_id", r.alarm2.voice_id);
        set_int(config, "sleep2_voice_id", r.alarm2.sleep_voice_id);
    }
    json_object_set_new(d, "alarm1", a1);
    json_object_set_new(d, "alarm2", a2);

    set_int(d, "server_port", r.server_port);
    set_int(d, "ota_mute", u8(r.ota_mute));
    json_object_set_new(d, "device_code", json_string(r.device_code));
    set_int(d, "save_ts", static_cast<json_int_t>(wall_seconds()));
}

std::string make_device_code()
{
    uint32_t r = 0;
    while (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
        if (errno != EINTR)
            break;
    }
    char code[16];
    snprintf(code, sizeof code, "%08x", 0xA0FFFFFFu - (r % 640000u));
    return code;
}

void read_device_code()
{
    char value[1025];
    memset(value, 0, sizeof value);
    MTD_Manage store;
    if (mtd_manage_present())
        store.Read("Serial_Number", value, sizeof value);
    if (value[0] == '\0') {
        const std::string code = make_device_code();
        snprintf(value, sizeof value, "%s", code.c_str());
        if (!mtd_manage_present() || store.Write("Serial_Number", value) != 0) {
            fprintf(stderr, "error: ");
            fprintf(stderr, "write device_code failed\n");
        }
    }
    std::lock_guard<std::mutex> lock(settings_record_mutex());
    copy_cut(settings_record().device_code, sizeof settings_record().device_code, value);
}

void read_pcb_version()
{
    char value[65];
    memset(value, 0, sizeof value);
    if (mtd_manage_present()) {
        MTD_Manage store;
        store.Read("PCB_Version_Number", value, sizeof value);
    }
    copy_cut(PCB_Version, sizeof PCB_Version, value);
}

void json_to_struct_locked(const json_t *doc)
{
    document_to_record(doc);
    read_device_code();
    if (!g_initialised)
        _clock_json2struct_OzmInit();
    KVX_Clock_Dump();
}

// Converts the record and writes the document under the settings-file
// mutex, so two saves cannot interleave conversion and write.
int save_document_locked(const char *name, bool verify)
{
    if (!g_doc) {
        g_doc = json_object();
        return 2;
    }
    std::lock_guard<std::mutex> lock(settings_file_mutex());
    record_to_document(g_doc);
    JsonText text(json_dumps(g_doc, JSON_COMPACT));
    if (!text)
        return -1;
    return write_file_verified(data_path(name), text.get(), verify);
}

int save_sys_locked() { return save_document_locked(k_sys_settings_file, false); }

void load_locked()
{
    const std::string user = data_path(k_user_settings_file);
    const std::string sys = data_path(k_sys_settings_file);
    json_t *doc = nullptr;
    bool had_file = false;
    if (file_exists(user)) {
        had_file = true;
        doc = parse_file(user);
    } else if (file_exists(sys)) {
        had_file = true;
        doc = parse_file(sys);
    }
    if (doc) {
        json_decref(g_doc);
        g_doc = doc;
    } else if (had_file || !g_doc) {
        // Unreadable file or first start: the built-in defaults.
        json_decref(g_doc);
        g_doc = defaults_document();
        json_object_set_new(g_doc, "music", music_defaults());
        json_to_struct_locked(g_doc);
        read_pcb_version();
        save_sys_locked();
        g_initialised = true;
        KVX_Clock_Dump();
        return;
    }
    json_to_struct_locked(g_doc);
    read_pcb_version();
    g_initialised = true;
    KVX_Clock_Dump();
}

}  // namespace

const char *default_server_host() { return KVX_DEFAULT_SERVER_HOST; }

void settings_forget_for_tests()
{
    std::lock_guard<std::mutex> lock(g_state_mutex);
    json_decref(g_doc);
    g_doc = nullptr;
    g_initialised = false;
}

}  // namespace kvx

using namespace kvx;

extern "C" {

int KVX_Clock_Init(void)
{
    if (g_initialised)
        return 0;
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (!g_initialised)
        load_locked();
    return 0;
}

int KVX_Clock_Save(void)
{
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (!g_initialised)
        load_locked();
    return save_document_locked(k_user_settings_file, true);
}

int KVX_Clock_Save_Sys(void)
{
    std::lock_guard<std::mutex> lock(g_state_mutex);
    return save_sys_locked();
}

int KVX_Clock_Reset(void)
{
    std::lock_guard<std::mutex> lock(g_state_mutex);
    int rc = 0;
    {
        std::lock_guard<std::mutex> files(settings_file_mutex());
        for (const char *name : {k_user_settings_file, "wifi.conf", "wpa_supplicant.conf"}) {
            const std::string path = data_path(name);
            // A file that is already gone counts as removed.
            if (unlink(path.c_str()) != 0 && errno != ENOENT) {
                printf("reset: cannot remove %s: %s\n", path.c_str(), strerror(errno));
                rc = 1;
            }
        }
    }
    if (rc != 0)
        return 1;
    // Drop the old document too, so nothing in memory writes the old values
    // back; without a system file the built-in defaults apply.
    json_decref(g_doc);
    g_doc = nullptr;
    g_initialised = false;
    load_locked();
    return 0;
}

void KVX_Clock_Dump(void)
{
    const kvc_clock_info r = settings_snapshot();
    printf("\n\n/. clock info: ------------------------------------------------------------ ");
    printf(".device_code: %s\n", r.device_code);
    printf(".ssid: %s\n", r.ssid);
    printf(".sys_version: %d\n", r.sys_version);
    printf(".server_host: %s\n", r.server_host);
    printf(".server_port: %d\n", r.server_port);
    printf(".sleep_aid_brightness: %d\n", r.sleep_aid_brightness);
    printf(".sleep_aid_enable: %d\n", r.sleep_aid_enable);
    printf(".sleep_aid_lamp_bright: %d\n", r.sleep_aid_lamp_bright);
    printf(".sleep_aid_mode: %d\n", r.sleep_aid_mode);
    printf(".sleep_aid_time: %d\n", r.sleep_aid_time);
    printf(".sleep_aid_volume: %d\n", r.sleep_aid_volume);
    printf(".lamp_on: %d\n", r.lamp_on);
    printf(".lamp_off_speed: %d\n", r.lamp_off_speed);
    printf(".lamp_brightness: %d\n", r.lamp_brightness);
    printf(".auto_lamp_enable: %d\n", r.auto_lamp_enable);
    printf(".auto_date_enable: %d\n", r.auto_date_enable);
    printf(".hot_enable: %d\n", r.hot_enable);
    printf(".tell_hour_enable: %d\n", r.tell_hour_enable);
    printf(".screen_contrast: %d\n", r.screen_contrast);
    printf(".auto_screen_contrast_enable: %d\n", r.auto_screen_contrast_enable);
    printf(".sys_voice_mute: %d\n", r.sys_voice_mute);
    printf(".status_wifi: %d\n", r.status_wifi);
    printf(".status_bt: %d\n", r.status_bt);
    printf(".lamp_auto_brightness_high_threshold: %d\n", r.lamp_auto_brightness_high_threshold);
    printf(".lamp_auto_brightness_low_threshold: %d\n", r.lamp_auto_brightness_low_threshold);
    printf(".lamp_auto_brightness_dark_threshold: %d\n", r.lamp_auto_brightness_dark_threshold);
    printf(".screen_auto_brightness_high_threshold: %d\n", r.screen_auto_brightness_high_threshold);
    printf(".screen_auto_brightness_low_threshold: %d\n", r.screen_auto_brightness_low_threshold);
    printf(".lamp_brightness_day: %d\n", r.lamp_brightness_day);
    printf(".lamp_brightness_night: %d\n", r.lamp_brightness_night);
    printf(".screen_brightness_day: %d\n", r.screen_brightness_day);
    printf(".screen_brightness_night: %d\n", r.screen_brightness_night);
    printf(".pir1_stability: %d\n", r.pir1_stability);
    printf(".pir1_is_broken: %d\n", r.pir1_is_broken);
    printf(".pir2_stability: %d\n", r.pir2_stability);
    printf(".pir2_is_broken: %d\n", r.pir2_is_broken);
    printf(" ------------------------------------------------------------/\n");
}

int _clock_stuct2json(void)
{
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (!g_doc)
        return -1;
    record_to_document(g_doc);
    return 0;
}

int _clock_json2struct(void)
{
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (!g_doc)
        return -1;
    json_to_struct_locked(g_doc);
    return 0;
}

int _alarm_struct2json(int index, jansson_t *object)
{
    if (!json_is_object(object))
        return -1;
    const kvc_alarm a = index == 1 ? KVX_Clock_Alarm1_Get() : KVX_Clock_Alarm2_Get();
    alarm_to_object(a, object);
    return 0;
}

kvc_alarm _alarm_json2struct(int index)
{
    std::lock_guard<std::mutex> lock(g_state_mutex);
    return alarm_from_document(g_doc, index);
}

int _clock_get_device_code(void)
{
    read_device_code();
    return 0;
}

int _clock_get_PCB_Version(void)
{
    read_pcb_version();
    return 0;
}

// ---- music configuration ----

jansson_t *KVX_Clock_Music_Get(void)
{
    KVX_Clock_Init();
    std::lock_guard<std::mutex> lock(g_state_mutex);
    return json_object_get(g_doc, "music");
}

jansson_t *KVX_Clock_MusicSyncUpload(jansson_t **out)
{
    KVX_Clock_Save();
    json_t *music = KVX_Clock_Music_Get();
    if (out)
        *out = music;
    return music;
}

int KVX_Clock_MusicSyncSet(jansson_t *music)
{
    if (!json_is_object(music))
        return -1;
    const json_t *config = json_object_get(music, "config");
    kvc_alarm a1 = KVX_Clock_Alarm1_Get();
    kvc_alarm a2 = KVX_Clock_Alarm2_Get();
    a1.ring_id = get_int(config, "wakeup1_ring_id", 0);
    a1.voice_id = get_int(config, "wakeup1_voice_id", 0);
    a1.sleep_voice_id = get_int(config, "sleep1_voice_id", 0);
    a2.ring_id = get_int(config, "wakeup2_ring_id", 0);
    a2.voice_id = get_int(config, "wakeup2_voice_id", 0);
    a2.sleep_voice_id = get_int(config, "sleep2_voice_id", 0);
    KVX_Clock_Alarm1_Set(a1);
    KVX_Clock_Alarm2_Set(a2);
    {
        std::lock_guard<std::mutex> lock(settings_record_mutex());
        kvc_clock_info &r = settings_record();
        r.tell_hour_id = get_int(config, "tell_hour_id", 0);
        r.daily_greeting_id = get_int(config, "daily_greeting_id", 0);
        r.holiday_blessing_id = get_int(config, "holiday_blessing_id", 0);
        r.morning_greeting_id = get_int(config, "morning_greeting_id", 0);
    }
    {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        if (g_doc)
            json_object_set(g_doc, "music", music);
    }
    KVX_Clock_Save();
    return 0;
}

}  // extern "C"
