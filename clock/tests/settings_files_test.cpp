#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "kvx_storage.h"
#include "kvx_system.h"
#include "settings_fixture.h"
#include "testsupport/power_cut_medium.h"

namespace {

using SettingsFilesTest = SettingsTest;
using PowerCutMedium = testsupport::PowerCutMedium<kvx::StorageMedium, &kvx::set_storage_medium>;

json_t *parse(const std::string &text)
{
    json_error_t err;
    return json_loads(text.c_str(), 0, &err);
}

std::string int_list(int first, int count)
{
    std::string s = "[";
    for (int i = 0; i < count; ++i)
        s += (i ? "," : "") + std::to_string(first + i);
    return s + "]";
}

// First start: the system file holds the built-in defaults in their order,
// with the four appended members; the first save writes the same document as
// the user file with its own save time.
TEST_F(SettingsFilesTest, FirstStartWritesTheDefaultsAndTheFirstSaveTheUserFile)
{
    ASSERT_EQ(KVX_Clock_Init(), 0);
    EXPECT_EQ(sys_file(), golden("first-start-sys.json"));
    EXPECT_FALSE(dir.exists(kvx::k_user_settings_file));

    clock.set_wall(1700000600);
    ASSERT_EQ(KVX_Clock_Save(), 0);
    EXPECT_EQ(user_file(), golden("first-user.json"));
    EXPECT_FALSE(dir.exists(std::string(kvx::k_user_settings_file) + ".tmp"));
}

TEST_F(SettingsFilesTest, ADocumentFromElsewhereKeepsItsOrderAndUnknownMembers)
{
    dir.write(
        kvx::k_user_settings_file,
        R"({"x_vendor":{"a":[1,2]},"lamp_on_lux":7,"sys_version":5,"focus":9,"server_host":"h"})");
    ASSERT_EQ(KVX_Clock_Init(), 0);
    EXPECT_EQ(KVX_Clock_SysVersion_Get(), 100); // the file's version is ignored
    EXPECT_EQ(KVX_Clock_Get_Focus(), 0);        // never restored
    KVX_Clock_LampOnLuxSet(-5, KVC_SRC_CMD);
    KVX_Clock_SleepAidTime_Set(-3, KVC_SRC_CMD);

    const std::string text = user_file();
    // Known members stay in place, new ones are appended; 8-bit fields are
    // written as 0..255 except the sleep-aid time.
    EXPECT_EQ(
        text.rfind(
            R"({"x_vendor":{"a":[1,2]},"lamp_on_lux":251,"sys_version":100,"focus":0,"server_host":"h","sleep_aid_enable":0,"sleep_aid_time":-3,)",
            0),
        0u)
        << text;
    json_t *doc = parse(text);
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(json_object_get(doc, "music")); // not invented
    EXPECT_EQ(json_integer_value(json_object_get(doc, "server_port")), 9898);
    EXPECT_STREQ(json_string_value(json_object_get(doc, "device_code")), "a0f7c0de");
    json_decref(doc);
}

std::vector<std::string> keys_of(const json_t *obj)
{
    std::vector<std::string> keys;
    const char *key;
    json_t *value;
    json_object_foreach(const_cast<json_t *>(obj), key, value) keys.push_back(key);
    return keys;
}

// A save brings the record into the loaded document: a member the document
// has is replaced where it stands, a member it lacks is appended in the
// order a first start writes them, and members the clock does not know keep
// their place and their bytes, through any number of saves.
TEST_F(SettingsFilesTest, ASaveReplacesInPlaceAppendsNewMembersAndCarriesUnknownOnes)
{
    ASSERT_EQ(KVX_Clock_Init(), 0);
    ASSERT_EQ(KVX_Clock_Save(), 0);
    json_t *full = parse(user_file());
    ASSERT_NE(full, nullptr);
    const std::vector<std::string> full_order = keys_of(full);
    json_decref(full);
    restart();

    const std::string kept_head =
        R"({"x_first":[1,{"b":null}],"lamp_off_lux":40,"x_text":"\u00e9t\u00e9","alarm2":{"wakeup_hour":6},)"
        R"("save_ts":1,"x_num":1.5,"hot_enable":1})";
    dir.write(kvx::k_user_settings_file, kept_head);
    ASSERT_EQ(KVX_Clock_Init(), 0);
    KVX_Clock_LampOffLuxSet(120, KVC_SRC_CMD);
    const std::string once = user_file();
    KVX_Clock_HotEnable_Set(0, KVC_SRC_CMD);
    const std::string twice = user_file();

    for (const std::string &text : {once, twice}) {
        json_t *doc = parse(text);
        ASSERT_NE(doc, nullptr) << text;
        const std::vector<std::string> keys = keys_of(doc);
        const std::vector<std::string> head = {"x_first", "lamp_off_lux", "x_text",    "alarm2",
                                               "save_ts", "x_num",        "hot_enable"};
        ASSERT_GE(keys.size(), head.size());
        EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + head.size()), head);
        // The rest: every member of a first start that the document lacked,
        // in the first start's order ("music" is not invented).
        std::vector<std::string> appended;
        for (const std::string &k : full_order)
            if (std::find(head.begin(), head.end(), k) == head.end() && k != "music")
                appended.push_back(k);
        EXPECT_EQ(std::vector<std::string>(keys.begin() + head.size(), keys.end()), appended);
        EXPECT_EQ(json_integer_value(json_object_get(doc, "lamp_off_lux")), 100);
        EXPECT_NE(json_integer_value(json_object_get(doc, "save_ts")), 1);
        json_decref(doc);
    }
    // Unknown members keep their values.
    EXPECT_EQ(once.rfind(R"({"x_first":[1,{"b":null}],"lamp_off_lux":100,"x_text":"été",)", 0), 0u)
        << once;
    EXPECT_NE(twice.find(R"(,"x_num":1.5,"hot_enable":0,)"), std::string::npos) << twice;
}

