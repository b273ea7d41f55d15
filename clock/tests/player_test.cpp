// Player wrapper over the substitute player library and the simulated board.
#include <gtest/gtest.h>

#include <jansson.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "chronelume.h"
#include "kvx_player.h"
#include "kvx_request.h"
#include "kvx_screen.h"
#include "kvx_settings_json.h"
#include "kvx_storage.h"
#include "player_sim.h"
#include "testsupport/loopback_http.h"
#include "testsupport/tempdir.h"
#include "zu_sim.h"

// The Bluetooth module, as the player sees it: the commands it was sent.
namespace {
// Guards g_bt_sent, which bt_send fills on whichever thread makes the player call while the test
// body reads and clears it.
std::mutex g_bt_mutex;
std::vector<int> g_bt_sent;

// Stands in for the module's command channel: only the command number is kept, so tests can check
// what was sent and in which order, but not the volume. It reports success with 0.
int bt_send(int command, int volume)
{
    (void)volume;
    std::lock_guard<std::mutex> lock(g_bt_mutex);
    g_bt_sent.push_back(command);
    return 0;
}

// Hands out a copy made under the lock, so the caller can compare it after the lock is gone.
std::vector<int> bt_sent()
{
    std::lock_guard<std::mutex> lock(g_bt_mutex);
    return g_bt_sent;
}

// bt_send stores raw numbers and the tables compare them directly, so these values must match what
// the player sends.
constexpr int AT_PLAY = 0, AT_PAUSE = 1, AT_NEXT = 2, AT_PREV = 3;

// Reduces the board recording to the two speaker routing calls, in the order they came. Amplifier
// power calls are dropped here; MuteAndSpeaker looks them up by name. Without start_recording in
// SetUp there is nothing to filter.
std::vector<std::string> route_calls()
{
    std::vector<std::string> out;
    for (const auto &c : zu_sim::calls())
        if (c.name == "ZU_SetIcPlay" || c.name == "ZU_SetBtPlay")
            out.push_back(c.name);
    return out;
}

// Replaces the music settings with the given JSON. A failed ASSERT leaves only this helper, not
// the test: after a parse error the test goes on with the music settings it had before.
void set_music(const char *json)
{
    json_error_t error;
    json_t *music = json_loads(json, 0, &error);
    ASSERT_NE(nullptr, music) << error.text;
    ASSERT_EQ(0, KVX_Clock_MusicSyncSet(music));
    json_decref(music);
}

// The settings, player and simulators are process-wide, so SetUp puts each of them back to a known
// state: no Bluetooth module, Wi-Fi connected, prompts audible and a music address that cannot
// answer.
class PlayerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The settings load once per process, from this folder.
        static testsupport::TempDir data;
        // The folder is static because it must outlive the single test: later tests reuse the
        // settings already loaded from it and build their expected paths from the same data_.
        kvx::set_data_dir(data.path());
        KVX_Clock_Init();
        data_ = data.path();
        // A player left from an earlier test goes before the simulators are reset, so its closing
        // calls do not end up in the new recording.
        KVX_Player_Deinit();
        player_sim::reset();
        zu_sim::reset();
        zu_sim::start_recording();
        {
            std::lock_guard<std::mutex> lock(g_bt_mutex);
            g_bt_sent.clear();
        }
        kvx::set_player_bt_sender(bt_send);
        KVX_Clock_StatusBt_TmpSet(0);
        KVX_Clock_StatusWifi_Set(0, 9);
        KVX_Clock_Sys_Voice_Mute_Set(SYS_MUTE_ON, 9);
        kvx::NetSettings net;
        net.music_url = "http://127.0.0.1:1"; // nothing listens there
        net.music_secret = "TestSecret0A";
        kvx::set_net_settings(net);
        KVX_Player_Init();
    }
    void TearDown() override
    {
        // The player is torn down while bt_send is still attached, so a command sent during
        // closing still has a receiver.
        KVX_Player_Deinit();
        kvx::set_player_bt_sender(nullptr);
    }

    // Gives the path the player is expected to open for a system sound: set_save becomes
    // <data>/sys/set_save.mp3.
    std::string sys(const std::string &name) const { return data_ + "/sys/" + name + ".mp3"; }
    std::string data_;
};

