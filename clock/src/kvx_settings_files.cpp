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
#include <initializer_list>
#include <mutex>
#include <string>

#include "kvx_outside.h"
#include "kvx_settings.h"
#include "kvx_settings_json.h"
#include "kvx_storage.h"
#include "kvx_time.h"

extern "C" {
// Filled by read_pcb_version, which cuts a longer store value to 19 characters plus the
// terminator.
char PCB_Version[20];
}

namespace kvx {

namespace {

// Guards the document and the loaded flag; taken before the lists' mutex and
// the settings-file mutex, never after them.
std::mutex g_state_mutex;
// This pointer owns one reference. It is null before the first load, and whoever replaces it
// releases the old document first.
json_t *g_doc = nullptr; // guarded by g_state_mutex
// Atomic so that KVX_Clock_Init can test it without the mutex. It becomes true after the record is
// filled, so a caller that sees true does not find a half-loaded record.
std::atomic<bool> g_initialised{false};

// Copies at most size - 1 characters and terminates.
void copy_cut(char *dst, size_t size, const char *src)
{
    // The size must be at least 1, as size - 1 would wrap round for 0.
    const size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

json_int_t u8(int v)
{
    // Keeps the low 8 bits: 300 is saved as 44 and -1 as 255.
    return static_cast<uint8_t>(v);
}

json_t *int_array(std::initializer_list<int> values)
{
    json_t *a = json_array();
    for (int v : values)
        json_array_append_new(a, json_integer(v));
    return a;
}

// Up to KVC_MUSIC_IDS integers of an array into `out` (other elements give 0).
void read_ids(const json_t *ids, int32_t *out)
{
    // Entries of `out` past the end of a shorter array are not touched, so callers clear the
    // buffer first. A null `ids` counts as an empty array.
    for (size_t i = 0; i < json_array_size(ids) && i < KVC_MUSIC_IDS; ++i) {
        const json_t *v = json_array_get(ids, i);
        out[i] = json_is_integer(v) ? static_cast<int32_t>(json_integer_value(v)) : 0;
    }
}

json_t *music_defaults()
{
    json_t *config = json_object();
    // Each row carries a pair of keys and factory ids: position 0 belongs to alarm 1, position 1
    // to alarm 2.
    for (const AlarmIdRow &row : alarm_id_rows())
        for (int i = 0; i < 2; ++i)
            json_set_int_member(config, row.key[i], row.factory[i]);
    json_object_set_new(config, "wakeup1_music_ids", int_array({123, 126, 128}));
    json_object_set_new(config, "wakeup2_music_ids", int_array({125, 127}));
    for (const PromptRow &row : prompt_rows())
        json_set_int_member(config, row.key, row.factory);
    json_object_set_new(config, "sleep_aid_ids", int_array({121, 122, 124, 129, 130}));
    json_t *music = json_object();
    json_object_set_new(music, "config", config);
    json_object_set_new(music, "list", json_array());
    return music;
}

// Index must be 1 or 2, because it selects the factory column directly. The caller owns the
// returned object.
json_t *alarm_defaults(int index)
{
    json_t *a = json_object();
    for (const AlarmRow &row : alarm_rows())
        json_set_int_member(a, row.key, row.factory[index - 1]);
    return a;
}

json_t *defaults_document()
{
    json_t *doc = json_object();
    // Rows without a built-in value get no member here, and a later load gives them their
    // `missing` value. The music object is not part of the result; load_locked adds it.
    for (const SettingRow &row : setting_rows()) {
        if (row.kind == SettingKind::kInt && row.factory != k_not_built_in)
            json_set_int_member(doc, row.key, row.factory);
        else if (row.kind == SettingKind::kText && row.factory_text)
            json_object_set_new(doc, row.key, json_string(row.factory_text));
        else if (row.kind == SettingKind::kAlarm)
            json_object_set_new(doc, row.key, alarm_defaults(row.alarm));
    }
    return doc;
}

kvc_alarm alarm_from_document(const json_t *doc, int index)
{
    kvc_alarm a;
    memset(&a, 0, sizeof a);
    // These values stand when the document has no alarm object. If it has one, the loop below
    // overwrites every row, using `missing` for an absent member, so the two cases can give
    // different settings.
    for (const AlarmRow &row : alarm_rows())
        row.put(a, row.no_object);

    const json_t *obj = json_object_get(doc, index == 1 ? "alarm1" : "alarm2");
    if (json_is_object(obj)) {
        for (const AlarmRow &row : alarm_rows())
            row.put(a, json_int_member(obj, row.key, row.missing));
    } else {
        // The ids still come from the music configuration: the first save
        // writes the alarm object, and the next load would take them from
        // there, so the settings would change by a save alone.
        printf("alarm%d not found in the settings, using defaults\n", index == 1 ? 1 : 2);
    }

    const json_t *music = json_object_get(doc, "music");
    if (!json_is_object(music)) {
        printf("music not found in the settings, alarm%d ids stay 0\n", index == 1 ? 1 : 2);
        return a;
    }
    const json_t *config = json_object_get(music, "config");
    const int i = index == 1 ? 0 : 1;
    // Runs after the alarm object was read, so the ids in the music configuration win over any
    // stored there. A music object without a config makes every lookup fall back to the row's
    // `missing` id.
    for (const AlarmIdRow &row : alarm_id_rows())
        row.put(a, json_int_member(config, row.key[i], row.missing[i]));
    const json_t *ids = json_object_get(config, i == 0 ? "wakeup1_music_ids" : "wakeup2_music_ids");
    if (json_is_array(ids))
        read_ids(ids, a.music_ids);
    // The dump is null when config is absent, hence the empty text in the print. JsonText frees
    // the buffer.
    JsonText text(json_dumps(config, JSON_COMPACT));
    printf("alarm config....... %s\n", text ? text.get() : "");
    return a;
}

// The loaded members of the document into the record (state mutex held).
void document_to_record(const json_t *d)
{
    // Starts from a copy of the current record so that kKeep rows retain their values. The
    // finished copy is stored in one assignment under the record mutex, so readers holding that
    // mutex never see a partly loaded record.
    kvc_clock_info r = settings_snapshot();
    for (const SettingRow &row : setting_rows()) {
        if (row.load == OnLoad::kKeep)
            continue;
        // Rows that are neither kept nor read are set to their `missing` value, whatever the
        // document holds.
        const bool read = row.load == OnLoad::kRead;
        switch (row.kind) {
        case SettingKind::kInt:
            row.put(r, read ? json_int_member(d, row.key, row.missing) : row.missing);
            break;
        case SettingKind::kText: {
            const char *text = read ? json_string_value(json_object_get(d, row.key)) : nullptr;
            // An absent member and one that is not a string both arrive as null and take the
            // missing text. Longer text is cut to the field size.
            snprintf(row.text(r), row.text_size, "%s", text ? text : row.missing_text);
            // The note itself is the printf format, so it has to suit exactly one string argument.
            if (row.load_note)
                printf(row.load_note, row.text(r));
            break;
        }
        case SettingKind::kAlarm:
            (row.alarm == 1 ? r.alarm1 : r.alarm2) = alarm_from_document(d, row.alarm);
            break;
        case SettingKind::kSaveTime:
            break;
        }
    }

    // The music configuration's ids; all 0 without one.
    memset(r.sleep_aid_ids, 0, sizeof r.sleep_aid_ids);
    // Zeroed first for a document without music. With a music object but an absent key, the loop
    // below gives the row's `missing` value instead of 0.
    for (const PromptRow &row : prompt_rows())
        row.put(r, 0);
    const json_t *music = json_object_get(d, "music");
    if (json_is_object(music)) {
        const json_t *config = json_object_get(music, "config");
        for (const PromptRow &row : prompt_rows())
            row.put(r, json_int_member(config, row.key, row.missing));
        read_ids(json_object_get(config, "sleep_aid_ids"), r.sleep_aid_ids);
    }
    std::lock_guard<std::mutex> lock(settings_record_mutex());
    settings_record() = r;
}

void alarm_to_object(const kvc_alarm &a, json_t *obj)
{
    // Members of `obj` that the table does not name stay as they were, which matters when
    // _alarm_struct2json passes in a caller's object.
    for (const AlarmRow &row : alarm_rows())
        json_set_int_member(obj, row.key, row.get(a));
}

// The record into the document: members it has are replaced in place, new
// ones appended in the table's order, unknown ones left as they are (state
// mutex held).
void record_to_document(json_t *d)
{
    kvc_clock_info r = settings_snapshot();
    // A borrowed pointer into the document, null when there is no music configuration. It must not
    // be released here.
    json_t *config = json_object_get(json_object_get(d, "music"), "config");
    for (const SettingRow &row : setting_rows()) {
        if (row.save == OnSave::kNo)
            continue;
        switch (row.kind) {
        case SettingKind::kInt:
            json_set_int_member(d, row.key,
                                row.save == OnSave::kByte ? u8(row.get(r)) : row.get(r));
            break;
        case SettingKind::kText:
            // json_string gives null for text that is not valid UTF-8, and setting null fails, so
            // the member then keeps its earlier value.
            json_object_set_new(d, row.key, json_string(row.text(r)));
            break;
        case SettingKind::kAlarm: {
            const kvc_alarm &a = row.alarm == 1 ? r.alarm1 : r.alarm2;
            // A fresh object replaces the stored alarm, so unknown members inside it are dropped,
            // unlike unknown members at the top level.
            json_t *obj = json_object();
            alarm_to_object(a, obj);
            // The alarm's ids are kept in step in the music configuration.
            if (json_is_object(config))
                for (const AlarmIdRow &id : alarm_id_rows())
                    json_set_int_member(config, id.key[row.alarm - 1], id.get(a));
            json_object_set_new(d, row.key, obj);
            break;
        }
        case SettingKind::kSaveTime:
            // The time of this conversion goes into the document alone; loading does not copy it
            // back into the record.
            json_set_int_member(d, row.key, static_cast<json_int_t>(wall_seconds()));
            break;
        }
    }
}

std::string make_device_code()
{
    uint32_t r = 0;
    // A call interrupted by a signal is retried; other errors end the loop.
    while (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
        if (errno != EINTR)
            break;
    }
    char code[16];
    // The remainder is 0 to 639999, so codes run from a0f63c00 to a0ffffff. For example, r =
    // 1000000 leaves 360000 (0x57e40) and gives a0fa81bf.
    snprintf(code, sizeof code, "%08x", 0xA0FFFFFFu - (r % 640000u));
    return code;
}

void read_device_code()
{
    const OutsidePieces store = outside_pieces();
    char value[1025];
    memset(value, 0, sizeof value);
    if (store.identity_read)
        store.identity_read("Serial_Number", value, sizeof value);
    // An empty value means the store has no serial number or cannot be read. The new code is
    // written back so that the next start finds the same one; if that write fails, the code is
    // still used for this run.
    if (value[0] == '\0') {
        const std::string code = make_device_code();
        snprintf(value, sizeof value, "%s", code.c_str());
        if (!store.identity_write || store.identity_write("Serial_Number", value) != 0) {
            fprintf(stderr, "error: ");
            fprintf(stderr, "write device_code failed\n");
        }
    }
    // The record mutex is taken just for the copy, so the store is not accessed under it.
    std::lock_guard<std::mutex> lock(settings_record_mutex());
    copy_cut(settings_record().device_code, sizeof settings_record().device_code, value);
}

void read_pcb_version()
{
    const OutsidePieces store = outside_pieces();
    char value[65];
    memset(value, 0, sizeof value);
    if (store.identity_read)
        store.identity_read("PCB_Version_Number", value, sizeof value);
    copy_cut(PCB_Version, sizeof PCB_Version, value);
}

void json_to_struct_locked(const json_t *doc)
{
    document_to_record(doc);
    // Comes after the document is loaded, so the code from the identity store replaces whatever
    // the record held.
    read_device_code();
    // Runs on the first load and again after a reset, while the flag is still false. The state
    // mutex is held here, so the hook must not call back into functions that lock it, such as
    // KVX_Clock_Save.
    if (!g_initialised)
        _clock_json2struct_OzmInit();
    KVX_Clock_Dump();
}

// Converts the record and writes the document under the settings-file
// mutex, so two saves cannot interleave conversion and write.
int save_document_locked(const char *name, bool verify)
{
    // Without a document nothing is written: an empty one is created and 2 is returned.
    // KVX_Clock_Save loads beforehand, so this case concerns KVX_Clock_Save_Sys called before any
    // load.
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

int save_sys_locked()
{
    return save_document_locked(k_sys_settings_file, false);
}

void load_locked()
{
    const std::string user = data_path(k_user_settings_file);
    const std::string sys = data_path(k_sys_settings_file);
    json_t *doc = nullptr;
    bool had_file = false;
    // The user file wins whenever it exists. If it cannot be parsed, the system file is not tried
    // and the built-in defaults apply.
    if (file_exists(user)) {
        had_file = true;
        doc = load_json_object_file(user);
    } else if (file_exists(sys)) {
        had_file = true;
        doc = load_json_object_file(sys);
    }
    if (doc) {
        // The document takes over the reference returned by the loader; json_decref accepts the
        // null of a first load.
        json_decref(g_doc);
        g_doc = doc;
    } else if (had_file || !g_doc) {
        // Unreadable file or first start: the built-in defaults.
        json_decref(g_doc);
        g_doc = defaults_document();
        // Must precede the conversion, which takes the alarm, prompt and sleep aid ids from the
        // music configuration.
        json_object_set_new(g_doc, "music", music_defaults());
        json_to_struct_locked(g_doc);
        read_pcb_version();
        // Writes the defaults to the system file. The user file is left alone until the next
        // KVX_Clock_Save, so an unreadable one leads here again at the next start.
        save_sys_locked();
        g_initialised = true;
        KVX_Clock_Dump();
        return;
    }
    // Reached with a document just read, or, when neither file exists, with the one already in
    // memory.
    json_to_struct_locked(g_doc);
    read_pcb_version();
    g_initialised = true;
    KVX_Clock_Dump();
}

} // namespace

#ifdef KVX_TEST_HOOKS
void settings_forget_for_tests()
{
    std::lock_guard<std::mutex> lock(g_state_mutex);
    json_decref(g_doc);
    g_doc = nullptr;
    g_initialised = false;
}
#endif

} // namespace kvx

using namespace kvx;

extern "C" {

int KVX_Clock_Init(void)
{
    if (g_initialised)
        return 0;
    std::lock_guard<std::mutex> lock(g_state_mutex);
    // Tested again because another thread may have finished loading while this one waited for the
    // mutex.
    if (!g_initialised)
        load_locked();
    return 0;
}

int KVX_Clock_Save(void)
{
    std::lock_guard<std::mutex> lock(g_state_mutex);
    // Loads first so that the save starts from the stored settings and not from a record that was
    // never filled.
    if (!g_initialised)
        load_locked();
    return save_document_locked(k_user_settings_file, true);
}

int KVX_Clock_Save_Sys(void)
{
    std::lock_guard<std::mutex> lock(g_state_mutex);
    // Stores the record as it is now, so a later call changes the state that KVX_Clock_Reset
    // returns to.
    return save_sys_locked();
}

int KVX_Clock_Reset(void)
{
    std::lock_guard<std::mutex> lock(g_state_mutex);
    int rc = 0;
    {
        // Held in an inner block because load_locked below may save, which locks this same
        // non-recursive mutex.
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
    // If a file could not be removed, the document and record stay as they are, although other
    // files may already be gone.
    if (rc != 0)
        return 1;
    // Drop the old document too, so nothing in memory writes the old values
    // back; without a system file the built-in defaults apply.
    json_decref(g_doc);
    g_doc = nullptr;
    // Makes load_locked run the first-load hook again, and makes a concurrent KVX_Clock_Init wait
    // for the mutex instead of returning early.
    g_initialised = false;
    load_locked();
    return 0;
}

void KVX_Clock_Dump(void)
{
    // Works on a snapshot and does not take the state mutex, so the load functions can call it
    // while holding that mutex.
    kvc_clock_info r = settings_snapshot();
    printf("\n\n/. clock info: ------------------------------------------------------------ ");
    // The rows in their dump places.
    const SettingRow *in_place[64] = {};
    // Places count from 1, so place 1 goes to slot 0. Rows with 0 or a place above 64 are not
    // printed, and of two rows with the same place the later one wins.
    for (const SettingRow &row : setting_rows())
        if (row.dump > 0 && row.dump <= 64)
            in_place[row.dump - 1] = &row;
    for (const SettingRow *row : in_place) {
        if (!row)
            continue;
        if (row->kind == SettingKind::kText)
            printf(".%s: %s\n", row->key, row->text(r));
        else
            printf(".%s: %d\n", row->key, row->get(r));
    }
    printf(" ------------------------------------------------------------/\n");
}

int _clock_stuct2json(void)
{
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (!g_doc)
        return -1;
    // Updates the document in memory without writing a file.
    record_to_document(g_doc);
    return 0;
}

int _clock_json2struct(void)
{
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (!g_doc)
        return -1;
    // Record changes not yet converted to the document are lost here, except in rows marked kKeep.
    json_to_struct_locked(g_doc);
    return 0;
}

int _alarm_struct2json(int index, jansson_t *object)
{
    if (!json_is_object(object))
        return -1;
    // Any index other than 1 means alarm 2. The values come from the record, not from the
    // document.
    const kvc_alarm a = index == 1 ? KVX_Clock_Alarm1_Get() : KVX_Clock_Alarm2_Get();
    alarm_to_object(a, object);
    return 0;
}

kvc_alarm _alarm_json2struct(int index)
{
    std::lock_guard<std::mutex> lock(g_state_mutex);
    // Before a load the document is null; the lookups then fail and the alarm gets its no-object
    // values.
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
    // Must come before the lock below, since it may take the same mutex itself.
    KVX_Clock_Init();
    std::lock_guard<std::mutex> lock(g_state_mutex);
    // The reference is borrowed: callers must not release it, and it can become invalid once a
    // reset or KVX_Clock_MusicSyncSet replaces the music object.
    return json_object_get(g_doc, "music");
}

jansson_t *KVX_Clock_MusicSyncUpload(jansson_t **out)
{
    // Saving first brings the alarm ids in the music configuration up to date with the record.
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
    // The record must receive the new ids before the save at the end, because saving copies the
    // record's alarm ids back into the configuration and would otherwise restore the old ones. An
    // absent key gives 0 here, not the row's `missing` id.
    for (const AlarmIdRow &row : alarm_id_rows()) {
        row.put(a1, json_int_member(config, row.key[0], 0));
        row.put(a2, json_int_member(config, row.key[1], 0));
    }
    KVX_Clock_Alarm1_Set(a1);
    KVX_Clock_Alarm2_Set(a2);
    {
        std::lock_guard<std::mutex> lock(settings_record_mutex());
        for (const PromptRow &row : prompt_rows())
            row.put(settings_record(), json_int_member(config, row.key, 0));
    }
    {
        std::lock_guard<std::mutex> lock(g_state_mutex);
        // json_object_set adds its own reference, so the caller keeps theirs. Both then share one
        // object, and later saves update the ids inside it.
        if (g_doc)
            json_object_set(g_doc, "music", music);
    }
    KVX_Clock_Save();
    return 0;
}

} // extern "C"
