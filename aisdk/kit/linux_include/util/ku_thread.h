// Thread objects of the kit. A derived class names itself and implements
// run(); its owner makes run() return and joins before destroying it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <string>

#include "util/KU_Exception.h"
#include "util/ku_monitor.h"
#include "util/ku_thread_cond.h"
#include "util/ku_thread_mutex.h"

namespace qif {

class KU_ThreadControl {
  public:
    KU_ThreadControl(); // the calling thread
    explicit KU_ThreadControl(pthread_t id);

    void join();
    void detach();
    pthread_t id() const { return _thread; }

    static void sleep(long ms);
    static void yield();

  private:
    pthread_t _thread;
};

class KU_Runable {
  public:
    virtual ~KU_Runable() {}
    virtual void run() = 0;
};

class KU_Thread : public KU_Runable {
  public:
    KU_Thread();
    ~KU_Thread() override;
    KU_Thread(const KU_Thread &) = delete;
    KU_Thread &operator=(const KU_Thread &) = delete;

    // Returns once the new thread is running.
    KU_ThreadControl start();
    bool isAlive() const { return _running.load(); }
    KU_ThreadControl getThreadControl() const;
    // Joins the thread of the last start(), once, whether or not it is still
    // running: a thread that has already ended still needs its join.
    void joinStarted();

    static void threadEntry(KU_Thread *thread);

  protected:
    std::string _threadname;

  private:
    std::atomic<bool> _running;
    pthread_t _tid; // guarded by _lock
    // Set by the new thread under _lock; start() waits for it.
    bool _started;
    bool _joinPending; // guarded by _lock
    KU_Monitor<KU_ThreadMutex, KU_ThreadCond> _lock;
};

} // namespace qif
