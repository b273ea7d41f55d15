// Calendar conversions of the scheduler, checked against the C library for
// every day the record can hold (2014-2038). Only the pure functions live
// here: this file uses 64-bit time_t also on the 32-bit board.
#define _FILE_OFFSET_BITS 64
#define _TIME_BITS 64 // 2038 must fit on the 32-bit board too
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "kvx_trigger.h"

namespace {

static_assert(sizeof(time_t) == 8, "reference times need 64 bits");

constexpr int64_t kUtc8 = 8 * 3600;

TEST(Calendar, EveryDayFrom2014To2038MatchesTheCLibrary)
{
    struct tm day {};
    day.tm_year = 2014 - 1900;
    day.tm_mon = 0;
    day.tm_mday = 1;
    time_t midnight = timegm(&day);
    int checked = 0;
    for (;; midnight += 86400, ++checked) {
        struct tm ref {};
        gmtime_r(&midnight, &ref);
        int year = ref.tm_year + 1900;
        if (year > 2038)
            break;
        int month = ref.tm_mon + 1;
        SCOPED_TRACE(testing::Message() << year << "-" << month << "-" << ref.tm_mday);
        ASSERT_EQ(date2week(year, month, ref.tm_mday), ref.tm_wday);
        ASSERT_EQ(date2Ydays(year, month, ref.tm_mday), ref.tm_yday + 1);
        int m = -1;
        int d = -1;
        Ydays2monthday(year, ref.tm_yday + 1, &m, &d);
        ASSERT_EQ(m, month);
        ASSERT_EQ(d, ref.tm_mday);

        // A different time of day for each day.
        int of_day = static_cast<int>((checked * 3607L) % 86400);
        uint8_t rtc[KVX_RTC_SIZE] = {
            static_cast<uint8_t>(of_day % 60),   static_cast<uint8_t>(of_day / 60 % 60),
            static_cast<uint8_t>(of_day / 3600), static_cast<uint8_t>(ref.tm_wday),
            static_cast<uint8_t>(ref.tm_mday),   static_cast<uint8_t>(month),
            static_cast<uint8_t>(year - 2000)};
        int64_t utc = static_cast<int64_t>(midnight) + of_day;

        // A record in UTC+8 names the moment eight hours earlier in UTC.
        uint32_t out = 0;
        ASSERT_EQ(bjrtctime2utctimestamp(rtc, &out), static_cast<uint32_t>(utc - kUtc8));
        ASSERT_EQ(out, static_cast<uint32_t>(utc - kUtc8));
        ASSERT_EQ(gmtrtctime2utctimestamp(rtc, &out), static_cast<uint32_t>(utc));

        uint8_t back[KVX_RTC_SIZE];
        ASSERT_EQ(utctimestamp2bjrtctime(static_cast<uint32_t>(utc - kUtc8), back), ref.tm_wday);
        EXPECT_EQ(memcmp(back, rtc, 6), 0);
        EXPECT_EQ(back[KVX_RTC_YEAR], (year + 48) % 256);
        ASSERT_EQ(utctimestamp2gmtrtctime(static_cast<uint32_t>(utc), back), ref.tm_wday);
        EXPECT_EQ(memcmp(back, rtc, 6), 0);
    }
    EXPECT_EQ(checked, 9131); // 25 years, 6 of them leap years
}

TEST(Calendar, ExamplesAndEdges)
{
    EXPECT_EQ(date2week(2018, 11, 26), 1);
    EXPECT_EQ(date2week(0, 1, 1), 6); // year 0 is the leap year before year 1
    EXPECT_EQ(date2week(0, 3, 1), 3);
    EXPECT_EQ(date2week(1, 1, 1), 1);

    uint8_t rtc[KVX_RTC_SIZE];
    EXPECT_EQ(utctimestamp2bjrtctime(1388505600u, rtc), 3);
    const uint8_t first[KVX_RTC_SIZE] = {0, 0, 0, 3, 1, 1, 14};
    EXPECT_EQ(memcmp(rtc, first, sizeof(first)), 0);

    struct {
        int year;
        int days;
    } years[] = {{2000, 366}, {1900, 365}, {2016, 366}, {2100, 365}, {2019, 365}};
    for (const auto &y : years)
        EXPECT_EQ(daysofyear(y.year), y.days) << y.year;

    const int months[] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0};
    for (int m = 0; m <= 13; ++m)
        EXPECT_EQ(daysofmonth(m, 29), months[m]) << m;

    // Months past December add nothing more.
    EXPECT_EQ(date2Ydays(2019, 13, 1), 366);
    EXPECT_EQ(date2Ydays(2019, 0, 5), 5);

    int month = 77;
    int day = 88;
    Ydays2monthday(2019, 366, &month, &day); // beyond the year: untouched
    Ydays2monthday(2019, 0, &month, &day);
    EXPECT_EQ(month, 77);
    EXPECT_EQ(day, 88);
    Ydays2monthday(2020, 366, &month, &day);
    EXPECT_EQ(month, 12);
    EXPECT_EQ(day, 31);

    // Null records are refused rather than read.
    EXPECT_EQ(bjrtctime2utctimestamp(nullptr, nullptr), 0u);
    EXPECT_EQ(utctimestamp2bjrtctime(1388505600u, nullptr), -1);
}

} // namespace