TEST_F(PlayerTest, FirstUseRoutesToTheSocAndAppliesTheSystemVolume)
{
    // SetUp has already built a player, so it is removed again; the GetStatus call below then has
    // to build a new one, and only the calls made by that build are recorded.
    KVX_Player_Deinit();
    player_sim::reset();
    zu_sim::reset();
    // The system volume is stored while no player exists. The build picks it up and scales it by
    // 100, so 35 reaches the output as 0.350.
    KVX_Clock_SysVolume_Set(35, 9);
    player_sim::clear_calls();
    zu_sim::clear_calls();
    KVX_Player_GetStatus();
    EXPECT_EQ(std::vector<std::string>{"ZU_SetIcPlay"}, route_calls());
    auto volume = player_sim::calls_named("AudioOutChannel::SetVolume");
    ASSERT_EQ(1u, volume.size());
    EXPECT_EQ("0.350", volume[0].args);
    EXPECT_EQ(35, KVX_Player_VolumeGet());
    EXPECT_EQ(0, KVX_Player_MuteGet());
}

TEST_F(PlayerTest, VolumeSteps)
{
    // A step is 5, held between 5 and 100: 98 up would be 103 and becomes 100, 7 down would be 2
    // and becomes 5. A start below the floor even rises on a step down, as 3 becomes 5.
    struct Case {
        int start;
        bool up;
        int expected;
    } cases[] = {{98, true, 100}, {95, true, 100}, {50, true, 55}, {7, false, 5},
                 {3, false, 5},   {10, false, 5},  {60, false, 55}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + (c.up ? " up" : " down"));
        KVX_Player_VolumeSet(c.start);
        // Muting first shows that a step in either direction also ends the mute, and that it works
        // from the stored volume, not from the 0 that a muted player reads.
        KVX_Player_MuteSet(1);
        EXPECT_EQ(0, KVX_Player_VolumeGet()); // muted reads 0
        player_sim::clear_calls();
        c.up ? KVX_Player_VolumeUp() : KVX_Player_VolumeDown();
        EXPECT_EQ(0, KVX_Player_MuteGet());
        EXPECT_EQ(c.expected, KVX_Player_VolumeGet());
        // A step is only stored; the output changes with the next VolumeSet.
        EXPECT_TRUE(player_sim::calls_named("AudioOutChannel::SetVolume").empty());
    }
}

TEST_F(PlayerTest, VolumeZeroEndsTheDialogueScreens)
{
    // The exit flag is process-wide, so it is cleared here and again at the end. A volume of 40
    // must leave it at 0; only the later 0 raises it.
    clrSpeakOnThreadExitStatus();
    KVX_Player_VolumeSet(40);
    EXPECT_EQ(0, getSpeakOnThreadExitStatus());
    KVX_Player_VolumeSet(0);
    EXPECT_EQ(1, getSpeakOnThreadExitStatus());
    EXPECT_EQ("0.000", player_sim::calls_named("AudioOutChannel::SetVolume").back().args);
    clrSpeakOnThreadExitStatus();
}

TEST_F(PlayerTest, MuteAndSpeaker)
{
    // Mute toggles and returns the new state, so the first call gives 1 and the second gives 0.
    EXPECT_EQ(1, KVX_Player_Mute());
    EXPECT_EQ(1, KVX_Player_MuteGet());
    zu_sim::clear_calls();
    KVX_Player_SpeakerSoundSet(1); // muted: amplifier stays off
    EXPECT_EQ(1u, zu_sim::calls_named("_ZU_SPEAKER_PowerDown").size());
    EXPECT_EQ(0, KVX_Player_Mute());
    KVX_Player_SpeakerSoundSet(1);
    EXPECT_EQ(1u, zu_sim::calls_named("_ZU_SPEAKER_PowerUp").size());
    KVX_Player_SpeakerSoundSet(0);
    // The count runs on from clear_calls: one power-down came from the request made while muted,
    // one from this switch-off. The total of 2 also shows that the Mute calls themselves power
    // nothing down.
    EXPECT_EQ(2u, zu_sim::calls_named("_ZU_SPEAKER_PowerDown").size());
}

