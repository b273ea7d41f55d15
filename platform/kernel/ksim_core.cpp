// The host's kernel substitute: one scheduler lock and condition stand for
// the kernel's wait queues (every sleeper re-checks after any wake-up, which
// is cheap at the handful of threads a unit runs), a clock that tests can
// move forward, kernel threads as host threads, timers on one thread, and
// interrupt lines raised by hook.
#include "ksim.h"

#include <linux/completion.h>
#include <linux/delay.h>
#include <linux/interrupt.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/kthread.h>
#include <linux/mutex.h>
#include <linux/semaphore.h>
#include <linux/spinlock.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/timer.h>
#include <linux/wait.h>

#include "ksim_internal.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- fault injection ----

std::atomic<unsigned long> g_fault_steps{0};
// The step that is to fail, counted from 1; 0 means no fault is armed.
std::atomic<unsigned long> g_fault_armed{0};

// ---- kernel log ----

constexpr size_t kLogLines = 4096; // the oldest lines go, as in a ring buffer

struct Log {
    std::mutex mutex; // guards lines
    std::deque<std::string> lines;
};

Log &klog()
{
    static Log *log = new Log; // outlives threads still printing at exit
    return *log;
}

// ---- scheduler and clock ----

struct Sched {
    // A plain, non-recursive mutex: callbacks and thread functions must run with it released,
    // since nearly all the primitives here take it.
    std::mutex mutex; // guards every sleeping primitive's state and `timers`
    // Shared by sleepers of every kind, so wake-ups use notify_all: notify_one could wake a thread
    // waiting for something else and leave the right one asleep.
    std::condition_variable changed;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // Atomic because the clock is also read without the scheduler lock. ksim_clock_hold can make
    // it negative.
    std::atomic<long long> advanced_ms{0};
    // While held (>= 0), the host's time stands at this value and only
    // ksim_advance_ms moves the kernel clock.
    std::atomic<long long> held_real_ms{-1};
    // Ordered by address and not by expiry, so mod_timer may change expires on a member without
    // upsetting the set.
    std::set<timer_list *> timers;
    // The timer whose function is running now, compared by address only; del_timer_sync and
    // ksim_timers_settle wait on it.
    timer_list *running_timer = nullptr;
    bool timer_thread = false;
};

Sched &sched()
{
    // Never deleted, since the detached timer thread may still be waiting on it while the process
    // exits.
    static Sched *s = new Sched;
    return *s;
}

long long real_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 sched().start)
        .count();
}

// Milliseconds on the kernel clock: the host's time, or the value it is held at, plus what was
// advanced. Held at 1000 and advanced by 250, it reads 1250.
long long now_ms()
{
    Sched &s = sched();
    const long long held = s.held_real_ms.load();
    return (held >= 0 ? held : real_ms()) + s.advanced_ms.load();
}

long long jiffies_to_ms_ll(long j)
{
    // A jiffy is 1000 / HZ whole milliseconds, so at an HZ of 250 each one counts 4 ms.
    return static_cast<long long>(j) * (1000 / HZ);
}

// Waits under the scheduler lock until `ready` or the clock reaches
// `deadline_ms` (negative: no limit); returns ready().
template <typename Ready>
bool wait_until(std::unique_lock<std::mutex> &lock, long long deadline_ms, Ready ready)
{
    Sched &s = sched();
    for (;;) {
        // Tested before the deadline, so a condition that has come true wins even if the time has
        // also run out; a deadline already past still gives one test.
        if (ready())
            return true;
        if (deadline_ms < 0) {
            s.changed.wait(lock);
            continue;
        }
        const long long now = now_ms();
        if (now >= deadline_ms)
            return false;
        // The wait runs in host time while the deadline is on the kernel clock, so the loop reads
        // the clock again after each wake-up. With the clock held, a wait of 300 ms ends, finds no
        // progress and starts again until ksim_advance_ms moves the clock.
        s.changed.wait_for(lock, std::chrono::milliseconds(deadline_ms - now));
    }
}

// Turns a relative timeout into a point on the kernel clock. Negative timeouts and
// MAX_SCHEDULE_TIMEOUT become -1, which wait_until takes as no limit.
long long deadline_after(long timeout_jiffies)
{
    return timeout_jiffies < 0 || timeout_jiffies >= MAX_SCHEDULE_TIMEOUT
               ? -1
               : now_ms() + jiffies_to_ms_ll(timeout_jiffies);
}

