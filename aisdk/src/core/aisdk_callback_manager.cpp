#include "core/aisdk_callback_manager.h"

#include <pthread.h>

#include <chrono>
#include <memory>
#include <string>

#include "report/error_report_manager.h"
#include "util/LogUtil.h"
#include "utils/core_settings.h"

AICallbackThread::AICallbackThread(AISDKCallback callback) : _terminate(false), _callback(callback)
{
    _threadname = "AICallbackThread";
}

AICallbackThread::~AICallbackThread()
{
    _terminate = true;
    _queue.clear();
    _callback = nullptr;
}

void AICallbackThread::addEvent(qif::KU_AutoPtr<AIEvent> event)
{
    QIF_LOG_DEBUG << "AICallbackThread::addEvent() add event, cmd: " << event->cmd << std::endl;
    _queue.push_back(event);
}

void AICallbackThread::exit()
{
    _terminate = true;
    _queue.push_back(qif::KU_AutoPtr<AIEvent>(new AIEvent(0, "", nullptr, 0)));
}

void AICallbackThread::run()
{
    // Also when a host function throws out of the loop.
    struct EndMark {
        AICallbackThread *thread;
        ~EndMark() { thread->markEnded(); }
    } endMark{this};
    QIF_LOG_INFO << "AICallbackThread::run() enter" << std::endl;
    while (!_terminate) {
        qif::KU_AutoPtr<AIEvent> event;
        if (!_queue.pop_front(event, decltype(_queue)::kWaitForever)) {
            continue;
        }
        AISDKCallback callback = _callback.load();
        if (!event || event->cmd == 0 || callback == nullptr || _terminate) {
            continue;
        }
        QIF_LOG_DEBUG << "THREAD: " << pthread_self()
                      << "|AICallbackThread::run() callback, cmd: " << event->cmd
                      << ", data size: " << event->data.size() << std::endl;
        AIEvent &e = *event;
        callback(e.cmd, &e.data[0], static_cast<int>(e.data.size()), e.userData, e.userDataLen,
                 e.extra.empty() ? nullptr : &e.extra[0], static_cast<int>(e.extra.size()));
    }
}

void AICallbackThread::markEnded()
{
    std::lock_guard<std::mutex> guard(_endMutex);
    _ended = true;
    _endCv.notify_all();
}

bool AICallbackThread::waitEnded(int64_t ms)
{
    std::unique_lock<std::mutex> lock(_endMutex);
    return _endCv.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0),
                           [this] { return _ended; });
}

AICallbackManager *AICallbackManager::getInstance()
{
    static AICallbackManager *manager = new AICallbackManager();
    return manager;
}

AICallbackManager::AICallbackManager()
    : _first(nullptr), _second(nullptr), _secondId(0), _stopped(false)
{
}

AICallbackManager::~AICallbackManager()
{
    shutdown();
}

void AICallbackManager::shutdown()
{
    AICallbackThread *first;
    AICallbackThread *second;
    {
        std::lock_guard<std::mutex> guard(_initMutex);
        _stopped = true;
        std::lock_guard<std::mutex> deliver(_deliverMutex);
        first = _first;
        second = _second;
        _first = nullptr;
        _second = nullptr;
    }
    // Outside the locks: a host callback still running may call into the SDK.
    stopThread(first);
    stopThread(second);
}

void AICallbackManager::stopThread(AICallbackThread *thread)
{
    if (thread == nullptr) {
        return;
    }
    thread->exit();
    // A host that exits from inside its callback stops the SDK on that very
    // thread: it cannot join itself, so it is left to end with the process.
    // So is a thread whose host function does not return in time (it may
    // wait for the very thread that exits).
    if (pthread_equal(thread->getThreadControl().id(), pthread_self()) ||
        !thread->waitEnded(AISDK::CoreSettings::get().exitWaitMs)) {
        QIF_LOG_ERROR << "AICallbackThread left running at exit" << std::endl;
        std::lock_guard<std::mutex> guard(_initMutex);
        _abandoned.push_back(thread);
        return;
    }
    thread->joinStarted();
    delete thread;
}

int AICallbackManager::init(AISDKCallback callback)
{
    std::lock_guard<std::mutex> guard(_initMutex);
    if (_stopped) {
        return 0;
    }
    if (_first && _second) {
        // One pair of threads serves every callback: a second pair would
        // race the first on the host's function.
        _first->setCallback(callback);
        _second->setCallback(callback);
        return _secondId;
    }
    try {
        if (!_first) {
            std::unique_ptr<AICallbackThread> first(new AICallbackThread(callback));
            first->start();
            std::lock_guard<std::mutex> deliver(_deliverMutex);
            _first = first.release();
        }
        std::unique_ptr<AICallbackThread> second(new AICallbackThread(callback));
        qif::KU_ThreadControl control = second->start();
        {
            std::lock_guard<std::mutex> deliver(_deliverMutex);
            _second = second.release();
        }
        // Thread identifiers are never 0 in practice; the host reads 0 as failure.
        _secondId = static_cast<int>(control.id());
        if (_secondId == 0) {
            _secondId = 1;
        }
        return _secondId;
    } catch (const qif::KU_ThreadThreadControl_Exception &e) {
        const std::string message =
            "initCallback - KU_ThreadThreadControl_Exception :" + std::to_string(e.getErrCode()) +
            ", " + e.what();
        QIF_LOG_ERROR << message << std::endl;
        AISDK::ErrorReportManager::getInstance()->reportError("common", "initCallback", 3, 3,
                                                              message);
        return 0;
    }
}

void AICallbackManager::notifyEvent(qif::KU_AutoPtr<AIEvent> event)
{
    if (!event) {
        return;
    }
    std::lock_guard<std::mutex> guard(_deliverMutex);
    if (_first == nullptr) {
        return;
    }
    _first->addEvent(event);
}