// Brings the player into a status through its own functions.
void enter_status(int status)
{
    // The statuses are 0 idle, 1 and 2 list playing and paused, 3 and 4 single playing and paused,
    // 5 and 6 Bluetooth playing and paused; the tables below use these numbers.
    switch (status) {
    case KVX_PLAYER_LIST_PLAYING:
    case KVX_PLAYER_LIST_PAUSED:
        KVX_Player_ListAdd("/data/sys/121.mp3");
        KVX_Player_ListStart(0);
        if (status == KVX_PLAYER_LIST_PAUSED)
            KVX_Player_Pause();
        break;
    case KVX_PLAYER_SINGLE_PLAYING:
    case KVX_PLAYER_SINGLE_PAUSED:
        KVX_Player_PlaySys("set_save");
        // Both single states pass through a pause. The variant that ignores Bluetooth is used so
        // that the prompt is what gets paused, whatever the module is doing; Play then resumes it
        // for the playing case.
        KVX_Player_Pause_Ignore_BT();
        if (status == KVX_PLAYER_SINGLE_PLAYING)
            KVX_Player_Play();
        break;
    case KVX_PLAYER_BT_PLAYING:
        KVX_Player_Play_Bt(2);
        break;
    case KVX_PLAYER_BT_PAUSED:
        KVX_Player_Play_Bt(3);
        break;
    default:
        break;
    }
    // This ASSERT returns only from the helper. The failure is recorded, but the calling test
    // still runs its own checks from the wrong status.
    ASSERT_EQ(status, KVX_Player_GetStatus());
}

