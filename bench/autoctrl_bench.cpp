// Cost of one pass of the light and presence automation (sensor reads,
// health of both presence sensors, reload of the settings copies, the switch
// and light decisions), and the CPU share it takes at one pass a second.
#include <benchmark/benchmark.h>

#include "chronelume.h"
#include "clock_bench_fixture.h"
#include "kvx_autoctrl.h"
#include "zu_bsp.h"
#include "zu_sim.h"

namespace {

constexpr time_t kEvening = 1543258800; // Monday 26 November 2018, 19:00 UTC

struct Clock : BenchClock {
    Clock() : BenchClock(kEvening)
    {
        KVX_Clock_AutoLampEnable_Set(1, KVC_SRC_CMD);
        zu_sim::reset();
    }
};

void BM_AutomationPass(benchmark::State &state)
{
    Clock clock;
    zu_sim::set_pir(0, 1);
    for (auto _ : state) {
        double volts = 0.0;
        ZU_ADC_ReadLightSensor(&volts);
        int pir[2] = {0, 0};
        ZU_PIR_GetStatusByIndex(0, &pir[0]);
        ZU_PIR_GetStatusByIndex(1, &pir[1]);
        KVX_Autoctrl_PirHealth(pir[0], pir[1], 0);
        KVX_Autoctrl_PirHealth(pir[0], pir[1], 1);
        const int lamp = KVX_Clock_LampOn_Get();
        KVX_Autoctrl_Reload();
        const uint32_t word = KVX_AUTO_WORD(40, 1, lamp);
        benchmark::DoNotOptimize(AutoCtlPIR(word));
        benchmark::DoNotOptimize(AutoCtlLight({KVX_AUTO_NO_CHANGE, KVX_AUTO_NO_CHANGE}, word));
    }
    // CPU time per pass over the second between passes: the share of one
    // core (printed with a time suffix, u = millionths).
    state.counters["cpu_fraction"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AutomationPass);

} // namespace
