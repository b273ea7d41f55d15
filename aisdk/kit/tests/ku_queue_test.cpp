/*
 * Checks the pieces that pass work between threads: a blocking queue, a queue whose items expire
 * by age, functors with bound arguments and a pool that runs such functors. The expiry tests set
 * the clock themselves and are exact to the millisecond. The blocking tests use real threads, with
 * short sleeps that give a consumer time to reach its wait before the test acts on it. Pool jobs
 * capture variables of the test by reference, so a job that has begun must finish before those
 * variables go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "util/ku_functor.h"
#include "util/ku_thread.h"
#include "util/ku_thread_pool.h"
#include "util/ku_thread_queue.h"
#include "util/ku_time_provider.h"
#include "util/ku_timeout_queue.h"

using namespace qif;

namespace {

// Looks every 5 ms. Time spent in the predicate itself is not counted, so the real wait can exceed
// the limit, and the last look catches a change made during the final sleep.
template <typename Pred> bool eventually(Pred pred, int ms = 20000)
{
    for (int waited = 0; waited < ms; waited += 5) {
        if (pred()) {
            return true;
        }
        KU_ThreadControl::sleep(5);
    }
    return pred();
}

TEST(KuThreadQueue, FifoFrontAndClear)
{
    KU_ThreadQueue<std::string> q;
    q.push_back("b");
    q.push_back("c");
    q.push_front("a");
    EXPECT_EQ(3u, q.size());
    std::string s;
    std::string order;
    while (q.pop_front(s, 0)) {
        order += s;
    }
    EXPECT_EQ("abc", order);
    q.push_back("x");
    q.clear();
    EXPECT_EQ(0u, q.size());
    EXPECT_FALSE(q.pop_front(s, 0));

    q.push_back("1");
    q.push_back("2");
    std::deque<std::string> all;
    EXPECT_TRUE(q.takeAll(all));
    EXPECT_EQ(2u, all.size());
    EXPECT_EQ(0u, q.size());
    std::deque<std::string> none;
    EXPECT_FALSE(q.takeAll(none));
}

TEST(KuThreadQueue, TimedPopWaitsAtLeastItsTime)
{
    KU_ThreadQueue<int> q;
    int v = 0;
    uint64_t start = KU_TimeProvider::getMonotonicMs();
    EXPECT_FALSE(q.pop_front(v, 100));
    EXPECT_GE(KU_TimeProvider::getMonotonicMs() - start, 99u);
}

TEST(KuThreadQueue, PushDuringTimedAndEndlessWaitHandsTheItemOver)
{
    for (size_t wait : {static_cast<size_t>(60000), KU_ThreadQueue<int>::kWaitForever}) {
        KU_ThreadQueue<int> q;
        std::atomic<int> got(-1);
        std::thread consumer([&] {
            int v = 0;
            if (q.pop_front(v, wait)) {
                got = v;
            }
        });
        KU_ThreadControl::sleep(20);
        q.push_back(42);
        consumer.join();
        EXPECT_EQ(42, got.load()) << "wait " << wait;
    }
}

TEST(KuThreadQueue, TwoConsumersOneItemEach)
{
    KU_ThreadQueue<int> q;
    std::atomic<int> taken(0);
    std::vector<int> got(2, 0);
    std::vector<std::thread> consumers;
    for (int i = 0; i < 2; ++i) {
        consumers.emplace_back([&, i] {
            int v = 0;
            while (!q.pop_front(v, KU_ThreadQueue<int>::kWaitForever)) {
            }
            got[static_cast<size_t>(i)] = v;
            ++taken;
        });
    }
    KU_ThreadControl::sleep(20);
    q.push_back(1);
    ASSERT_TRUE(eventually([&] { return taken.load() >= 1; }));
    // Gives a consumer woken by mistake time to show itself: one item must release one thread
    // while the other goes on waiting.
    KU_ThreadControl::sleep(50);
    EXPECT_EQ(1, taken.load());
    q.push_back(2);
    for (auto &t : consumers) {
        t.join();
    }
    EXPECT_EQ(std::set<int>({1, 2}), std::set<int>(got.begin(), got.end()));
}

struct Item : KU_HandleBaseT<KU_Atomic> {
    explicit Item(int v) : value(v) {}
    int value;
};
typedef KU_AutoPtr<Item> ItemPtr;

// The first constructor argument is the age limit, 5000 ms. Deriving gives the tests a clock of
// their own and access to the id counter, so testing its wrap at 32 bits does not take four
// billion calls.
class TestTimeoutQueue : public KU_TimeoutQueue<ItemPtr> {
  public:
    TestTimeoutQueue() : KU_TimeoutQueue<ItemPtr>(5000, 100)
    {
        setClock([this] { return now.load(); });
    }
    void setCounter(unsigned int id) { _id = id; }
    std::atomic<uint64_t> now{1000000};
};

TEST(KuTimeoutQueue, PushFindEraseAndDuplicateIds)
{
    KU_AutoPtr<TestTimeoutQueue> q(new TestTimeoutQueue());
    EXPECT_TRUE(q->push(new Item(1), 7));
    EXPECT_FALSE(q->push(new Item(2), 7));
    EXPECT_EQ(1, q->find(7)->value);
    EXPECT_EQ(1u, q->size());
    EXPECT_FALSE(q->erase(8));
    EXPECT_EQ(1, q->erase(7)->value);
    EXPECT_EQ(0u, q->size());
    EXPECT_FALSE(q->find(7));
}

TEST(KuTimeoutQueue, ExpiryNeedsMoreThanTheTimeOut)
{
    KU_AutoPtr<TestTimeoutQueue> q(new TestTimeoutQueue());
    // Item 1 is pushed at 1000000 and item 2 at 1000001. At 1005000 their ages are 5000 and 4999
    // and neither is due, as the age must exceed 5000; at 1005001 item 1 goes, at 1005002 item 2.
    q->push(new Item(1), q->nextId());
    q->now += 1;
    q->push(new Item(2), q->nextId());
    std::vector<int> expired;
    auto collect = [&](ItemPtr &item) { expired.push_back(item->value); };
    KU_TimeoutQueue<ItemPtr>::func_type f(collect);

    q->now += 4999; // first is exactly 5000 ms old
    q->timeout(f);
    EXPECT_TRUE(expired.empty());
    q->now += 1; // 5001 and 5000
    q->timeout(f);
    EXPECT_EQ(std::vector<int>({1}), expired);
    q->now += 1;
    q->timeout(f);
    EXPECT_EQ(std::vector<int>({1, 2}), expired);
    EXPECT_EQ(0u, q->size());
}

TEST(KuTimeoutQueue, CallbackMayReenterAndThrow)
{
    KU_AutoPtr<TestTimeoutQueue> q(new TestTimeoutQueue());
    for (int i = 1; i <= 3; ++i) {
        q->push(new Item(i), static_cast<unsigned int>(i));
    }
    std::vector<int> seen;
    // The handler for item 1 removes item 2, which is due in the same scan, adds 9 and then
    // throws. The scan must cope with its neighbours changing and must keep the exception inside,
    // so that 3 is still handled.
    auto handler = [&](ItemPtr &item) {
        seen.push_back(item->value);
        if (item->value == 1) {
            q->erase(2); // re-enters the queue from inside the scan
            q->push(new Item(9), 9);
            throw std::runtime_error("handler failed");
        }
    };
    q->now += 6000;
    q->timeout(KU_TimeoutQueue<ItemPtr>::func_type(handler));
    // 9 was pushed at the scan's "now": not yet due.
    EXPECT_EQ(std::vector<int>({1, 3}), seen);
    EXPECT_EQ(1u, q->size());
}

TEST(KuTimeoutQueue, NextIdSkipsZeroAfterWrapping)
{
    KU_AutoPtr<TestTimeoutQueue> q(new TestTimeoutQueue());
    EXPECT_EQ(1u, q->nextId());
    EXPECT_EQ(2u, q->nextId());
    // The counter goes up before it is returned: 0xFFFFFFFE gives 0xFFFFFFFF, the next step wraps
    // to 0, and 0 is passed over for 1.
    q->setCounter(0xFFFFFFFEu);
    EXPECT_EQ(0xFFFFFFFFu, q->nextId());
    EXPECT_EQ(1u, q->nextId());
}

TEST(KuTimeoutQueue, PopHandsOutOldestOnceAndKeepsIt)
{
    KU_AutoPtr<TestTimeoutQueue> q(new TestTimeoutQueue());
    ItemPtr out;
    EXPECT_FALSE(q->pop(out));
    q->push(new Item(1), 1);
    q->push(new Item(2), 2);
    ASSERT_TRUE(q->pop(out));
    EXPECT_EQ(1, out->value);
    // Pop remembers how far it has got and leaves the items queued. Item 3, pushed after two pops,
    // is next in line, and erasing item 1, which was handed out before, must not disturb that
    // place.
    q->push(new Item(3), 3);
    ASSERT_TRUE(q->pop(out));
    EXPECT_EQ(2, out->value);
    EXPECT_EQ(3u, q->size()); // handed out, still queued
    q->erase(1);
    ASSERT_TRUE(q->pop(out));
    EXPECT_EQ(3, out->value);
    EXPECT_FALSE(q->pop(out));
    EXPECT_EQ(2u, q->size());
}

int add(int a, int b)
{
    return a + b;
}

struct Acc {
    int total = 0;
    void addTo(int v, const std::string &tag)
    {
        total += v;
        last = tag;
    }
    std::string last;
};

TEST(KuFunctor, PlainMemberCopyAndWrapper)
{
    KU_Functor<int, KU_TL<int, int>> f(&add);
    KU_Functor<int, KU_TL<int, int>> g(f);
    EXPECT_EQ(5, g(2, 3));

    Acc acc;
    KU_Functor<void, KU_TL<int, const std::string &>> m(&acc, &Acc::addTo);
    m(4, "four");
    // The wrapper takes its arguments when it is built. The string is a temporary that is gone by
    // the time w() runs, although the method takes it by reference, so the wrapper needs its own
    // copy. The total is 4 from the direct call plus 6 from each wrapper: 16.
    KU_FunctorWrapper<KU_Functor<void, KU_TL<int, const std::string &>>> w(m, 6,
                                                                           std::string("six"));
    KU_FunctorWrapper<KU_Functor<void, KU_TL<int, const std::string &>>> w2(w);
    w();
    w2();
    EXPECT_EQ(16, acc.total);
    EXPECT_EQ("six", acc.last);
}

typedef KU_Functor<void, KU_TL<std::shared_ptr<int>>> Job;

TEST(KuThreadPool, RunsJobsSurvivesThrowingJobAndWaits)
{
    KU_ThreadPool pool;
    pool.init(3);
    EXPECT_EQ(3u, pool.getThreadNum());
    pool.start();
    std::atomic<int> ran(0);
    auto body = [&](std::shared_ptr<int> v) {
        ++ran;
        if (*v < 0) {
            throw std::runtime_error("job failed");
        }
    };
    // Counts from -5 to 44, which makes 50 jobs, five of which throw after being counted. That is
    // more throws than the three workers, so if a throw ended its worker, the remaining jobs would
    // not get done.
    for (int i = -5; i < 45; ++i) {
        pool.exec(KU_FunctorWrapper<Job>(Job(body), std::make_shared<int>(i)));
    }
    EXPECT_TRUE(pool.waitForAllDone(-1));
    EXPECT_EQ(50, ran.load());
    pool.stop();
}

TEST(KuThreadPool, WaitWithLimitTimesOutWhileAJobRuns)
{
    KU_ThreadPool pool;
    pool.init(1);
    pool.start();
    std::atomic<bool> release(false);
    auto blocker = [&](std::shared_ptr<int>) {
        while (!release) {
            KU_ThreadControl::sleep(1);
        }
    };
    pool.exec(KU_FunctorWrapper<Job>(Job(blocker), std::make_shared<int>(0)));
    EXPECT_FALSE(pool.waitForAllDone(50));
    release = true;
    // The flag is declared after the pool and is destroyed before it, so the job that reads it
    // must be over before the test ends.
    EXPECT_TRUE(pool.waitForAllDone(-1));
}

TEST(KuThreadPool, QueuedJobsAreDroppedAndFreedNotRun)
{
    auto token = std::make_shared<int>(1);
    std::atomic<int> ran(0);
    {
        KU_ThreadPool pool;
        pool.init(2);
        auto body = [&](std::shared_ptr<int>) { ++ran; };
        for (int i = 0; i < 5; ++i) {
            pool.exec(KU_FunctorWrapper<Job>(Job(body), token));
        }
        // The pool was not started, so the five queued jobs still hold their arguments: five
        // copies and the test's own make 6. Destroying the pool brings the count back to 1.
        EXPECT_EQ(6, token.use_count());
    }
    EXPECT_EQ(0, ran.load());
    EXPECT_EQ(1, token.use_count());
}

TEST(KuThreadPool, WaitAfterStartHoldsUntilAJobHasRun)
{
    KU_ThreadPool pool;
    pool.init(1);
    pool.start();
    std::atomic<bool> returned(false);
    std::thread waiter([&] {
        pool.waitForAllDone(-1);
        returned = true;
    });
    // A started pool that has not been given a job does not count as done; the wait ends after the
    // first job has run.
    KU_ThreadControl::sleep(100);
    EXPECT_FALSE(returned.load());
    pool.exec(KU_FunctorWrapper<Job>(Job([](std::shared_ptr<int>) {}), std::make_shared<int>(0)));
    waiter.join();
    EXPECT_TRUE(returned.load());
}

TEST(KuThreadQueue, ClearWakesNobody)
{
    KU_ThreadQueue<int> q;
    std::atomic<int> result(-1);
    std::thread consumer([&] {
        int v = 0;
        // Keeps three outcomes apart: -1 is still waiting, 0 is woken without an item, 5 is the
        // item pushed at the end.
        result = q.pop_front(v, KU_ThreadQueue<int>::kWaitForever) ? v : 0;
    });
    KU_ThreadControl::sleep(20);
    q.clear();
    KU_ThreadControl::sleep(50);
    EXPECT_EQ(-1, result.load());
    q.push_back(5);
    consumer.join();
    EXPECT_EQ(5, result.load());
}

TEST(KuThreadPool, InitAgainReplacesWorkersOfAStartedPool)
{
    KU_ThreadPool pool;
    pool.init(2);
    pool.start();
    // Going from 2 to 1 shows that the new workers take the place of the old ones; if they joined
    // them, the count would be 3.
    pool.init(1);
    EXPECT_EQ(1u, pool.getThreadNum());
    pool.start();
    std::atomic<int> ran(0);
    pool.exec(KU_FunctorWrapper<Job>(Job([&](std::shared_ptr<int>) { ++ran; }),
                                     std::make_shared<int>(0)));
    EXPECT_TRUE(pool.waitForAllDone(-1));
    EXPECT_EQ(1, ran.load());
}

} // namespace
