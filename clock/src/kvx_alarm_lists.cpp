// The assistant's alarm (kind 1) and reminder (kind 2) lists: the latest
// result as received, the cloud entries parsed from it, and the list files
// with the user's settings per entry, merged by entry id when a new result
// arrives.
#include "kvx_alarm_lists.h"

#include <stdio.h>
#include <string.h>

#include <memory>

#include "kvx_chronelume_control.h"
#include "kvx_settings_json.h"
#include "kvx_storage.h"
#include "kvx_time.h"

extern "C" {
// Each array is filled from index 0 and reset behind its last entry whenever it is rebuilt, so no
// stale entry follows a shorter list.
kvc_ozm_cell alarmOzm[KVX_LIST_CELLS];
kvc_ozm_cell remderOzm[KVX_LIST_CELLS];
kvc_alp_cell alarmAlp[KVX_LIST_CELLS];
kvc_alp_cell remderAlp[KVX_LIST_CELLS];
kvc_ozm_cell alarmShow;
kvc_ozm_cell alarm_global;
std::atomic<uint8_t> which_alarm{0};
std::atomic<uint8_t> alarm_none{0};
std::atomic<uint8_t> remder_none{0};
std::atomic<uint8_t> ICON_ALARM{0};
std::atomic<uint8_t> ICON_SLEEP{0};
std::atomic<uint8_t> ICON_REMDER{0};
std::atomic<uint8_t> tiaobian{0};
std::atomic<uint8_t> reWrite{0};
std::atomic<uint8_t> getData{0};
char *c_alarm_ozm = nullptr;
jansson_t *alarm_ozm = nullptr;
// The list file as last read. The entries hold copies of its texts, so replacing this document
// does not disturb them.
jansson_t *alarm_alp = nullptr;
char alarmIntent[200];
alarmInfo_t alarmInfo;
remder_nor_t remder_nor;
}