TEST_F(SettingsFilesTest, MissingMembersTakeTheirMissingValues)
{
    dir.write(kvx::k_user_settings_file,
              R"({"alarm2":{"wakeup_hour":6},"sleep_aid_lamp_bright":"x"})");
    ASSERT_EQ(KVX_Clock_Init(), 0);
    const kvc_alarm a2 = KVX_Clock_Alarm2_Get();
    EXPECT_EQ(a2.wakeup_hour, 6);
    EXPECT_EQ(a2.wakeup_min, 0);
    EXPECT_EQ(a2.snooze, 10); // member missing
    EXPECT_EQ(a2.wakeup_brightness, 100);
    EXPECT_EQ(a2.sleep_light_on, 1);
    EXPECT_EQ(a2.repeat, 254);
    EXPECT_EQ(a2.ring_id, 0); // no music: ids stay 0
    const kvc_alarm a1 = KVX_Clock_Alarm1_Get();
    EXPECT_EQ(a1.snooze, 5); // whole object missing
    EXPECT_EQ(a1.wakeup_brightness, 60);
    EXPECT_EQ(a1.sleep_volume, 40);
    EXPECT_EQ(KVX_Clock_SleepAidLampBright_Get(), 40); // not an integer
    EXPECT_EQ(KVX_Clock_Sys_Voice_Mute_Get(), 1);
    EXPECT_EQ(KVX_Clock_StatusWifi_Get(), 3);
}

// No alarm objects, a music configuration: the alarms take the
// whole-object-missing values and the configuration's ids; the first save
// writes the alarm objects, and loading them again changes nothing.
TEST_F(SettingsFilesTest, AMissingAlarmTakesItsIdsFromTheMusicConfiguration)
{
    dir.write(kvx::k_user_settings_file,
              R"({"music":{"config":{"wakeup1_ring_id":145,"sleep1_voice_id":132,)"
              R"("wakeup1_music_ids":[7,8]}}})");
    ASSERT_EQ(KVX_Clock_Init(), 0);
    const kvc_alarm before[2] = {KVX_Clock_Alarm1_Get(), KVX_Clock_Alarm2_Get()};
    EXPECT_EQ(before[0].snooze, 5); // whole object missing
    EXPECT_EQ(before[0].wakeup_brightness, 60);
    EXPECT_EQ(before[0].ring_id, 145);
    EXPECT_EQ(before[0].voice_id, 121); // missing from the configuration
    EXPECT_EQ(before[0].sleep_voice_id, 132);
    EXPECT_EQ(before[0].music_ids[1], 8);
    EXPECT_EQ(before[1].ring_id, 142);

    ASSERT_EQ(KVX_Clock_Save(), 0);
    restart();
    ASSERT_EQ(KVX_Clock_Init(), 0);
    const kvc_alarm after[2] = {KVX_Clock_Alarm1_Get(), KVX_Clock_Alarm2_Get()};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(after[k].snooze, before[k].snooze);
        EXPECT_EQ(after[k].wakeup_volume, before[k].wakeup_volume);
        EXPECT_EQ(after[k].wakeup_brightness, before[k].wakeup_brightness);
        EXPECT_EQ(after[k].sleep_volume, before[k].sleep_volume);
        EXPECT_EQ(after[k].ring_id, before[k].ring_id);
        EXPECT_EQ(after[k].voice_id, before[k].voice_id);
        EXPECT_EQ(after[k].sleep_voice_id, before[k].sleep_voice_id);
        EXPECT_EQ(0, memcmp(after[k].music_ids, before[k].music_ids, sizeof after[k].music_ids));
    }
}

