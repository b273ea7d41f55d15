// Hand-off latency of the kit's thread queue (push on one thread until the
// waiting consumer has the item), beside a plain mutex + condition queue.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "util/ku_thread_queue.h"

namespace {

// Measures how long an item takes to reach a waiting consumer thread, running the same loop over
// two queue types with matching push and pop. The item is its own push time, so the consumer gets
// the latency by subtraction. The producer waits for each item to be recorded before pushing the
// next, so no backlog builds up.
typedef std::chrono::steady_clock Clock;
typedef int64_t Stamp;

Stamp now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

struct KitQueue {
    qif::KU_ThreadQueue<Stamp> q;
    void push(Stamp s) { q.push_back(s); }
    Stamp pop()
    {
        Stamp s = 0;
        // A false return leaves no item to hand back, so the wait is repeated.
        while (!q.pop_front(s, qif::KU_ThreadQueue<Stamp>::kWaitForever)) {
        }
        return s;
    }
};

struct StdQueue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Stamp> q;
    void push(Stamp s)
    {
        {
            std::lock_guard<std::mutex> lock(m);
            q.push_back(s);
        }
        // Notified after the lock is released, so the woken consumer does not block on it at once.
        cv.notify_one();
    }
    Stamp pop()
    {
        std::unique_lock<std::mutex> lock(m);
        // The predicate covers both a push that came before the wait and a spurious wake-up.
        cv.wait(lock, [this] { return !q.empty(); });
        Stamp s = q.front();
        q.pop_front();
        return s;
    }
};

template <typename Q> void BM_HandOff(benchmark::State &state)
{
    Q queue;
    std::vector<Stamp> latencies;
    latencies.reserve(1 << 20);
    std::atomic<int64_t> done(0);
    std::thread consumer([&] {
        for (;;) {
            Stamp s = queue.pop();
            // A negative stamp is the stop signal and is not recorded.
            if (s < 0) {
                return;
            }
            latencies.push_back(now_ns() - s);
            done.fetch_add(1, std::memory_order_release);
        }
    });
    int64_t sent = 0;
    for (auto _ : state) {
        queue.push(now_ns());
        ++sent;
        // Spins so that the producer's own wake-up adds no delay.
        while (done.load(std::memory_order_acquire) != sent) {
        }
    }
    queue.push(-1);
    // Only the consumer writes latencies, so the join must precede the sort.
    consumer.join();
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["p50_ns"] = static_cast<double>(latencies[latencies.size() / 2]);
        state.counters["p99_ns"] = static_cast<double>(latencies[latencies.size() * 99 / 100]);
    }
}

BENCHMARK_TEMPLATE(BM_HandOff, KitQueue)->UseRealTime();
BENCHMARK_TEMPLATE(BM_HandOff, StdQueue)->UseRealTime();

} // namespace
