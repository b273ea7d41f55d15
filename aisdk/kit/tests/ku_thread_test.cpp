/*
 * Tests the threading layer from the bottom up: exceptions, mutexes, condition variables, the
 * monitor, counted handles, threads and the time provider. Most tests stage a particular
 * interleaving by holding a lock while another thread starts, so the order of lock, start and wait
 * matters. State shared between threads is atomic, guarded by the lock under test, or read after a
 * join. Where something must not happen, the test sleeps briefly and looks again; where it must
 * happen, it polls or waits with a long limit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "util/KU_Exception.h"
#include "util/ku_handle.h"
#include "util/ku_monitor.h"
#include "util/ku_thread.h"
#include "util/ku_thread_cond.h"
#include "util/ku_thread_mutex.h"
#include "util/ku_time_provider.h"

using namespace qif;

namespace {

typedef KU_Monitor<KU_ThreadMutex, KU_ThreadCond> Monitor;

// Polls until pred holds; generous so it survives the emulator and sanitizers.
template <typename Pred> bool eventually(Pred pred, int ms = 20000)
{
    // Counts only the sleeps, not the time spent in pred, so the real limit can be longer than ms.
    for (int waited = 0; waited < ms; waited += 5) {
        if (pred()) {
            return true;
        }
        KU_ThreadControl::sleep(5);
    }
    // One last look, for a condition that came true during the final sleep.
    return pred();
}

// Error texts differ between platforms, so expected messages are built from the local one.
std::string sys(int err)
{
    return std::strerror(err);
}

TEST(KuException, MessagesAndCodes)
{
    KU_Exception plain("[X::y] failed");
    EXPECT_STREQ("[X::y] failed", plain.what());
    EXPECT_EQ(0, plain.getErrCode());

    // Given a code, the message gains a colon and the system's text for it.
    KU_ThreadMutex_Exception coded("[X::y] failed", ENOENT);
    EXPECT_EQ("[X::y] failed :" + sys(ENOENT), coded.what());
    EXPECT_EQ(ENOENT, coded.getErrCode());
    // The family is caught through its bases.
    EXPECT_THROW(throw KU_SocketConnect_Exception("x"), KU_Socket_Exception);
    EXPECT_THROW(throw KU_HttpRequest_Exception("x"), KU_Http_Exception);
    EXPECT_THROW(throw KU_ThreadMutex_Exception("x"), KU_Lock_Exception);
    EXPECT_THROW(throw KU_Config_Exception("x"), std::exception);
}

TEST(KuThreadMutex, OwnerLockingTwiceThrowsDeadLock)
{
    KU_ThreadMutex m;
    m.lock();
    try {
        // An error-checking mutex returns EDEADLK to its owner here, where a plain one would hang
        // the test.
        m.lock();
        FAIL() << "second lock did not throw";
    } catch (const KU_ThreadMutex_Exception &e) {
        EXPECT_EQ("[KU_ThreadMutex::lock] pthread_mutex_lock dead lock error :" + sys(EDEADLK),
                  e.what());
        EXPECT_EQ(EDEADLK, e.getErrCode());
    }
    // The C library reports a held error-checking mutex to trylock as busy.
    EXPECT_FALSE(m.tryLock());
    std::thread other([&] { EXPECT_FALSE(m.tryLock()); });
    other.join();
    m.unlock();
}

TEST(KuThreadRecMutex, NestedLocksHoldUntilLastUnlock)
{
    KU_ThreadRecMutex m;
    m.lock();
    m.lock();
    // A third level: tryLock by the owner nests like lock and needs its own unlock.
    EXPECT_TRUE(m.tryLock());
    std::atomic<bool> got(false);
    // Tries from a fresh thread, because the owner would succeed at any depth. A lock it does get
    // is given back at once.
    auto try_other = [&] {
        std::thread t([&] {
            got = m.tryLock();
            if (got) {
                m.unlock();
            }
        });
        t.join();
        return got.load();
    };
    // True only when the next unlock frees the mutex: false at depth 3 and 2, true at depth 1.
    EXPECT_FALSE(m.willUnlock());
    m.unlock();
    EXPECT_FALSE(try_other());
    EXPECT_FALSE(m.willUnlock());
    m.unlock();
    EXPECT_FALSE(try_other());
    EXPECT_TRUE(m.willUnlock());
    m.unlock();
    EXPECT_TRUE(try_other());
}

TEST(KuThreadCond, RecursiveMutexIsReleasedAcrossWaitAndRestored)
{
    KU_ThreadRecMutex m;
    KU_ThreadCond cond;
    bool flag = false; // guarded by m
    m.lock();
    m.lock();
    m.lock();
    // Started while m is held three deep, so it blocks until wait gives up all three levels.
    // Releasing only one would leave both threads stuck.
    std::thread signaller([&] {
        // Only possible while the waiter has released every level.
        m.lock();
        flag = true;
        cond.signal();
        m.unlock();
    });
    // The flag cannot be set before the first check, so at least one wait takes place; the loop
    // covers spurious wakeups.
    while (!flag) {
        cond.wait(m);
    }
    // The wait must restore depth 3: two unlocks then leave exactly one level.
    EXPECT_FALSE(m.willUnlock());
    m.unlock();
    m.unlock();
    EXPECT_TRUE(m.willUnlock());
    m.unlock();
    signaller.join();
}

TEST(KuThreadCond, TimedWaitZeroTimesOutAndSignalWakes)
{
    KU_ThreadMutex m;
    KU_ThreadCond cond;
    m.lock();
    // Returns false on timeout with m locked again, which the code below relies on.
    EXPECT_FALSE(cond.timedWait(m, 0));
    bool flag = false;
    // Blocks on m until timedWait releases it, so the signal cannot come before the wait.
    std::thread t([&] {
        m.lock();
        flag = true;
        cond.signal();
        m.unlock();
    });
    bool woken = false;
    while (!flag) {
        woken = cond.timedWait(m, 60000);
    }
    EXPECT_TRUE(woken);
    m.unlock();
    t.join();
}

// Waiters on a monitor; counts how many have been woken.
struct Waiters {
    Monitor monitor;
    int ready = 0; // guarded by monitor
    int woken = 0; // guarded by monitor
    std::vector<std::thread> threads;

    explicit Waiters(int n)
    {
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([this] {
                Monitor::Lock guard(monitor);
                ++ready;
                // There is no loop around this wait on purpose: woken has to count wakeups, not a
                // condition.
                monitor.wait();
                ++woken;
            });
        }
        // Once ready is n and we hold the lock, every waiter is inside wait().
        eventually([&] { return read([&] { return ready; }) == n; });
    }
    // Runs f under the monitor's lock. f must not lock the monitor itself, since the mutex throws
    // when its owner locks it again.
    template <typename F> int read(F f)
    {
        Monitor::Lock guard(monitor);
        return f();
    }
    // Must run before the object goes, because destroying a joinable std::thread ends the process.
    // The lock is dropped before the joins, as each waiter needs it to leave wait.
    void release()
    {
        {
            Monitor::Lock guard(monitor);
            monitor.notifyAll();
        }
        for (auto &t : threads) {
            t.join();
        }
    }
};

TEST(KuMonitor, NotificationsTakeEffectAtUnlockOnePerNotify)
{
    Waiters w(5);
    {
        Monitor::Lock guard(w.monitor);
        w.monitor.notify();
        w.monitor.notify();
        w.monitor.notify();
        // Nothing is delivered while the notifier holds the lock.
        KU_ThreadControl::sleep(50);
        // Reads woken directly because the guard is already held; read would lock a second time.
        EXPECT_EQ(0, w.woken);
    }
    EXPECT_TRUE(eventually([&] { return w.read([&] { return w.woken; }) == 3; }));
    // Leaves time for a fourth wakeup to show up if one had been sent.
    KU_ThreadControl::sleep(100);
    EXPECT_EQ(3, w.read([&] { return w.woken; }));
    w.release();
    // Needs no lock, as all waiters have been joined.
    EXPECT_EQ(5, w.woken);
}

TEST(KuMonitor, LockUnlockWithoutNotifyWakesNobodyAndNotifyAllSticks)
{
    Waiters w(2);
    {
        Monitor::Lock guard(w.monitor);
    }
    KU_ThreadControl::sleep(100);
    EXPECT_EQ(0, w.read([&] { return w.woken; }));
    {
        Monitor::Lock guard(w.monitor);
        w.monitor.notify();
        // Overrides the count collected so far, and a later single notify must not reduce it
        // again.
        w.monitor.notifyAll();
        w.monitor.notify(); // stays "all"
    }
    EXPECT_TRUE(eventually([&] { return w.read([&] { return w.woken; }) == 2; }));
    w.release();
}

struct Counted : KU_HandleBaseT<KU_Atomic> {
    explicit Counted(std::atomic<int> &d) : deletes(d) {}
    ~Counted() override { ++deletes; }
    // Refers to a counter outside the object, so deletions can still be counted once the object is
    // gone.
    std::atomic<int> &deletes;
    int value = 7;
};
typedef KU_AutoPtr<Counted> CountedPtr;

TEST(KuAutoPtr, NullHandleThrowsAndTouchesNoCount)
{
    CountedPtr empty;
    // There is no object and hence no count, so copying must not follow the pointer.
    CountedPtr copy(empty);
    EXPECT_FALSE(copy);
    try {
        (void)copy->value;
        FAIL();
    } catch (const KU_AutoPtrNull_Exception &e) {
        EXPECT_STREQ("autoptr null handle error", e.what());
    }
}

TEST(KuAutoPtr, SelfAndSameObjectAssignmentKeepCount)
{
    std::atomic<int> deletes(0);
    {
        CountedPtr a(new Counted(deletes));
        CountedPtr b(a);
        EXPECT_EQ(2, a->getRef());
        a = a;
        b = a;
        // The count lives in the object, so a handle made from the raw pointer shares it instead
        // of starting a second one.
        b = a.get();
        EXPECT_EQ(2, a->getRef());
        b = nullptr;
        EXPECT_EQ(1, a->getRef());
        // b is already null, so a held the only reference and the first object is deleted during
        // this assignment.
        a = new Counted(deletes); // the first one goes
        EXPECT_EQ(1, deletes.load());
    }
    EXPECT_EQ(2, deletes.load());
}

TEST(KuAutoPtr, CopiedFromEightThreadsDeletesOnce)
{
    std::atomic<int> deletes(0);
    CountedPtr shared(new Counted(deletes));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Captured by value, so each thread owns a handle of its own from before it starts.
        threads.emplace_back([shared] {
            for (int i = 0; i < 2000; ++i) {
                CountedPtr copy(shared);
                CountedPtr other;
                other = copy;
                other = nullptr;
            }
        });
    }
    // Drops the main handle while the threads may still be copying; the last reference then goes
    // in one of them.
    shared = nullptr;
    for (auto &t : threads) {
        t.join();
    }
    EXPECT_EQ(1, deletes.load());
}

// A thread whose run blocks at a gate until letGo, so a test decides how long it stays alive.
class ProbeThread : public KU_Thread {
  public:
    explicit ProbeThread(bool throws) : _throws(throws) { _threadname = "ProbeThread"; }
    void run() override
    {
        ++runs;
        Monitor::Lock guard(gate);
        while (!open) {
            gate.wait();
        }
        // Shuts the gate again, so a restarted run blocks as the first one did.
        open = false;
        if (_throws) {
            // Thrown with the guard held; unwinding releases the monitor.
            throw std::runtime_error("run failed");
        }
    }
    // Sets open under the lock before notifying. If run has not reached its wait yet, it finds
    // open true and does not wait, so the call is not lost.
    void letGo()
    {
        Monitor::Lock guard(gate);
        open = true;
        gate.notify();
    }
    std::atomic<int> runs{0};
    Monitor gate;
    bool open = false; // guarded by gate

  private:
    bool _throws;
};

TEST(KuThread, StartHandShakeRestartAndDoubleStart)
{
    ProbeThread t(false);
    EXPECT_FALSE(t.isAlive());
    KU_ThreadControl tc = t.start();
    // start() returns only once the thread is running.
    EXPECT_TRUE(t.isAlive());
    EXPECT_TRUE(pthread_equal(tc.id(), t.getThreadControl().id()));
    try {
        // Starting a running thread must throw and leave that thread alone; it is still released
        // and joined below.
        t.start();
        FAIL();
    } catch (const KU_ThreadThreadControl_Exception &e) {
        EXPECT_STREQ("[KU_Thread::start] thread has start", e.what());
    }
    t.letGo();
    tc.join();
    EXPECT_FALSE(t.isAlive());

    // The same object can start again once its first run has been joined.
    KU_ThreadControl again = t.start();
    t.letGo();
    again.join();
    EXPECT_EQ(2, t.runs.load());
}

TEST(KuThread, ExceptionLeavingRunEndsOnlyThatThread)
{
    ProbeThread t(true);
    KU_ThreadControl tc = t.start();
    t.letGo();
    tc.join();
    EXPECT_FALSE(t.isAlive());
    EXPECT_EQ(1, t.runs.load());
}

TEST(KuThreadControl, JoinAndDetachFromTheThreadItselfThrow)
{
    // A default-constructed control stands for the calling thread, which is why both calls are
    // refused.
    KU_ThreadControl self;
    try {
        self.join();
        FAIL();
    } catch (const KU_ThreadThreadControl_Exception &e) {
        EXPECT_STREQ("[KU_ThreadControl::join] can't be called in the same thread", e.what());
    }
    EXPECT_THROW(self.detach(), KU_ThreadThreadControl_Exception);
}

TEST(KuTimeProvider, WallTimeAndCachedSecond)
{
    timeval before;
    gettimeofday(&before, nullptr);
    KU_TimeProvider *tp = KU_TimeProvider::getInstance();
    ASSERT_EQ(tp, KU_TimeProvider::getInstance());
    EXPECT_TRUE(tp->isAlive());
    uint64_t a = tp->getNowMs();
    uint64_t b = tp->getNowMs();
    EXPECT_LE(a, b);
    // Compares with the whole second only, leaving out the microseconds of the earlier reading.
    EXPECT_GE(a, static_cast<uint64_t>(before.tv_sec) * 1000);
    time_t cached = tp->cachedSeconds();
    // The cached value may lag by a second: if before is 100, a cached 99 is still accepted.
    EXPECT_GE(cached + 1, before.tv_sec);
    EXPECT_LE(cached, time(nullptr));
    EXPECT_EQ(0, tp->cpuMHz());
    uint64_t m1 = KU_TimeProvider::getMonotonicMs();
    EXPECT_LE(m1, KU_TimeProvider::getMonotonicMs());
}

TEST(KuTimeProvider, OwnInstanceStopsWhenDestroyed)
{
    // Separate from the shared instance and owned by this one handle, so clearing the handle
    // destroys it at once.
    KU_AutoPtr<KU_TimeProvider> tp(new KU_TimeProvider());
    tp->start();
    EXPECT_TRUE(tp->isAlive());
    tp = nullptr; // wakes the refresh thread and joins it
}

} // namespace
