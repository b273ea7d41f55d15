// Cost of one scheduler check over two full lists, and the CPU share of the
// idle clock face, which the screen thread redraws every 494 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <mutex>
#include <string>

#include "chronelume.h"
#include "clock_bench_fixture.h"
#include "kvx_alarm_lists.h"
#include "kvx_screen.h"
#include "kvx_settings_files.h"
#include "kvx_storage.h"
#include "kvx_trigger.h"
#include "testsupport/tempdir.h"
#include "testsupport/virtual_clock.h"
#include "zu_sim.h"

namespace {

constexpr time_t kNoon = 1543233600; // Monday 26 November 2018, 12:00 UTC

struct Clock : BenchClock {
    Clock() : BenchClock(kNoon) {}
};

void fill_lists()
{
    std::lock_guard<std::mutex> lock(kvx::lists_mutex());
    for (int i = 0; i < KVX_LIST_CELLS; ++i) {
        // Spread over the coming days, none due now.
        alarmAlp[i] = kvc_alp_cell{};
        alarmAlp[i].lStart = static_cast<int32_t>(kNoon + 3600 + i * 1800);
        alarmAlp[i].count = KVX_LIST_CELLS;
        alarmAlp[i].wakeup_ai = 1;
        remderOzm[i] = kvc_ozm_cell{};
        remderOzm[i].lStart = static_cast<int32_t>(kNoon + 7200 + i * 1800);
        remderOzm[i].sNote = i % 2 ? "睡觉时间到了" : "给妈妈打电话";
        remderOzm[i].count = KVX_LIST_CELLS;
    }
    alarm_none = 0;
    remder_none = 0;
}

void BM_SchedulerCheckTwoFullLists(benchmark::State &state)
{
    Clock clock;
    fill_lists();
    for (auto _ : state)
        kvx::trigger_check_once();
    kvx::lists_clear_for_tests();
}
BENCHMARK(BM_SchedulerCheckTwoFullLists);

void BM_IdleClockFace(benchmark::State &state)
{
    Clock clock;
    kvx::screen_reset();
    zu_sim::reset();
    for (auto _ : state)
        KVX_Screen_ShowDefault();
    // CPU time per redraw over the 494 ms between redraws: the share of one
    // core the idle face takes (printed with a time suffix, u = millionths).
    state.counters["cpu_fraction"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.494,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IdleClockFace);

} // namespace