TEST_F(PlayerTest, TransportStates)
{
    // Each row puts the player in a status, sets the module state, runs one operation and compares
    // the resulting status, module commands, library calls and routing. An empty list means that
    // nothing of that kind may happen.
    struct Case {
        const char *name;
        int (*op)();
        // The status uses the numbers of enter_status. The module state bt is 0 for no module, 1
        // connected, 2 playing and 3 paused; the two may disagree, as in the row where the player
        // is in status 5 and the module is gone.
        int status, bt;
        int new_status;
        std::vector<int> sent;
        std::vector<std::string> calls;  // player library calls
        std::vector<std::string> routes; // speaker routing
    } cases[] = {
        {"play, idle, module connected", KVX_Player_Play, 0, 1, 5, {AT_PLAY}, {}, {"ZU_SetBtPlay"}},
        {"play, idle, no module", KVX_Player_Play, 0, 0, 0, {}, {}, {}},
        {"play, idle, module playing", KVX_Player_Play, 0, 2, 0, {}, {}, {}},
        {"play, module paused", KVX_Player_Play, 6, 3, 5, {AT_PLAY}, {}, {"ZU_SetBtPlay"}},
        {"play, list paused",
         KVX_Player_Play,
         2,
         0,
         1,
         {},
         {"MusicPlayer::Play"},
         {"ZU_SetIcPlay"}},
        {"play, single paused",
         KVX_Player_Play,
         4,
         0,
         3,
         {},
         {"AudioPlayer::Start"},
         {"ZU_SetIcPlay"}},
        {"play, list playing", KVX_Player_Play, 1, 0, 1, {}, {}, {}},
        {"pause, list playing", KVX_Player_Pause, 1, 0, 2, {}, {"MusicPlayer::Pause"}, {}},
        {"pause, module playing", KVX_Player_Pause, 5, 2, 6, {AT_PAUSE}, {}, {"ZU_SetBtPlay"}},
        {"pause, module gone", KVX_Player_Pause, 5, 0, 5, {}, {}, {}},
        {"pause, list paused", KVX_Player_Pause, 2, 0, 2, {}, {}, {}},
        {"stop, list playing",
         KVX_Player_Stop,
         1,
         0,
         0,
         {},
         {"DecodePlayer::UnInit", "MusicPlayer::Clear", "MusicPlayer::Close"},
         {"ZU_SetIcPlay"}},
        {"stop, single playing",
         KVX_Player_Stop,
         3,
         0,
         0,
         {},
         {"DecodePlayer::UnInit", "AudioPlayer::Close"},
         {"ZU_SetIcPlay"}},
        {"stop, module playing",
         KVX_Player_Stop,
         5,
         2,
         0,
         {AT_PAUSE},
         {"DecodePlayer::UnInit"},
         {"ZU_SetBtPlay"}},
        {"stop, list paused", KVX_Player_Stop, 2, 0, 0, {}, {"DecodePlayer::UnInit"}, {}},
        {"next, list paused",
         KVX_Player_PlayNext,
         2,
         0,
         1,
         {},
         {"MusicPlayer::Next"},
         {"ZU_SetIcPlay"}},
        {"next, module playing", KVX_Player_PlayNext, 5, 2, 5, {AT_NEXT}, {}, {}},
        {"prev, module paused", KVX_Player_PlayPrev, 6, 3, 5, {AT_PREV}, {}, {"ZU_SetBtPlay"}},
        {"prev, list playing",
         KVX_Player_PlayPrev,
         1,
         0,
         1,
         {},
         {"MusicPlayer::Last"},
         {"ZU_SetIcPlay"}},
        {"play bt, module connected", KVX_Player_PlayBt, 0, 1, 5, {AT_PLAY}, {}, {"ZU_SetBtPlay"}},
        {"play bt, module playing", KVX_Player_PlayBt, 0, 2, 0, {}, {}, {}},
        {"pause ignoring bt, list playing",
         KVX_Player_Pause_Ignore_BT,
         1,
         0,
         2,
         {},
         {"MusicPlayer::Pause"},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts with a new player and reset simulators, so no list, prompt or open
        // decoder carries over from the row before.
        KVX_Player_Deinit();
        player_sim::reset();
        enter_status(c.status);
        // Set after enter_status so that the row's value holds during the operation, whatever the
        // way into the status did. That is how status 5 can be combined with a missing module.
        KVX_Clock_StatusBt_TmpSet(static_cast<int8_t>(c.bt));
        player_sim::clear_calls();
        zu_sim::clear_calls();
        {
            // The lock must end with this block: the operation below can call bt_send on this same
            // thread, which would lock the same non-recursive mutex again.
            std::lock_guard<std::mutex> lock(g_bt_mutex);
            g_bt_sent.clear();
        }
        c.op();
        EXPECT_EQ(c.new_status, KVX_Player_GetStatus());
        EXPECT_EQ(c.sent, bt_sent());
        std::vector<std::string> calls;
        // The two state queries are left out because they change nothing; the rows list only calls
        // that act on the players.
        for (const auto &n : player_sim::call_names())
            if (n != "AudioPlayer::IsRun" && n != "MusicPlayer::IsPlay")
                calls.push_back(n);
        EXPECT_EQ(c.calls, calls);
        EXPECT_EQ(c.routes, route_calls());
    }
}

TEST_F(PlayerTest, BluetoothStatusChangeLeavesASoundingListOnTheSoc)
{
    enter_status(KVX_PLAYER_LIST_PLAYING);
    zu_sim::clear_calls();
    // The status follows the module at once, yet the speaker stays where it is, because the list
    // is still sounding and would be cut off.
    KVX_Player_Play_Bt(1);
    EXPECT_EQ(KVX_PLAYER_BT_PAUSED, KVX_Player_GetStatus());
    EXPECT_TRUE(route_calls().empty());
    // Once the music player no longer reports playing, the next module change is free to move the
    // speaker, even though that change says the module is gone.
    player_sim::set_music_playing(false);
    KVX_Player_Play_Bt(0);
    EXPECT_EQ(std::vector<std::string>{"ZU_SetBtPlay"}, route_calls());
}

TEST_F(PlayerTest, SpeechStream)
{
    testsupport::TempDir dir;
    // The substitute decoder writes the bytes it receives to this file, which lets the test read
    // back the stream.
    player_sim::set_decode_file(dir.file("speech.bin"));

    // Type 3 opens no decoder, yet the player counts as playing until UnInit.
    ASSERT_EQ(0, KVX_Player_PlayDecodeInit(3));
    EXPECT_TRUE(player_sim::calls_named("DecodePlayer::Init").empty());
    EXPECT_TRUE(KVX_Player_isPlaying());
    KVX_Player_PlayDecodUnInit();
    EXPECT_FALSE(KVX_Player_isPlaying());

    // Only the first value depends on the type; the remaining arguments are the same for all
    // three. The loop opens each type without closing the one before, and every time a decoder
    // must be initialised.
    struct Case {
        int type;
        const char *init_args;
    } cases[] = {{0, "86017,16000,1,16,null,0,1"},
                 {1, "65536,16000,1,16,null,0,1"},
                 {2, "86021,16000,1,16,null,0,1"}};
    for (const auto &c : cases) {
        player_sim::clear_calls();
        ASSERT_EQ(0, KVX_Player_PlayDecodeInit(c.type));
        EXPECT_EQ(c.init_args, player_sim::calls_named("DecodePlayer::Init").at(0).args);
    }
    unsigned char a[] = {'I', 'D', '3'}, b[] = {0xff, 0xfb};
    EXPECT_EQ(0, KVX_Player_PlayDecodWrite(a, 3));
    EXPECT_EQ(0, KVX_Player_PlayDecodWrite(b, 2));
    KVX_Player_PlayDecodUnInit();
    // The two writes of 3 and 2 bytes arrive joined and in order, with nothing between them. The
    // file is read after UnInit has closed the stream.
    EXPECT_EQ(std::string("ID3\xff\xfb", 5), dir.read("speech.bin"));
    EXPECT_EQ(-1, KVX_Player_PlayDecodWrite(a, 3)); // no stream open

    // The library's own error, here -5, is turned into a plain -1. Unlike type 3, which also has
    // no decoder, a failed start must not leave the player counting as playing.
    player_sim::set_decoder_init_result(-5);
    EXPECT_EQ(-1, KVX_Player_PlayDecodeInit(0));
    EXPECT_FALSE(KVX_Player_isPlaying());
}

TEST_F(PlayerTest, PromptsFollowTheVoicePromptSetting)
{
    // The constants read the other way round than expected: with SYS_MUTE_OFF prompts and key
    // sounds are silent, with SYS_MUTE_ON they play.
    KVX_Clock_Sys_Voice_Mute_Set(SYS_MUTE_OFF, 9);
    KVX_Player_PlaySys_By_Mute("set_save");
    KVX_Player_Play_ButtonSound_By_Mute(1);
    EXPECT_TRUE(player_sim::calls_named("AudioPlayer::Open").empty());

    KVX_Clock_Sys_Voice_Mute_Set(SYS_MUTE_ON, 9);
    KVX_Clock_StatusBt_TmpSet(2); // the module plays: no key clicks
    KVX_Player_Play_ButtonSound_By_Mute(1);
    EXPECT_TRUE(player_sim::calls_named("AudioPlayer::Open").empty());
    KVX_Clock_StatusBt_TmpSet(0);
    // Argument 1 selects the normal click and 0 the refusal sound. The file names differ in style,
    // one with a hyphen and one with an underscore, and must match exactly.
    KVX_Player_Play_ButtonSound_By_Mute(1);
    KVX_Player_Play_ButtonSound_By_Mute(0);
    auto opens = player_sim::calls_named("AudioPlayer::Open");
    ASSERT_EQ(2u, opens.size());
    EXPECT_EQ(sys("btn-release"), opens[0].args);
    EXPECT_EQ(sys("btn_denied"), opens[1].args);
}

TEST_F(PlayerTest, MenuPromptMarkLastsUntilItsSoundEnds)
{
    KVX_Player_PlaySys_By_Mute("set_save");
    // The mark is raised as soon as the prompt starts and cleared by its done callback, so the
    // Start call has to carry a callback for it ever to fall back to 0.
    EXPECT_EQ(1, play_ind.load());
    EXPECT_EQ(sys("set_save"), player_sim::calls_named("AudioPlayer::Open").back().args);
    EXPECT_EQ("callback", player_sim::calls_named("AudioPlayer::Start").back().args);
    ASSERT_TRUE(player_sim::finish_audio());
    // The done callback runs on another thread, so the mark may be read only after this wait.
    ASSERT_TRUE(player_sim::wait_callbacks(30000));
    EXPECT_EQ(0, play_ind.load());

    // Not every prompt sets the mark: this name plays through the same function and leaves it at
    // 0.
    KVX_Player_PlaySys_By_Mute("set_alarm_1");
    EXPECT_EQ(0, play_ind.load());
}

TEST_F(PlayerTest, SystemSoundDoneHandsTheSpeakerBackToBluetooth)
{
    enter_status(KVX_PLAYER_BT_PLAYING);
    KVX_Player_PlaySys("set_bt_paired");
    // The prompt has taken the speaker by now. Clearing here drops that switch, so the single
    // route left to find is the one the done callback makes.
    zu_sim::clear_calls();
    ASSERT_TRUE(player_sim::finish_audio());
    ASSERT_TRUE(player_sim::wait_callbacks(30000));
    EXPECT_EQ(std::vector<std::string>{"ZU_SetBtPlay"}, route_calls());
}

TEST_F(PlayerTest, OpenFailureSkipsTheSound)
{
    player_sim::set_open_result(-3);
    // The open error is passed through unchanged, and Start must not follow on a file that is not
    // open.
    EXPECT_EQ(-3, KVX_Player_PlayUser(121));
    EXPECT_TRUE(player_sim::calls_named("AudioPlayer::Start").empty());
    EXPECT_EQ(data_ + "/sys/121.mp3", player_sim::calls_named("AudioPlayer::Open").at(0).args);
    // Identifier 0 is refused before anything is opened, which is why the Open count stays at 1
    // from the call above.
    EXPECT_EQ(-1, KVX_Player_PlayUser_Callback(0, nullptr));
    EXPECT_EQ(1u, player_sim::calls_named("AudioPlayer::Open").size());
    // A name that would not fit the path buffer is refused, not cut.
    EXPECT_EQ(-1, KVX_Player_PlaySys(std::string(200, 'n').c_str()));
    EXPECT_EQ(1u, player_sim::calls_named("AudioPlayer::Open").size());
}

TEST_F(PlayerTest, ListAddNeedsTenCharacters)
{
    // Nine characters are refused and ten accepted. This function reports refusal as 1, for a null
    // pointer too, whereas ListAddUser reports it as -1, so callers cannot test both in the same
    // way.
    EXPECT_EQ(1, KVX_Player_ListAdd("123456789"));
    EXPECT_EQ(0, KVX_Player_ListAdd("1234567890"));
    EXPECT_EQ(1, KVX_Player_ListAdd(nullptr));
    EXPECT_EQ(std::vector<std::string>{"1234567890"}, player_sim::play_list());
    EXPECT_EQ(-1, KVX_Player_ListAddUser(0));
}

TEST_F(PlayerTest, MusicUrlLookupIsBounded)
{
    // This address has 208 characters, 18 before the filler and 190 of filler, and is too long for
    // the path buffer. It comes first under identifier 1300, so the lookup must skip it and go on
    // to the second entry with that identifier.
    std::string long_url = "http://music.test/" + std::string(190, 'x');
    std::string music =
        R"({"config":{},"list":[{"id":1300,"url":")" + long_url +
        R"("},{"id":1300,"url":"http://music.test/ok.mp3"},{"id":1301,"url":"http://music.test/b.mp3"}]})";
    set_music(music.c_str());
    char dst[KVX_PLAYER_PATH_SIZE];
    strcpy(dst, "unchanged");
    KVX_Player_GetMusicURLById(1300, dst);
    EXPECT_STREQ("http://music.test/ok.mp3", dst);
    strcpy(dst, "unchanged");
    // An unknown identifier leaves the buffer untouched, so a caller has to put a known value in
    // beforehand to recognise a miss.
    KVX_Player_GetMusicURLById(1999, dst);
    EXPECT_STREQ("unchanged", dst);
}

