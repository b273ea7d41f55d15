// Cost of saving the clock's settings: time and bytes written per save, and
// per lamp brightness change by hand (which saves up to three times).
#include <benchmark/benchmark.h>

#include "chronelume.h"
#include "kvx_storage.h"
#include "testsupport/tempdir.h"

// The light automation is not running, so its night flag stays clear: by
// day the learned day value is stored, which is what a hand-set brightness
// costs most of the time.

namespace {

void prepare(testsupport::TempDir &dir)
{
    kvx::set_data_dir(dir.path());
    KVX_Clock_Init();
    KVX_Clock_Save();
}

void BM_SettingsSave(benchmark::State &state)
{
    testsupport::TempDir dir;
    prepare(dir);
    const uint64_t before = kvx::storage_bytes_written();
    for (auto _ : state)
        benchmark::DoNotOptimize(KVX_Clock_Save());
    state.counters["bytes_per_save"] =
        benchmark::Counter(static_cast<double>(kvx::storage_bytes_written() - before) /
                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMicrosecond);

void BM_LampBrightnessByHand(benchmark::State &state)
{
    testsupport::TempDir dir;
    prepare(dir);
    const uint64_t before = kvx::storage_bytes_written();
    int value = 0;
    for (auto _ : state) {
        KVX_Clock_LampBrightness_Set(value, KVC_SRC_KEY);
        value = (value + 7) % 100;
    }
    state.counters["bytes_per_change"] =
        benchmark::Counter(static_cast<double>(kvx::storage_bytes_written() - before) /
                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LampBrightnessByHand)->Unit(benchmark::kMicrosecond);

} // namespace
