// The kernel substitute: the module loader and its namespaces, parameters,
// procfs through sequence files, allocations, fault injection, the clock
// with its sleepers and timers, kernel threads and interrupt lines.
#include "ksim.h"

#include <linux/completion.h>
#include <linux/delay.h>
#include <linux/interrupt.h>
#include <linux/jiffies.h>
#include <linux/kthread.h>
#include <linux/proc_fs.h>
#include <linux/semaphore.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/timer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern "C" int probe_value(void); // the user library's

namespace {

using ProbeCall = int (*)(void);
using ProbeParams = int (*)(char *, int);

// Folds a failed read into the returned text, so a negative result such as -2 becomes "error -2"
// and shows up as a plain string mismatch. The buffer is only looked at when n is not negative,
// and it is read up to its first NUL.
std::string proc_text(const char *path)
{
    char buf[256];
    const int n = ksim_proc_read(path, buf, sizeof buf);
    return n < 0 ? "error " + std::to_string(n) : std::string(buf);
}

// The entry and allocation counts taken in SetUp are baselines, not zeros. Tests compare against
// them, since an earlier test may leave something behind for good, as the full-folder test does
// with its orphaned entry.
class KsimTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ksim_fault_reset();
        ksim_log_clear();
        entries_ = ksim_proc_count();
        allocations_ = ksim_kmalloc_outstanding();
    }
    // Several tests end with a fault armed, and an ASSERT can leave one early. Disarming here
    // keeps it from hitting the next test.
    void TearDown() override { ksim_fault_reset(); }

    int entries_ = 0;
    long allocations_ = 0;
};

TEST_F(KsimTest, ModulesKeepTheirOwnNamesBesideALibraryAndEachOther)
{
    // Starts at 1, which is neither success nor a negative error, so the check for 0 proves that
    // the loader stored a result.
    int rc = 1;
    ksim_module *a = ksim_module_load(KSIM_MOD_A, "", &rc);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(rc, 0);
    ksim_module *b = ksim_module_load(KSIM_MOD_B, "level=5", &rc);
    ASSERT_NE(b, nullptr);

    // The module's own call binds inside it, not to the library's same name.
    EXPECT_EQ(probe_value(), 1);
    auto call_a = reinterpret_cast<ProbeCall>(ksim_module_symbol(a, "probe_call"));
    ASSERT_NE(call_a, nullptr);
    EXPECT_EQ(call_a(), 2);
    // Same-named parameters of two modules are two variables.
    EXPECT_EQ(proc_text("ksim_mod_a/level"), "2\n");
    EXPECT_EQ(proc_text("ksim_mod_b/level"), "5\n");
    EXPECT_TRUE(ksim_log_contains("ksim_mod_a loaded"));

    EXPECT_EQ(ksim_module_unload(a), 0);
    EXPECT_EQ(ksim_module_unload(b), 0);
    // The folder and the "level" file of both modules must be gone, which brings the count back to
    // the baseline.
    EXPECT_EQ(ksim_proc_count(), entries_);
    EXPECT_EQ(ksim_kmalloc_outstanding(), allocations_);
}

