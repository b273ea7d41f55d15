// Player wrapper over the board's player library.
#include "kvx_player.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chronelume.h"
#include "kvx_bt.h"
#include "kvx_fn.h"
#include "kvx_request.h"
#include "kvx_screen.h"
#include "kvx_storage.h"
#include "kvx_time.h"
#include "player.h"
#include "zu_bsp.h"

// 1 from the start of a menu prompt until KVX_Player_DoneSysCallbackResumeVolume() clears it, or
// until another prompt starts through KVX_Player_PlaySys_By_Ucb().
std::atomic<uint8_t> play_ind{0};

namespace {

std::atomic<int (*)(int, int)> g_bt_send{QO_Bt_Send};

int bt_send(int command, int volume)
{
    return g_bt_send.load()(command, volume);
}

// Bluetooth module commands.
constexpr int kBtPlay = 0;  // "AT+PLAY"
constexpr int kBtPause = 1; // "AT+PAUSE"
constexpr int kBtNext = 2;  // "AT+NEXT"
constexpr int kBtPrev = 3;  // "AT+PREV"

// Bluetooth status values of the settings.
constexpr int kBtDisconnected = 0;
constexpr int kBtPlaying = 2;

// Identifiers from 1 to 999 name files on the device; from 1000 on they are looked up as URLs.
constexpr int kRemoteIdFirst = 1000;

// The player record. Its fields are atomics because the library's callback
// threads, the key and mode threads and the assistant's threads all read
// them; the players themselves are thread-safe inside the library.
struct PlayerRecord {
    // The wrapper's own view, not read from the library. play_one() leaves it unchanged, so a
    // prompt played over Bluetooth keeps the Bluetooth status, and the done callbacks use that to
    // switch the output back.
    std::atomic<uint32_t> status{KVX_PLAYER_IDLE};
    std::atomic<uint8_t> volume{0};
    // Kept apart from volume, so that ending the mute brings the old volume back.
    std::atomic<int8_t> mute{0};
    AudioPlayer audio;
    MusicPlayer music;
    DecodePlayer decoder;
    // 1 from KVX_Player_PlayDecodeInit() until close_stream(); writes are refused outside that
    // span.
    std::atomic<uint8_t> stream{0};
};

// Guards g_player and g_player_is_inited. Never held across a call into the
// library: its done callbacks run on library threads and may call back here.
std::mutex g_player_mutex;
// Callers work on their own reference, so KVX_Player_Deinit() can drop this one while another
// thread is still using the record.
std::shared_ptr<PlayerRecord> g_player;
int g_player_is_inited;

// Never creates a record. The done callbacks use it so that one arriving after KVX_Player_Deinit()
// doesn't bring the player back to life.
std::shared_ptr<PlayerRecord> player_if_any()
{
    std::lock_guard<std::mutex> lock(g_player_mutex);
    return g_player;
}

// Returns the record, building it on first use. The exported functions call it first, so they work
// without an explicit init.
std::shared_ptr<PlayerRecord> player()
{
    std::shared_ptr<PlayerRecord> rec;
    {
        std::lock_guard<std::mutex> lock(g_player_mutex);
        if (g_player_is_inited)
            return g_player;
        ZU_SetIcPlay();
        printf("init volume...\n");
        // Set under the lock together with the record, so two threads arriving together build only
        // one. It also ends the recursion when KVX_Player_VolumeSet() below calls player() again.
        g_player_is_inited = 1;
        g_player = std::make_shared<PlayerRecord>();
        rec = g_player;
    }
    // The volume is set after the lock is released: KVX_Player_VolumeSet() takes the same mutex
    // through player() and would otherwise deadlock.
    int volume = KVX_Clock_SysVolume_Get();
    printf("system volume:%d\r\n", volume);
    KVX_Player_VolumeSet(volume);
    return rec;
}

bool bt_connected()
{
    return KVX_Clock_StatusBt_Get() != kBtDisconnected;
}

// Also ends a mute, so each sound started through here reports its volume again.
void set_ic_on(PlayerRecord &rec)
{
    ZU_SetIcPlay();
    rec.mute = 0;
}

void set_bt_on(PlayerRecord &rec)
{
    ZU_SetBtPlay();
    rec.mute = 0;
}

// Leaves the mute value alone, unlike set_bt_on().
void set_bt_off()
{
    ZU_SetBtPlay();
}

void close_stream(PlayerRecord &rec)
{
    // The flag drops before the decoder is torn down, so a write that begins after this is refused
    // instead of reaching a closed decoder.
    rec.stream = 0;
    rec.decoder.UnInit();
}

// "<data>/sys/<name>.mp3"; false when it does not fit the path buffer.
bool sys_path(const char *name, std::string &path)
{
    if (!name)
        return false;
    path = kvx::data_dir() + "/sys/" + name + ".mp3";
    // Strictly smaller, which leaves room for the terminating zero in a buffer of that size.
    return path.size() < KVX_PLAYER_PATH_SIZE;
}

std::string local_path(int id)
{
    char buf[KVX_PLAYER_PATH_SIZE];
    snprintf(buf, sizeof buf, "%s/sys/%d.mp3", kvx::data_dir().c_str(), id);
    return buf;
}

// The music object of the settings, kept alive while we look at it.
struct MusicRef {
    json_t *music;
    // Jansson ignores null in both the increment and the decrement, so a missing music object
    // needs no special case here. Callers test music where it matters.
    MusicRef() : music(KVX_Clock_Music_Get()) { json_incref(music); }
    ~MusicRef() { json_decref(music); }
    // A copy would release the same reference twice.
    MusicRef(const MusicRef &) = delete;
    MusicRef &operator=(const MusicRef &) = delete;
    json_t *ids(const char *name) const
    {
        // A missing or non-object "config" gives null, which callers catch with json_is_array().
        return json_object_get(json_object_get(music, "config"), name);
    }
};

// URLs of "list" entries whose "id" is `id`, in list order; those that do not
// fit the path buffer are skipped.
std::vector<std::string> list_urls(json_t *music, int id, bool first_only)
{
    std::vector<std::string> urls;
    json_t *list = json_object_get(music, "list");
    size_t i;
    json_t *entry;
    // A missing list counts as empty, so the result is simply no URLs.
    json_array_foreach(list, i, entry)
    {
        json_t *eid = json_object_get(entry, "id");
        json_t *url = json_object_get(entry, "url");
        // Entries with a wrong type are passed over, so one bad entry doesn't spoil the rest of
        // the list.
        if (!json_is_integer(eid) || json_integer_value(eid) != id || !json_is_string(url))
            continue;
        if (strlen(json_string_value(url)) >= KVX_PLAYER_PATH_SIZE)
            continue;
        urls.push_back(json_string_value(url));
        if (first_only)
            break;
    }
    return urls;
}

// Closes what sounds, opens `source` and starts it with `cb`. An open
// failure prints `prefix` and `format` (with `shown`) on `out`.
int play_one(const std::string &source, kvx_player_done_cb cb, FILE *out, const char *prefix,
             const char *format, const char *shown)
{
    auto rec = player();
    rec->audio.Close();
    int rc = rec->audio.Open(source.c_str());
    if (rc != 0) {
        fputs(prefix, out);
        fprintf(out, format, shown);
        return rc;
    }
    rc = rec->audio.Start(cb);
    if (rc != 0)
        return rc;
    // Reached only after a successful start, so a sound that fails to open or start changes
    // neither output nor mute.
    set_ic_on(*rec);
    return 0;
}

// A name that is null or too long gives -1 before anything is closed, so the sound that is playing
// goes on.
int play_sys(const char *name, kvx_player_done_cb cb)
{
    std::string path;
    if (!sys_path(name, path)) {
        fprintf(stderr, "error: Cannoooooooooot open mp3,fname=%s\n", name ? name : "(null)");
        return -1;
    }
    return play_one(path, cb, stderr, "error: ", "Cannoooooooooot open mp3,fname=%s\n",
                    path.c_str());
}

int play_user(int id, kvx_player_done_cb cb)
{
    // Starts empty because the URL lookup writes nothing when it finds no match. The empty path is
    // then passed on to the open call.
    char path[KVX_PLAYER_PATH_SIZE] = "";
    if (id >= kRemoteIdFirst)
        KVX_Player_GetMusicURLById(id, path);
    else
        snprintf(path, sizeof path, "%s", local_path(id).c_str());
    return play_one(path, cb, stdout, "", "Cannoooooooooot open mp3,fname=%s\n", path);
}

int start_list(PlayerRecord &rec, int mode)
{
    set_ic_on(rec);
    // Set before Play(), so code that runs as soon as the list sounds already sees the list
    // status.
    rec.status = KVX_PLAYER_LIST_PLAYING;
    rec.music.setPlayListMode(mode);
    return rec.music.Play();
}

void seed_random()
{
    // Without a new seed random() would give the same sequence after every start of the program.
    srandom(get_sys_ms(1));
}

// Hands each whole number of a list of music identifiers on: small ones name
// files on the device, from kRemoteIdFirst on the cloud's; the rest is skipped.
template <typename OnLocal, typename OnRemote>
void for_each_music_id(json_t *ids, OnLocal on_local, OnRemote on_remote)
{
    size_t i;
    json_t *v;
    json_array_foreach(ids, i, v)
    {
        if (!json_is_integer(v))
            continue;
        json_int_t id = json_integer_value(v);
        // 999 is handed to on_local and 1000 to on_remote; 0 and negative numbers match neither
        // branch. The range test comes before the cast, so the int can't overflow.
        if (id >= 1 && id < kRemoteIdFirst)
            on_local(static_cast<int>(id));
        else if (id >= kRemoteIdFirst)
            on_remote(id);
    }
}

// A configured list ("wakeup1_music_ids" and the like): every identifier's
// file or URLs; remote items need the network.
int start_configured_list(const char *ids_name)
{
    // Clears the old list first, so a list that can't be built leaves nothing of the previous one.
    // Returns 1 when there is nothing to play, -1 when the network is missing, otherwise the
    // result of the start.
    auto rec = player();
    KVX_Player_ListClear();
    MusicRef ref;
    if (!ref.music) {
        printf("NULL list, return!\r");
        return 1;
    }
    json_t *ids = ref.ids(ids_name);
    if (!json_is_array(ids))
        return 1;
    bool added = false, remote = false;
    for_each_music_id(
        ids,
        [&](int id) {
            rec->music.Add(local_path(id).c_str(), nullptr);
            added = true;
        },
        [&](json_int_t id) {
            // One identifier may stand in several entries, and then every matching URL is added.
            for (const auto &url : list_urls(ref.music, static_cast<int>(id), false)) {
                rec->music.Add(url.c_str(), nullptr);
                added = true;
            }
            // Set even if no URL was found, since the list asked for a cloud item.
            remote = true;
        });
    if (!added)
        return 1;
    // Status 0 counts as connected here. A single remote item is enough to need the network:
    // without it the whole list gives way to the spoken hint, local files included.
    if (!remote || KVX_Clock_StatusWifi_Get() == 0)
        return start_list(*rec, 0);
    KVX_Player_PlaySys("hint_no_network");
    return -1;
}

} // namespace

