#include "testsupport/virtual_clock.h"

#include <chrono>

#include "zu_sim.h"

namespace testsupport {

namespace {

VirtualClock *g_installed = nullptr;

int64_t board_wall_ms()
{
    return g_installed ? g_installed->wall_ms() : 0;
}

// How long advance() lets woken threads run before it moves on without them
// (a thread may have ended or be blocked on something other than time).
constexpr auto kSettleLimit = std::chrono::milliseconds(500);

} // namespace

VirtualClock::VirtualClock(time_t wall_start)
    : wall_offset_(static_cast<int64_t>(wall_start) * 1000 - mono_)
{
    g_installed = this;
    kvx::set_time_source(this);
    zu_sim_set_wall_clock(&board_wall_ms);
}

VirtualClock::~VirtualClock()
{
    zu_sim_set_wall_clock(nullptr);
    kvx::set_time_source(nullptr);
    g_installed = nullptr;
    // Threads still sleeping or waiting in this clock (a timer the test left
    // armed) are released before the clock goes away.
    std::unique_lock<std::mutex> lock(mutex_);
    closing_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return sleepers_ == 0; });
}

int64_t VirtualClock::wall_ms()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return mono_ + wall_offset_;
}

int64_t VirtualClock::mono_ms()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return mono_;
}

void VirtualClock::sleep_ms(int64_t ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    int64_t deadline = mono_ + (ms > 0 ? ms : 0);
    auto it = deadlines_.emplace(deadline, 0);
    ++sleepers_;
    sleeping_[std::this_thread::get_id()] = deadline;
    changed_.notify_all();
    changed_.wait(lock, [&] { return mono_ >= deadline || closing_; });
    deadlines_.erase(it);
    sleeping_.erase(std::this_thread::get_id());
    --sleepers_;
    changed_.notify_all();
}

bool VirtualClock::wait_until(std::condition_variable &cv, std::unique_lock<std::mutex> &lock,
                              int64_t mono_deadline_ms, const std::function<bool()> &ready)
{
    std::multimap<int64_t, int>::iterator it;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        it = deadlines_.emplace(mono_deadline_ms, 0);
        ++sleepers_;
        sleeping_[std::this_thread::get_id()] = mono_deadline_ms;
        changed_.notify_all();
    }
    bool result;
    for (;;) {
        if (ready()) {
            result = true;
            break;
        }
        if (mono_ms() >= mono_deadline_ms || closing()) {
            result = false;
            break;
        }
        // The caller's condition variable is notified by its own code; time
        // moves on our side, so look again shortly.
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    std::lock_guard<std::mutex> guard(mutex_);
    deadlines_.erase(it);
    sleeping_.erase(std::this_thread::get_id());
    --sleepers_;
    changed_.notify_all();
    return result;
}

void VirtualClock::settle(int expected_sleepers, int64_t now)
{
    // Called with mutex_ unlocked: waits until every thread woken at `now`
    // has gone back to sleep (or the limit passes).
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kSettleLimit, [&] {
        bool none_due = deadlines_.empty() || deadlines_.begin()->first > now;
        return none_due && sleepers_ >= expected_sleepers;
    });
}

void VirtualClock::advance(int64_t ms)
{
    int64_t target;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        target = mono_ + ms;
    }
    for (;;) {
        int expected;
        int64_t now;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (mono_ >= target)
                return;
            int64_t next = target;
            if (!deadlines_.empty() && deadlines_.begin()->first > mono_ &&
                deadlines_.begin()->first < next)
                next = deadlines_.begin()->first;
            if (!deadlines_.empty() && deadlines_.begin()->first <= mono_)
                next = mono_; // someone is still due: let it run first
            expected = sleepers_;
            mono_ = next == mono_ ? mono_ : next;
            now = mono_;
            changed_.notify_all();
        }
        settle(expected, now);
        std::lock_guard<std::mutex> lock(mutex_);
        if (now == mono_ && mono_ < target && !deadlines_.empty() &&
            deadlines_.begin()->first <= mono_) {
            // A due sleeper did not wake within the limit: move on anyway.
            mono_ += 1;
        }
    }
}

void VirtualClock::set_wall(time_t utc_seconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    wall_offset_ = static_cast<int64_t>(utc_seconds) * 1000 - mono_;
}

bool VirtualClock::closing()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return closing_;
}

int VirtualClock::sleepers()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sleepers_;
}

bool VirtualClock::asleep_for_later(std::thread::id id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sleeping_.find(id);
    return it != sleeping_.end() && it->second > mono_;
}

} // namespace testsupport
