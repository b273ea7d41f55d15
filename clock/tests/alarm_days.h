// Moments of one Monday and alarm records by their wake-up and bedtime, for
// the tests of the clock's night rules.
#pragma once

#include <gtest/gtest.h>
#include <time.h>

#include <vector>

#include "chronelume.h"

// Monday 26 November 2018, 00:00 UTC.
constexpr time_t kMonday = 1543190400;
constexpr uint8_t kMondayBit = 0x02;

inline time_t monday(int hour, int minute, int second = 0)
{
    return kMonday + hour * 3600 + minute * 60 + second;
}

// Alarm 1's record with the wake-up and bedtime given (every day unless
// `repeat` says otherwise).
inline kvc_alarm alarm_with(int wakeup_on, int wake_h, int wake_m, int sleep_on, int bed_h,
                            int bed_m, uint8_t repeat = 254)
{
    kvc_alarm a = KVX_Clock_Alarm1_Get();
    a.wakeup_on = static_cast<uint8_t>(wakeup_on);
    a.wakeup_hour = static_cast<uint8_t>(wake_h);
    a.wakeup_min = static_cast<uint8_t>(wake_m);
    a.sleep_on = static_cast<uint8_t>(sleep_on);
    a.sleep_hour = static_cast<uint8_t>(bed_h);
    a.sleep_min = static_cast<uint8_t>(bed_m);
    a.repeat = repeat;
    return a;
}

inline kvc_alarm alarm_off()
{
    return alarm_with(0, 0, 0, 0, 0, 0);
}

// One moment of a night rule: the two alarms, the time of day on the Monday,
// and whether it is night.
struct NightCase {
    const char *name;
    kvc_alarm a1, a2;
    int hour, minute, second;
    int night;
};

// Walks the cases through `rule` with the alarms stored and the clock set.
template <typename Clock>
void expect_nights(Clock &clock, const std::vector<NightCase> &cases, int (*rule)(void))
{
    for (const NightCase &c : cases) {
        SCOPED_TRACE(c.name);
        KVX_Clock_Alarm1_Set(c.a1);
        KVX_Clock_Alarm2_Set(c.a2);
        clock.set_wall(monday(c.hour, c.minute, c.second));
        EXPECT_EQ(rule(), c.night);
    }
}
