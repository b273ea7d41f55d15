/*
 * Checks that sleeps, timed waits and the board's time all follow a virtual clock which moves only
 * when a test advances it. Threads that wait must be registered as sleepers before time is
 * advanced.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kvx_time.h"
#include "testsupport/virtual_clock.h"
#include "zu_sim.h"

using testsupport::VirtualClock;

TEST(VirtualTime, SleepersWakeInVirtualTimeAndSeeTheirDeadline)
{
    VirtualClock clock(1700000000);
    std::atomic<int> ticks{0};
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        // The flag is read only between sleeps, so after setting it the test advances another 20
        // ms to let the thread leave and be joined.
        while (!stop) {
            kvx::sleep_ms(20);
            ++ticks;
        }
    });
    while (clock.sleepers() < 1)
        std::this_thread::yield();

    // One virtual minute of a 20 ms loop: exactly 3000 wake-ups.
    clock.advance(60000);
    EXPECT_EQ(ticks.load(), 3000);
    EXPECT_EQ(kvx::wall_seconds(), 1700000060);

    stop = true;
    clock.advance(20);
    loop.join();
}

TEST(VirtualTime, ConditionWaitTimesOutOnlyWhenVirtualTimePasses)
{
    VirtualClock clock;
    std::mutex m;
    std::condition_variable cv;
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        std::unique_lock<std::mutex> lock(m);
        // The predicate is never true, so only the time-out can end the wait, giving 0; -1 means
        // it is still waiting.
        result = kvx::wait_for(cv, lock, 5000, [] { return false; }) ? 1 : 0;
    });
    while (clock.sleepers() < 1)
        std::this_thread::yield();
    clock.advance(4999);
    EXPECT_EQ(result.load(), -1);
    clock.advance(1);
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(VirtualTime, BoardTimeFollowsTheVirtualClockAndItsOwnSetting)
{
    // Fixes the zone, so the expected hour 22 holds on any machine.
    setenv("TZ", "UTC0", 1);
    tzset();
    VirtualClock clock(1700000000); // 2023-11-14 22:13:20 UTC, a Tuesday
    zu_sim::reset();
    EXPECT_EQ(ZU_GetSysTimeStamp(), 1700000000);

    ZU_Priv_Time_t t{};
    ASSERT_EQ(ZU_GetSysTime(&t), 0);
    EXPECT_EQ(t.year, 2023);
    EXPECT_EQ(t.month, 11);
    EXPECT_EQ(t.day, 14);
    EXPECT_EQ(t.weekday, 2);
    EXPECT_EQ(t.hour, 22);
    EXPECT_EQ(t.minute, 13);

    ZU_Priv_Time_t set{2024, 2, 29, 0, 7, 30, 0};
    ASSERT_EQ(ZU_SetSysTime(&set), 0);
    // 90 seconds after 7:30:00 the board must show 7:31:30.
    clock.advance(90000);
    ASSERT_EQ(ZU_GetSysTime(&t), 0);
    EXPECT_EQ(t.day, 29);
    EXPECT_EQ(t.hour, 7);
    EXPECT_EQ(t.minute, 31);
    EXPECT_EQ(t.second, 30);
    // The clock's own wall time is untouched by the board's setting.
    EXPECT_EQ(kvx::wall_seconds(), 1700000090);
}

#if defined(__arm__)
TEST(BoardRecords, HaveTheBoardsSizes)
{
    EXPECT_EQ(sizeof(ZU_Priv_Time_t), 28u);
    EXPECT_EQ(sizeof(ZU_WLAN_ConnectInfo_t), 84u);
    // ssid at 8 and passwd at 44 leave 36 bytes for the ssid and any padding.
    EXPECT_EQ(offsetof(ZU_WLAN_ConnectInfo_t, ssid), 8u);
    EXPECT_EQ(offsetof(ZU_WLAN_ConnectInfo_t, passwd), 44u);
    EXPECT_EQ(sizeof(ZU_WLAN_Status_t), 168u);
    EXPECT_EQ(offsetof(ZU_WLAN_Status_t, wpa_state), 100u);
}
#endif
