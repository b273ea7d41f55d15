// Command handlers: the firmware-update request, volume, time, prompt
// downloads and deletion, alarm fields and settings, alarm edits.
#include <sys/stat.h>

#include <map>

#include "control_fixture.h"
#include "kvx_player.h"
#include "testsupport/loopback_http.h"

namespace {

using clock_probe::shown_info;

// The boot environment, as the main program's store would keep it.
namespace env {
std::mutex mutex;
std::map<std::string, std::string> values; // guarded by mutex
bool fail = false;                         // guarded by mutex

int init(const char *)
{
    return 0;
}
// Answers 1 when the value was kept and -1 when it was not. A raised `fail` leaves `values`
// untouched, so a test can tell a refused boot mark from a stored one by looking at the map.
int set(const char *name, const char *value)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (fail)
        return -1;
    values[name] = value;
    return 1;
}
int save(const char *)
{
    // Has nothing to copy: set has already put the entry into `values`, which is where the tests
    // look.
    return 0;
}
} // namespace env

class CommandsTest : public ControlTest {
  protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        // Starts from the pieces already installed and replaces just the three environment
        // functions, so the other members keep what they held.
        kvx::OutsidePieces pieces = kvx::outside_pieces();
        pieces.env_init = env::init;
        pieces.env_set = env::set;
        pieces.env_save = env::save;
        kvx::set_outside_pieces(pieces);
        // The map and the flag live at namespace level and outlast a single test, so they are
        // emptied before each one.
        std::lock_guard<std::mutex> lock(env::mutex);
        env::values.clear();
        env::fail = false;
    }

    // The caller owns the returned value and must release it with json_decref. Malformed text is
    // recorded as a failure but does not stop the test, and null is returned.
    static json_t *parse(const std::string &text)
    {
        json_error_t error;
        json_t *value = json_loads(text.c_str(), 0, &error);
        EXPECT_NE(value, nullptr) << text;
        return value;
    }

    // Runs a JSON handler on `text` and releases the argument afterwards.
    template <typename Handler> static auto with_json(const std::string &text, Handler handler)
    {
        json_t *value = parse(text);
        // The result is taken by value before the argument is released; a handler returning a
        // pointer into the JSON would leave it dangling.
        auto result = handler(value);
        json_decref(value);
        return result;
    }

    static std::string version_file() { return kvx::data_path("version.json"); }
};

