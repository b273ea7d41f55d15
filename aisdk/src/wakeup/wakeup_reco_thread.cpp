/*
 * Runs the engine on one thread that takes items from a command queue and moves between idle and
 * recognizing. Callers on other threads put START or STOP at the front of the queue and wait for a
 * text on the reply queue, while audio goes to the back and is not answered. handleIdle() and
 * handleRecognizing() decide what an item means in the current state, call the engine and notify
 * the observers, then the module callback. init() and the handlers must be set before launch(),
 * and exit() ends the loop for good.
 */
#include "wakeup/wakeup_reco_thread.h"

#include <iostream>

#include "util/LogUtil.h"
#include "wakeup/embed_voice.h"

namespace AISDK {

namespace {

// The texts the thread answers with. exchange() turns them into 0 for ok, 2 for a zero handle and
// 3 for the rest.
const char kOk[] = "ok";
const char kError[] = "error";
const char kNoHandle[] = "handle";

const char *itemName(const WakeupItem &item)
{
    switch (item.kind) {
    case WakeupItem::START:
        return "start";
    case WakeupItem::STOP:
        return "stop";
    case WakeupItem::EXIT:
        return "exit";
    default:
        return "audio";
    }
}

} // namespace

WakeupRecognizeThread::WakeupRecognizeThread()
{
    _threadname = "WakeupRecognizeThread";
}

// Only asks the loop to end; the join is the owner's part, and WakeupManager does it before it
// releases this object.
WakeupRecognizeThread::~WakeupRecognizeThread()
{
    exit();
}

void WakeupRecognizeThread::init(long long handle, void *owner)
{
    _handle = handle;
    _owner = owner;
}

void WakeupRecognizeThread::setWakeupModuleCallback(IWakeupRecoThreadCallback *callback)
{
    _moduleCallback = callback;
}

// The pointer is kept without ownership and without a check for duplicates: a callback registered
// twice is told twice.
void WakeupRecognizeThread::registerWakupRecoCallback(IWakeupRecoThreadCallback *callback)
{
    std::lock_guard<std::mutex> guard(_observersMutex);
    _observers.push_back(callback);
}

void WakeupRecognizeThread::setEngineErrorHandler(std::function<void()> handler)
{
    _engineError = std::move(handler);
}

void WakeupRecognizeThread::launch()
{
    std::lock_guard<std::mutex> guard(_lifeMutex);
    if (_exited) {
        throw qif::KU_ThreadThreadControl_Exception(
            "[WakeupRecognizeThread::launch] the thread has been stopped");
    }
    _running = true;
    try {
        start();
    } catch (...) {
        // Taken back when no thread came up, so that a later exit() does not queue an EXIT nobody
        // would read.
        _running = false;
        throw;
    }
}

bool WakeupRecognizeThread::isRecognizing()
{
    return _state == STATE_RECOGNIZING;
}

// The caller holds _exchangeMutex, since the reply carries no mark of the command it belongs to.
// The command goes to the front so that it overtakes audio still waiting in the queue.
int WakeupRecognizeThread::exchange(WakeupItem::Kind kind, const char *name)
{
    // Drops replies nobody collected, such as one that came after a timeout or the answer to a
    // stop made on the wake-up thread itself; otherwise it would be taken for this command's.
    _replies.clear();
    _commands.push_front(WakeupItem{kind, std::string()});
    // Read after the command is queued: an exit() that comes later still
    // answers the wait with its own reply.
    if (_exited) {
        QIF_LOG_WARN << name << " command refused, the thread has been stopped" << std::endl;
        return 3;
    }
    std::string reply;
    // After ten seconds without a reply the answer is 3, but the command stays queued and may
    // still be carried out.
    if (!_replies.pop_front(reply, kReplyWaitMs)) {
        QIF_LOG_WARN << name << " command is NOT sending rsp back!" << std::endl;
        return 3;
    }
    QIF_LOG_INFO << name << " command is handled properly. rsp: " << reply << std::endl;
    if (reply == kOk) {
        return 0;
    }
    return reply == kNoHandle ? 2 : 3;
}

int WakeupRecognizeThread::startRecognize()
{
    if (_handle == 0) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(_exchangeMutex);
    // Already listening: no command is sent, and the started notice is given on the caller's
    // thread instead of the wake-up thread.
    if (isRecognizing()) {
        notifyStarted();
        return 0;
    }
    return exchange(WakeupItem::START, "Start");
}

int WakeupRecognizeThread::stopRecognize()
{
    if (_handle == 0 || !isRecognizing()) {
        return 0;
    }
    if (std::this_thread::get_id() == _threadId.load()) {
        // Its own stop cannot wait for itself: it only goes first in line.
        _commands.push_front(WakeupItem{WakeupItem::STOP, std::string()});
        return 0;
    }
    std::lock_guard<std::mutex> guard(_exchangeMutex);
    // Checked again under the lock, because another stop or an engine error may have ended the
    // session while this call waited.
    if (!isRecognizing()) {
        return 0;
    }
    return exchange(WakeupItem::STOP, "Stop");
}

int WakeupRecognizeThread::inputData(void *source, std::string &pcm)
{
    if (_handle == 0) {
        return 0;
    }
    // Read once, so both tests see the same claim. A chunk from any source but the claimant or the
    // owner is dropped, and the answer is still 0.
    void *inputOwner = _inputOwner;
    if ((inputOwner != nullptr && source == inputOwner) || source == _owner.load()) {
        _commands.push_back(WakeupItem{WakeupItem::AUDIO, pcm});
    }
    return 0;
}

bool WakeupRecognizeThread::allocInputControl(void *source)
{
    // Succeeds only while nobody holds the input, so a second claim by the same source fails too.
    // On failure the exchange writes the present holder into expected, which is what the log
    // shows.
    void *expected = nullptr;
    if (!_inputOwner.compare_exchange_strong(expected, source)) {
        QIF_LOG_WARN << "allocInputControl controller is not NULL! now: " << expected << std::endl;
        return false;
    }
    QIF_LOG_INFO << "allocInputControl controller is set! controller: " << source << std::endl;
    return true;
}

void WakeupRecognizeThread::releaseInputControl()
{
    if (_inputOwner.exchange(nullptr) != nullptr) {
        QIF_LOG_INFO << "allocInputControl controller is released!" << std::endl;
    }
}

void WakeupRecognizeThread::exit()
{
    std::lock_guard<std::mutex> guard(_lifeMutex);
    _exited = true;
    // The exchange lets only the first exit() after a launch queue an EXIT. That item is needed to
    // wake a loop that waits without limit in the idle state.
    if (_running.exchange(false)) {
        _commands.push_front(WakeupItem{WakeupItem::EXIT, std::string()});
    }
}

int WakeupRecognizeThread::embedInputVoiceDataT(long long handle, std::string &pcm,
                                                std::string &word)
{
    char *buffer = nullptr;
    int wordLen = 0;
    int frames = 0;
    const int r = Embed_charInputVoiceDataT(handle, pcm.data(), static_cast<int>(pcm.size()),
                                            &buffer, &wordLen, &frames);
    // When a word came back, the buffer belongs to this method and is released with delete[].
    // Without a word it is left alone.
    if (wordLen > 0) {
        word.assign(buffer, wordLen);
        delete[] buffer;
    }
    // A chunk that reports no frames keeps the last count, which notifyRecognized() turns into a
    // time.
    if (frames > 0) {
        _frameCount = frames;
    }
    return r;
}

int WakeupRecognizeThread::embedInputVoiceData(long long handle, std::string &pcm,
                                               std::string &word)
{
    char *buffer = nullptr;
    int wordLen = 0;
    const int r = Embed_charInputVoiceData(handle, pcm.data(), static_cast<int>(pcm.size()),
                                           &buffer, &wordLen);
    if (wordLen > 0) {
        word.assign(buffer, wordLen);
        delete[] buffer;
    }
    return r;
}

void WakeupRecognizeThread::cancelEngine(long long handle)
{
    const int r = Embed_cancel(handle);
    QIF_LOG_INFO << "WakeupRecognizeThread stop offline recognize handle: " << handle
                 << " ret: " << r << std::endl;
}

void WakeupRecognizeThread::handleExit()
{
    QIF_LOG_INFO << "WakeupRecognizeThread exit... " << std::endl;
    _running = false;
    // Whatever is still queued is dropped. The reply then serves a caller whose command was among
    // the dropped items.
    _commands.clear();
    _replies.push_back(kOk);
}

void WakeupRecognizeThread::handleIdle(WakeupItem &item)
{
    QIF_LOG_INFO << "WakeupRecognizeThread state STATE_IDLE get cmd: " << itemName(item)
                 << std::endl;
    const long long handle = _handle;
    switch (item.kind) {
    case WakeupItem::START:
        if (handle == 0) {
            QIF_LOG_WARN << "WakeupRecognizeThread start m_voiceOfflineHandle is 0! " << std::endl;
            _replies.push_back(kNoHandle);
            break;
        }
        // Any session left in the engine is cancelled before the new one; the result is only
        // logged and does not stop the start.
        cancelEngine(handle);
        {
            const int r = Embed_start(handle);
            QIF_LOG_INFO << "WakeupRecognizeThread start offline recognize handle: " << handle
                         << " ret: " << r << std::endl;
            if (r != 0) {
                QIF_LOG_WARN << "WakeupRecognizeThread start error! " << std::endl;
                _replies.push_back(kError);
                break;
            }
        }
        // Set before the reply, so a caller that gets 0 from startRecognize() finds
        // isRecognizing() true and may send audio at once.
        _state = STATE_RECOGNIZING;
        _replies.push_back(kOk);
        notifyStarted();
        break;
    case WakeupItem::STOP:
        QIF_LOG_INFO << "WakeupRecognizeThread get stop cmd but state is already IDLE! "
                     << std::endl;
        // Counts as success: the session may have ended by an engine error while the STOP was on
        // its way.
        _replies.push_back(kOk);
        break;
    case WakeupItem::EXIT:
        handleExit();
        break;
    case WakeupItem::AUDIO:
        QIF_LOG_DEBUG << "WakeupRecognizeThread get audio data but state is IDLE! Continue... "
                      << std::endl;
        break;
    }
}

void WakeupRecognizeThread::handleRecognizing(WakeupItem &item)
{
    const long long handle = _handle;
    switch (item.kind) {
    case WakeupItem::START:
        QIF_LOG_INFO << "WakeupRecognizeThread STATE_RECOGNIZING state is already RECOGNIZING "
                        "cmd: "
                     << itemName(item) << std::endl;
        // Only the reply is sent; the observers get no second started notice from here.
        _replies.push_back(kOk);
        break;
    case WakeupItem::STOP:
        QIF_LOG_INFO << "WakeupRecognizeThread STATE_RECOGNIZING cmd: " << itemName(item)
                     << std::endl;
        _commands.clear(); // queued audio is dropped with the session
        // Idle from here on, even if the engine then refuses the cancel. Only a successful cancel
        // leads to the stopped notice.
        _state = STATE_IDLE;
        if (handle == 0) {
            QIF_LOG_WARN << "WakeupRecognizeThread stop m_voiceOfflineHandle is 0! " << std::endl;
            _replies.push_back(kNoHandle);
            break;
        }
        if (Embed_cancel(handle) != 0) {
            QIF_LOG_WARN << "WakeupRecognizeThread stop error! " << std::endl;
            _replies.push_back(kError);
            break;
        }
        _replies.push_back(kOk);
        notifyStopped();
        break;
    case WakeupItem::EXIT:
        handleExit();
        break;
    case WakeupItem::AUDIO: {
        if (handle == 0) {
            QIF_LOG_WARN << "WakeupRecognizeThread input m_voiceOfflineHandle is 0! " << std::endl;
            break;
        }
        std::string word;
        const int r = embedInputVoiceDataT(handle, item.audio, word);
        if (r == 1) {
            // The length from the engine may count a closing zero byte, which must not reach the
            // observers as part of the word.
            if (!word.empty() && word.back() == '\0') {
                word.pop_back();
            }
            QIF_LOG_INFO << " WakeupRecognizeThread voice sdk return data: " << word << std::endl;
            notifyRecognized(word);
        } else if (r < 0) {
            QIF_LOG_WARN << " voice sdk offline decode error cancel wakeup recognize, ret: " << r
                         << std::endl;
            // The session ends without a stopped notice; the error handler speaks instead. Audio
            // still queued is discarded item by item in the idle state.
            _state = STATE_IDLE;
            Embed_cancel(handle);
            if (_engineError) {
                _engineError();
            }
        }
        break;
    }
    }
}

void WakeupRecognizeThread::run()
{
    // Stored before any item is handled, so that stopRecognize() can tell a call made from a
    // callback on this thread and not wait for itself.
    _threadId = std::this_thread::get_id();
    std::cout << "WakeupRecognizeThread::run() enter " << std::endl;
    QIF_LOG_INFO << "WakeupRecognizeThread run " << _state.load() << std::endl;
    while (_running) {
        WakeupItem item;
        // Idle waits without limit. While recognizing, a wait that runs out after ten seconds just
        // checks _running and starts over.
        if (_state == STATE_IDLE) {
            if (_commands.pop_front(item, qif::KU_ThreadQueue<WakeupItem>::kWaitForever)) {
                handleIdle(item);
            }
        } else if (_commands.pop_front(item, kIdleWaitMs)) {
            handleRecognizing(item);
        }
    }
    std::cout << "WakeupRecognizeThread::run() exit " << std::endl;
}

// Returns a copy, so the callbacks run without _observersMutex held and may register another
// observer.
std::vector<IWakeupRecoThreadCallback *> WakeupRecognizeThread::observers()
{
    std::lock_guard<std::mutex> guard(_observersMutex);
    return _observers;
}

void WakeupRecognizeThread::notifyStarted()
{
    for (IWakeupRecoThreadCallback *o : observers()) {
        o->onWakeupRecognizeStarted();
    }
    if (IWakeupRecoThreadCallback *module = _moduleCallback) {
        module->onWakeupRecognizeStarted();
    }
}

void WakeupRecognizeThread::notifyStopped()
{
    for (IWakeupRecoThreadCallback *o : observers()) {
        o->onWakeupRecognizeStopped();
    }
    if (IWakeupRecoThreadCallback *module = _moduleCallback) {
        module->onWakeupRecognizeStopped();
    }
}

void WakeupRecognizeThread::notifyRecognized(std::string &word)
{
    // The factor takes a frame as 10 ms: 120 frames give 1200.
    const int wakeupTime = _frameCount * 10;
    // All callbacks get the same string by reference, so a change made by one is seen by the next,
    // and by the module callback last.
    for (IWakeupRecoThreadCallback *o : observers()) {
        o->onWakeupRecognized(word, wakeupTime);
    }
    if (IWakeupRecoThreadCallback *module = _moduleCallback) {
        module->onWakeupRecognized(word, wakeupTime);
    }
}

} // namespace AISDK
