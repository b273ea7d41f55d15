/*
 * Feeds cloud results to the alarm and reminder lists as JSON text and checks the entry getters,
 * the list files and the shown record. The text is built bottom up from cells to a whole result,
 * then handed over and saved under kind 1 (alarms) or 2 (reminders). Edits run the other way: a
 * test fills a global record, and the matching modify function finds the entry by its tx_id. An
 * edit can only succeed after a result has been delivered, because it works on the stored list.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "settings_fixture.h"

namespace {

// The note goes in unescaped, so it must not hold a quote or backslash. The last field is derived
// from the id (7 gives "u7"), which lets a test tell which cell landed at an index.
std::string cell(long long id, const std::string &note = "wake up", int repeat = 2)
{
    return R"({"lId":)" + std::to_string(id) + R"(,"eRepeatType":)" + std::to_string(repeat) +
           R"(,"lStart":1700003600,"lEnd":0,"lUpdate":1699990000,"sNote":")" + note +
           R"(","vStrUrlId":"u)" + std::to_string(id) + R"("})";
}

std::string cells(const std::vector<int> &ids, const std::string &note = "wake up")
{
    std::string s = "[";
    // The comma goes before every cell but the first, so no ids at all give a plain "[]".
    for (size_t i = 0; i < ids.size(); ++i)
        s += (i ? "," : "") + cell(ids[i], note);
    return s + "]";
}

// The lists are pasted in as finished JSON arrays. The affected alarm is always the cell with id 1
// unless `alarms` is "[]", whatever ids the list holds; affected reminders have to be passed in.
std::string result(const std::string &domain, const std::string &alarms,
                   const std::string &reminders, const std::string &affected_reminders = "[]")
{
    return R"({"semantic_json":{"semantic":{"domain":")" + domain +
           R"(","intent":"set","session_complete":true}},"data":{"stCalendarData":{"vAlarmCell":)" +
           alarms + R"(,"vReminderCell":)" + reminders + R"(,"vAffectAlarmCell":)" +
           (alarms == "[]" ? "[]" : "[" + cell(1) + "]") + R"(,"vAffectReminderCell":)" +
           affected_reminders + "}}}";
}

class AlarmListsTest : public SettingsTest {
  protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        ASSERT_EQ(KVX_Clock_Init(), 0);
    }

    int deliver(int kind, const std::string &text)
    {
        kvx::lists_set_result_text(text.c_str());
        return KVX_Ozm_Clock_Save(kind);
    }

    // The alarm edit first waits a second of clock time for the refreshed list.
    int modify_alarm()
    {
        std::atomic<int> rc{0};
        std::thread edit([&] { rc = KVX_Clock_alarmInfo_modify(); });
        // The edit must be asleep before the clock moves. Advancing earlier would leave it waiting
        // for a second that nobody adds, and the join would hang.
        while (clock.sleepers() < 1)
            std::this_thread::yield();
        clock.advance(1000);
        edit.join();
        return rc.load();
    }

    // Raw file text, so comparisons also cover spacing and field order.
    std::string alarm_list() const { return dir.read("config-clock-user-ozm-alp.json"); }
    std::string reminder_list() const { return dir.read("config-remder-user-ozm-alp.json"); }
};

TEST_F(AlarmListsTest, ANewResultKeepsTheUserSettingsOfListedEntries)
{
    ASSERT_EQ(deliver(1, result("alarm", cells({1001, 1002}), "[]")), 0);
    // 100 is the volume a new alarm starts with, so the 40 below can only come from the edit.
    EXPECT_EQ(KVX_Alarm_Alp_Get(1, 0).volume, 100);
    // The user turned 1001 down to 40 and switched it off.
    alarmInfo.tx_id = 1001;
    alarmInfo.type = 1;
    alarmInfo.volume = 40;
    alarmInfo.enable = 0;
    alarmInfo.music_id = 145;
    alarmInfo.snooze_time = 9;
    alarmInfo.wakeup_ai = 0;
    const int rc = modify_alarm();
    ASSERT_EQ(rc, 1);
    EXPECT_EQ(KVX_Alarm_Alp_Get(1, 0).volume, 40);

    // 1001 moves from index 0 to index 1 and 1002 drops out: settings must follow the id, not the
    // position.
    ASSERT_EQ(deliver(1, result("alarm", cells({1003, 1001}), "[]")), 0);
    EXPECT_EQ(alarm_list(), golden("alarm-list-merged.json"));
    const kvc_alp_cell kept = KVX_Alarm_Alp_Get(1, 1);
    EXPECT_EQ(kept.lId, 1001);
    EXPECT_EQ(kept.volume, 40);
    EXPECT_EQ(kept.enable, 0);
    EXPECT_EQ(kept.snooze_time, 9);
    EXPECT_EQ(kept.sNote, "wake up");
    // 1003 is new and takes the default music, not the 145 chosen for 1001.
    EXPECT_EQ(KVX_Alarm_Alp_Get(1, 0).music_id, 141);
    EXPECT_EQ(KVX_Alarm_Alp_Get(1, 0).count, 2u);
    EXPECT_EQ(KVX_Alarm_Ozm_Get(1, 0).lStart, 1700003600);
    EXPECT_EQ(KVX_Alarm_Ozm_Get(1, 0).vStrUrlId, "u1003");
}

// Both lists hold id 7. Looking it up in the wrong list would show the alarm's volume of 100
// instead of 50.
TEST_F(AlarmListsTest, AReminderTakesReminderDefaultsEvenWhenTheAlarmListHasItsId)
{
    deliver(1, result("alarm", cells({7}), "[]"));
    deliver(2, result("reminder_v2", "[]", cells({7}, "take pills"),
                      "[" + cell(7, "take pills") + "]"));
    const kvc_alp_cell r = KVX_Alarm_Alp_Get(2, 0);
    EXPECT_EQ(r.music_id, 121);
    EXPECT_EQ(r.volume, 50);
    EXPECT_EQ(r.enable, 1);
    EXPECT_EQ(r.wakeup_ai, 0);
    EXPECT_EQ(r.snooze_time, 0);
    EXPECT_EQ(remder_none.load(), 0);
    // The record is copied under the lists' lock, which is released before the copy is compared.
    const kvc_ozm_cell shown = [] {
        std::lock_guard<std::mutex> lock(kvx::lists_mutex());
        return alarmShow;
    }();
    EXPECT_STREQ(shown.note, "take pills");
    EXPECT_EQ(KVX_Alarm_Ozm_Get(2, 0).sNote, "take pills");
}

TEST_F(AlarmListsTest, AnEmptyResultAfterAlarmsEmptiesTheList)
{
    // The list is filled first so that both flags are seen changing from 0 to 1.
    deliver(1, result("alarm", cells({1, 2, 3}), "[]"));
    EXPECT_EQ(alarm_none.load(), 0);
    EXPECT_EQ(tiaobian.load(), 0);
    deliver(1, result("alarm", "[]", "[]"));
    EXPECT_EQ(alarm_none.load(), 1);
    EXPECT_EQ(tiaobian.load(), 1);
    // The file stays, with an empty array in it.
    EXPECT_EQ(alarm_list(), R"({"vAlarmCell": []})");
    EXPECT_EQ(KVX_Alarm_Alp_Get(1, 0).count, 0u);
    EXPECT_EQ(KVX_Alarm_Ozm_Get(1, 0).sNote, "");
}

TEST_F(AlarmListsTest, ListTextHoldsTheAffectedCellsDomainAndIntent)
{
    EXPECT_EQ(KVX_Control_Alarm_List_Get(1, 0), nullptr); // no result yet
    deliver(1, result("alarm", cells({5}), "[]"));
    // The caller owns the returned text and frees it once compared. It holds cell 1, the affected
    // one, although the delivered list holds only cell 5.
    char *text = KVX_Control_Alarm_List_Get(1, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(
        std::string(text),
        R"({"vAffectAlarmCell": [)" +
            std::string(
                R"({"lId": 1, "eRepeatType": 2, "lStart": 1700003600, "lEnd": 0, "lUpdate": 1699990000, "sNote": "wake up", "vStrUrlId": "u1"})") +
            R"(], "domain": "alarm", "intent": "set"})");
    free(text);
    // Kind 3 names neither list, so it gives null even with a result present.
    EXPECT_EQ(KVX_Control_Alarm_List_Get(3, 0), nullptr);
}

TEST_F(AlarmListsTest, EditsOfUnknownIdsChangeNothing)
{
    deliver(2, result("reminder_v2", "[]", cells({10, 11})));
    // Comparing the whole file catches a change to any field of any entry.
    const std::string before = reminder_list();
    alarmInfo.tx_id = 12;
    alarmInfo.type = 2;
    alarmInfo.volume = 1;
    EXPECT_EQ(KVX_Clock_remderInfo_modify(), -1);
    remder_nor.tx_id = 99;
    remder_nor.type = 2;
    EXPECT_EQ(KVX_Clock_remder_norInfo_modify(), -1);
    EXPECT_EQ(reminder_list(), before);

    // Id 11 is the second entry, index 1. Only its music changes; the volume keeps the reminder
    // default.
    remder_nor.tx_id = 11;
    remder_nor.music_id = 1234;
    EXPECT_EQ(KVX_Clock_remder_norInfo_modify(), 1);
    EXPECT_EQ(KVX_Alarm_Alp_Get(2, 1).music_id, 1234);
    EXPECT_EQ(KVX_Alarm_Alp_Get(2, 1).volume, 50);
}

TEST_F(AlarmListsTest, EditWithoutAListFileFails)
{
    // The edit still waits its second before failing, so it needs the helper that moves the clock.
    alarmInfo.tx_id = 1;
    const int rc = modify_alarm();
    EXPECT_EQ(rc, -1);
    EXPECT_FALSE(dir.exists("config-clock-user-ozm-alp.json"));
}

TEST_F(AlarmListsTest, AtMost200CellsAreTaken)
{
    // Ids 5000 to 5200: the 200th cell is 5199 at index 199, and 5200 is the one dropped.
    std::vector<int> ids;
    for (int i = 0; i < 201; ++i)
        ids.push_back(5000 + i);
    deliver(1, result("alarm", cells(ids), "[]"));
    EXPECT_EQ(KVX_Alarm_Ozm_Get(1, 199).count, 200u);
    EXPECT_EQ(KVX_Alarm_Ozm_Get(1, 199).vStrUrlId, "u5199");
    EXPECT_EQ(KVX_Alarm_Alp_Get(1, 199).lId, 5199);
    EXPECT_EQ(KVX_Alarm_Alp_Get(1, 200).count, 0u); // out of range: an empty entry
    json_error_t err;
    // Text that does not parse gives null, which counts as 0 cells and fails the check without a
    // crash.
    json_t *list = json_loads(alarm_list().c_str(), 0, &err);
    EXPECT_EQ(json_array_size(json_object_get(list, "vAlarmCell")), 200u);
    json_decref(list);
}

TEST_F(AlarmListsTest, ResultsWithoutCalendarDataLeaveTheListFile)
{
    deliver(1, result("alarm", cells({1}), "[]"));
    const std::string before = alarm_list();
    // Set directly, because the result helper adds calendar data every time.
    kvx::lists_set_result_text(
        R"({"semantic_json":{"semantic":{"domain":"alarm_with_a_long_name_x","intent":"query"}}})");
    EXPECT_EQ(alarmListFile(1), -1);
    EXPECT_EQ(KVX_Ozm_Clock_Save(1), 0);
    EXPECT_EQ(alarm_list(), before);
    std::lock_guard<std::mutex> lock(kvx::lists_mutex());
    EXPECT_STREQ(alarmShow.domain, "alarm_with_a_long_n"); // cut to 19
}

TEST_F(AlarmListsTest, NoResultYetChangesNothing)
{
    // 2 means no result so far, as distinct from the -1 for a result without calendar data.
    EXPECT_EQ(KVX_Ozm_Clock_Save(1), 2);
    EXPECT_EQ(alarmListFile(2), 2);
    EXPECT_FALSE(dir.exists("config-clock-user-ozm.json"));
}

TEST_F(AlarmListsTest, TheFirstLoadReadsBothListFiles)
{
    // Neither entry names a repeat type, and the reminder has no volume, so the checks below show
    // the defaults of each list.
    dir.write("config-clock-user-ozm-alp.json",
              R"({"vAlarmCell": [{"lId": 3, "volume": 70, "sNote": "a"}]})");
    dir.write("config-remder-user-ozm-alp.json",
              R"({"vReminderCell": [{"lId": 4, "sNote": "b"}]})");
    restart();
    kvx::lists_clear_for_tests();
    ASSERT_EQ(KVX_Clock_Init(), 0);
    EXPECT_EQ(KVX_Alarm_Alp_Get(1, 0).volume, 70);
    EXPECT_EQ(KVX_Alarm_Alp_Get(1, 0).eRepeatType, 1);
    EXPECT_EQ(KVX_Alarm_Alp_Get(2, 0).eRepeatType, 0); // first load only
    EXPECT_EQ(KVX_Alarm_Alp_Get(2, 0).volume, 50);
    EXPECT_EQ(KVX_Alarm_Ozm_Get(1, 0).count, 0u); // cloud entries wait for a result
}

// Readers on another thread keep copies of entries while results rebuild the
// lists: the copies own their texts.
TEST_F(AlarmListsTest, ReadersCopyEntriesWhileResultsArrive)
{
    std::atomic<bool> stop{false};
    std::atomic<long> checked{0};
    std::thread reader([&] {
        while (!stop) {
            for (int i = 0; i < 3; ++i) {
                const kvc_ozm_cell o = KVX_Alarm_Ozm_Get(1, i);
                const kvc_alp_cell a = KVX_Alarm_Alp_Get(1, i);
                // An empty note is allowed: the reader may run before the first result. Any other
                // text must keep its prefix, which a damaged copy would likely lose.
                if (!o.sNote.empty() && o.sNote.compare(0, 5, "note ") != 0)
                    ADD_FAILURE() << o.sNote;
                if (!a.sNote.empty() && a.sNote.compare(0, 5, "note ") != 0)
                    ADD_FAILURE() << a.sNote;
                ++checked;
            }
        }
    });
    for (int round = 0; round < 40; ++round) {
        // Notes grow from 25 to 64 characters, too long for the usual in-place string storage, so
        // copies sharing memory with the list would show. Ids slide by one each round, so two of
        // three entries carry over.
        const std::string note = "note " + std::string(static_cast<size_t>(20 + round), 'x');
        deliver(1, result("alarm", cells({round, round + 1, round + 2}, note), "[]"));
    }
    // The reader loops until this is set, so it has to come before the join.
    stop = true;
    reader.join();
    EXPECT_GT(checked.load(), 0);
}

} // namespace