// Each row sends one request and checks everything it may touch: the result, the version file, the
// boot mark, the mute flag and the display owner. In the rows, 1 means not newer than the running
// version, 2 a silent update refused while the lamp is on, 3 a bad url or a failed file, 4 a
// recovery update that sets no boot mark, 5 a boot mark that failed, and 0 a started update.
TEST_F(CommandsTest, FirmwareUpdateOutcomes)
{
    struct Case {
        const char *name;
        int version, mute, recovery;
        const char *url;
        bool lamp_on, file_fails, env_fails;
        int result;
        // Two separate expectations, because a run can stop between them: when the boot mark
        // fails, the version file has already been written and stays.
        bool written, boot_marked;
        // Ends at 1 just for the silent rows that got through, with result 0 or 4. A silent
        // request that fails at the file or at the boot mark ends with the flag at 0.
        int ota_mute;
    };
    const char *https = "https://update.example.invalid/fw/101.bin";
    const Case cases[] = {
        {"not newer", 100, 0, 0, https, false, false, false, 1, false, false, 0},
        {"update", 101, 0, 0, https, false, false, false, 0, true, true, 0},
        {"recovery", 101, 0, 1, https, false, false, false, 4, true, false, 0},
        {"silent while the lamp is on", 101, 1, 0, https, true, false, false, 2, false, false, 0},
        {"silent", 101, 1, 0, https, false, false, false, 0, true, true, 1},
        {"silent recovery", 101, 1, 1, https, false, false, false, 4, true, false, 1},
        {"silent, file fails", 101, 1, 0, https, false, true, false, 3, false, false, 0},
        {"silent, boot mark fails", 101, 1, 0, https, false, false, true, 5, true, false, 0},
        {"ftp url", 101, 0, 0, "ftp://update.example.invalid/fw/101.bin", false, false, false, 3,
         false, false, 0},
        {"no url", 101, 0, 0, nullptr, false, false, false, 3, false, false, 0},
    };
    for (const auto &c : cases) {
        // The rows share one fixture, so the file, the mute flag, the lamp and the display owner
        // are put back first. Otherwise the file from the "update" row would still be there when a
        // later row expects none.
        remove(version_file().c_str());
        KVX_Clock_OtaMute_Set(0);
        KVX_Clock_LampOn_Set(c.lamp_on, KVC_SRC_SYS);
        kvx_splck_take_forced(KVX_CHRL_STATUS_IDLE, "test");
        {
            std::lock_guard<std::mutex> lock(env::mutex);
            env::values.clear();
            env::fail = c.env_fails;
        }
        json_t *request = json_object();
        json_object_set_new(request, "version", json_integer(c.version));
        // Without a url the member is left out altogether rather than sent as null, so that
        // request has four members instead of five.
        if (c.url)
            json_object_set_new(request, "url", json_string(c.url));
        json_object_set_new(request, "checksum", json_integer(1234));
        json_object_set_new(request, "recovery", json_integer(c.recovery));
        json_object_set_new(request, "mute", json_integer(c.mute));
        // Storage fails just around the call under test and is set back to 0 right after it, so
        // the next row can write its file again.
        if (c.file_fails)
            kvx::storage_fail_from_step(1);
        EXPECT_EQ(KVC_CMD_OtaUpdateSet(request), c.result) << c.name;
        kvx::storage_fail_from_step(0);
        // The written file also gets a device code. Adding it to the caller's object instead of a
        // copy would show here as a sixth member.
        EXPECT_EQ(json_object_size(request), c.url ? 5u : 4u)
            << c.name << ": the caller's object is left alone";
        json_decref(request);
        EXPECT_EQ(kvx::file_exists(version_file()), c.written) << c.name;
        {
            std::lock_guard<std::mutex> lock(env::mutex);
            EXPECT_EQ(env::values.count("ota_upgrade_status") == 1, c.boot_marked) << c.name;
        }
        EXPECT_EQ(KVX_Clock_OtaMute_Get(), c.ota_mute) << c.name;
        // Only a started update takes the display. A recovery update, result 4, writes its file
        // and still leaves the display idle.
        EXPECT_EQ(owner(), c.result == 0 ? KVX_CHRL_STATUS_OTA : KVX_CHRL_STATUS_IDLE) << c.name;
    }
}

// The file the outside updater reads: the command's members in their order,
// the url exactly as received (https kept), then the device code.
TEST_F(CommandsTest, FirmwareUpdateFileIsGolden)
{
    json_t *request =
        parse("{\"version\":101,\"url\":\"https://update.example.invalid/fw/101.bin\","
              "\"checksum\":1234,\"recovery\":1,\"mute\":0}");
    // Recovery is 1, so the expected answer is 4: the file is written without a boot mark.
    EXPECT_EQ(KVC_CMD_OtaUpdateSet(request), 4);
    json_decref(request);
    std::string text;
    ASSERT_TRUE(kvx::read_file(version_file(), text));
    // The whole text is compared, so a change in member order or spacing fails as well as a wrong
    // value.
    EXPECT_EQ(text, golden("ota_version.json"));
}