// The return value for a sleep that ended by its condition. It is at least 1, because callers read
// 0 as a timeout; a part of a jiffy rounds up, so at an HZ of 100, 25 ms left gives (25 + 9) / 10
// = 3.
long jiffies_left(long long deadline_ms)
{
    if (deadline_ms < 0)
        return MAX_SCHEDULE_TIMEOUT;
    const long long left = deadline_ms - now_ms();
    return left <= 0 ? 1 : static_cast<long>((left + (1000 / HZ) - 1) / (1000 / HZ));
}

} // namespace

// ---- tasks ----

struct task_struct {
    std::string name;
    int (*fn)(void *) = nullptr;
    void *data = nullptr;
    std::thread thread;
    // guarded by the scheduler lock:
    bool started = false;
    bool should_stop = false;
    // Stays set until the task's next sleep ends, so a wake-up sent just before the sleep is not
    // lost.
    bool woken = false;
    int result = 0;
};

namespace {

// Null on threads that kthread_create did not make.
thread_local task_struct *t_current = nullptr;
std::atomic<int> g_threads{0};

// The host thread exists from kthread_create on but is parked here until wake_up_process sets
// started. If kthread_stop comes first, the function is never called and the result is -EINTR.
void run_task(task_struct *task)
{
    t_current = task;
    bool run;
    {
        std::unique_lock<std::mutex> lock(sched().mutex);
        wait_until(lock, -1, [task] { return task->started || task->should_stop; });
        run = !task->should_stop;
    }
    // Runs without the scheduler lock, which the function itself needs for sleeping and waking.
    const int result = run ? task->fn(task->data) : -EINTR;
    std::lock_guard<std::mutex> lock(sched().mutex);
    task->result = result;
}

// ---- allocations ----

struct Allocation {
    size_t size;
    const void *owner; // base of the object that called kmalloc
};

// Each live block by address. The record lets kfree refuse foreign pointers and lets leaks be
// counted per loaded object.
struct Allocations {
    std::mutex mutex; // guards blocks
    std::map<const void *, Allocation> blocks;
};

Allocations &allocations()
{
    static Allocations *a = new Allocations;
    return *a;
}

// ---- interrupt lines ----

struct IrqAction {
    irq_handler_t handler;
    irq_handler_t thread_fn;
    unsigned long flags;
    std::string name;
    void *dev_id;
};

// Handlers run outside the mutex; in_flight counts the raises still running on each line, so that
// free_irq can wait for them.
struct Irqs {
    std::mutex mutex; // guards lines, in_flight and last_freed
    std::condition_variable idle;
    std::map<unsigned int, std::vector<IrqAction>> lines;
    std::map<unsigned int, int> in_flight;
    std::map<unsigned int, void *> last_freed;
};

Irqs &irqs()
{
    static Irqs *i = new Irqs;
    return *i;
}

// ---- execution contexts ----

// The calling thread's context: in a timer function (softirq), or with
// bottom halves or interrupts switched off; nesting counts.
thread_local int t_softirq = 0;
thread_local int t_bh_off = 0;
thread_local int t_irq_off = 0;

// ---- timers ----

void timer_thread_main()
{
    Sched &s = sched();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        timer_list *next = nullptr;
        // A scan for the earliest expiry, needed because the set is sorted by address. time_before
        // compares correctly across a jiffies wrap.
        for (timer_list *t : s.timers)
            if (next == nullptr || time_before(t->expires, next->expires))
                next = t;
        if (next == nullptr) {
            // With no timer armed it sleeps until mod_timer signals.
            s.changed.wait(lock);
            continue;
        }
        const long long due = static_cast<long long>(next->expires) * (1000 / HZ);
        const long long now = now_ms();
        if (time_before(ksim_jiffies(), next->expires)) {
            // Any signal ends the wait early and the scan starts afresh, so a timer armed
            // meanwhile for an earlier time, or a clock moved forward, is seen at once.
            s.changed.wait_for(lock, std::chrono::milliseconds(due > now ? due - now : 1));
            continue;
        }
        // The timer leaves the set and pending is cleared before the call, so a function that arms
        // its own timer again keeps it armed.
        s.timers.erase(next);
        next->pending = 0;
        s.running_timer = next;
        // Copied under the lock, because once it is released the timer may be changed, or freed by
        // its own function; it is not dereferenced after the call.
        void (*fn)(unsigned long) = next->function;
        const unsigned long data = next->data;
        lock.unlock();
        if (fn != nullptr) {
            ++t_softirq;
            fn(data);
            --t_softirq;
        }
        lock.lock();
        s.running_timer = nullptr;
        // Wakes del_timer_sync and ksim_timers_settle, which wait for running_timer to clear.
        s.changed.notify_all();
    }
}