TEST_F(KsimTest, ParametersAreSetFromTheLoadArguments)
{
    // The params text follows the order of probe_params: level, offset, enabled, label,
    // table_count, table[0], table[1]. So "table=4,5" ends in "2 4 5", and "level=0x10" reads back
    // as 16. A null params marks a load that must be refused; five table values are one more than
    // the array holds.
    struct Case {
        const char *args;
        int rc;
        const char *params;
    } cases[] = {
        {"", 0, "2 -1 0 none 0 0 0"},
        {"level=3 offset=-7 enabled=1 label=warp table=4,5", 0, "3 -7 1 warp 2 4 5"},
        {"level=0x10 enabled=N", 0, "16 -1 0 none 0 0 0"},
        {"level=-1", -EINVAL, nullptr},
        {"level=abc", -EINVAL, nullptr},
        {"table=1,2,3,4,5", -EINVAL, nullptr},
        {"nosuch=1", -ENOENT, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        int rc = 1;
        ksim_module *m = ksim_module_load(KSIM_MOD_A, c.args, &rc);
        EXPECT_EQ(rc, c.rc);
        if (c.params == nullptr) {
            EXPECT_EQ(m, nullptr);
            continue;
        }
        ASSERT_NE(m, nullptr);
        char buf[128];
        // The symbol lookup yields an untyped address, so ProbeParams must match the signature in
        // the module exactly; nothing checks it.
        reinterpret_cast<ProbeParams>(ksim_module_symbol(m, "probe_params"))(buf, sizeof buf);
        EXPECT_STREQ(buf, c.params);
        ksim_module_unload(m);
    }
    // Covers the refused loads too: a bad argument must not leave a proc entry.
    EXPECT_EQ(ksim_proc_count(), entries_);
}

TEST_F(KsimTest, UnloadReportsWhatTheModuleLeftAllocated)
{
    // With leak=1 the module's exit skips its kfree, so the one block from its init is still
    // outstanding and unload returns 1.
    ksim_module *m = ksim_module_load(KSIM_MOD_A, "leak=1", nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ksim_module_unload(m), 1);
    EXPECT_TRUE(ksim_log_contains("unloaded with 1 allocation(s) not freed"));
}

TEST_F(KsimTest, EveryFailingStepOfALoadLeavesNothingBehind)
{
    // Arming with 0 lets every step succeed while still counting them, which gives the loop below
    // its upper bound.
    ksim_fault_arm(0);
    ksim_module *m = ksim_module_load(KSIM_MOD_A, "", nullptr);
    ASSERT_NE(m, nullptr);
    // Read before the unload, so that the figure covers the load alone.
    const unsigned long steps = ksim_fault_steps();
    ksim_module_unload(m);
    // The module's init has three steps that can fail by itself: the allocation, the folder and
    // the file. A smaller count would mean the loop no longer reaches all of them.
    ASSERT_GT(steps, 2u);
    for (unsigned long step = 1; step <= steps; ++step) {
        SCOPED_TRACE(step);
        // Makes exactly the given step fail, so each pass takes a different error path. When
        // creating the "level" file fails, for instance, init has to undo both the folder and the
        // allocation.
        ksim_fault_arm(step);
        int rc = 0;
        EXPECT_EQ(ksim_module_load(KSIM_MOD_A, "", &rc), nullptr);
        EXPECT_EQ(rc, -ENOMEM);
        EXPECT_EQ(ksim_proc_count(), entries_);
        EXPECT_EQ(ksim_kmalloc_outstanding(), allocations_);
    }
}

TEST_F(KsimTest, ProcFilesReadAndWriteThroughTheirOperations)
{
    ksim_module *m = ksim_module_load(KSIM_MOD_A, "", nullptr);
    ASSERT_NE(m, nullptr);
    // The cases run in order on one loaded module, so each "after" depends on the writes before
    // it. "0x20" stores 32 and returns its 4 characters; the three rejected texts that follow must
    // all leave 32 in place. 99999999999 is above 4294967295, the largest 32-bit unsigned value,
    // hence -ERANGE rather than -EINVAL.
    struct Case {
        const char *text;
        int rc;
        const char *after;
    } cases[] = {
        {"7\n", 2, "7\n"},
        {"0x20", 4, "32\n"},
        {"x", -EINVAL, "32\n"},
        {"-1", -EINVAL, "32\n"},
        {"99999999999", -ERANGE, "32\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ksim_proc_write("ksim_mod_a/level", c.text), c.rc);
        EXPECT_EQ(proc_text("ksim_mod_a/level"), c.after);
    }
    // A faulting user copy leaves the value.
    ksim_fault_arm(1);
    EXPECT_EQ(ksim_proc_write("ksim_mod_a/level", "9"), -EFAULT);
    // The armed fault has to go before the value is read back, so that it cannot disturb the reads
    // below.
    ksim_fault_reset();
    EXPECT_EQ(proc_text("ksim_mod_a/level"), "32\n");
    EXPECT_EQ(ksim_proc_read("ksim_mod_a", nullptr, 0), -EINVAL);
    char buf[8];
    EXPECT_EQ(ksim_proc_read("ksim_mod_a", buf, sizeof buf), -EISDIR);
    EXPECT_EQ(ksim_proc_read("ksim_mod_a/nothing", buf, sizeof buf), -ENOENT);
    ksim_module_unload(m);
    EXPECT_FALSE(ksim_proc_exists("ksim_mod_a"));
}

TEST_F(KsimTest, RemovingAFullFolderWarnsAndLeaksItsEntries)
{
    proc_dir_entry *dir = proc_mkdir("ksim_full", nullptr);
    ASSERT_NE(dir, nullptr);
    ASSERT_NE(proc_create_data("file", 0640, dir, nullptr, nullptr), nullptr);
    EXPECT_EQ(proc_mkdir("ksim_full", nullptr), nullptr); // taken
    remove_proc_entry("ksim_full", nullptr);
    EXPECT_TRUE(ksim_log_contains("removing non-empty directory 'ksim_full'"));
    EXPECT_FALSE(ksim_proc_exists("ksim_full"));
    // The folder's path is gone but its child still counts, so the total stays one above the
    // baseline for the rest of the process.
    EXPECT_EQ(ksim_proc_count(), entries_ + 1);
}

TEST_F(KsimTest, SleepersAndTimeOutsFollowTheAdvancedClock)
{
    struct semaphore sem;
    sema_init(&sem, 0);
    // The value 1 means "not returned yet", because down_timeout gives 0 or a negative error.
    // Nothing ever raises the semaphore, so timing out is the only way out.
    std::atomic<int> rc{1};
    std::thread waiter([&] { rc = down_timeout(&sem, msecs_to_jiffies(60000)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rc.load(), 1); // still waiting
    // The time-out counts from the moment the waiter calls down_timeout. An advance made before
    // that does not help it, so the clock is pushed a full minute again on each pass until the
    // result changes.
    while (rc.load() == 1) { // the waiter may start late on a slow machine
        ksim_advance_ms(60000);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waiter.join();
    EXPECT_EQ(rc.load(), -ETIME);

    struct completion done;
    init_completion(&done);
    std::thread completer([&] { complete(&done); });
    // The clock is not advanced here, so the wait can only end through complete(), and the result
    // is the time left, which is above 0.
    EXPECT_GT(wait_for_completion_timeout(&done, msecs_to_jiffies(60000)), 0u);
    completer.join();
    // The wait above used up the single completion, so a second wait with no time to spend reports
    // a time-out.
    EXPECT_EQ(wait_for_completion_timeout(&done, 0), 0u);

    const unsigned long before = jiffies;
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        msleep(3600 * 1000);
        woke = true;
    });
    while (!woke.load()) {
        ksim_advance_ms(3600 * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sleeper.join();
    // The loop may advance the clock more than once, so only a lower bound holds. The unsigned
    // subtraction stays right even if jiffies wraps in between.
    EXPECT_GE(jiffies - before, 3600ul * HZ);
}

std::vector<unsigned long> g_fired; // written by the timer thread, read after a sync

void record_timer(unsigned long data)
{
    g_fired.push_back(data);
}

TEST_F(KsimTest, TimersFireInExpiryOrderWhenTheClockPasses)
{
    g_fired.clear();
    timer_list t1, t2, t3;
    setup_timer(&t1, record_timer, 1);
    setup_timer(&t2, record_timer, 2);
    setup_timer(&t3, record_timer, 3);
    // Armed out of order on purpose: timer 2 at 20 s before timer 1 at 10 s. The expected {1, 2}
    // therefore shows sorting by expiry, not by the order of arming.
    mod_timer(&t2, jiffies + msecs_to_jiffies(20000));
    mod_timer(&t1, jiffies + msecs_to_jiffies(10000));
    mod_timer(&t3, jiffies + msecs_to_jiffies(30000));
    // Returns 1 because the timer was still pending. It must also be gone before the function
    // returns, since the timers live on its stack.
    EXPECT_EQ(del_timer(&t3), 1);
    // At 25 s both remaining expiries, 10 s and 20 s, have passed in a single step.
    ksim_advance_ms(25000);
    while (timer_pending(&t1) || timer_pending(&t2))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A timer stops being pending before its function has finished, so the loop above is not
    // enough to make reading g_fired sound.
    del_timer_sync(&t2); // waits for a run in progress
    EXPECT_EQ(g_fired, (std::vector<unsigned long>{1, 2}));
    EXPECT_EQ(del_timer_sync(&t1), 0);
}

spinlock_t g_checked_lock;

// The timer side of the lock check: it takes the lock with the plain call, in softirq context.
void take_checked_lock(unsigned long)
{
    spin_lock(&g_checked_lock);
    spin_unlock(&g_checked_lock);
}

// A timer may interrupt code on the same processor that holds the lock and then spin on it for
// ever. Only the plain variant leaves that possible; the others keep softirqs out while the lock
// is held, so they must not be reported.
TEST_F(KsimTest, ALockTakenInATimerAndWithSoftirqsOnIsReported)
{
    struct Case {
        const char *how;
        void (*take)(spinlock_t *);
        bool reported;
    } cases[] = {
        {"plain",
         [](spinlock_t *l) {
             spin_lock(l);
             spin_unlock(l);
         },
         true},
        {"bottom halves off",
         [](spinlock_t *l) {
             spin_lock_bh(l);
             spin_unlock_bh(l);
         },
         false},
        {"interrupts saved",
         [](spinlock_t *l) {
             unsigned long flags;
             spin_lock_irqsave(l, flags);
             spin_unlock_irqrestore(l, flags);
         },
         false},
        {"interrupts off",
         [](spinlock_t *l) {
             spin_lock_irq(l);
             spin_unlock_irq(l);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        ksim_log_clear();
        // Initialising the lock again also drops the uses noted for it, so that one case cannot
        // affect the next.
        spin_lock_init(&g_checked_lock);
        c.take(&g_checked_lock);
        // One kind of use alone is no conflict; the report needs both.
        EXPECT_FALSE(ksim_log_contains("inconsistent lock state"));
        timer_list t;
        setup_timer(&t, take_checked_lock, 0);
        mod_timer(&t, jiffies + 1);
        ksim_advance_ms(100);
        // The handler runs on another thread, so the log may only be judged once it has finished.
        ksim_timers_settle();
        EXPECT_EQ(ksim_log_contains("inconsistent lock state") != 0, c.reported);
        // Either order of the two uses gives the same verdict.
        spin_lock_init(&g_checked_lock);
        // Without this, a report from the first half would satisfy the check at the end of the
        // second.
        ksim_log_clear();
        mod_timer(&t, jiffies + 1);
        ksim_advance_ms(100);
        ksim_timers_settle();
        c.take(&g_checked_lock);
        EXPECT_EQ(ksim_log_contains("inconsistent lock state") != 0, c.reported);
    }
}

// Counts its start once, then idles until asked to stop. The 42 it returns is what kthread_stop
// hands back to the caller.
int thread_body(void *data)
{
    auto *runs = static_cast<std::atomic<int> *>(data);
    ++*runs;
    while (!kthread_should_stop())
        msleep(1);
    return 42;
}

TEST_F(KsimTest, KernelThreadsRunOnceWokenAndStopOnRequest)
{
    std::atomic<int> runs{0};
    const int before = ksim_thread_count();
    task_struct *t = kthread_create(thread_body, &runs, "probe-%d", 3);
    ASSERT_FALSE(IS_ERR(t));
    EXPECT_STREQ(ksim_task_name(t), "probe-3");
    // Gives a thread that wrongly started by itself time to show up in the counter.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(runs.load(), 0);
    wake_up_process(t);
    // Stopping before the function has begun would give -EINTR instead of 42, so wait until it has
    // surely started.
    while (runs.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(kthread_stop(t), 42);
    EXPECT_EQ(runs.load(), 1);

    // Stopped before it ever ran: the function never runs, as in the kernel.
    t = kthread_create(thread_body, &runs, "probe");
    EXPECT_EQ(kthread_stop(t), -EINTR);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(ksim_thread_count(), before);

    ksim_fault_arm(1);
    // The failure arrives encoded in the pointer, not as null, which is why PTR_ERR is needed to
    // read it.
    EXPECT_EQ(PTR_ERR(kthread_create(thread_body, &runs, "probe")), -ENOMEM);
}

// Treats dev_id as the counter to raise, so a hit shows up only in the variable that was
// registered with the line.
irqreturn_t count_irq(int, void *dev_id)
{
    ++*static_cast<int *>(dev_id);
    return IRQ_HANDLED;
}

TEST_F(KsimTest, InterruptLinesReachTheirHandlerWithItsIdentity)
{
    // The addresses of these two counters serve as the identities on the line; "other" belongs to
    // a request that is refused.
    int hits = 0;
    int other = 0;
    EXPECT_EQ(ksim_raise_irq(77), -ENOENT);
    ASSERT_EQ(request_irq(77, count_irq, IRQF_TRIGGER_HIGH, "probe", &hits), 0);
    // Neither request asks for sharing, so the line stays with its first owner.
    EXPECT_EQ(request_irq(77, count_irq, 0, "probe2", &other), -EBUSY);
    void *dev = nullptr;
    EXPECT_EQ(ksim_irq_requested(77, &dev), 1);
    EXPECT_EQ(dev, &hits);
    EXPECT_EQ(ksim_raise_irq(77), IRQ_HANDLED);
    EXPECT_EQ(hits, 1);

    free_irq(77, &other); // not its identity: refused, line kept
    EXPECT_TRUE(ksim_log_contains("Trying to free already-free IRQ 77"));
    EXPECT_EQ(ksim_irq_requested(77, nullptr), 1);
    free_irq(77, &hits);
    EXPECT_EQ(ksim_irq_last_freed(77), &hits);
    EXPECT_EQ(ksim_raise_irq(77), -ENOENT);

    ksim_fault_arm(1);
    EXPECT_EQ(request_irq(77, count_irq, 0, "probe", &hits), -ENOMEM);
    // A request that failed for lack of memory must not leave the line taken.
    EXPECT_EQ(ksim_irq_requested(77, nullptr), 0);
}

TEST_F(KsimTest, AllocationsAreCountedAndCanBeMadeToFail)
{
    void *p = kzalloc(32, GFP_KERNEL);
    ASSERT_NE(p, nullptr);
    // Byte 31 is the last of the 32, so zeroing has to reach the end of the block.
    EXPECT_EQ(static_cast<unsigned char *>(p)[31], 0);
    EXPECT_EQ(ksim_kmalloc_outstanding(), allocations_ + 1);
    kfree(p);
    EXPECT_EQ(ksim_kmalloc_outstanding(), allocations_);
    // Counts allocations from here: the first succeeds and the second fails.
    ksim_fault_arm(2);
    void *first = kmalloc(8, GFP_KERNEL);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(kmalloc(8, GFP_KERNEL), nullptr);
    kfree(first);
}

} // namespace