TEST_F(PlayerTest, SleepAidWithLocalIdsOnlyAsksNobody)
{
    testsupport::LoopbackHttp service("200 OK", R"({"urls":{}})");
    kvx::NetSettings net = kvx::net_settings();
    // The address points at a live local service, so that a request made by mistake would be seen
    // and counted.
    net.music_url = service.url("");
    kvx::set_net_settings(net);
    set_music(R"({"config":{"sleep_aid_ids":[121,0,122]},"list":[]})");
    // The result is the number of usable candidates, not the length of the play list: of 121, 0
    // and 122 the zero is dropped, which gives 2, while one of them is picked and queued.
    EXPECT_EQ(2, KVX_Player_SleepAidStart_Url());
    EXPECT_TRUE(service.requests().empty());
    auto list = player_sim::play_list();
    ASSERT_EQ(1u, list.size()); // one item per run
    EXPECT_TRUE(list[0] == data_ + "/sys/121.mp3" || list[0] == data_ + "/sys/122.mp3") << list[0];
    EXPECT_EQ(KVX_PLAYER_LIST_PLAYING, KVX_Player_GetStatus());
}

TEST_F(PlayerTest, SleepAidAsksTheMusicServiceForRemoteIds)
{
    // The total counts local identifiers plus remote ones that got a non-empty address. For 121
    // and 1205 with an empty answer that is 1 + 0, so the local sound still plays; with 1205 alone
    // it is 0 and nothing is queued.
    struct Case {
        const char *name;
        const char *ids;
        const char *answer;
        int total;
        std::vector<std::string> candidates; // "" stands for the local 121
    } cases[] = {
        {"empty url does not count", "[121,1205]", R"({"urls":{"1205":""}})", 1, {""}},
        {"two urls",
         "[1205,1206]",
         R"({"urls":{"1205":"http://m.test/a.mp3","1206":"http://m.test/b.mp3"}})",
         2,
         {"http://m.test/a.mp3", "http://m.test/b.mp3"}},
        {"service error: locals only", "[121,1205]", R"({"error":"bad token"})", 1, {""}},
        {"not json: locals only", "[121,1205]", "<html>", 1, {""}},
        {"no urls at all", "[1205]", R"({"urls":{"1205":""}})", 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LoopbackHttp service("200 OK", c.answer);
        kvx::NetSettings net = kvx::net_settings();
        net.music_url = service.url("");
        kvx::set_net_settings(net);
        set_music(
            (std::string(R"({"config":{"sleep_aid_ids":)") + c.ids + R"(},"list":[]})").c_str());
        player_sim::reset();
        EXPECT_EQ(c.total, KVX_Player_SleepAidStart_Url());
        auto reqs = service.requests();
        // One request covers all remote identifiers, even when there are two.
        ASSERT_EQ(1u, reqs.size());
        // Remote identifiers are joined with an underscore, and the local 121 is not sent to the
        // service.
        std::string remote =
            std::string(c.ids).find("1206") != std::string::npos ? "1205_1206" : "1205";
        // An empty base address yields just the path and query, as they stand in the request line.
        // The secret must equal the one set in SetUp, or the expected address would differ.
        std::string expected_url = kvx::music_id2url("", remote, "TestSecret0A");
        EXPECT_EQ("GET " + expected_url + " HTTP/1.1", reqs[0].request_line);
        auto list = player_sim::play_list();
        if (c.candidates.empty()) {
            EXPECT_TRUE(list.empty());
            continue;
        }
        ASSERT_EQ(1u, list.size());
        bool found = false;
        // The pick is random, so any candidate is accepted; an empty string is first replaced by
        // the path of the local sound.
        for (const auto &cand : c.candidates)
            found |= list[0] == (cand.empty() ? data_ + "/sys/121.mp3" : cand);
        EXPECT_TRUE(found) << list[0];
    }
}

TEST_F(PlayerTest, WakeUpListNeedsTheNetworkForRemoteIds)
{
    // The first wake-up list is purely local, the second mixes local 125 with remote 1205, whose
    // address comes from the stored list and not from a request.
    set_music(R"({"config":{"wakeup1_music_ids":[123],"wakeup2_music_ids":[125,1205]},
                  "list":[{"id":1205,"url":"http://m.test/wake.mp3"}]})");
    KVX_Clock_StatusWifi_Set(1, 9); // not connected
    // One remote identifier is enough to refuse the whole list without a network: 125 could play
    // locally, but the prompt sounds instead and the result is -1.
    EXPECT_EQ(-1, KVX_Player_WakeupAIStart(2));
    EXPECT_EQ(sys("hint_no_network"), player_sim::calls_named("AudioPlayer::Open").back().args);
    EXPECT_TRUE(player_sim::calls_named("MusicPlayer::Play").empty());

    // Local identifiers play without the network.
    player_sim::reset();
    EXPECT_EQ(0, KVX_Player_WakeupAIStart(1));
    EXPECT_EQ(std::vector<std::string>{data_ + "/sys/123.mp3"}, player_sim::play_list());
    EXPECT_EQ(1u, player_sim::calls_named("MusicPlayer::Play").size());

    KVX_Clock_StatusWifi_Set(0, 9);
    player_sim::reset();
    EXPECT_EQ(0, KVX_Player_WakeupAIStart(2));
    // Unlike the sleep sounds, a wake-up list is queued whole and in the configured order.
    EXPECT_EQ((std::vector<std::string>{data_ + "/sys/125.mp3", "http://m.test/wake.mp3"}),
              player_sim::play_list());
}