namespace kvx {

namespace {

// Not recursive. Functions ending in _locked expect the caller to hold it, and the exported ones
// take it once and then call only those. The settings file mutex is taken inside it, never the
// other way round here.
std::mutex g_lists_mutex;
// Number of alarms in the previous parsed result, kept to notice the change from some to none.
uint32_t g_prev_alarm_cells = 0; // guarded by g_lists_mutex

const char *const k_result_file[2] = {"config-clock-user-ozm.json", "config-remder-user-ozm.json"};
const char *const k_list_file[2] = {"config-clock-user-ozm-alp.json",
                                    "config-remder-user-ozm-alp.json"};
// The same key names the entries in the cloud's calendar data and in the list file.
const char *const k_cells[2] = {"vAlarmCell", "vReminderCell"};

// Has to be checked before any table above is used: they are indexed with kind - 1, so kind 0
// would read in front of them.
bool valid_kind(int kind)
{
    return kind == 1 || kind == 2;
}

std::string result_path(int kind)
{
    return data_path(k_result_file[kind - 1]);
}
std::string list_path(int kind)
{
    return data_path(k_list_file[kind - 1]);
}

// Returns a copy that outlives the document. A null object, an absent key and a value that is no
// string all give an empty text, because jansson's lookups pass null through.
std::string text_member(const json_t *obj, const char *key)
{
    const char *s = json_string_value(json_object_get(obj, key));
    return s ? s : "";
}

// Writes at most size - 1 bytes and always ends the text, so a 20-byte field keeps 19. A null
// source empties the field instead of leaving the old text.
void copy_cut(char *dst, size_t size, const char *src)
{
    snprintf(dst, size, "%s", src ? src : "");
}

// Null when any step of the path is absent, which the jansson calls made on it accept. The value
// is borrowed from the result.
const json_t *calendar(const json_t *result)
{
    return json_object_get(json_object_get(result, "data"), "stCalendarData");
}

const json_t *semantic(const json_t *result)
{
    return json_object_get(json_object_get(result, "semantic_json"), "semantic");
}

void clear_icons()
{
    ICON_ALARM = 0;
    ICON_SLEEP = 0;
    ICON_REMDER = 0;
}

// Takes the settings file mutex itself, so a caller must not already hold it.
int write_locked_file(const std::string &path, const std::string &text)
{
    std::lock_guard<std::mutex> lock(settings_file_mutex());
    return write_file_verified(path, text);
}

kvc_ozm_cell ozm_from_cell(const json_t *cell, uint32_t count)
{
    kvc_ozm_cell e;
    e.lId = static_cast<uint8_t>(json_int_member(cell, "lId", 0));
    e.eRepeatType = static_cast<uint8_t>(json_int_member(cell, "eRepeatType", 1));
    e.lEnd = json_int_member(cell, "lEnd", 0);
    e.lStart = json_int_member(cell, "lStart", 8);
    e.lUpdate = json_int_member(cell, "lUpdate", 0);
    e.count = count;
    e.sNote = text_member(cell, "sNote");
    e.vStrUrlId = text_member(cell, "vStrUrlId");
    return e;
}

// The kind decides the fallbacks: alarms get wakeup_ai 1, snooze_time 5 and volume 100, while
// reminders get volume 50 and ignore the first two even if the file has them. repeat_missing is
// the repeat type for a cell that has none.
kvc_alp_cell alp_from_cell(const json_t *cell, int kind, uint32_t count, int repeat_missing)
{
    const bool alarms = kind == 1;
    kvc_alp_cell e;
    e.eRepeatType = static_cast<uint8_t>(json_int_member(cell, "eRepeatType", repeat_missing));
    // Gives 0 when lId is absent or no number, so all such entries share the id 0.
    e.lId = json_number_value(json_object_get(cell, "lId"));
    e.lStart = json_int_member(cell, "lStart", 8);
    e.lUpdate = json_int_member(cell, "lUpdate", 0);
    e.sNote = text_member(cell, "sNote");
    e.vStrUrlId = text_member(cell, "vStrUrlId");
    e.count = count;
    e.music_id = json_int_member(cell, "music_id", 142);
    e.wakeup_ai = alarms ? static_cast<uint8_t>(json_int_member(cell, "wakeup_ai", 1)) : 0;
    e.enable = static_cast<uint8_t>(json_int_member(cell, "enable", 1));
    e.snooze_time = alarms ? static_cast<uint8_t>(json_int_member(cell, "snooze_time", 5)) : 0;
    e.volume = json_int_member(cell, "volume", alarms ? 100 : 50);
    return e;
}

// The list file of `kind` into the list entries (lists mutex held).
void read_list_locked(int kind, int repeat_missing, bool first_load)
{
    // The previous document is released first; json_decref accepts null, as on the first call.
    json_decref(alarm_alp);
    alarm_alp = load_json_file(list_path(kind));
    const json_t *cells = json_object_get(alarm_alp, k_cells[kind - 1]);
    size_t n = json_array_size(cells);
    // Entries beyond the array are dropped, and count carries the cut number: a file with 250
    // cells gives 200 entries, each with count 200.
    if (n > KVX_LIST_CELLS)
        n = KVX_LIST_CELLS;
    kvc_alp_cell *entries = kind == 1 ? alarmAlp : remderAlp;
    // Runs over all slots, not just the n filled ones: going from five entries to two resets slots
    // 2 to 4.
    for (size_t i = 0; i < KVX_LIST_CELLS; ++i) {
        if (i < n) {
            entries[i] = alp_from_cell(json_array_get(cells, i), kind, static_cast<uint32_t>(n),
                                       repeat_missing);
            if (first_load)
                printf("-=-=   %d , %d ==\n", static_cast<int>(i), static_cast<int>(n));
        } else {
            entries[i] = kvc_alp_cell(); // drops the texts of older entries
        }
    }
    (kind == 1 ? alarm_none : remder_none) = n == 0 ? 1 : 0;
    clear_icons();
}

// Works on the parsed document in alarm_ozm, not on the raw text, and refills the cloud entries
// only; the list with the user's settings is left to rebuild_list_locked.
void parse_result_locked(int kind)
{
    const json_t *sem = semantic(alarm_ozm);
    copy_cut(alarmShow.domain, sizeof alarmShow.domain,
             json_string_value(json_object_get(sem, "domain")));
    copy_cut(alarmShow.intent, sizeof alarmShow.intent,
             json_string_value(json_object_get(sem, "intent")));
    // Only the JSON value true counts; the text "true" or the number 1 gives false.
    alarmShow.session_complete = json_is_true(json_object_get(sem, "session_complete"));

    const json_t *cal = calendar(alarm_ozm);
    if (kind == 2) {
        const json_t *affected = json_object_get(cal, "vAffectReminderCell");
        // Without an affected reminder the note keeps its earlier text, unlike domain and intent,
        // which are emptied when absent.
        if (json_array_size(affected) > 0)
            copy_cut(alarmShow.note, sizeof alarmShow.note,
                     json_string_value(json_object_get(json_array_get(affected, 0), "sNote")));
    }
    const json_t *cells = json_object_get(cal, k_cells[kind - 1]);
    size_t n = json_array_size(cells);
    if (n > KVX_LIST_CELLS)
        n = KVX_LIST_CELLS;
    kvc_ozm_cell *entries = kind == 1 ? alarmOzm : remderOzm;
    for (size_t i = 0; i < KVX_LIST_CELLS; ++i)
        entries[i] = i < n ? ozm_from_cell(json_array_get(cells, i), static_cast<uint32_t>(n))
                           : kvc_ozm_cell();
    if (kind == 1) {
        // Three alarms followed by none raises the flag; none followed by none does not. The test
        // has to come before the count is overwritten below.
        if (n == 0 && g_prev_alarm_cells > 0)
            tiaobian = 1;
        g_prev_alarm_cells = static_cast<uint32_t>(n);
        alarm_none = n == 0 ? 1 : 0;
    } else {
        remder_none = n == 0 ? 1 : 0;
    }
    clear_icons();
}

// Rebuilds the list file of `kind` from the latest result, keeping the
// user's settings of entries that were listed before (lists mutex held).
int rebuild_list_locked(int kind)
{
    if (!c_alarm_ozm)
        return 2;
    const json_t *cal = calendar(alarm_ozm);
    // Without calendar data both the list file and the entries in memory stay as they are.
    if (!json_is_object(cal)) {
        printf("not found\n");
        return -1;
    }
    const bool alarms = kind == 1;
    const json_t *cells = json_object_get(cal, k_cells[kind - 1]);
    size_t n = json_array_size(cells);
    if (n > KVX_LIST_CELLS)
        n = KVX_LIST_CELLS;
    (alarms ? alarm_none : remder_none) = n == 0 ? 1 : 0;

    // If the list file has gone, the entries still in memory are not trusted as the user's
    // settings and all entries start from the defaults.
    const bool had_list = file_exists(list_path(kind));
    // Points into the live array, not at a copy. It stays valid as the source of the old settings
    // only because the array is not refilled until the end of this function.
    const kvc_alp_cell *previous = alarms ? alarmAlp : remderAlp;
    // Slot 0 carries the length of the whole list, and an empty list has 0 there.
    const size_t previous_n = had_list ? std::min<size_t>(previous[0].count, KVX_LIST_CELLS) : 0;

    json_t *list = json_array();
    for (size_t i = 0; i < n; ++i) {
        // A deep copy, because the members set below would otherwise end up in alarm_ozm, which
        // later calls read again.
        json_t *cell = json_deep_copy(json_array_get(cells, i));
        // A cell that is no object is replaced by an empty one, so the settings can still be set
        // and the list keeps its length.
        if (!json_is_object(cell)) {
            json_decref(cell);
            cell = json_object();
        }
        const double id = json_number_value(json_object_get(cell, "lId"));
        const kvc_alp_cell *old = nullptr;
        for (size_t j = 0; j < previous_n; ++j) {
            if (previous[j].lId == id) {
                old = &previous[j];
                break;
            }
        }
        if (alarms) {
            // Replaces any member of the same name sent by the cloud. An entry listed before with
            // volume 30 keeps 30, while an id not seen before gets 100. The _new calls take over
            // the reference, so nothing needs releasing here.
            json_object_set_new(cell, "wakeup_ai", json_integer(old ? old->wakeup_ai : 1));
            json_object_set_new(cell, "enable", json_integer(old ? old->enable : 1));
            json_object_set_new(cell, "snooze_time", json_integer(old ? old->snooze_time : 5));
            json_object_set_new(cell, "music_id", json_integer(old ? old->music_id : 141));
            json_object_set_new(cell, "volume", json_integer(old ? old->volume : 100));
        } else {
            json_object_set_new(cell, "enable", json_integer(old ? old->enable : 1));
            json_object_set_new(cell, "music_id", json_integer(old ? old->music_id : 121));
            json_object_set_new(cell, "volume", json_integer(old ? old->volume : 50));
        }
        json_array_append_new(list, cell);
    }
    json_t *doc = json_object();
    json_object_set_new(doc, k_cells[kind - 1], list);
    JsonText text(json_dumps(doc, 0));
    // Releases the whole tree at once: list belongs to doc and each cell to list.
    json_decref(doc);
    if (text) {
        write_locked_file(list_path(kind), text.get());
        printf("dump = %s..\n", text.get());
    }
    // Reads the file back instead of using the tree just built, so the entries in memory match
    // what is on the medium.
    read_list_locked(kind, 1, false);
    return -1;
}

// Builds a short answer from the affected entries, domain and intent of the latest result. The
// result file only has to exist; its content is not read.
char *list_text_locked(int kind)
{
    if (!valid_kind(kind))
        return nullptr;
    if (!file_exists(result_path(kind))) {
        printf("not found5\n");
        return nullptr;
    }
    const json_t *cal = calendar(alarm_ozm);
    if (!json_is_object(cal)) {
        printf("not found\n");
        return nullptr;
    }
    const char *affected = kind == 1 ? "vAffectAlarmCell" : "vAffectReminderCell";
    json_t *out = json_object();
    json_t *cells = json_object_get(cal, affected);
    // json_object_set adds a reference instead of taking one over, so releasing out leaves the
    // values in alarm_ozm intact.
    if (cells)
        json_object_set(out, affected, cells);
    const json_t *sem = semantic(alarm_ozm);
    json_t *domain = json_object_get(sem, "domain");
    json_t *intent = json_object_get(sem, "intent");
    if (domain)
        json_object_set(out, "domain", domain);
    if (intent)
        json_object_set(out, "intent", intent);
    // Allocated by jansson and handed to the caller, who frees it; null if the dump fails.
    char *text = json_dumps(out, 0);
    json_decref(out);
    printf("not found2%s\n", text ? text : "");
    return text;
}

// Number accepts an integer or a real lId and compares as double. Integer accepts only a JSON
// integer and drops the fraction of the wanted id, so 12.7 finds 12, but an lId written as 12.0 is
// not found.
enum class IdMatch { Number, Integer };

// Applies `edit` to the cell of the list file of `kind` whose lId is `id`;
// 1 applied, -1 not (the file is left untouched).
template <typename Edit>
int edit_list_locked(int kind, double id, IdMatch match, bool empty_message, int reread_kind,
                     Edit edit)
{
    const std::string path = list_path(kind);
    if (!file_exists(path)) {
        printf("alarmFIle   not exists = ..\n");
        return -1;
    }
    // A fresh document from the file, separate from alarm_alp, so giving up halfway leaves nothing
    // changed in memory.
    json_t *doc = load_json_file(path);
    json_t *cells = json_object_get(doc, k_cells[kind - 1]);
    if (json_array_size(cells) == 0) {
        if (empty_message)
            printf("size -1 alarm\r");
        json_decref(doc);
        return -1;
    }
    // Borrowed from doc: it must not be released, nor used after doc is.
    json_t *found = nullptr;
    for (size_t i = 0; i < json_array_size(cells); ++i) {
        json_t *cell = json_array_get(cells, i);
        const json_t *lid = json_object_get(cell, "lId");
        const bool same =
            match == IdMatch::Number
                ? json_is_number(lid) && json_number_value(lid) == id
                : json_is_integer(lid) && json_integer_value(lid) == static_cast<json_int_t>(id);
        if (same) {
            found = cell;
            printf("break alarm\r");
            break;
        }
    }
    if (!found) {
        printf("no such of the alarm\n");
        json_decref(doc);
        return -1;
    }
    edit(found);
    JsonText text(json_dumps(doc, 0));
    json_decref(doc);
    if (!text)
        return -1;
    printf("dump5 = %s..\n", text.get());
    write_locked_file(path, text.get());
    // The entries in memory follow the edit only through this second read, and only for the list
    // the edit record names.
    if (valid_kind(reread_kind))
        read_list_locked(reread_kind, 1, false);
    return 1;
}

} // namespace

// For code elsewhere that touches the guarded globals. Calling one of the exported list functions
// while holding it would deadlock.
std::mutex &lists_mutex()
{
    return g_lists_mutex;
}

// Only stores the text; parsing waits for KVX_Ozm_Clock_Save. The old text is freed before the new
// one is copied, so text must not point into c_alarm_ozm. Null clears it.
void lists_set_result_text(const char *text)
{
    std::lock_guard<std::mutex> lock(g_lists_mutex);
    free(c_alarm_ozm);
    c_alarm_ozm = text ? strdup(text) : nullptr;
}

#ifdef KVX_TEST_HOOKS
// Returns the lists to their state before any load. which_alarm, alarmIntent and the two edit
// records are not reset.
void lists_clear_for_tests()
{
    std::lock_guard<std::mutex> lock(g_lists_mutex);
    free(c_alarm_ozm);
    c_alarm_ozm = nullptr;
    json_decref(alarm_ozm);
    alarm_ozm = nullptr;
    json_decref(alarm_alp);
    alarm_alp = nullptr;
    for (size_t i = 0; i < KVX_LIST_CELLS; ++i) {
        alarmOzm[i] = remderOzm[i] = kvc_ozm_cell();
        alarmAlp[i] = remderAlp[i] = kvc_alp_cell();
    }
    alarmShow = alarm_global = kvc_ozm_cell();
    g_prev_alarm_cells = 0;
    alarm_none = remder_none = tiaobian = reWrite = getData = 0;
    clear_icons();
}
#endif

} // namespace kvx

