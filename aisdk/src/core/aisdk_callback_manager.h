// Funnels host events from every SDK thread into one queue, delivered to the
// host's callback by one thread, one at a time and in order.
#ifndef AISDK_CORE_AISDK_CALLBACK_MANAGER_H
#define AISDK_CORE_AISDK_CALLBACK_MANAGER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/base_ai_manager.h"
#include "interface/aisdk_common_api.h"
#include "util/ku_thread.h"
#include "util/ku_thread_queue.h"

class AICallbackThread : public qif::KU_Thread {
  public:
    explicit AICallbackThread(AISDKCallback callback);
    ~AICallbackThread() override;

    void addEvent(qif::KU_AutoPtr<AIEvent> event);
    // Ends the thread after the event being delivered; queued ones are dropped.
    void exit();
    void run() override;
    // Later events go to callback.
    void setCallback(AISDKCallback callback) { _callback = callback; }
    // Waits up to ms for run() to return; true when it has.
    bool waitEnded(int64_t ms);

  private:
    void markEnded();

    qif::KU_ThreadQueue<qif::KU_AutoPtr<AIEvent>> _queue;
    std::mutex _endMutex; // guards _ended
    std::condition_variable _endCv;
    bool _ended = false;
    std::atomic<bool> _terminate;
    // Read by the thread for each event without a lock, so a host callback may
    // install another one.
    std::atomic<AISDKCallback> _callback;
};

class AICallbackManager {
  public:
    // Never destroyed: events may be raised while the process exits.
    static AICallbackManager *getInstance();

    // Returns the second thread's identifier (nonzero), or 0 when a thread
    // could not be started or the SDK has stopped. A later call only swaps
    // the host function.
    int init(AISDKCallback callback);
    void notifyEvent(qif::KU_AutoPtr<AIEvent> event);
    // Stops and joins both threads at process exit, once every producer of
    // events has stopped; later events are dropped. A thread whose host
    // function does not return within the exit wait is left running.
    void shutdown();

  private:
    AICallbackManager();
    virtual ~AICallbackManager();
    void stopThread(AICallbackThread *thread);

    std::mutex _initMutex; // serialises init and shutdown; guards _stopped, _secondId
    // Held by notifyEvent while it queues, so an event never reaches a thread
    // being deleted. The pointers are written under both mutexes.
    std::mutex _deliverMutex;
    AICallbackThread *_first;
    AICallbackThread *_second;
    int _secondId;
    bool _stopped;
    // Threads left running at exit: never deleted, they still run host code.
    std::vector<AICallbackThread *> _abandoned; // guarded by _initMutex
};

#endif
