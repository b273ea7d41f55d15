/*
 * Supplies the real time and lets another source take its place through one atomic pointer. The
 * free functions look the pointer up at each call, so a new source serves the next call, while a
 * wait already begun stays with the old one. An installed source must outlive its use, as only its
 * address is kept.
 */
#include "kvx_time.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace kvx {

namespace {

class SystemTime : public TimeSource {
  public:
    int64_t wall_ms() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }

    int64_t mono_ms() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    void sleep_ms(int64_t ms) override
    {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    bool wait_until(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                    int64_t mono_deadline_ms, const std::function<bool()> &ready) override
    {
        // mono_ms counts from the steady clock's own epoch, so the deadline converts straight back
        // to a time point.
        auto deadline =
            std::chrono::steady_clock::time_point(std::chrono::milliseconds(mono_deadline_ms));
        return cv.wait_until(lock, deadline, ready);
    }
};

SystemTime g_system_time;
std::atomic<TimeSource *> g_source{&g_system_time};

} // namespace

TimeSource &time_source()
{
    return *g_source.load(std::memory_order_acquire);
}

void set_time_source(TimeSource *source)
{
    g_source.store(source ? source : &g_system_time, std::memory_order_release);
}

struct tm local_now()
{
    time_t now = wall_seconds();
    struct tm local {};
    localtime_r(&now, &local);
    return local;
}

} // namespace kvx
