/*
 * Runs one worker thread that takes commands and audio from a queue and calls the voice manager's
 * callbacks one at a time. Callers push an item; for start, stop and getResult they then wait on a
 * second queue for "ok" or "error". The loop sends audio on only while m_bRecognizing is 1, which
 * START sets and STOP or GET_RESULT clears. A callback may itself issue commands, which are queued
 * for the next turn instead of waited for. launch() comes first, and exit() ends the thread for
 * good.
 */
#include "voice/online_recognize_thread.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "interface/aisdk_common_api.h"
#include "util/LogUtil.h"
#include "utils/config_helper.h"
#include "voice/voice_settings.h"
#include "wakeup/wakeup_manager.h"

namespace AISDK {

namespace {

const int kExchangeFailed = 3;

// The recognition thread running on this thread, if any.
thread_local const OnlineRecognizeThread *t_running = nullptr;

WakeupRecognizeThread *wakeupThread()
{
    return WakeupManager::getInstance()->getWakeupThread();
}

// A callback that throws counts as a failure; nothing leaves the thread.
template <typename F> int guarded(const char *name, F body)
{
    try {
        return body();
    } catch (const std::exception &e) {
        QIF_LOG_ERROR << "OnlineRecognizeThread " << name << " failed: " << e.what() << std::endl;
    } catch (...) {
        QIF_LOG_ERROR << "OnlineRecognizeThread " << name << " failed: unknown error." << std::endl;
    }
    // Travels through reply() as "error", so a caller waiting in exchange() fails at once instead
    // of running out its time.
    return kExchangeFailed;
}

} // namespace

void RecognizeQueue::pushBack(const RecognizeItem &item)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _items.push_back(item);
    }
    // Notified after unlocking, so the woken thread does not run straight into the held mutex.
    _cv.notify_one();
}

void RecognizeQueue::pushFront(const RecognizeItem &item)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _items.push_front(item);
    }
    _cv.notify_one();
}

bool RecognizeQueue::popFront(RecognizeItem &item)
{
    std::unique_lock<std::mutex> lock(_mutex);
    if (_items.empty()) {
        // One wait without a loop: a spurious wake returns false and run() simply calls again.
        _cv.wait(lock);
        if (_items.empty()) {
            return false;
        }
    }
    item = std::move(_items.front());
    _items.pop_front();
    return true;
}

void RecognizeQueue::takeLeadingAudio(std::string &out)
{
    std::lock_guard<std::mutex> guard(_mutex);
    while (!_items.empty() && _items.front().kind == RecognizeItem::AUDIO) {
        out += _items.front().audio;
        _items.pop_front();
    }
}

std::string RecognizeQueue::takeAllAudio(int minSize)
{
    std::string out;
    std::lock_guard<std::mutex> guard(_mutex);
    // erase() returns the next element, so the iterator is advanced by hand only past commands.
    // With minSize 3200, packets of 3200, 100 and 3840 bytes give 7040 bytes.
    for (auto it = _items.begin(); it != _items.end();) {
        if (it->kind != RecognizeItem::AUDIO) {
            ++it;
            continue;
        }
        if (static_cast<int>(it->audio.size()) >= minSize) {
            out += it->audio;
        }
        it = _items.erase(it);
    }
    return out;
}

void RecognizeQueue::dropAudio()
{
    std::lock_guard<std::mutex> guard(_mutex);
    for (auto it = _items.begin(); it != _items.end();) {
        it = it->kind == RecognizeItem::AUDIO ? _items.erase(it) : it + 1;
    }
}

void RecognizeQueue::clear()
{
    std::lock_guard<std::mutex> guard(_mutex);
    _items.clear();
}

int RecognizeQueue::size()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return static_cast<int>(_items.size());
}

OnlineRecognizeThread::OnlineRecognizeThread(IOnlineRecoThreadCallback *callback,
                                             void *wakeupSource)
    : m_callback(callback), m_wakeupSource(wakeupSource), m_bRecognizing(0), m_bRunning(false),
      m_bExitQueued(false)
{
    _threadname = "OnlineRecognizeThread";
}

OnlineRecognizeThread::~OnlineRecognizeThread()
{
    // exit() only queues the EXIT item; the join keeps the queues and mutexes alive until run()
    // has returned.
    exit();
    joinStarted();
}

void OnlineRecognizeThread::launch()
{
    std::lock_guard<std::mutex> guard(m_lifeMutex);
    if (m_bExitQueued) {
        throw qif::KU_ThreadThreadControl_Exception(
            "[OnlineRecognizeThread::launch] the thread has been stopped");
    }
    start();
}

bool OnlineRecognizeThread::onOwnThread() const
{
    return t_running == this;
}

int OnlineRecognizeThread::exchange(RecognizeItem::Kind command, const char *noReplyLog)
{
    RecognizeItem item{command, std::string()};
    if (onOwnThread()) {
        // The thread cannot wait for itself: the command is its next one.
        m_StreamBuffer.pushFront(item);
        return 0;
    }
    // One exchange at a time, since replies carry no mark of the command they answer. The reply
    // queue may also hold answers to commands the thread gave itself, which nobody waited for.
    std::lock_guard<std::mutex> exchangeGuard(m_cmdMonitor);
    // Replies of earlier exchanges that timed out.
    m_rspQueue.clear();
    // START goes to the back, so an idle thread first drops the audio left from before. The others
    // overtake queued audio: with packets A1 and A2 waiting, STOP runs first and drops both.
    if (command == RecognizeItem::START) {
        m_StreamBuffer.pushBack(item);
    } else {
        m_StreamBuffer.pushFront(item);
    }
    // Read after the command is queued: an exit() that comes later still
    // answers the wait with its own reply.
    if (m_bExitQueued) {
        QIF_LOG_ERROR << "OnlineRecognizeThread command refused, the thread has been stopped"
                      << std::endl;
        return kExchangeFailed;
    }
    const int64_t waitMs = VoiceSettings::get().exchangeWaitMs;
    std::string rsp;
    if (!m_rspQueue.pop_front(rsp, static_cast<size_t>(waitMs > 0 ? waitMs : 1))) {
        QIF_LOG_ERROR << noReplyLog << std::endl;
        return kExchangeFailed;
    }
    return rsp == "ok" ? 0 : kExchangeFailed;
}

