/*
 * Starts a thread that executes an object's run method and provides handles to join or detach it.
 * start creates the thread and blocks until threadEntry has reported in through _started, so on
 * return the new thread is known to be executing. _lock guards that hand-shake, the thread id and
 * the pending join, while _running tells start whether the object is already busy.
 */
#include "util/ku_thread.h"

#include <sched.h>
#include <time.h>

#include <cerrno>
#include <iostream>

namespace qif {

// Refers to the calling thread itself, so join and detach on this handle throw unless another
// thread calls them.
KU_ThreadControl::KU_ThreadControl() : _thread(pthread_self()) {}

KU_ThreadControl::KU_ThreadControl(pthread_t id) : _thread(id) {}

void KU_ThreadControl::join()
{
    if (pthread_equal(_thread, pthread_self())) {
        throw KU_ThreadThreadControl_Exception(
            "[KU_ThreadControl::join] can't be called in the same thread");
    }
    int rc = pthread_join(_thread, nullptr);
    if (rc != 0) {
        throw KU_ThreadThreadControl_Exception("[KU_ThreadControl::join] pthread_join error ", rc);
    }
}

void KU_ThreadControl::detach()
{
    if (pthread_equal(_thread, pthread_self())) {
        throw KU_ThreadThreadControl_Exception(
            "[KU_ThreadControl::detach] can't be called in the same thread");
    }
    int rc = pthread_detach(_thread);
    if (rc != 0) {
        throw KU_ThreadThreadControl_Exception("[KU_ThreadControl::detach] pthread_detach error ",
                                               rc);
    }
}

void KU_ThreadControl::sleep(long ms)
{
    timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (ms % 1000) * 1000000;
    // nanosleep writes the remaining time back into ts, so a signal does not lengthen or shorten
    // the total. For 1500 ms, ts starts as 1 s and 500000000 ns.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void KU_ThreadControl::yield()
{
    sched_yield();
}

namespace {

extern "C" void *ku_thread_start(void *arg)
{
    KU_Thread::threadEntry(static_cast<KU_Thread *>(arg));
    return nullptr;
}

} // namespace

KU_Thread::KU_Thread()
    : _threadname("unknown"), _running(false), _tid(static_cast<pthread_t>(-1)), _started(false),
      _joinPending(false)
{
}

KU_Thread::~KU_Thread() {}

// The lock is held across pthread_create, and wait releases it so that the new thread can set
// _started. Waiting on _running would not do: a short run may already have set it back to false
// before this thread wakes.
KU_ThreadControl KU_Thread::start()
{
    KU_Monitor<KU_ThreadMutex, KU_ThreadCond>::Lock guard(_lock);
    if (_running) {
        throw KU_ThreadThreadControl_Exception("[KU_Thread::start] thread has start");
    }
    _started = false;
    pthread_t tid;
    int rc = pthread_create(&tid, nullptr, ku_thread_start, this);
    if (rc != 0) {
        throw KU_ThreadThreadControl_Exception("[KU_Thread::start] thread start error", rc);
    }
    _tid = tid;
    _joinPending = true;
    // Loop: a spurious wake-up must not end the hand-shake early.
    while (!_started) {
        _lock.wait();
    }
    return KU_ThreadControl(tid);
}

// Clearing the flag under the lock lets only one caller join, as joining a thread twice is
// undefined. The join itself runs unlocked, so getThreadControl stays usable meanwhile. A second
// caller returns at once, even if the thread has not ended.
void KU_Thread::joinStarted()
{
    pthread_t tid;
    {
        KU_Monitor<KU_ThreadMutex, KU_ThreadCond>::Lock guard(_lock);
        if (!_joinPending) {
            return;
        }
        _joinPending = false;
        tid = _tid;
    }
    pthread_join(tid, nullptr);
}

KU_ThreadControl KU_Thread::getThreadControl() const
{
    KU_Monitor<KU_ThreadMutex, KU_ThreadCond>::Lock guard(_lock);
    return KU_ThreadControl(_tid);
}

void KU_Thread::threadEntry(KU_Thread *thread)
{
    const std::string name = thread->_threadname;
    std::cout << "KU_Thread::threadEntry() enter thread: " << name << std::endl;
    thread->_running = true;
    {
        KU_Monitor<KU_ThreadMutex, KU_ThreadCond>::Lock guard(thread->_lock);
        thread->_started = true;
        thread->_lock.notifyAll();
    }
    // An exception leaving a thread would end the whole process.
    try {
        thread->run();
    } catch (const std::exception &e) {
        std::cerr << "KU_Thread::threadEntry() thread " << name
                  << " ended by exception: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "KU_Thread::threadEntry() thread " << name << " ended by unknown exception"
                  << std::endl;
    }
    // This is the last access to the object; the exit message uses the local copy of the name.
    thread->_running = false;
    std::cout << "KU_Thread::threadEntry() exit thread: " << name << std::endl;
}

} // namespace qif
