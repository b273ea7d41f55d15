/*
 * Runs queued jobs on a set of worker threads and lets callers wait until the work is done. Each
 * worker first takes at most one start job, then loops between get(), which marks it busy, and
 * idle(), which marks it free and wakes waiters. The pool's own lock guards the worker list, while
 * _tmutex guards the busy set, _pending and _bAllDone. Call init() before start(), because init()
 * creates the workers and start() only launches them.
 */
#include "util/ku_thread_pool.h"

#include "util/ku_time_provider.h"

namespace qif {

pthread_key_t KU_ThreadPool::g_key;

namespace {
KU_ThreadPool::KeyInitialize g_key_initialize;
}

KU_ThreadPool::KeyInitialize::KeyInitialize()
{
    // The key is created during static initialization. pthreads calls the registered destructor at
    // thread exit for a slot that is not null, which frees that thread's data.
    int rc = pthread_key_create(&KU_ThreadPool::g_key, KU_ThreadPool::destructor);
    if (rc != 0) {
        throw KU_ThreadPool_Exception("[KU_ThreadPool::KeyInitialize] pthread_key_create error",
                                      rc);
    }
}

KU_ThreadPool::KeyInitialize::~KeyInitialize()
{
    pthread_key_delete(KU_ThreadPool::g_key);
}

KU_ThreadPool::ThreadWorker::ThreadWorker(KU_ThreadPool *pool) : _pool(pool), _terminate(false)
{
    _threadname = "ThreadWorker";
}

void KU_ThreadPool::ThreadWorker::terminate()
{
    // The flag is set before the wake-up, so a worker roused from an empty queue finds it set when
    // it tests its loop condition.
    _terminate = true;
    _pool->_jobqueue.notifyAllWaiters();
}

void KU_ThreadPool::ThreadWorker::run()
{
    // A start job bypasses get() and idle(), so it never enters the busy set and does not lower
    // _pending.
    KU_FunctorWrapperInterface *job = _pool->getStartJob();
    if (job) {
        try {
            (*job)();
        } catch (...) {
        }
        delete job;
    }
    while (!_terminate) {
        job = _pool->get(this);
        if (job) {
            try {
                (*job)();
            } catch (...) {
                // A failing job must not take its worker down.
            }
            // The job is destroyed before idle() reports it finished, so a waiter does not return
            // while the job's captured state is still being torn down.
            delete job;
            _pool->idle(this);
        }
    }
    exit();
}

void KU_ThreadPool::ThreadWorker::exit()
{
    if (KU_ThreadPool::getThreadData()) {
        KU_ThreadPool::setThreadData(nullptr);
    }
    // Queued jobs are owned pointers: drop them without running them.
    _pool->dropQueued(_pool->_jobqueue);
}

KU_ThreadPool::KU_ThreadPool() : _bAllDone(true), _pending(0) {}

KU_ThreadPool::~KU_ThreadPool()
{
    stop();
    {
        Lock guard(*this);
        clear();
    }
    // Workers drop only _jobqueue on exit, and a pool without workers drops nothing, so both
    // queues are emptied here.
    dropQueued(_jobqueue);
    dropQueued(_startqueue);
}

void KU_ThreadPool::dropQueued(JobQueue &queue)
{
    std::deque<KU_FunctorWrapperInterface *> jobs;
    queue.takeAll(jobs);
    for (KU_FunctorWrapperInterface *job : jobs) {
        delete job;
    }
}

void KU_ThreadPool::clear()
{
    for (ThreadWorker *worker : _jobthread) {
        delete worker;
    }
    _jobthread.clear();
    KU_Monitor<KU_ThreadMutex, KU_ThreadCond>::Lock guard(_tmutex);
    _busththread.clear();
}

void KU_ThreadPool::init(unsigned int num)
{
    stop();
    Lock guard(*this);
    clear();
    for (unsigned int i = 0; i < num; ++i) {
        _jobthread.push_back(new ThreadWorker(this));
    }
}

void KU_ThreadPool::start()
{
    Lock guard(*this);
    for (ThreadWorker *worker : _jobthread) {
        worker->start();
    }
    KU_Monitor<KU_ThreadMutex, KU_ThreadCond>::Lock busy(_tmutex);
    _bAllDone = false;
}

void KU_ThreadPool::stop()
{
    // The pool lock is held across the joins, so a job still running must not call a method that
    // takes it, such as getThreadNum().
    Lock guard(*this);
    for (ThreadWorker *worker : _jobthread) {
        worker->terminate();
        worker->joinStarted();
    }
    KU_Monitor<KU_ThreadMutex, KU_ThreadCond>::Lock busy(_tmutex);
    _bAllDone = true;
    // Whatever was still queued has been dropped by the exiting workers.
    _pending = _jobqueue.size();
}

size_t KU_ThreadPool::getThreadNum() const
{
    Lock guard(*this);
    return _jobthread.size();
}

KU_FunctorWrapperInterface *KU_ThreadPool::getStartJob()
{
    KU_FunctorWrapperInterface *job = nullptr;
    _startqueue.pop_front(job, 0);
    return job;
}

KU_FunctorWrapperInterface *KU_ThreadPool::get(ThreadWorker *worker)
{
    KU_FunctorWrapperInterface *job = nullptr;
    if (_jobqueue.pop_front(job, 1000)) {
        KU_Monitor<KU_ThreadMutex, KU_ThreadCond>::Lock busy(_tmutex);
        _busththread.insert(worker);
        return job;
    }
    return nullptr;
}

void KU_ThreadPool::idle(ThreadWorker *worker)
{
    KU_Monitor<KU_ThreadMutex, KU_ThreadCond>::Lock busy(_tmutex);
    _busththread.erase(worker);
    if (_pending > 0) {
        --_pending;
    }
    if (_busththread.empty()) {
        _bAllDone = true;
        _tmutex.notifyAll();
    }
}

// Called with _tmutex held.
bool KU_ThreadPool::finish()
{
    // get() pops a job before it marks the worker busy, so an empty queue and an empty busy set do
    // not prove completion. _pending covers that gap, since idle() lowers it only after the job
    // has run.
    return _startqueue.empty() && _jobqueue.empty() && _pending == 0 && _busththread.empty() &&
           _bAllDone;
}

bool KU_ThreadPool::waitForAllDone(int ms)
{
    KU_Monitor<KU_ThreadMutex, KU_ThreadCond>::Lock busy(_tmutex);
    if (finish()) {
        return true;
    }
    if (ms < 0) {
        while (!finish()) {
            _tmutex.timedWait(1000);
        }
        return true;
    }
    uint64_t begin = KU_TimeProvider::getMonotonicMs();
    int left = ms;
    for (;;) {
        bool woken = _tmutex.timedWait(left);
        if (finish()) {
            return true;
        }
        if (!woken) {
            return false;
        }
        int64_t elapsed = static_cast<int64_t>(KU_TimeProvider::getMonotonicMs() - begin);
        // Only the rest of the budget is waited for after an early wake-up: with ms 500 and 200
        // elapsed, left is 300. Past the deadline it becomes 0 rather than negative.
        left = elapsed >= ms ? 0 : static_cast<int>(ms - elapsed);
    }
}

KU_ThreadPool::ThreadData *KU_ThreadPool::getThreadData()
{
    return getThreadData(g_key);
}

void KU_ThreadPool::setThreadData(ThreadData *data)
{
    setThreadData(g_key, data);
}

KU_ThreadPool::ThreadData *KU_ThreadPool::getThreadData(pthread_key_t key)
{
    return static_cast<ThreadData *>(pthread_getspecific(key));
}

void KU_ThreadPool::setThreadData(pthread_key_t key, ThreadData *data)
{
    ThreadData *old = getThreadData(key);
    // The slot owns its data, so replacing it frees the old object. Setting the same pointer again
    // must not free it.
    if (old && old != data) {
        delete old;
    }
    int rc = pthread_setspecific(key, data);
    if (rc != 0) {
        throw KU_ThreadPool_Exception("[KU_ThreadPool::setThreadData] pthread_setspecific error",
                                      rc);
    }
}

void KU_ThreadPool::destructor(void *data)
{
    delete static_cast<ThreadData *>(data);
}

} // namespace qif