TEST_F(SettingsFilesTest, LongIdListsFillTheirHundredPlaces)
{
    dir.write(kvx::k_user_settings_file, R"({"alarm1":{},"music":{"config":{"wakeup1_music_ids":)" +
                                             int_list(1000, 150) + R"(,"sleep_aid_ids":)" +
                                             int_list(2000, 150) + R"(},"list":[]}})");
    ASSERT_EQ(KVX_Clock_Init(), 0);
    const kvc_alarm a1 = KVX_Clock_Alarm1_Get();
    EXPECT_EQ(a1.music_ids[0], 1000);
    EXPECT_EQ(a1.music_ids[99], 1099);
    EXPECT_EQ(a1.ring_id, 141);
    EXPECT_EQ(KVX_Clock_Get_AidMusicList()[99], 2099);
}

// A list a few entries too long would spill into the fields stored after
// it in the record; each keeps the value its file gave.
TEST_F(SettingsFilesTest, IdListsPastAHundredLeaveTheFieldsAfterThem)
{
    const std::string alarm =
        R"({"sleep_on":1,"sleep_hour":21,"sleep_min":30,"sleep_light_on":0,"sleep_volume":35})";
    dir.write(kvx::k_user_settings_file,
              R"({"alarm1":)" + alarm + R"(,"alarm2":)" + alarm +
                  R"(,"auto_screen_contrast_enable":1,"screen_contrast":2,)"
                  R"("auto_lamp_brightness_enable":1,"lamp_brightness":61,"auto_lamp_enable":1,)"
                  R"("lamp_off_speed":4,"hot_enable":1,"tell_hour_enable":1,"auto_date_enable":0,)"
                  R"("lamp_on":1,"lamp_on_lux":7,"lamp_off_lux":17,)"
                  R"("music":{"config":{"sleep1_voice_id":555,"sleep2_voice_id":556,)"
                  R"("wakeup1_music_ids":)" +
                  int_list(1000, 103) + R"(,"wakeup2_music_ids":)" + int_list(3000, 103) +
                  R"(,"sleep_aid_ids":)" + int_list(2000, 103) + R"(},"list":[]}})");
    ASSERT_EQ(KVX_Clock_Init(), 0);
    const kvc_alarm alarms[2] = {KVX_Clock_Alarm1_Get(), KVX_Clock_Alarm2_Get()};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k + 1);
        const kvc_alarm &a = alarms[k];
        EXPECT_EQ(a.music_ids[99], (k ? 3099 : 1099));
        EXPECT_EQ(a.sleep_on, 1);
        EXPECT_EQ(a.sleep_hour, 21);
        EXPECT_EQ(a.sleep_min, 30);
        EXPECT_EQ(a.sleep_light_on, 0);
        EXPECT_EQ(a.sleep_volume, 35);
        EXPECT_EQ(a.sleep_voice_id, 555 + k);
    }
    EXPECT_EQ(KVX_Clock_Get_AidMusicList()[99], 2099);
    const int after[12] = {KVX_Clock_AutoScreenContrastEnable_Get(),
                           KVX_Clock_ScreenContrast_Get(),
                           KVX_Clock_AutoLampBrightnessEnable_Get(),
                           KVX_Clock_LampBrightness_Get(),
                           KVX_Clock_AutoLampEnable_Get(),
                           KVX_Clock_LampOffSpeed_Get(),
                           KVX_Clock_HotEnable_Get(),
                           KVX_Clock_TellHourEnable_Get(),
                           KVX_Clock_AutoDateEnable_Get(),
                           KVX_Clock_LampOn_Get(),
                           KVX_Clock_LampOnLuxGet(),
                           KVX_Clock_LampOffLuxGet()};
    const int want[12] = {1, 2, 1, 61, 1, 4, 1, 1, 0, 1, 7, 17};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(after[i], want[i]) << "field " << i << " after the sleep-aid list";
}

