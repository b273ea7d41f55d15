// A fixed set of worker threads running packed calls in order of submission.
#pragma once

#include <pthread.h>

#include <list>
#include <set>

#include "util/ku_functor.h"
#include "util/ku_monitor.h"
#include "util/ku_thread.h"
#include "util/ku_thread_queue.h"

namespace qif {

class KU_ThreadPool : public KU_Monitor<KU_ThreadMutex, KU_ThreadCond> {
  public:
    class ThreadData {
      public:
        virtual ~ThreadData() {}
    };

    class ThreadWorker : public KU_Thread {
      public:
        explicit ThreadWorker(KU_ThreadPool *pool);
        void terminate();
        void run() override;

      private:
        void exit();

        KU_ThreadPool *_pool;
        std::atomic<bool> _terminate;
    };

    class KeyInitialize {
      public:
        KeyInitialize();
        ~KeyInitialize();
    };

    KU_ThreadPool();
    ~KU_ThreadPool() override;

    void init(unsigned int num);
    void start();
    void stop();

    // The pool owns a copy of the job from here on.
    template <typename F> void exec(const KU_FunctorWrapper<F> &job)
    {
        {
            KU_Monitor<KU_ThreadMutex, KU_ThreadCond>::Lock busy(_tmutex);
            ++_pending;
        }
        _jobqueue.push_back(new KU_FunctorWrapper<F>(job));
    }

    // True once no job is queued or running; ms < 0 waits without limit.
    bool waitForAllDone(int ms = -1);

    size_t getThreadNum() const;
    size_t getJobNum() { return _jobqueue.size(); }

    static ThreadData *getThreadData();
    static void setThreadData(ThreadData *data);
    static ThreadData *getThreadData(pthread_key_t key);
    static void setThreadData(pthread_key_t key, ThreadData *data);
    static void destructor(void *data);

    static pthread_key_t g_key;

  private:
    typedef KU_ThreadQueue<KU_FunctorWrapperInterface *> JobQueue;

    KU_FunctorWrapperInterface *get(ThreadWorker *worker);
    KU_FunctorWrapperInterface *getStartJob();
    void idle(ThreadWorker *worker);
    bool finish();
    void clear();
    void dropQueued(JobQueue &queue);

    JobQueue _jobqueue;
    JobQueue _startqueue;
    std::list<ThreadWorker *> _jobthread;  // guarded by the pool lock
    std::set<ThreadWorker *> _busththread; // guarded by _tmutex
    KU_Monitor<KU_ThreadMutex, KU_ThreadCond> _tmutex;
    bool _bAllDone; // guarded by _tmutex
    // Jobs given to exec and not yet finished; covers the moment between a
    // worker taking a job and entering the busy set. Guarded by _tmutex.
    size_t _pending;
};

} // namespace qif