// The caller holds the scheduler lock, which keeps two first users from each starting a thread.
void start_timer_thread_locked()
{
    Sched &s = sched();
    if (s.timer_thread)
        return;
    s.timer_thread = true;
    std::thread(timer_thread_main).detach();
}

// The common part of the kstrto functions: the whole string must be a number, with one closing
// newline allowed. "42\n" gives 42; "42\n\n" and "42x" give -EINVAL. *res is written only on
// success.
int parse_unsigned(const char *s, unsigned int base, unsigned long long limit,
                   unsigned long long *res)
{
    // The kernel reads an optional '+' and digits: no blank of any kind
    // may lead, as strtoull would allow.
    if (s == nullptr || *s == '\0' || *s == '-' || std::isspace(static_cast<unsigned char>(*s)))
        return -EINVAL;
    char *end = nullptr;
    // strtoull reports overflow only through errno and does not clear it, so an old ERANGE would
    // spoil a good number.
    errno = 0;
    const unsigned long long v = std::strtoull(s, &end, static_cast<int>(base));
    if (end == s)
        return -EINVAL;
    if (*end == '\n')
        ++end;
    if (*end != '\0')
        return -EINVAL;
    // Checked last, so a string that is both malformed and too large gives -EINVAL.
    if (errno == ERANGE || v > limit)
        return -ERANGE;
    *res = v;
    return 0;
}

} // namespace