TEST_F(SettingsFilesTest, AnUnreadableUserFileGivesTheDefaultsEvenWithASystemFile)
{
    dir.write(kvx::k_sys_settings_file, R"({"lamp_on_lux":33})");
    dir.write(kvx::k_user_settings_file, R"({"lamp_on_lux":)");
    ASSERT_EQ(KVX_Clock_Init(), 0);
    EXPECT_EQ(KVX_Clock_LampOnLuxGet(), 5);
    EXPECT_EQ(sys_file().find(R"("lamp_on_lux":5)") != std::string::npos, true);
}

TEST_F(SettingsFilesTest, FactoryResetSurvivesMissingFilesAndDropsTheOldValues)
{
    ASSERT_EQ(KVX_Clock_Init(), 0);
    KVX_Clock_LampOnLuxSet(77, KVC_SRC_CMD);
    dir.write("wifi.conf", "ssid"); // wpa_supplicant.conf is absent
    ASSERT_EQ(KVX_Clock_Reset(), 0);
    EXPECT_FALSE(dir.exists(kvx::k_user_settings_file));
    EXPECT_FALSE(dir.exists("wifi.conf"));
    EXPECT_EQ(KVX_Clock_LampOnLuxGet(), 5); // from the system file
    KVX_Clock_Save();
    EXPECT_NE(user_file().find(R"("lamp_on_lux":5)"), std::string::npos);

    // Without a system file the built-in defaults apply, not the last values.
    KVX_Clock_LampOnLuxSet(78, KVC_SRC_CMD);
    unlink(dir.file(kvx::k_sys_settings_file).c_str());
    ASSERT_EQ(KVX_Clock_Reset(), 0);
    EXPECT_EQ(KVX_Clock_LampOnLuxGet(), 5);
    EXPECT_TRUE(dir.exists(kvx::k_sys_settings_file));
}

TEST_F(SettingsFilesTest, ResetThatCannotRemoveAFileKeepsTheSettings)
{
    ASSERT_EQ(KVX_Clock_Init(), 0);
    KVX_Clock_LampOnLuxSet(77, KVC_SRC_CMD);
    // A folder in the place of a file cannot be unlinked.
    ASSERT_EQ(mkdir(dir.file("wpa_supplicant.conf").c_str(), 0755), 0);
    EXPECT_EQ(KVX_Clock_Reset(), 1);
    EXPECT_EQ(KVX_Clock_LampOnLuxGet(), 77);
}

// Power cut at every step of a save, on a medium that keeps only what was
// synced: the next start finds the old or the new settings, never the
// defaults, and the new ones once the save has returned.
TEST_F(SettingsFilesTest, APowerCutAtAnyStepOfASaveLeavesOldOrNewSettings)
{
    ASSERT_EQ(KVX_Clock_Init(), 0);
    KVX_Clock_LampOnLuxSet(77, KVC_SRC_CMD);
    PowerCutMedium medium(dir.path());
    kvx::storage_fail_from_step(0);
    KVX_Clock_LampOnLuxSet(88, KVC_SRC_CMD);
    const int steps = kvx::storage_steps_taken();
    ASSERT_GE(steps, 6);

    std::set<int> seen;
    for (int cut = 1; cut <= steps + 1; ++cut) {
        SCOPED_TRACE("power cut at step " + std::to_string(cut));
        KVX_Clock_LampOnLuxSet(77, KVC_SRC_CMD); // the old settings, saved
        kvx::storage_fail_from_step(cut);
        KVX_Clock_LampOnLuxSet(88, KVC_SRC_CMD);
        kvx::storage_fail_from_step(0);
        medium.power_cut();
        restart();
        ASSERT_EQ(KVX_Clock_Init(), 0);
        const int lux = KVX_Clock_LampOnLuxGet();
        EXPECT_TRUE(lux == 77 || lux == 88) << lux;
        if (cut > steps) {
            EXPECT_EQ(lux, 88); // the save was whole
        }
        seen.insert(lux);
    }
    EXPECT_EQ(seen, (std::set<int>{77, 88}));
}