TEST_F(PlayerTest, SleepAidFallbackPlaysOneOfTheBuiltInSounds)
{
    // The sound is picked at random, so several runs are made and each is checked against the
    // range 121 to 130 instead of one fixed name.
    for (int run = 0; run < 5; ++run) {
        player_sim::reset();
        KVX_Player_SleepAidStartDefault();
        auto list = player_sim::play_list();
        ASSERT_EQ(1u, list.size());
        const std::string prefix = data_ + "/sys/";
        ASSERT_EQ(0u, list[0].rfind(prefix, 0));
        // Conversion stops at the first character that is no digit, so 121.mp3 gives 121.
        int id = std::stoi(list[0].substr(prefix.size()));
        EXPECT_GE(id, 121);
        EXPECT_LE(id, 130);
        EXPECT_EQ("0", player_sim::calls_named("MusicPlayer::setPlayListMode").at(0).args);
    }
    // Not an array: nothing to pick from, the caller falls back.
    set_music(R"({"config":{"sleep_aid_ids":5},"list":[]})");
    EXPECT_EQ(0, KVX_Player_SleepAidStart_Url());
}

TEST_F(PlayerTest, DeinitStopsThePlayersBeforeFreeingThem)
{
    enter_status(KVX_PLAYER_LIST_PLAYING);
    // With a decoder open next to a playing list, the teardown has several things to stop at once.
    KVX_Player_PlayDecodeInit(0);
    player_sim::clear_calls();
    KVX_Player_Deinit();
    // The order is the point: all three players are stopped before the first destructor runs, so
    // none is freed while another can still be sounding. The whole call list is compared, so an
    // extra call fails as well.
    std::vector<std::string> expected = {"DecodePlayer::UnInit",        "MusicPlayer::Clear",
                                         "MusicPlayer::Close",          "AudioPlayer::Close",
                                         "DecodePlayer::~DecodePlayer", "MusicPlayer::~MusicPlayer",
                                         "AudioPlayer::~AudioPlayer"};
    EXPECT_EQ(expected, player_sim::call_names());
    // The next call builds a fresh record.
    EXPECT_EQ(KVX_PLAYER_IDLE, KVX_Player_GetStatus());
    // The recording was cleared before the teardown, so this one constructor call belongs to the
    // player that GetStatus has just built.
    EXPECT_EQ(1u, player_sim::calls_named("AudioPlayer::AudioPlayer").size());
}