void kvx::set_player_bt_sender(int (*send)(int command, int volume))
{
    // Null brings back the default sender, so bt_send() never calls through a null pointer.
    g_bt_send = send ? send : QO_Bt_Send;
}

extern "C" {

int _KVX_Player_SetIcOn(void)
{
    set_ic_on(*player());
    return 0;
}

int _KVX_Player_SetBtOn(void)
{
    set_bt_on(*player());
    return 0;
}

int _KVX_Player_SetBtOff(void)
{
    player();
    set_bt_off();
    return 0;
}

int _KVX_Player_Init(void)
{
    player();
    return 0;
}

int KVX_Player_Init(void)
{
    return _KVX_Player_Init();
}

int KVX_Player_Deinit(void)
{
    std::shared_ptr<PlayerRecord> rec;
    {
        std::lock_guard<std::mutex> lock(g_player_mutex);
        // Taken out under the lock and closed after it, because closing may run done callbacks
        // that need the same mutex. A second call finds no record and returns 0.
        rec.swap(g_player);
        g_player_is_inited = 0;
    }
    if (!rec)
        return 0;
    // Stop everything before the players go, so no sound and no stream
    // outlives the record.
    if (rec->stream)
        close_stream(*rec);
    rec->music.Clear();
    rec->music.Close();
    rec->audio.Close();
    return 0; // the record goes with the last reference
}

// Runs when a system sound ends. If Bluetooth was playing, the output returns to it at once;
// otherwise the callback waits 160 ms before it returns. With no record the status counts as 0.
void _player_done_sys_callback(void)
{
    auto rec = player_if_any();
    uint32_t status = rec ? rec->status.load() : 0;
    printf("power down speaker........%d..............\n", status);
    if (status == KVX_PLAYER_BT_PLAYING) {
        ZU_SetBtPlay();
        return;
    }
    kvx::sleep_ms(160);
    printf("power down speaker.............out......%d...\n", status);
}

void _player_done_callback(void)
{
    auto rec = player_if_any();
    if (rec && rec->status == KVX_PLAYER_BT_PLAYING) {
        ZU_SetBtPlay();
        return;
    }
    kvx::sleep_ms(160);
}

void KVX_Player_DoneSysCallbackResumeVolume(void)
{
    printf("resume volume...\n");
    // The wait comes before the reset, so play_ind stays up for another 160 ms after the prompt's
    // end.
    kvx::sleep_ms(160);
    play_ind = 0;
    printf("resume volume done.\n");
}

int KVX_Player_PlaySys(const char *name)
{
    return play_sys(name, _player_done_sys_callback);
}

int KVX_Player_PlaySys_By_Ucb(const char *name, kvx_player_done_cb cb)
{
    static const char *const kMenuPrompts[] = {"hint_set_exit", "set_light_up", "set_light_down",
                                               "set_save"};
    uint8_t ind = 0;
    // The null test guards strcmp(). A name outside the table leaves ind at 0, so another prompt
    // also clears a mark left by an earlier one.
    for (const char *p : kMenuPrompts)
        if (name && strcmp(name, p) == 0)
            ind = 1;
    // Stored before the sound starts; otherwise a quick done callback could clear the mark first
    // and it would then stay at 1.
    play_ind = ind;
    return play_sys(name, cb);
}

int KVX_Player_PlaySys_By_Mute(const char *name)
{
    player();
    // The prompt sounds only when the setting is exactly 1. A skipped prompt returns 0, the same
    // as a successful one.
    if (KVX_Clock_Sys_Voice_Mute_Get() != 1)
        return 0;
    return KVX_Player_PlaySys_By_Ucb(name, KVX_Player_DoneSysCallbackResumeVolume);
}

int KVX_Player_Play_ButtonSound_By_Mute(int accepted)
{
    player();
    // Button sounds are also left out while Bluetooth plays, so a key press doesn't break into
    // that music.
    if (KVX_Clock_Sys_Voice_Mute_Get() != 1 || KVX_Clock_StatusBt_Get() == kBtPlaying)
        return 0;
    return play_sys(accepted ? "btn-release" : "btn_denied", nullptr);
}

int KVX_Player_PlaySys_Callback(const char *name, kvx_player_done_cb cb)
{
    std::string path;
    // Same path rule as play_sys(), but failures are printed on standard output and show the name
    // instead of the path.
    if (!sys_path(name, path)) {
        printf("Cannoooooooooot open mp3,sound_name=%s\n", name ? name : "(null)");
        return -1;
    }
    return play_one(path, cb, stdout, "", "Cannoooooooooot open mp3,sound_name=%s\n", name);
}

int KVX_Player_PlayUser(int id)
{
    return KVX_Player_PlayUser_By_Ucb(id, nullptr);
}

int KVX_Player_PlayUser_By_Ucb(int id, kvx_player_done_cb cb)
{
    if (id == 0)
        fprintf(stderr, "Invalid music_id: 0\n");
    return play_user(id, cb);
}

int KVX_Player_PlayUser_Callback(int id, kvx_player_done_cb cb)
{
    // Refuses 0 outright, while KVX_Player_PlayUser_By_Ucb() logs it and still tries 0.mp3.
    if (id == 0) {
        fprintf(stderr, "Invalid music_id: 0\n");
        return -1;
    }
    return play_user(id, cb);
}

int KVX_Player_PlayOnline(const char *url)
{
    printf("play online...\r");
    // Tested before play_one(), so a refused URL doesn't close the sound that is playing.
    if (!url || strlen(url) >= KVX_PLAYER_PATH_SIZE)
        return -1;
    return play_one(url, _player_done_callback, stdout, "", "Cannoooooooooot open mp3,url=%s\n",
                    url);
}

int KVX_Player_PlayOnline_Callback(const char *url, kvx_player_done_cb cb)
{
    printf("play online...\n");
    if (!url || strlen(url) >= KVX_PLAYER_PATH_SIZE)
        return -1;
    return play_one(url, cb, stdout, "", "Cannoooooooooot open mp3,url=%s\n", url);
}

// dst needs KVX_PLAYER_PATH_SIZE bytes. The result is 0 whether or not a URL was found and dst is
// untouched on a miss, so callers clear it first and then look for an empty string.
int KVX_Player_GetMusicURLById(int id, char *dst)
{
    player();
    MusicRef ref;
    if (!ref.music) {
        printf("NULL list, return!\r");
        return 0;
    }
    // A URL that would not fit the caller's buffer is skipped, never cut.
    auto urls = list_urls(ref.music, id, true);
    if (!urls.empty() && dst)
        snprintf(dst, KVX_PLAYER_PATH_SIZE, "%s", urls[0].c_str());
    return 0;
}

int KVX_Player_PlayDecodeInit(int type)
{
    auto rec = player();
    static const AVCodecID kCodecs[] = {AV_CODEC_ID_MP3, AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_VORBIS};
    // Type 0 is MP3, 1 is 16-bit PCM and 2 is Vorbis. Other values skip the decoder's Init() but
    // still open the stream.
    if (type >= 0 && type < 3) {
        int rc = rec->decoder.Init(kCodecs[type], 16000, 1, 16, nullptr, 0, AV_SAMPLE_FMT_S16);
        if (rc != 0) {
            fprintf(stderr, "%s [%d] iRet=%d\n", __func__, __LINE__, rc);
            return -1;
        }
    }
    set_ic_on(*rec);
    // Set last, so a write from another thread is refused until the decoder is ready.
    rec->stream = 1;
    return 0;
}

int KVX_Player_PlayDecodWrite(unsigned char *data, int len)
{
    auto rec = player();
    // Catches data that arrives before the init or after a stop has closed the stream.
    if (!rec->stream) {
        printf("decode uninit\n");
        return -1;
    }
    int rc = rec->decoder.Write(data, len);
    if (rc < 0)
        printf("%s [%d] iRet=%d\n", __func__, __LINE__, rc);
    return rc;
}

int KVX_Player_PlayDecodUnInit(void)
{
    auto rec = player();
    close_stream(*rec);
    return 0;
}

int KVX_Player_isPlaying(void)
{
    auto rec = player();
    // Any one source is enough: a single sound, the list, Bluetooth, or an open decode stream even
    // when no data has been written yet.
    return rec->audio.IsRun() || rec->music.IsPlay() || KVX_Clock_StatusBt_Get() == kBtPlaying ||
           rec->stream == 1;
}

int KVX_Player_ListClear(void)
{
    auto rec = player();
    rec->music.Clear();
    rec->music.Close();
    return 0;
}

int KVX_Player_ListAdd(const char *text)
{
    auto rec = player();
    // Texts shorter than ten characters are turned away with 1, as is null.
    if (!text || strlen(text) < 10)
        return 1;
    rec->music.Add(text, nullptr);
    return 0;
}

int KVX_Player_ListAddUser(int id)
{
    auto rec = player();
    if (id < 1)
        return -1;
    char path[KVX_PLAYER_PATH_SIZE] = "";
    if (id >= kRemoteIdFirst)
        KVX_Player_GetMusicURLById(id, path);
    else
        snprintf(path, sizeof path, "%s", local_path(id).c_str());
    // Still empty when no entry with a fitting URL has this identifier, so nothing is added.
    if (!path[0])
        return -1;
    rec->music.Add(path, nullptr);
    return 0;
}

int KVX_Player_ListStart(int mode)
{
    auto rec = player();
    return start_list(*rec, mode);
}

int KVX_Player_ListGet(void)
{
    return 0;
}

int KVX_Player_SleepAidStartDefault(void)
{
    auto rec = player();
    KVX_Player_ListClear();
    seed_random();
    // The remainder runs from 0 to 9, which selects 121.mp3 to 130.mp3. A draw of 4, for example,
    // gives 125.mp3.
    rec->music.Add(local_path(static_cast<int>(random() % 10 + 121)).c_str(), nullptr);
    return start_list(*rec, 0);
}

// Picks one item at random from the configured local files and the URLs the music service returns
// for the cloud identifiers. Returns 1 without a music object, 0 when there is nothing to choose
// from, otherwise the number of candidates.
int KVX_Player_SleepAidStart_Url(void)
{
    auto rec = player();
    KVX_Player_ListClear();
    MusicRef ref;
    if (!ref.music)
        return 1;
    json_t *ids = ref.ids("sleep_aid_ids");
    if (!json_is_array(ids))
        return 0;

    std::vector<int> locals;
    std::string remote_ids;
    for_each_music_id(
        ids, [&](int id) { locals.push_back(id); },
        [&](json_int_t id) {
            // Identifiers are joined with an underscore after each, so 1001 and 1002 give
            // "1001_1002_"; the last one is removed before the request.
            std::string part = std::to_string(id) + "_";
            // An identifier that would pass the limit is left out whole, never cut into a
            // different number.
            if (remote_ids.size() + part.size() < KVX_REQUEST_REPLY_SIZE)
                remote_ids += part;
        });

    std::vector<std::string> urls;
    if (!remote_ids.empty()) {
        remote_ids.pop_back();
        const kvx::NetSettings net = kvx::net_settings();
        std::string url = kvx::music_id2url(net.music_url, remote_ids, net.music_secret);
        // Filled with zeros, so if the request writes nothing the reply is an empty string, which
        // json_loads() rejects below.
        std::vector<char> reply(KVX_REQUEST_REPLY_SIZE, 0);
        KVX_Request_Get(url.c_str(), reply.data(), static_cast<int>(reply.size()));
        json_error_t error;
        json_t *answer = json_loads(reply.data(), 0, &error);
        // Jansson returns null for a lookup in a null object, so both lookups may come before the
        // test of answer.
        json_t *err = json_object_get(answer, "error");
        json_t *map = json_object_get(answer, "urls");
        if (!answer) {
            fprintf(stderr, ":::: invalid json login result.............\n");
        } else if (json_is_string(err) && json_string_length(err) > 0) {
            printf("error:%s\r\n", json_string_value(err));
        } else if (!json_is_object(map)) {
            printf("no url music!\r");
        } else {
            const char *key;
            json_t *u;
            json_object_foreach(map, key, u)
            {
                if (json_is_string(u) && json_string_length(u) > 0 &&
                    json_string_length(u) < KVX_PLAYER_PATH_SIZE)
                    urls.push_back(json_string_value(u));
            }
        }
        // The accepted URLs were copied into strings above, so the parsed reply can go now. Null
        // is allowed here too.
        json_decref(answer);
    }

    const size_t total = locals.size() + urls.size();
    if (total == 0)
        return 0;
    seed_random();
    // Locals take the low indexes and URLs follow. With 3 locals and 2 URLs, index 1 is the second
    // local file and index 4 is the second URL.
    size_t index = static_cast<size_t>(random()) % total;
    printf("-----------%d, %d, %d----------------\n", static_cast<int>(urls.size()),
           static_cast<int>(locals.size()), static_cast<int>(index));
    if (index < locals.size())
        rec->music.Add(local_path(locals[index]).c_str(), nullptr);
    else
        rec->music.Add(urls[index - locals.size()].c_str(), nullptr);
    start_list(*rec, 0);
    return static_cast<int>(total);
}

int KVX_Player_SleepAidStart(void)
{
    return start_configured_list("sleep_aid_ids");
}

int KVX_Player_WakeupAIStart(int alarm)
{
    return start_configured_list(alarm == 1 ? "wakeup1_music_ids" : "wakeup2_music_ids");
}

// Resumes whatever the status says was paused. Bluetooth is also started from idle if it is
// connected and not yet playing; idle without Bluetooth does nothing.
int KVX_Player_Play(void)
{
    auto rec = player();
    const uint32_t status = rec->status;
    const int bt = KVX_Clock_StatusBt_Get();
    printf("play status:%d, clock bt status:%d.\n", status, bt);
    if ((status == KVX_PLAYER_IDLE || status == KVX_PLAYER_BT_PAUSED) && bt != kBtDisconnected &&
        bt != kBtPlaying) {
        printf("in bt play.\n");
        bt_send(kBtPlay, 0);
        KVX_Player_Play_Bt(kBtPlaying);
        rec->status = KVX_PLAYER_BT_PLAYING;
    } else if (status == KVX_PLAYER_LIST_PAUSED) {
        printf("in music player play.\n");
        if (!rec->music.IsPlay()) {
            rec->status = KVX_PLAYER_LIST_PLAYING;
            rec->music.Play();
            ZU_SetIcPlay();
        }
    } else if (status == KVX_PLAYER_SINGLE_PAUSED) {
        printf("in audio play.\n");
        // The status changes only after a successful start, so a failed resume stays paused and
        // can be tried again.
        if (rec->audio.Start(nullptr) == 0) {
            rec->status = KVX_PLAYER_SINGLE_PLAYING;
            ZU_SetIcPlay();
        }
    }
    return 0;
}

// Pauses Bluetooth or the list. Single sounds are left alone here; KVX_Player_Pause_Ignore_BT()
// handles those.
int KVX_Player_Pause(void)
{
    auto rec = player();
    if (rec->status == KVX_PLAYER_BT_PLAYING && bt_connected()) {
        KVX_Player_PauseBt();
    } else if (rec->status == KVX_PLAYER_LIST_PLAYING && rec->music.IsPlay()) {
        rec->status = KVX_PLAYER_LIST_PAUSED;
        rec->music.Pause();
    }
    return 0;
}

int KVX_Player_PauseBt(void)
{
    auto rec = player();
    const int bt = KVX_Clock_StatusBt_Get();
    printf("bt status:%d\r\n", bt);
    // The settings and the record must both say playing, so a second call doesn't send the pause
    // command again.
    if (bt == kBtPlaying && rec->status == KVX_PLAYER_BT_PLAYING) {
        bt_send(kBtPause, 0);
        rec->status = KVX_PLAYER_BT_PAUSED;
        // Any value other than kBtPlaying takes the paused branch in KVX_Player_Play_Bt().
        KVX_Player_Play_Bt(3);
    }
    return 0;
}

int KVX_Player_Pause_Ignore_BT(void)
{
    auto rec = player();
    // Read first because the branches below overwrite the status, and the Bluetooth test at the
    // end needs the earlier one.
    const uint32_t prev = rec->status;
    printf("prev bt status:%d\r\n", prev);
    if (rec->music.IsPlay()) {
        rec->status = KVX_PLAYER_LIST_PAUSED;
        rec->music.Pause();
    } else if (rec->audio.IsRun()) {
        rec->status = KVX_PLAYER_SINGLE_PAUSED;
        rec->audio.Pause();
    }
    if (prev == KVX_PLAYER_BT_PLAYING) {
        printf("resume bt play!\r");
        KVX_Clock_StatusBt_Set(kBtPlaying, 2);
    }
    return 0;
}

int KVX_Player_Stop(void)
{
    auto rec = player();
    // Comes before the status is looked at, so an open decode stream ends in every case.
    close_stream(*rec);
    const uint32_t status = rec->status;
    if (status == KVX_PLAYER_BT_PLAYING && bt_connected()) {
        bt_send(kBtPause, 0);
        set_bt_off();
        rec->status = KVX_PLAYER_IDLE;
        // Leaves before the list and single branches, so stopping Bluetooth doesn't clear the
        // music list.
        return 0;
    }
    if (status == KVX_PLAYER_LIST_PLAYING) {
        rec->music.Clear();
        rec->music.Close();
        ZU_SetIcPlay();
    } else if (status == KVX_PLAYER_SINGLE_PLAYING) {
        rec->audio.Close();
        ZU_SetIcPlay();
    }
    rec->status = KVX_PLAYER_IDLE;
    return 0;
}

// Closes both players whatever the status says and leaves the status itself unchanged. Unlike
// KVX_Player_Stop(), it lets Bluetooth go on and gives the output back to it.
int KVX_Player_Music_Audio_Stop(void)
{
    auto rec = player();
    close_stream(*rec);
    printf("stop music and audio.\n");
    rec->music.Close();
    rec->audio.Close();
    if (KVX_Clock_StatusBt_Get() == kBtPlaying)
        ZU_SetBtPlay();
    return 0;
}

int KVX_Player_PlayNext(void)
{
    auto rec = player();
    const uint32_t status = rec->status;
    printf("player status:%d\r\n", status);
    if ((status == KVX_PLAYER_BT_PLAYING || status == KVX_PLAYER_BT_PAUSED) && bt_connected()) {
        bt_send(kBtNext, 0);
    } else if (status == KVX_PLAYER_LIST_PLAYING || status == KVX_PLAYER_LIST_PAUSED) {
        ZU_SetIcPlay();
        rec->music.Next();
        // Skipping also ends a pause, so the status becomes playing even if the list was paused
        // before.
        rec->status = KVX_PLAYER_LIST_PLAYING;
    }
    return 0;
}

int KVX_Player_PlayPrev(void)
{
    auto rec = player();
    const uint32_t status = rec->status;
    if ((status == KVX_PLAYER_BT_PLAYING || status == KVX_PLAYER_BT_PAUSED) && bt_connected()) {
        bt_send(kBtPrev, 0);
        // Going back marks Bluetooth as playing even from pause, whereas KVX_Player_PlayNext()
        // only sends its command.
        rec->status = KVX_PLAYER_BT_PLAYING;
        KVX_Player_Play_Bt(kBtPlaying);
    } else if (status == KVX_PLAYER_LIST_PLAYING || status == KVX_PLAYER_LIST_PAUSED) {
        ZU_SetIcPlay();
        rec->music.Last();
        rec->status = KVX_PLAYER_LIST_PLAYING;
    }
    return 0;
}

int KVX_Player_Play_Bt(int btStatus)
{
    auto rec = player();
    if (btStatus == kBtPlaying) {
        rec->status = KVX_PLAYER_BT_PLAYING;
        set_bt_on(*rec);
    } else {
        rec->status = KVX_PLAYER_BT_PAUSED;
        // The output is left alone while a list or single sound is still playing.
        if (!rec->music.IsPlay() && !rec->audio.IsRun())
            set_bt_off();
    }
    return 0;
}

int KVX_Player_PlayBt(void)
{
    player();
    const int bt = KVX_Clock_StatusBt_Get();
    printf("bt status:%d\r\n", bt);
    // Accepts the two connected states that aren't playing. When disconnected or already playing,
    // nothing is sent and 1 is returned.
    if (bt == 3 || bt == 1) {
        bt_send(kBtPlay, 0);
        KVX_Player_Play_Bt(kBtPlaying);
        return 0;
    }
    return 1;
}

int KVX_Player_VolumeSet(int volume)
{
    auto rec = player();
    // Limited to 0..100 before the cast below; without that, 300 would be stored as 44 in the
    // eight-bit field.
    if (volume < 0)
        volume = 0;
    if (volume > 100)
        volume = 100;
    if (volume == 0)
        setSpeakOnThreadExitStatus();
    rec->volume = static_cast<uint8_t>(volume);
    KVX_Driver_VolumeSet(volume);
    return 0;
}

// Changes only the stored volume and ends a mute; the driver isn't called, so the caller has to
// apply the new value. The sum is made as an int and capped, so 98 becomes 100.
int KVX_Player_VolumeUp(void)
{
    auto rec = player();
    rec->mute = 0;
    int v = rec->volume + 5;
    rec->volume = static_cast<uint8_t>(v > 100 ? 100 : v);
    return 0;
}

int KVX_Player_VolumeDown(void)
{
    auto rec = player();
    rec->mute = 0;
    int v = rec->volume - 5;
    // The floor is 5, so stepping down never reaches silence: 8 becomes 5 and not 3.
    rec->volume = static_cast<uint8_t>(v < 5 ? 5 : v);
    return 0;
}

int KVX_Player_VolumeGet(void)
{
    auto rec = player();
    // Reports 0 while muted, although the stored volume is kept.
    return rec->mute ? 0 : rec->volume.load();
}

int KVX_Player_Mute(void)
{
    auto rec = player();
    // Flips the state and returns the new one, 1 for muted.
    int8_t now = rec->mute ? 0 : 1;
    rec->mute = now;
    return now;
}

int KVX_Player_MuteSet(int value)
{
    auto rec = player();
    rec->mute = static_cast<int8_t>(value);
    return 0;
}

int KVX_Player_MuteGet(void)
{
    auto rec = player();
    return rec->mute;
}

int KVX_Player_SpeakerSoundSet(int on)
{
    auto rec = player();
    // A mute wins over the request, so asking for sound while muted powers the speaker down.
    if (on == 0 || rec->mute)
        _ZU_SPEAKER_PowerDown();
    else
        _ZU_SPEAKER_PowerUp();
    return 0;
}

int KVX_Player_GetStatus(void)
{
    auto rec = player();
    return static_cast<int>(rec->status.load());
}

int KVX_Player_Status_Get(void)
{
    return KVX_Player_GetStatus();
}
int KVX_Player_PlayStatus_Get(void)
{
    return KVX_Player_GetStatus();
}

void KVX_Player_RegisterReportCallback(kvx_player_report_cb cb)
{
    // Registers only on an existing record. A call before the player's first use has no effect and
    // isn't remembered.
    auto rec = player_if_any();
    if (rec)
        rec->music.RegisterReportCallback(cb);
}

void KVX_Player_PrintStatus(void)
{
    auto rec = player();
    printf("player status:%d, clock bt status:%d.\n", rec->status.load(), KVX_Clock_StatusBt_Get());
}

int KVX_Player_TestMusicUrl(int id)
{
    if (id == 0)
        return -1;
    const kvx::NetSettings net = kvx::net_settings();
    std::string url = kvx::music_id2url(net.music_test_url, std::to_string(id), net.music_secret);
    // The zeroed buffer lets the print below show an empty line if the request writes nothing.
    std::vector<char> reply(KVX_REQUEST_REPLY_SIZE, 0);
    KVX_Request_Get(url.c_str(), reply.data(), static_cast<int>(reply.size()));
    printf("%s\n", reply.data());
    return 0;
}

} // extern "C"