// Two threads saving at once: the file written last holds the latest value
// of both settings, never a conversion taken before the other's change.
TEST_F(SettingsFilesTest, ConcurrentSavesLoseNoChange)
{
    ASSERT_EQ(KVX_Clock_Init(), 0);
    std::thread a([] {
        for (int v = 1; v <= 30; ++v)
            KVX_Clock_LampOnLuxSet(v, KVC_SRC_CMD);
    });
    std::thread b([] {
        for (int v = 31; v <= 60; ++v)
            KVX_Clock_LampOffLuxSet(v, KVC_SRC_CMD);
    });
    a.join();
    b.join();
    restart();
    ASSERT_EQ(KVX_Clock_Init(), 0);
    EXPECT_EQ(KVX_Clock_LampOnLuxGet(), 30);
    EXPECT_EQ(KVX_Clock_LampOffLuxGet(), 60);
}

TEST_F(SettingsFilesTest, AFailedWriteIsReportedAndTheNextSaveTriesAgain)
{
    ASSERT_EQ(KVX_Clock_Init(), 0);
    kvx::storage_fail_from_step(1);
    EXPECT_EQ(KVX_Clock_Save(), -1);
    kvx::storage_fail_from_step(0);
    EXPECT_FALSE(dir.exists(kvx::k_user_settings_file));
    EXPECT_EQ(KVX_Clock_Save(), 0);
    EXPECT_TRUE(dir.exists(kvx::k_user_settings_file));
}

TEST_F(SettingsFilesTest, AReadBackDifferenceRewritesOnceThenSyncsOrKeepsTheOldFile)
{
    std::vector<std::vector<std::string>> commands;
    kvx::set_command_runner([&](const std::vector<std::string> &argv) {
        commands.push_back(argv);
        return 0;
    });
    ASSERT_EQ(KVX_Clock_Init(), 0);
    KVX_Clock_LampOnLuxSet(77, KVC_SRC_CMD);
    EXPECT_TRUE(commands.empty());

    kvx::storage_garble_read_backs(1);
    EXPECT_EQ(KVX_Clock_LampOnLuxSet(88, KVC_SRC_CMD), 0);
    EXPECT_EQ(commands, (std::vector<std::vector<std::string>>{{"sync"}}));
    EXPECT_NE(user_file().find(R"("lamp_on_lux":88)"), std::string::npos);

    // Wrong twice: the old file stays rather than a doubtful one.
    kvx::storage_garble_read_backs(4);
    KVX_Clock_LampOnLuxSet(99, KVC_SRC_CMD);
    EXPECT_EQ(KVX_Clock_Save(), -1);
    kvx::storage_garble_read_backs(0);
    EXPECT_EQ(KVX_Clock_LampOnLuxGet(), 99);
    EXPECT_NE(user_file().find(R"("lamp_on_lux":88)"), std::string::npos);
    EXPECT_FALSE(dir.exists(std::string(kvx::k_user_settings_file) + ".tmp"));
    kvx::set_command_runner(nullptr);
}

TEST_F(SettingsFilesTest, AStoreWithoutADeviceCodeGetsANewOneInRange)
{
    {
        std::lock_guard<std::mutex> lock(identity_store::mutex);
        identity_store::values.erase("Serial_Number");
    }
    std::set<std::string> codes;
    for (int i = 0; i < 20; ++i) {
        {
            std::lock_guard<std::mutex> lock(identity_store::mutex);
            identity_store::values.erase("Serial_Number");
        }
        restart();
        ASSERT_EQ(KVX_Clock_Init(), 0);
        const std::string code = KVX_Clock_DeviceCode_Get();
        ASSERT_EQ(code.size(), 8u);
        EXPECT_GE(code, "a0f63c00");
        EXPECT_LE(code, "a0ffffff");
        EXPECT_EQ(code.find_first_not_of("0123456789abcdef"), std::string::npos);
        std::lock_guard<std::mutex> lock(identity_store::mutex);
        EXPECT_EQ(identity_store::values["Serial_Number"], code); // written back
        codes.insert(code);
    }
    EXPECT_GT(codes.size(), 1u);

    // A failing store write still leaves this run a code.
    {
        std::lock_guard<std::mutex> lock(identity_store::mutex);
        identity_store::values.erase("Serial_Number");
        identity_store::write_result = -5;
    }
    restart();
    ASSERT_EQ(KVX_Clock_Init(), 0);
    EXPECT_EQ(strlen(KVX_Clock_DeviceCode_Get()), 8u);
}

} // namespace
