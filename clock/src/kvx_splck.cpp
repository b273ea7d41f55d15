#include "kvx_splck.h"

#include <stdio.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "kvx_screen.h"
#include "kvx_time.h"

extern "C" {
std::atomic<int> KVX_CHRL_CLOCK_STATUS{0};
std::atomic<int> KVX_CHRL_CLOCK_STATUS_PRE{0};
std::atomic<uint8_t> WAKEUP_ON{0};
}

namespace {

std::atomic<int> g_timeout_event{TIMEOUT_EVENT_NONE};

bool admitted(int current, int value)
{
    return current < value || current < 100 || value / 100 == current / 100;
}

// The return-to-idle time-out: one thread for the process, sleeping until
// the armed deadline. The board has a single alarm() timer and no handler for
// it, so the time-out is kept here instead; arming replaces the deadline.
class IdleTimer {
  public:
    ~IdleTimer()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void start()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable() && !quit_)
            thread_ = std::thread([this] { run(); });
    }

    // seconds <= 0 cancels, as alarm(0) does.
    void arm(int seconds)
    {
        start();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            armed_ = seconds > 0;
            source_ = &kvx::time_source();
            deadline_ = source_->mono_ms() + static_cast<int64_t>(seconds) * 1000;
            ++generation_;
        }
        changed_.notify_all();
    }

    void cancel() { arm(0); }

  private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!quit_) {
            if (!armed_) {
                // No time source while nothing is armed: a test's virtual
                // clock may come and go in the meantime.
                changed_.wait(lock, [this] { return armed_ || quit_; });
                continue;
            }
            if (&kvx::time_source() != source_) {
                // The deadline belongs to another clock (tests swap it).
                armed_ = false;
                continue;
            }
            uint64_t generation = generation_;
            bool changed = source_->wait_until(changed_, lock, deadline_, [&] {
                return quit_ || !armed_ || generation_ != generation;
            });
            if (changed || quit_)
                continue;
            armed_ = false;
            // A clock that went away releases its waiters early; the source
            // is not touched again after the wait.
            if (&kvx::time_source() != source_)
                continue;
            // Handled under the timer's lock so that an arming racing with
            // the expiry either comes before it or re-arms after it.
            if (g_timeout_event.load() == TIMEOUT_EVENT_RETURN_IDLE) {
                _KVX_CHRL_SPLCK_ReturnIdle(0);
                g_timeout_event = TIMEOUT_EVENT_NONE;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;                // guarded by mutex_
    bool quit_ = false;                 // guarded by mutex_
    int64_t deadline_ = 0;              // monotonic ms of source_; guarded by mutex_
    kvx::TimeSource *source_ = nullptr; // guarded by mutex_
    uint64_t generation_ = 0;           // counts armings; guarded by mutex_
    std::thread thread_;
};

IdleTimer &idle_timer()
{
    static IdleTimer timer;
    return timer;
}

void print_take(int value, const char *who)
{
    printf(" %s  KVX_CHRL_CLOCK_STATUS=%d\r\n", who, value);
}

void after_take()
{
    KVX_CHRL_SPLCK_ClearTimeSet();
    KVX_Screen_CloseDisable();
    KVX_CHRL_CLOCK_STATUS_PRE = KVX_CHRL_CLOCK_STATUS.load();
}

} // namespace

extern "C" {

int KVX_CHRL_SPLCK_Check_Pass(int value)
{
    return admitted(KVX_CHRL_CLOCK_STATUS.load(), value) ? 1 : -1;
}

int kvx_splck_take(int value, const char *who)
{
    int current = KVX_CHRL_CLOCK_STATUS.load();
    do {
        if (!admitted(current, value)) {
            printf("reject in %s  KVX_CHRL_CLOCK_STATUS=%d\r\n", who, current);
            return -1;
        }
    } while (!KVX_CHRL_CLOCK_STATUS.compare_exchange_weak(current, value));
    print_take(value, who);
    after_take();
    return 1;
}

void kvx_splck_take_forced(int value, const char *who)
{
    KVX_CHRL_CLOCK_STATUS = value;
    print_take(value, who);
    after_take();
}

void kvx_splck_give_back(const char *who)
{
    if (KVX_CHRL_CLOCK_STATUS.load() != 0) {
        printf("End  %s  KVX_CHRL_CLOCK_STATUS_PRE=%d\r\n", who, KVX_CHRL_CLOCK_STATUS_PRE.load());
        KVX_CHRL_CLOCK_STATUS = 0;
        KVX_CHRL_CLOCK_STATUS_PRE = 0;
    }
}

void _KVX_CHRL_SPLCK_ReturnIdle(int unused)
{
    (void)unused;
    puts("___________________________________ _KVX_CHRL_SPLCK_ReturnIdle\r");
    kvx_splck_give_back(__func__);
}

void KVX_CHRL_SPLCK_ReturnToIdleTimeSet(int seconds)
{
    printf("QO_Acl_ReturnToIdleTimeSet:%d\r\n", seconds);
    if (WAKEUP_ON.exchange(0) != 0)
        g_timeout_event = TIMEOUT_EVENT_RETURN_IDLE;
    setAlarmTimeout(TIMEOUT_EVENT_RETURN_IDLE, seconds);
}

void KVX_CHRL_SPLCK_ClearTimeSet(void)
{
    if (KVX_CHRL_CLOCK_STATUS.load() != KVX_CHRL_CLOCK_STATUS_PRE.load()) {
        puts("___________________________________QO_Acl_ClearTimeSet");
        ClearAlarmTimeout(TIMEOUT_EVENT_RETURN_IDLE, 0);
    }
}

void setAlarmTimeout(TIMEOUT_EVENT_t event, int seconds)
{
    int pending = g_timeout_event.load();
    if (pending != event && pending == TIMEOUT_EVENT_HOST) {
        _KVX_CHRL_SPLCK_ReturnIdle(0);
        return;
    }
    if (pending != event && pending == TIMEOUT_EVENT_RETURN_IDLE)
        _KVX_CHRL_SPLCK_ReturnIdle(0);
    g_timeout_event = event;
    idle_timer().arm(seconds);
    printf("setAlarmTimeout TIMEOUT_EVENT_Flag =%d\n", event);
}

void ClearAlarmTimeout(TIMEOUT_EVENT_t event, int unused)
{
    (void)unused;
    g_timeout_event = event;
    printf("ClearAlarmTimeout TIMEOUT_EVENT_Flag =%d\n", event);
    idle_timer().cancel();
}

TIMEOUT_EVENT_t GetTIMEOUT_EVENT_Status(void)
{
    return static_cast<TIMEOUT_EVENT_t>(g_timeout_event.load());
}

void ClearTIMEOUT_EVENT_Status(TIMEOUT_EVENT_t unused)
{
    (void)unused;
    g_timeout_event = TIMEOUT_EVENT_NONE;
}

void KVX_CHRL_SPLCK_ReturnToIdleSigRegister(void)
{
    idle_timer().start();
}

} // extern "C"