TEST_F(CommandsTest, VolumeZeroMutesPromptsAndThirtyBringsThemBack)
{
    // ON is the state in which prompts sound: volume 0 must turn this setting to SYS_MUTE_OFF, and
    // volume 30 must bring SYS_MUTE_ON back.
    KVX_Clock_Sys_Voice_Mute_Set(SYS_MUTE_ON, KVC_SRC_SYS);
    EXPECT_EQ(KVC_CMD_Vol_Set(0), 0);
    EXPECT_EQ(shown_info(), clock_probe::as_shown("vol  mute", true));
    EXPECT_EQ(KVX_Clock_Sys_Voice_Mute_Get(), SYS_MUTE_OFF);
    EXPECT_EQ(KVX_Clock_SysVolume_Get(), 0);
    EXPECT_EQ(KVC_CMD_Vol_Set(30), 0);
    EXPECT_EQ(shown_info(), clock_probe::as_shown("vol    30", true));
    EXPECT_EQ(KVX_Clock_Sys_Voice_Mute_Get(), SYS_MUTE_ON);
    EXPECT_EQ(KVX_Clock_SysVolume_Get(), 30);
    // A ring owns the display: refused.
    kvx_splck_take_forced(KVX_CHRL_STATUS_ALARM_RING, "test");
    // 255 is the refusal, and the stored volume must stay at the 30 set before it.
    EXPECT_EQ(KVC_CMD_Vol_Set(50), 255);
    EXPECT_EQ(KVX_Clock_SysVolume_Get(), 30);
}

TEST_F(CommandsTest, VolumeDuringBluetoothPlaybackIsTheModulesScale)
{
    KVX_Clock_StatusBt_Set(2, KVC_SRC_SYS);
    KVX_Player_Play_Bt(2);
    // Kept for comparison: during Bluetooth playback the command must change the Bluetooth volume
    // and leave this one as it was.
    const int sys = KVX_Clock_SysVolume_Get();
    // The command's 100 arrives as 30, the top of the module's scale, and reading the volume back
    // gives that 30 rather than the 100 sent.
    EXPECT_EQ(KVC_CMD_Vol_Set(100), 0);
    EXPECT_EQ(KVX_Clock_BtVolume_Get(), 30);
    EXPECT_EQ(KVX_Clock_SysVolume_Get(), sys);
    EXPECT_EQ(KVC_CMD_Vol_Get(), 30);
}

// 999999999 is refused with 1, while 1000000000 is accepted. With automatic date off the command
// still answers 0, but the board clock must not move.
TEST_F(CommandsTest, SystemTime)
{
    struct Case {
        int auto_date;
        int seconds;
        int result;
        bool set;
    };
    const Case cases[] = {
        {1, 999999999, 1, false}, {1, 1000000000, 0, true}, {0, 1000000000, 0, false}};
    for (const auto &c : cases) {
        // Each row starts from the same board time, so a row that sets nothing has to read back
        // close to 1700000000 and not the time set by the row before.
        zu_sim::set_board_time(1700000000);
        KVX_Clock_AutoDateEnable_Set(c.auto_date, KVC_SRC_SYS);
        EXPECT_EQ(KVC_CMD_SysTimeSet(c.seconds), c.result) << c.seconds;
        const int now = KVC_CMD_SysTimeGet();
        if (c.set)
            EXPECT_NEAR(now, c.seconds, 2);
        else
            EXPECT_NEAR(now, 1700000000, 2);
    }
}

TEST_F(CommandsTest, PromptDownloadsTakeOnlyPlainNames)
{
    testsupport::LoopbackHttp server("200 OK", "prompt bytes");
    mkdir(kvx::data_path("sys").c_str(), 0755);
    const std::string long_name(120, 'a');
    // Nine entries, of which only the first may be fetched. The others have a dot name, no name, a
    // percent sign, 120 characters, another scheme, no scheme, or are not a string at all.
    const std::string list = "[\"" + server.url("/p/hello_1.mp3") + "\",\"" + server.url("/p/..") +
                             "\",\"" + server.url("/p/.") + "\",\"" + server.url("/p/") + "\",\"" +
                             server.url("/p/a%20b.mp3") + "\",\"" + server.url("/p/" + long_name) +
                             "\",\"ftp://127.0.0.1:1/p/ftp.mp3\",\"short/x.mp3\",42]";
    // Skipped entries do not fail the command: the answer is 0 although eight of the nine are
    // dropped.
    EXPECT_EQ(with_json(list, KVC_CMD_SysMusicUpdateSet), 0);
    std::string got;
    EXPECT_TRUE(kvx::read_file(kvx::data_path("sys/hello_1.mp3"), got));
    EXPECT_EQ(got, "prompt bytes");
    // Five of the refused entries point at this same server, so a count of one shows that they
    // were dropped before any request was sent.
    EXPECT_EQ(server.requests().size(), 1u);
    // An object in place of the list is answered with 5.
    EXPECT_EQ(with_json("{\"url\":\"x\"}", KVC_CMD_SysMusicUpdateSet), 5);
}