namespace ksim {

// Counts the live blocks whose kmalloc call came from the object loaded at base; the host can
// compare the count before and after to find a leak.
long allocations_owned_by(const void *base)
{
    Allocations &a = allocations();
    std::lock_guard<std::mutex> lock(a.mutex);
    long n = 0;
    for (const auto &[ptr, block] : a.blocks)
        if (block.owner == base)
            ++n;
    return n;
}

// The load address of the executable or shared object that contains the address, or null when it
// lies in none.
const void *object_base_of(const void *address)
{
    Dl_info info;
    if (dladdr(address, &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

} // namespace ksim

extern "C" {

// Passed by the operations here that can be made to fail: __kmalloc, kthread_create and
// request_threaded_irq. Armed with 3, the first two calls return false and the third true.
bool ksim_fault_point(void)
{
    const unsigned long step = ++g_fault_steps;
    unsigned long armed = g_fault_armed.load();
    // The exchange disarms the fault as it fires, so one arming causes one failure.
    return armed != 0 && step == armed && g_fault_armed.compare_exchange_strong(armed, 0);
}

void ksim_fault_arm(unsigned long step)
{
    // The count restarts here, so step is relative to this call.
    g_fault_steps = 0;
    g_fault_armed = step;
}

void ksim_fault_reset(void)
{
    g_fault_armed = 0;
    g_fault_steps = 0;
}

// The steps passed since the last arm or reset. A run without faults gives the number of points,
// and a test can then arm each in turn.
unsigned long ksim_fault_steps(void)
{
    return g_fault_steps.load();
}

// ---- lock contexts ----

void ksim_spin_acquired(spinlock_t *lock)
{
    // Softirq context is tested first. A lock taken elsewhere with bottom halves or interrupts off
    // sets neither flag, as no softirq can then break in.
    if (t_softirq > 0)
        lock->in_softirq = 1;
    else if (t_bh_off == 0 && t_irq_off == 0)
        lock->softirq_on = 1;
    // A softirq arriving while the lock is held with softirqs on would spin
    // on it forever on the same processor.
    if (lock->in_softirq && lock->softirq_on && !lock->reported) {
        // Each lock is reported once, however often the pattern repeats.
        lock->reported = 1;
        printk(KERN_WARNING "inconsistent lock state: spinlock %p taken in "
                            "softirq context and with softirqs on\n",
               static_cast<void *>(lock));
    }
}

void ksim_local_bh_disable(void)
{
    ++t_bh_off;
}

void ksim_local_bh_enable(void)
{
    --t_bh_off;
}

void ksim_local_irq_disable(void)
{
    ++t_irq_off;
}

void ksim_local_irq_enable(void)
{
    --t_irq_off;
}

// ---- log ----

int vprintk(const char *fmt, va_list args)
{
    // Longer text is cut to 1023 characters, while the return value is still the full length with
    // the level prefix counted.
    char line[1024];
    const int n = vsnprintf(line, sizeof line, fmt, args);
    const char *text = line;
    // A level prefix is two characters, the marker and the level, and is not stored. The test of
    // the second one keeps the step from passing the end of the string.
    if (text[0] == KERN_SOH[0] && text[1] != '\0')
        text += 2;
    Log &log = klog();
    std::lock_guard<std::mutex> lock(log.mutex);
    if (log.lines.size() == kLogLines)
        log.lines.pop_front();
    log.lines.emplace_back(text);
    return n;
}

int printk(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = vprintk(fmt, args);
    va_end(args);
    return n;
}

// Joins the log with each line ended by a newline and returns the full length without the
// terminator. A null buf or a size of 0 only asks for the length; a smaller buffer gets a cut but
// terminated copy.
size_t ksim_log_copy(char *buf, size_t size)
{
    std::string all;
    {
        Log &log = klog();
        std::lock_guard<std::mutex> lock(log.mutex);
        for (const auto &line : log.lines) {
            all += line;
            if (all.empty() || all.back() != '\n')
                all += '\n';
        }
    }
    if (buf != nullptr && size != 0) {
        const size_t n = all.size() < size - 1 ? all.size() : size - 1;
        std::memcpy(buf, all.data(), n);
        buf[n] = '\0';
    }
    return all.size();
}

int ksim_log_contains(const char *text)
{
    if (text == nullptr)
        return 0;
    Log &log = klog();
    std::lock_guard<std::mutex> lock(log.mutex);
    for (const auto &line : log.lines)
        if (line.find(text) != std::string::npos)
            return 1;
    return 0;
}

void ksim_log_clear(void)
{
    Log &log = klog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.lines.clear();
}

void might_sleep(void) {}

// ---- numbers and strings ----

size_t ksim_strlcpy(char *dst, const char *src, size_t size)
{
    const size_t len = std::strlen(src);
    if (size != 0) {
        const size_t n = len >= size ? size - 1 : len;
        std::memcpy(dst, src, n);
        dst[n] = '\0';
    }
    return len;
}

int kstrtoul(const char *s, unsigned int base, unsigned long *res)
{
    unsigned long long v;
    const int rc = parse_unsigned(s, base, ULONG_MAX, &v);
    if (rc == 0)
        *res = static_cast<unsigned long>(v);
    return rc;
}

int kstrtouint(const char *s, unsigned int base, unsigned int *res)
{
    unsigned long long v;
    const int rc = parse_unsigned(s, base, UINT_MAX, &v);
    if (rc == 0)
        *res = static_cast<unsigned int>(v);
    return rc;
}

// The sign is taken off here because parse_unsigned refuses it. A negative number may be one
// larger in size, so "-2147483648" parses while "2147483648" gives -ERANGE.
int kstrtoint(const char *s, unsigned int base, int *res)
{
    if (s == nullptr)
        return -EINVAL;
    const bool negative = *s == '-';
    unsigned long long v;
    const int rc =
        parse_unsigned(negative ? s + 1 : s, base,
                       negative ? static_cast<unsigned long long>(INT_MAX) + 1 : INT_MAX, &v);
    // Negated as long long, since 2147483648 does not fit an int before the sign is applied.
    if (rc == 0)
        *res = negative ? static_cast<int>(-static_cast<long long>(v)) : static_cast<int>(v);
    return rc;
}

// ---- allocations ----

void *__kmalloc(size_t size, gfp_t flags)
{
    // Ahead of the real allocation, so an injected failure leaves nothing to clean up.
    if (ksim_fault_point())
        return nullptr;
    // malloc(0) may return null, which would look like a failure; one byte gives size 0 an address
    // of its own.
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        return nullptr;
    if (flags & __GFP_ZERO)
        std::memset(p, 0, size);
    // Has to be read in this function itself: inside a helper, level 0 would name the helper's
    // caller and the block would be charged to the wrong object.
    const void *owner = ksim::object_base_of(__builtin_return_address(0));
    Allocations &a = allocations();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.blocks[p] = Allocation{size, owner};
    return p;
}

void kfree(const void *ptr)
{
    if (ptr == nullptr)
        return;
    {
        Allocations &a = allocations();
        std::lock_guard<std::mutex> lock(a.mutex);
        // The record goes before the memory does. Freed first, the address could be handed out and
        // recorded again by another thread, and this erase would then drop the new record.
        if (a.blocks.erase(ptr) == 0) {
            printk(KERN_ERR "kfree of %p, which kmalloc never returned\n", ptr);
            return;
        }
    }
    std::free(const_cast<void *>(ptr));
}

long ksim_kmalloc_outstanding(void)
{
    Allocations &a = allocations();
    std::lock_guard<std::mutex> lock(a.mutex);
    return static_cast<long>(a.blocks.size());
}

// ---- mutexes ----

static_assert(sizeof(pthread_mutex_t) <= sizeof(struct mutex), "mutex storage");

// A struct mutex holds a pthread mutex in its opaque bytes; the assertion above makes sure it
// fits. These mutexes do not use the scheduler lock.
static pthread_mutex_t *host_mutex(struct mutex *lock)
{
    return reinterpret_cast<pthread_mutex_t *>(lock->opaque);
}

void mutex_init(struct mutex *lock)
{
    std::memset(lock, 0, sizeof *lock);
    pthread_mutex_init(host_mutex(lock), nullptr);
}

void mutex_destroy(struct mutex *lock)
{
    pthread_mutex_destroy(host_mutex(lock));
    std::memset(lock, 0, sizeof *lock);
}

void mutex_lock(struct mutex *lock)
{
    pthread_mutex_lock(host_mutex(lock));
}

// No signals exist here, so it waits like mutex_lock and returns 0 in every case.
int mutex_lock_interruptible(struct mutex *lock)
{
    pthread_mutex_lock(host_mutex(lock));
    return 0;
}

// Returns 1 when the lock was taken; down_trylock has the opposite sense, with 0 for success.
int mutex_trylock(struct mutex *lock)
{
    return pthread_mutex_trylock(host_mutex(lock)) == 0;
}

void mutex_unlock(struct mutex *lock)
{
    pthread_mutex_unlock(host_mutex(lock));
}

// ---- semaphores ----

void sema_init(struct semaphore *sem, int val)
{
    std::lock_guard<std::mutex> lock(sched().mutex);
    sem->count = static_cast<unsigned int>(val);
}

void down(struct semaphore *sem)
{
    std::unique_lock<std::mutex> lock(sched().mutex);
    wait_until(lock, -1, [sem] { return sem->count > 0; });
    // Still under the lock under which the count was seen to be positive, so two woken threads
    // cannot both take the last unit.
    --sem->count;
}

int down_interruptible(struct semaphore *sem)
{
    down(sem);
    return 0;
}

// Returns 0 when a unit was taken and 1 when there was none.
int down_trylock(struct semaphore *sem)
{
    std::lock_guard<std::mutex> lock(sched().mutex);
    if (sem->count == 0)
        return 1;
    --sem->count;
    return 0;
}

// Returns -ETIME when no unit came in time; a timeout of 0 makes one attempt without sleeping.
int down_timeout(struct semaphore *sem, long timeout)
{
    std::unique_lock<std::mutex> lock(sched().mutex);
    if (!wait_until(lock, deadline_after(timeout), [sem] { return sem->count > 0; }))
        return -ETIME;
    --sem->count;
    return 0;
}

void up(struct semaphore *sem)
{
    Sched &s = sched();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++sem->count;
    s.changed.notify_all();
}

// ---- completions ----

void init_completion(struct completion *x)
{
    std::lock_guard<std::mutex> lock(sched().mutex);
    x->done = 0;
}

void reinit_completion(struct completion *x)
{
    init_completion(x);
}

// Lets one waiter through per call, also one that comes later: after two calls two waits pass and
// the third sleeps. The count stops at UINT_MAX, which marks complete_all, and so cannot wrap to
// 0.
void complete(struct completion *x)
{
    Sched &s = sched();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (x->done != UINT_MAX)
        ++x->done;
    s.changed.notify_all();
}

void complete_all(struct completion *x)
{
    Sched &s = sched();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A lasting state: waits do not count it down, so every later wait passes until the completion
    // is initialised again.
    x->done = UINT_MAX;
    s.changed.notify_all();
}

void wait_for_completion(struct completion *x)
{
    (void)wait_for_completion_timeout(x, MAX_SCHEDULE_TIMEOUT);
}

// Returns 0 on timeout, otherwise the jiffies left, at least 1; without a limit that is
// MAX_SCHEDULE_TIMEOUT.
unsigned long wait_for_completion_timeout(struct completion *x, unsigned long timeout)
{
    std::unique_lock<std::mutex> lock(sched().mutex);
    const long long deadline = deadline_after(static_cast<long>(timeout));
    if (!wait_until(lock, deadline, [x] { return x->done > 0; }))
        return 0;
    if (x->done != UINT_MAX)
        --x->done;
    return static_cast<unsigned long>(jiffies_left(deadline));
}

bool completion_done(struct completion *x)
{
    std::lock_guard<std::mutex> lock(sched().mutex);
    return x->done > 0;
}

// ---- wait queues ----

void init_waitqueue_head(wait_queue_head_t *wq)
{
    std::lock_guard<std::mutex> lock(sched().mutex);
    wq->generation = 0;
}

// Raises the generation, which ends the sleep of every waiter that holds an older value; all of
// them then test their conditions.
void wake_up(wait_queue_head_t *wq)
{
    Sched &s = sched();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++wq->generation;
    s.changed.notify_all();
}

// To be read before the caller tests its condition. A wake-up between the test and ksim_wait_queue
// then changes the generation, and the sleep ends at once instead of missing it.
unsigned long ksim_wait_generation(wait_queue_head_t *wq)
{
    std::lock_guard<std::mutex> lock(sched().mutex);
    return wq->generation;
}

long ksim_wait_queue(wait_queue_head_t *wq, unsigned long generation, long timeout)
{
    task_struct *self = t_current;
    std::unique_lock<std::mutex> lock(sched().mutex);
    const long long deadline = deadline_after(timeout);
    // As in the kernel, wake_up_process (kthread_stop's too) ends the sleep:
    // the caller re-checks its condition.
    const bool woken = wait_until(lock, deadline, [wq, generation, self] {
        return wq->generation != generation || (self != nullptr && self->woken);
    });
    // The wake-up is used up here, so it does not cut the next sleep short as well.
    if (self != nullptr)
        self->woken = false;
    return woken ? jiffies_left(deadline) : 0;
}

// ---- clock and sleeping ----

unsigned long ksim_jiffies(void)
{
    // Rounds down to whole jiffies.
    return static_cast<unsigned long>(now_ms() / (1000 / HZ));
}

unsigned long long ksim_now_ms(void)
{
    return static_cast<unsigned long long>(now_ms());
}

// Moves the kernel clock forward. The lock is held so that the change cannot fall between a
// sleeper's look at the clock and its wait, where the signal would be missed.
void ksim_advance_ms(unsigned long ms)
{
    Sched &s = sched();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.advanced_ms += static_cast<long long>(ms);
    s.changed.notify_all();
}

// Stops or releases the host's part of the clock; a repeated call with the same state changes
// nothing. Released with held at 1000, real time at 1600 and 50 ms advanced, the advance becomes
// -550, and the clock reads 1050 before and after.
void ksim_clock_hold(int hold)
{
    Sched &s = sched();
    std::lock_guard<std::mutex> lock(s.mutex);
    const long long held = s.held_real_ms.load();
    if (hold && held < 0) {
        s.held_real_ms = real_ms();
    } else if (!hold && held >= 0) {
        // The clock goes on from where it stood, without a jump.
        s.advanced_ms -= real_ms() - held;
        s.held_real_ms = -1;
    }
    s.changed.notify_all();
}

// Returns once no timer function is running and no armed timer is due, so a test can advance the
// clock and then look at the effects. It must not be called from a timer function, which would
// wait for itself.
void ksim_timers_settle(void)
{
    Sched &s = sched();
    std::unique_lock<std::mutex> lock(s.mutex);
    wait_until(lock, -1, [&s] {
        if (s.running_timer != nullptr)
            return false;
        const unsigned long now = ksim_jiffies();
        for (timer_list *t : s.timers)
            if (!time_before(now, t->expires))
                return false;
        return true;
    });
}

static void sleep_ms_on_clock(long long ms)
{
    std::unique_lock<std::mutex> lock(sched().mutex);
    // The condition is never true, so only the kernel clock ends the sleep: ksim_advance_ms
    // shortens it, and a held clock stops it from ending by itself.
    wait_until(lock, now_ms() + ms, [] { return false; });
}

void msleep(unsigned int msecs)
{
    sleep_ms_on_clock(msecs);
}

unsigned long msleep_interruptible(unsigned int msecs)
{
    sleep_ms_on_clock(msecs);
    return 0;
}

void usleep_range(unsigned long min, unsigned long max)
{
    (void)max;
    // Sleeps the lower bound rounded up to whole milliseconds, so 1500 us becomes 2 ms and the
    // sleep is never shorter than min.
    sleep_ms_on_clock(static_cast<long long>((min + 999) / 1000));
}

void mdelay(unsigned long msecs)
{
    sleep_ms_on_clock(static_cast<long long>(msecs));
}

// Runs on host time, unlike the other delays, so it ends even while the clock is held.
void udelay(unsigned long usecs)
{
    std::this_thread::sleep_for(std::chrono::microseconds(usecs));
}

struct task_struct *ksim_current(void)
{
    return t_current;
}

// Starts a task that is still parked in run_task, or ends its sleep. Returns 0 for a null task or
// one that was started and has a wake-up pending.
int wake_up_process(struct task_struct *task)
{
    if (task == nullptr)
        return 0;
    Sched &s = sched();
    std::lock_guard<std::mutex> lock(s.mutex);
    const bool was_asleep = !task->started || !task->woken;
    task->started = true;
    task->woken = true;
    s.changed.notify_all();
    return was_asleep;
}

// Needs to do nothing: the task's woken flag keeps a wake-up that arrives between the condition
// test and schedule_timeout.
void set_current_state(long state)
{
    (void)state;
}

// Sleeps until the task is woken or asked to stop, returning the jiffies left, or 0 on timeout. On
// a thread without a task only the deadline ends it, so such a thread must not sleep without a
// limit.
long schedule_timeout(long timeout)
{
    task_struct *self = t_current;
    std::unique_lock<std::mutex> lock(sched().mutex);
    const long long deadline = deadline_after(timeout);
    const bool woken = wait_until(
        lock, deadline, [self] { return self != nullptr && (self->woken || self->should_stop); });
    if (self != nullptr)
        self->woken = false;
    return woken ? jiffies_left(deadline) : 0;
}

long schedule_timeout_interruptible(long timeout)
{
    return schedule_timeout(timeout);
}

long schedule_timeout_uninterruptible(long timeout)
{
    return schedule_timeout(timeout);
}

void schedule(void)
{
    (void)schedule_timeout(MAX_SCHEDULE_TIMEOUT);
}

void yield(void)
{
    std::this_thread::yield();
}

int signal_pending(struct task_struct *task)
{
    (void)task;
    return 0;
}

// ---- kernel threads ----

struct task_struct *kthread_create(int (*threadfn)(void *data), void *data, const char *namefmt,
                                   ...)
{
    if (threadfn == nullptr)
        return static_cast<task_struct *>(ERR_PTR(-EINVAL));
    if (ksim_fault_point())
        return static_cast<task_struct *>(ERR_PTR(-ENOMEM));
    char name[64];
    va_list args;
    va_start(args, namefmt);
    vsnprintf(name, sizeof name, namefmt, args);
    va_end(args);
    auto *task = new task_struct;
    task->name = name;
    task->fn = threadfn;
    task->data = data;
    task->thread = std::thread(run_task, task);
    ++g_threads;
    return task;
}

// Asks the task to stop, waits for its function to return and frees it, so the pointer is dead
// afterwards and a second call is not allowed. A thread must not stop itself, as it would join
// itself.
int kthread_stop(struct task_struct *task)
{
    if (task == nullptr || IS_ERR(task))
        return -EINVAL;
    {
        Sched &s = sched();
        std::lock_guard<std::mutex> lock(s.mutex);
        task->should_stop = true;
        task->woken = true;
        s.changed.notify_all();
    }
    // Joined with the scheduler lock released, because run_task takes it to store the result.
    task->thread.join();
    int result;
    {
        std::lock_guard<std::mutex> lock(sched().mutex);
        result = task->result;
    }
    delete task;
    --g_threads;
    return result;
}

bool kthread_should_stop(void)
{
    task_struct *self = t_current;
    if (self == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(sched().mutex);
    return self->should_stop;
}

const char *ksim_task_name(struct task_struct *task)
{
    return task == nullptr ? "" : task->name.c_str();
}

// Counts the threads created and not yet stopped, including those whose function has already
// returned.
int ksim_thread_count(void)
{
    return g_threads.load();
}

// ---- timers ----

void init_timer(struct timer_list *timer)
{
    std::lock_guard<std::mutex> lock(sched().mutex);
    timer->expires = 0;
    timer->function = nullptr;
    timer->data = 0;
    timer->pending = 0;
}

// Arms the timer or moves one already armed; the set keeps a single entry, so it fires once, at
// the newest time. Returns whether it was pending before.
int mod_timer(struct timer_list *timer, unsigned long expires)
{
    Sched &s = sched();
    std::lock_guard<std::mutex> lock(s.mutex);
    start_timer_thread_locked();
    const int was_pending = timer->pending;
    timer->expires = expires;
    timer->pending = 1;
    s.timers.insert(timer);
    s.changed.notify_all();
    return was_pending;
}

void add_timer(struct timer_list *timer)
{
    (void)mod_timer(timer, timer->expires);
}

// Does not wait: the function may still be running when this returns, so memory it uses is only
// free to go after del_timer_sync.
int del_timer(struct timer_list *timer)
{
    std::lock_guard<std::mutex> lock(sched().mutex);
    const int was_pending = timer->pending;
    timer->pending = 0;
    sched().timers.erase(timer);
    return was_pending;
}

// Also waits for a running function to finish, so it must not be called from that function, nor
// while holding a lock the function needs.
int del_timer_sync(struct timer_list *timer)
{
    Sched &s = sched();
    std::unique_lock<std::mutex> lock(s.mutex);
    int was_pending = timer->pending;
    wait_until(lock, -1, [&s, timer] { return s.running_timer != timer; });
    // A run that was in progress may have armed the timer again.
    was_pending |= timer->pending;
    timer->pending = 0;
    s.timers.erase(timer);
    return was_pending;
}

int timer_pending(const struct timer_list *timer)
{
    std::lock_guard<std::mutex> lock(sched().mutex);
    return timer->pending;
}

// ---- interrupt lines ----

int request_threaded_irq(unsigned int irq, irq_handler_t handler, irq_handler_t thread_fn,
                         unsigned long flags, const char *name, void *dev_id)
{
    if (handler == nullptr && thread_fn == nullptr)
        return -EINVAL;
    if ((flags & IRQF_SHARED) && dev_id == nullptr)
        return -EINVAL;
    if (ksim_fault_point())
        return -ENOMEM;
    Irqs &i = irqs();
    std::lock_guard<std::mutex> lock(i.mutex);
    auto &actions = i.lines[irq];
    // A line is shared only if the newcomer and the present owner both ask for it. The first
    // action can speak for all, since a second one is let in only when both carry the flag.
    if (!actions.empty() && (!(flags & IRQF_SHARED) || !(actions.front().flags & IRQF_SHARED)))
        return -EBUSY;
    actions.push_back(IrqAction{handler, thread_fn, flags, name != nullptr ? name : "", dev_id});
    return 0;
}

// Removes the action with this dev_id, then waits for handlers in progress, so the caller may free
// what they use. Calling it from a handler of the same line would wait forever.
void free_irq(unsigned int irq, void *dev_id)
{
    Irqs &i = irqs();
    std::unique_lock<std::mutex> lock(i.mutex);
    auto line = i.lines.find(irq);
    if (line != i.lines.end()) {
        auto &actions = line->second;
        for (auto it = actions.begin(); it != actions.end(); ++it) {
            if (it->dev_id != dev_id)
                continue;
            actions.erase(it);
            i.last_freed[irq] = dev_id;
            // As synchronize_irq: no handler of the line runs after this returns.
            i.idle.wait(lock, [&i, irq] { return i.in_flight[irq] == 0; });
            return;
        }
    }
    lock.unlock();
    // Reached when no action matched; the list is unchanged.
    printk(KERN_WARNING "Trying to free already-free IRQ %u\n", irq);
}

// Runs the line's handlers on the calling thread and returns IRQ_HANDLED if at least one took the
// interrupt, IRQ_NONE if none did, or -ENOENT if the line has no handler.
int ksim_raise_irq(unsigned int irq)
{
    Irqs &i = irqs();
    std::vector<IrqAction> actions;
    {
        std::lock_guard<std::mutex> lock(i.mutex);
        auto line = i.lines.find(irq);
        // An entry can be present but empty, after its last action was freed, so both cases are
        // tested.
        if (line == i.lines.end() || line->second.empty())
            return -ENOENT;
        // The copy and the count are made under one lock: free_irq either removes the action
        // before the copy or sees the count and waits. The handlers then run unlocked and may use
        // the interrupt functions themselves.
        actions = line->second;
        ++i.in_flight[irq];
    }
    int handled = IRQ_NONE;
    for (const IrqAction &a : actions) {
        irqreturn_t r =
            a.handler != nullptr ? a.handler(static_cast<int>(irq), a.dev_id) : IRQ_WAKE_THREAD;
        // A missing handler counts as IRQ_WAKE_THREAD, so the threaded part is called directly; it
        // runs here and not on a thread of its own.
        if (r == IRQ_WAKE_THREAD && a.thread_fn != nullptr)
            r = a.thread_fn(static_cast<int>(irq), a.dev_id);
        if (r != IRQ_NONE)
            handled = IRQ_HANDLED;
    }
    std::lock_guard<std::mutex> lock(i.mutex);
    --i.in_flight[irq];
    i.idle.notify_all();
    return handled;
}

// Gives the dev_id of the first action on a shared line; *dev_id is left alone when nothing is
// registered.
int ksim_irq_requested(unsigned int irq, void **dev_id)
{
    Irqs &i = irqs();
    std::lock_guard<std::mutex> lock(i.mutex);
    auto line = i.lines.find(irq);
    if (line == i.lines.end() || line->second.empty())
        return 0;
    if (dev_id != nullptr)
        *dev_id = line->second.front().dev_id;
    return 1;
}

// The dev_id of the latest successful free_irq on the line; null if there was none, or if that
// dev_id was itself null.
void *ksim_irq_last_freed(unsigned int irq)
{
    Irqs &i = irqs();
    std::lock_guard<std::mutex> lock(i.mutex);
    auto it = i.last_freed.find(irq);
    return it == i.last_freed.end() ? nullptr : it->second;
}

} // extern "C"
