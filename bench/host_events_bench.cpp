// Host events from raise to the host's callback: latency (p50, p99) and
// throughput over 100,000 events, with the SDK's debug lines going to its
// log files (the product's default) and with them off; and the CPU that the
// two callback threads take while nothing happens.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/base_ai_manager.h"
#include "interface/aisdk_common_api.h"
#include "util/LogUtil.h"

namespace {

typedef std::chrono::steady_clock Clock;

const int kEvents = 100000;

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Raise times travel in the user data (the event index); the host records
// the delivery time of each.
std::vector<int64_t> g_raised(kEvents);
std::vector<int64_t> g_delivered(kEvents);
std::atomic<int> g_count(0);

void host(int, char *, int, void *ud, int, void *, int)
{
    const intptr_t i = reinterpret_cast<intptr_t>(ud);
    g_delivered[i] = nowNs();
    g_count.fetch_add(1, std::memory_order_release);
}

struct Raiser : AISDK::BaseAIManager {};

void setUp()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    char dir[] = "/tmp/zv-events-bench.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        abort();
    }
    aisdkSetCallback(&host);
    aisdkInit(dir, "key", "token"); // log files under the folder
}

// Latency percentiles of the last run and its rate, as benchmark counters.
void report(benchmark::State &state, double seconds)
{
    std::vector<int64_t> latencies(kEvents);
    for (int i = 0; i < kEvents; ++i) {
        latencies[i] = g_delivered[i] - g_raised[i];
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_us"] = latencies[kEvents / 2] / 1e3;
    state.counters["p99_us"] = latencies[kEvents * 99 / 100] / 1e3;
    state.counters["events_per_s"] = kEvents / seconds;
}

// Raises 100,000 events, either all at once (then waits for the last) or
// one at a time (each waits for its delivery: no backlog in the queue).
void raiseEvents(benchmark::State &state, int logLevel, bool oneAtATime)
{
    setUp();
    LogUtil::setLogLevel(logLevel);
    Raiser raiser;
    const std::string data = R"({"rc":0,"result":{"code":0,"data":"m1"},"end":1,"debug":null})";
    double seconds = 0;
    for (auto _ : state) {
        g_count = 0;
        const int64_t start = nowNs();
        for (intptr_t i = 0; i < kEvents; ++i) {
            g_raised[i] = nowNs();
            raiser.onCallback(10000, data, reinterpret_cast<void *>(i), 0);
            while (oneAtATime && g_count.load(std::memory_order_acquire) <= i) {
            }
        }
        while (g_count.load(std::memory_order_acquire) < kEvents) {
            std::this_thread::yield();
        }
        seconds = (nowNs() - start) / 1e9;
    }
    report(state, seconds);
    LogUtil::setLogLevel(5);
}

// Log level 5 (debug, the product's default) and 2 (errors only).
void BM_HostEvents_Burst(benchmark::State &state)
{
    raiseEvents(state, static_cast<int>(state.range(0)), false);
}
BENCHMARK(BM_HostEvents_Burst)->Arg(5)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_HostEvents_OneAtATime(benchmark::State &state)
{
    raiseEvents(state, static_cast<int>(state.range(0)), true);
}
BENCHMARK(BM_HostEvents_OneAtATime)->Arg(5)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

double cpuSeconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The whole process's CPU while the callback threads wait on empty queues.
void BM_CallbackThreadsIdleCpu(benchmark::State &state)
{
    setUp();
    double percent = 0;
    for (auto _ : state) {
        const double cpu = cpuSeconds();
        const int64_t start = nowNs();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        percent = 100.0 * (cpuSeconds() - cpu) / ((nowNs() - start) / 1e9);
    }
    state.counters["cpu_percent_of_a_core"] = percent;
}
BENCHMARK(BM_CallbackThreadsIdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