TEST_F(CommandsTest, LocalPromptDeletionStaysInThePromptFolder)
{
    mkdir(kvx::data_path("sys").c_str(), 0755);
    ASSERT_EQ(kvx::write_file_verified(kvx::data_path("sys/old.mp3"), "x", false), 0);
    // Lies one level above the prompt folder, exactly where "../keep.json" would lead if the path
    // were followed as written.
    ASSERT_EQ(kvx::write_file_verified(kvx::data_path("keep.json"), "x", false), 0);
    struct Case {
        const char *url;
        int result;
    };
    // The order matters: the second row repeats the first after the file has gone. It still gets
    // 1, so 1 means that the name was accepted, not that a file was removed.
    const Case cases[] = {
        {"http://music.example.invalid/p/old.mp3", 1},
        {"http://music.example.invalid/p/old.mp3", 1}, // gone already
        {"../keep.json", 1},                           // names sys/keep.json, which is not there
        {"http://music.example.invalid/p/..", 0},
        {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            with_json(std::string("{\"url\":\"") + c.url + "\"}", KVC_CMD_MusicLocalDeleteSet),
            c.result)
            << c.url;
    EXPECT_FALSE(kvx::file_exists(kvx::data_path("sys/old.mp3")));
    EXPECT_TRUE(kvx::file_exists(kvx::data_path("keep.json")));
    EXPECT_EQ(with_json("{}", KVC_CMD_MusicLocalDeleteSet), 0);
}

TEST_F(CommandsTest, AlarmFieldsPickTheAlarmByIndex)
{
    struct Case {
        int index;
        // -1 marks the alarm that must not change and so keeps the 9 it is given at the start of
        // the row. Index 7 shows that an index other than 1 can land on alarm 2.
        int hour1, hour2;
    };
    const Case cases[] = {{1, 6, -1}, {2, -1, 6}, {7, -1, 6}};
    for (const auto &c : cases) {
        edit_alarm(1, [](kvc_alarm &a) { a.wakeup_hour = 9; });
        edit_alarm(2, [](kvc_alarm &a) { a.wakeup_hour = 9; });
        // 6 + 256 is 262, and only its low eight bits are expected to survive, which gives 6
        // again.
        EXPECT_EQ(KVC_CMD_WakeupHourSet(c.index, 6 + 256), 0);
        EXPECT_EQ(KVX_Clock_Alarm1_Get().wakeup_hour, c.hour1 < 0 ? 9 : c.hour1) << c.index;
        EXPECT_EQ(KVX_Clock_Alarm2_Get().wakeup_hour, c.hour2 < 0 ? 9 : c.hour2) << c.index;
        EXPECT_EQ(KVC_CMD_WakeupHourGet(c.index), 6);
    }
    // The last row left alarm 2 at 6, so the value must come back from storage after the restart.
    restart();
    ASSERT_EQ(KVX_Clock_Init(), 0);
    EXPECT_EQ(KVX_Clock_Alarm2_Get().wakeup_hour, 6); // saved
    KVX_Control_RepeatSet(0x7F);
    EXPECT_EQ(KVC_CMD_RepeatGet(1), 0x7F);
}

TEST_F(CommandsTest, SettingPairsReadTheirOwnMembers)
{
    // The two settings get different values, 3 and 1, so a getter that reads the wrong member is
    // noticed.
    KVX_Clock_SleepAidMode_Set(3, KVC_SRC_SYS);
    KVX_Clock_LampOn_Set(1, KVC_SRC_SYS);
    EXPECT_EQ(KVC_CMD_SleepAidModeGet(), 3);
    EXPECT_EQ(KVC_CMD_LampOnGet(), 1);
    EXPECT_EQ(KVC_CMD_ScreenSleepStartHourSet(200), 0);
    EXPECT_EQ(KVC_CMD_ScreenSleepStartHourGet(), 200);
    // The running version is 100, which is why the update rows treat 100 as not newer and 101 as
    // an update.
    EXPECT_EQ(KVC_CMD_OtaUpdateGet(), 100);
}

TEST_F(CommandsTest, OnlineMessageNeedsAUrlOfTwentyCharacters)
{
    EXPECT_EQ(with_json("{\"url\":\"http://a.invalid/12\"}", KVC_CMD_MusicPlayOnlineSet), 2); // 19
    EXPECT_EQ(with_json("{}", KVC_CMD_MusicPlayOnlineSet), 2);
    // Neither the short url nor the missing one may take the display; the 20-character url below
    // does.
    EXPECT_EQ(owner(), KVX_CHRL_STATUS_IDLE);
    EXPECT_EQ(with_json("{\"url\":\"http://a.invalid/123\"}", KVC_CMD_MusicPlayOnlineSet), 0);
    EXPECT_EQ(owner(), KVX_CHRL_STATUS_ONLINE_MESSAGE);
}

TEST_F(CommandsTest, AlarmEditAsksForAFreshListFirst)
{
    // Without an intent the edit is turned down at once, and no call may reach the SDK.
    EXPECT_EQ(with_json("{\"type\":1,\"tx_id\":5}", KVC_CMD_AMARM_INFO_SET), -1);
    EXPECT_EQ(with_json("{\"type\":3,\"intent\":\"modify_x\"}", KVC_CMD_AMARM_INFO_SET), -1);
    EXPECT_TRUE(sdk().taken().empty());
    // The edit waits a second for the refreshed list.
    EXPECT_EQ(with_time([this] {
                  return with_json("{\"type\":1,\"tx_id\":5,\"intent\":\"modify_alarm\"}",
                                   KVC_CMD_AMARM_INFO_SET);
              }),
              1);
    // Exactly one SDK call, made by the accepted edit; the two refused ones added nothing.
    ASSERT_EQ(sdk().taken().size(), 1u);
    EXPECT_EQ(sdk().taken()[0].name, "aisdkComplexSemantic2Semantic");
    EXPECT_EQ(alarmInfo_Recv_Get().tx_id, 5.0);
    EXPECT_EQ(with_json("{\"intent\":\"modify\",\"type\":2}", KVC_CMD_REMDER_NORMAL_SET), 1);
}

TEST_F(CommandsTest, SleepStartAndMainControl)
{
    KVX_Clock_LampOn_Set(1, KVC_SRC_SYS);
    // Starting sleep also switches the lamp off, which is why it is turned on first.
    EXPECT_EQ(KVC_CMD_SleepStartSet(1), 1);
    EXPECT_EQ(KVX_Clock_LampOn_Get(), 0);
    EXPECT_EQ(KVC_CMD_SleepStartSet(0), 1);
    EXPECT_EQ(KVC_CMD_WakeupDoneSet(7), 7);
    EXPECT_EQ(KVC_CMD_WakeupDoneGet(1), 0);
}

TEST(StrReplace, Table)
{
    struct Case {
        const char *text, *pattern, *replacement, *expected;
    };
    // Matches are not searched for again inside replaced text: "abab" with "ab" to "abab" gives
    // two matches of four characters each, eight in all. A null replacement deletes the matches,
    // while null text or a null or empty pattern gives null.
    const Case cases[] = {
        {"https://a/https", "https", "http", "http://a/http"},
        {"abc", "x", "y", "abc"},
        {"aaa", "a", nullptr, ""},
        {"abab", "ab", "abab", "abababab"},
        {nullptr, "a", "b", nullptr},
        {"abc", "", "b", nullptr},
        {"abc", nullptr, "b", nullptr},
    };
    for (const auto &c : cases) {
        char *got = str_replace(c.text, c.pattern, c.replacement);
        if (c.expected)
            EXPECT_STREQ(got, c.expected);
        else
            EXPECT_EQ(got, nullptr);
        // The caller owns the returned string; free accepts the null results too.
        free(got);
    }
}

} // namespace