TEST_F(PlayerTest, DeinitWhileOtherThreadsUseThePlayer)
{
    // The record stays alive for a call in progress; ASan reports it if not.
    KVX_Player_PlaySys("set_save");
    ASSERT_TRUE(player_sim::finish_audio()); // done callback runs meanwhile
    std::atomic<bool> stop{false};
    // The calls mix reads with a volume change, so the thread both looks at and alters the record
    // while the main thread keeps replacing it. They may also rebuild it between a Deinit and the
    // following Init.
    std::thread user([&] {
        while (!stop) {
            KVX_Player_isPlaying();
            KVX_Player_VolumeUp();
            KVX_Player_GetStatus();
        }
    });
    for (int i = 0; i < 50; ++i) {
        KVX_Player_Deinit();
        KVX_Player_Init();
    }
    stop = true;
    user.join();
    // The done callback of the prompt may still be running after the loop; waiting here keeps it
    // from reaching into TearDown or the next test.
    EXPECT_TRUE(player_sim::wait_callbacks(30000));
}

// Does nothing: only its address is compared.
void report_cb(const char *, const char *, int, long long) {}

TEST_F(PlayerTest, ReportCallbackReachesTheMusicPlayerOnlyWhenItExists)
{
    KVX_Player_Deinit();
    player_sim::reset();
    // With no player present the registration is dropped, not kept for later, so it has to be
    // repeated after Init.
    KVX_Player_RegisterReportCallback(report_cb);
    EXPECT_TRUE(player_sim::calls().empty()); // no record: nothing built for it
    KVX_Player_Init();
    KVX_Player_RegisterReportCallback(report_cb);
    EXPECT_EQ(&report_cb, player_sim::report_callback());
}

TEST_F(PlayerTest, LoadJson)
{
    // A successful load gives the caller a reference to release; broken text gives a null pointer.
    json_t *ok = kvx_load_json(R"({"a":1})");
    ASSERT_NE(nullptr, ok);
    json_decref(ok);
    EXPECT_EQ(nullptr, kvx_load_json("{oops"));
}

} // namespace