int OnlineRecognizeThread::startRecognize()
{
    return exchange(RecognizeItem::START, "Start command is NOT sending rsp back!");
}

int OnlineRecognizeThread::stopRecognize()
{
    // Given up before the exchange, so the wake-up input is released even if the thread does not
    // answer.
    if (WakeupRecognizeThread *wakeup = wakeupThread()) {
        wakeup->releaseInputControl();
    }
    return exchange(RecognizeItem::STOP, "Stop command is NOT sending rsp back!");
}

int OnlineRecognizeThread::stopRecognizeAndGetResult()
{
    return exchange(RecognizeItem::GET_RESULT, "getResult command is NOT sending rsp back!");
}

int OnlineRecognizeThread::prepareRecognize()
{
    WakeupRecognizeThread *wakeup = wakeupThread();
    if (wakeup == nullptr) {
        return 0;
    }
    return wakeup->allocInputControl(m_wakeupSource) ? 0 : -1;
}

int OnlineRecognizeThread::inputData(std::string &packet)
{
    m_StreamBuffer.pushBack(RecognizeItem{RecognizeItem::AUDIO, packet});
    return 0;
}

std::string OnlineRecognizeThread::getAudioBufferData()
{
    // An empty setting gives 0, which keeps every packet.
    const int minSize =
        atoi(ConfigHelper::getInstance()->value(AISDK_CONFIG_AUDIO_PACKET_SIZE).c_str());
    return m_StreamBuffer.takeAllAudio(minSize);
}

int OnlineRecognizeThread::getAudioBufferSize()
{
    return m_StreamBuffer.size();
}

void OnlineRecognizeThread::clearData()
{
    m_StreamBuffer.clear();
}

void OnlineRecognizeThread::exit()
{
    std::lock_guard<std::mutex> guard(m_lifeMutex);
    m_bRunning = false;
    // The flag exchange queues EXIT once, however often this is called. The lock makes launch()
    // see either no exit or a completed one.
    if (!m_bExitQueued.exchange(true)) {
        m_StreamBuffer.pushFront(RecognizeItem{RecognizeItem::EXIT, std::string()});
    }
}

void OnlineRecognizeThread::reply(int result)
{
    m_rspQueue.push_back(result == 0 ? "ok" : "error");
}

void OnlineRecognizeThread::run()
{
    printf("OnlineRecognizeThread::run() enter \n");
    // Lets onOwnThread() recognise calls made from inside a callback.
    t_running = this;
    if (!m_bExitQueued) {
        m_bRunning = true;
    }
    for (bool running = true; running;) {
        RecognizeItem item;
        if (!m_StreamBuffer.popFront(item)) {
            continue;
        }
        // Commands still queued get no turn of their own; this reply releases a caller waiting in
        // exchange().
        if (item.kind == RecognizeItem::EXIT) {
            m_bRunning = false;
            m_StreamBuffer.clear();
            reply(0);
            running = false;
            continue;
        }
        if (m_bRecognizing.load() == 0) {
            switch (item.kind) {
            case RecognizeItem::START:
                // Stays recognizing on failure: the manager then asks it to stop.
                m_bRecognizing = 1;
                // The flag is already set when the callback runs. If the callback queues STOP
                // because the start failed, STOP must find the recognizing branch, which runs
                // onStreamRecognizeStopped().
                reply(guarded("start", [this] { return m_callback->onStreamRecognizeStarted(); }));
                break;
            case RecognizeItem::STOP:
                m_StreamBuffer.dropAudio();
                reply(0);
                break;
            default: // audio or getResult while idle: dropped without a reply
                break;
            }
            continue;
        }
        switch (item.kind) {
        // A repeated START is confirmed without running the callback, so the detector and encoder
        // keep their state.
        case RecognizeItem::START:
            reply(0);
            break;
        case RecognizeItem::STOP:
            m_StreamBuffer.dropAudio();
            m_bRecognizing = 0;
            reply(guarded("stop", [this] { return m_callback->onStreamRecognizeStopped(); }));
            break;
        // Audio pushed after the callback has emptied the queue meets the idle branch and is
        // dropped.
        case RecognizeItem::GET_RESULT:
            // The queued audio is left for the callback to take.
            m_bRecognizing = 0;
            reply(
                guarded("getResult", [this] { return m_callback->onGetStreamRecognizeResult(); }));
            break;
        default: {
            // Everything queued behind goes out as one request; a command
            // that arrived meanwhile stays for the next turn.
            std::string joined = std::move(item.audio);
            m_StreamBuffer.takeLeadingAudio(joined);
            const int r =
                guarded("audio", [&] { return m_callback->onSendStreamAudioData(joined); });
            // Only logged, since the callback itself decides whether a failure ends the session.
            if (r != 0) {
                QIF_LOG_ERROR << "OnlineRecognizeThread send stream audio data failed... ret: " << r
                              << std::endl;
            }
            break;
        }
        }
    }
    t_running = nullptr;
    printf("OnlineRecognizeThread::run() exit \n");
}

} // namespace AISDK