using namespace kvx;

extern "C" {

// Takes a stored result through all its stages: write it to the result file, parse it, refill the
// cloud entries, then merge the list file with the user's settings.
int KVX_Ozm_Clock_Save(int kind)
{
    // Called before the lists mutex is taken, so that loading the settings does not run under it.
    KVX_Clock_Init();
    if (!valid_kind(kind))
        return -1;
    std::lock_guard<std::mutex> lock(g_lists_mutex);
    if (!c_alarm_ozm)
        return 2;
    const int rc = write_locked_file(result_path(kind), c_alarm_ozm);
    // The document is parsed from the text in memory; the file only has to exist, so one left by
    // an earlier result is enough.
    if (file_exists(result_path(kind))) {
        json_decref(alarm_ozm);
        alarm_ozm = kvx_load_json(c_alarm_ozm);
    }
    if (isSessionEnd)
        getData = 1;
    // Has to follow the replacement of alarm_ozm above, since this step and the rebuild both read
    // that document.
    parse_result_locked(kind);
    rebuild_list_locked(kind);
    // Called for the line it prints; the text itself is not needed.
    free(list_text_locked(kind));
    return rc;
}

int KVX_Ozm_Clock_Save_test(int kind, const char *text)
{
    if (!text)
        return 2;
    // Any kind other than 1 goes to the ordinary reminder result file; only alarms have a test
    // file of their own.
    const std::string path =
        data_path(kind == 1 ? "config-clock-user-ozm_test.json" : k_result_file[1]);
    return write_locked_file(path, text) == 0 ? 0 : -1;
}

char *KVX_Control_Alarm_List_Get(int kind, int unused)
{
    (void)unused;
    std::lock_guard<std::mutex> lock(g_lists_mutex);
    return list_text_locked(kind);
}

kvc_ozm_cell KVX_Alarm_Ozm_Get(int kind, int index)
{
    std::lock_guard<std::mutex> lock(g_lists_mutex);
    // The range check comes before the access, since index is taken from the caller unchanged.
    if (!valid_kind(kind) || index < 0 || index >= KVX_LIST_CELLS)
        return kvc_ozm_cell();
    return kind == 1 ? alarmOzm[index] : remderOzm[index];
}

kvc_alp_cell KVX_Alarm_Alp_Get(int kind, int index)
{
    std::lock_guard<std::mutex> lock(g_lists_mutex);
    if (!valid_kind(kind) || index < 0 || index >= KVX_LIST_CELLS)
        return kvc_alp_cell();
    return kind == 1 ? alarmAlp[index] : remderAlp[index];
}

int KVX_Clock_alarmInfo_modify(void)
{
    // The refreshed list reaches the clock meanwhile.
    kvx::sleep_ms(1000);
    // Taken only after the wait, so that other threads can store and merge a new list during that
    // second.
    std::lock_guard<std::mutex> lock(g_lists_mutex);
    // Copied after the wait, so a change made to the record meanwhile is the one applied.
    const alarmInfo_t info = alarmInfo;
    return edit_list_locked(1, info.tx_id, IdMatch::Number, true, info.type, [&](json_t *cell) {
        json_object_set_new(cell, "wakeup_ai", json_integer(info.wakeup_ai));
        json_object_set_new(cell, "enable", json_integer(info.enable));
        json_object_set_new(cell, "music_id", json_integer(info.music_id));
        json_object_set_new(cell, "snooze_time", json_integer(info.snooze_time));
        json_object_set_new(cell, "volume", json_integer(info.volume));
    });
}

// Unlike the alarm edit it does not wait, matches integer ids only and leaves wakeup_ai and
// snooze_time alone, as reminders do not use them.
int KVX_Clock_remderInfo_modify(void)
{
    std::lock_guard<std::mutex> lock(g_lists_mutex);
    const alarmInfo_t info = alarmInfo;
    return edit_list_locked(2, info.tx_id, IdMatch::Integer, false, info.type, [&](json_t *cell) {
        json_object_set_new(cell, "enable", json_integer(info.enable));
        json_object_set_new(cell, "music_id", json_integer(info.music_id));
        json_object_set_new(cell, "volume", json_integer(info.volume));
    });
}

int KVX_Clock_remder_norInfo_modify(void)
{
    std::lock_guard<std::mutex> lock(g_lists_mutex);
    const remder_nor_t info = remder_nor;
    return edit_list_locked(2, info.tx_id, IdMatch::Integer, false, info.type, [&](json_t *cell) {
        json_object_set_new(cell, "music_id", json_integer(info.music_id));
    });
}

alarmInfo_t alarmInfo_Recv_Get(void)
{
    std::lock_guard<std::mutex> lock(g_lists_mutex);
    return alarmInfo;
}

remder_nor_t remder_norInfo_Recv_Get(void)
{
    std::lock_guard<std::mutex> lock(g_lists_mutex);
    return remder_nor;
}

// Refills the cloud entries from the document already in memory; no file is read or written.
int _alarm_ozm_json2struct(int kind)
{
    if (!valid_kind(kind))
        return -1;
    std::lock_guard<std::mutex> lock(g_lists_mutex);
    parse_result_locked(kind);
    return 0;
}

// Repeats the merge for the stored result without writing the result file again.
int alarmListFile(int kind)
{
    KVX_Clock_Init();
    if (!valid_kind(kind))
        return -1;
    std::lock_guard<std::mutex> lock(g_lists_mutex);
    return rebuild_list_locked(kind);
}

int _alarm_json2struct_alp(int kind)
{
    if (!valid_kind(kind))
        return -1;
    std::lock_guard<std::mutex> lock(g_lists_mutex);
    read_list_locked(kind, 1, false);
    return 0;
}

int _alarm_alp_first_load(void)
{
    std::lock_guard<std::mutex> lock(g_lists_mutex);
    for (int kind = 1; kind <= 2; ++kind) {
        // A list without a file is skipped, so its entries and its none flag keep their initial
        // values. Reminders without a repeat type get 0 here, while later reads give them 1.
        if (file_exists(list_path(kind)))
            read_list_locked(kind, kind == 1 ? 1 : 0, true);
    }
    clear_icons();
    return 0;
}

int _clock_json2struct_OzmInit(void)
{
    return _alarm_alp_first_load();
}

} // extern "C"
