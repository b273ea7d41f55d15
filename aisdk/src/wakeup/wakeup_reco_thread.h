// The wake-up thread: owns the engine handle and feeds it, one queued chunk
// at a time, telling its observers when listening starts, stops and hears
// the wake word.
#ifndef AISDK_WAKEUP_WAKEUP_RECO_THREAD_H
#define AISDK_WAKEUP_WAKEUP_RECO_THREAD_H

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/ku_thread.h"
#include "util/ku_thread_queue.h"

namespace AISDK {

class IWakeupRecoThreadCallback {
  public:
    virtual void onWakeupRecognizeStarted() = 0;
    virtual void onWakeupRecognizeStopped() = 0;
    virtual void onWakeupRecognized(std::string &word, int wakeupTimeMs) = 0;

  protected:
    ~IWakeupRecoThreadCallback() {}
};

// One item of the command queue. Commands and audio are told apart by their
// kind, never by their bytes: a chunk that spells a command is still audio.
struct WakeupItem {
    enum Kind { START, STOP, EXIT, AUDIO };
    Kind kind;
    std::string audio;
};

class WakeupRecognizeThread : public qif::KU_Thread {
  public:
    enum { STATE_IDLE = 0, STATE_RECOGNIZING = 1 };
    static const int kReplyWaitMs = 10000;
    static const int kIdleWaitMs = 10000;

    WakeupRecognizeThread();
    ~WakeupRecognizeThread() override;

    void init(long long handle, void *owner);
    void setWakeupModuleCallback(IWakeupRecoThreadCallback *callback);
    void registerWakupRecoCallback(IWakeupRecoThreadCallback *callback);
    // Called on the wake-up thread when the engine fails on input.
    void setEngineErrorHandler(std::function<void()> handler);
    // Sets the running flag before the thread exists, so an early exit()
    // is never lost, then starts it. After exit() it throws instead: the
    // thread is stopped for good.
    void launch();

    bool isRecognizing();
    int startRecognize();
    int stopRecognize();
    int inputData(void *source, std::string &pcm);
    bool allocInputControl(void *source);
    void releaseInputControl();
    void exit();

    int embedInputVoiceDataT(long long handle, std::string &pcm, std::string &word);
    int embedInputVoiceData(long long handle, std::string &pcm, std::string &word);

    void run() override;

  private:
    // One command exchange with the thread: 0 "ok", 2 "handle", 3 otherwise.
    int exchange(WakeupItem::Kind kind, const char *name);
    void handleIdle(WakeupItem &item);
    void handleRecognizing(WakeupItem &item);
    void handleExit();
    void cancelEngine(long long handle);
    void notifyStarted();
    void notifyStopped();
    void notifyRecognized(std::string &word);
    std::vector<IWakeupRecoThreadCallback *> observers();

    qif::KU_ThreadQueue<WakeupItem> _commands;
    qif::KU_ThreadQueue<std::string> _replies;
    std::atomic<long long> _handle{0};
    std::mutex _observersMutex;
    std::vector<IWakeupRecoThreadCallback *> _observers; // guarded by _observersMutex
    std::atomic<int> _state{STATE_IDLE};                 // changed only by the wake-up thread
    std::atomic<IWakeupRecoThreadCallback *> _moduleCallback{nullptr};
    std::atomic<void *> _owner{nullptr};
    std::atomic<void *> _inputOwner{nullptr};
    std::atomic<int> _frameCount{0};
    std::atomic<bool> _running{false};
    // Set for good by exit(); from then on no exchange waits for a reply.
    std::atomic<bool> _exited{false};
    std::mutex _lifeMutex; // orders launch() and exit()
    std::atomic<std::thread::id> _threadId{std::thread::id()};
    std::function<void()> _engineError; // set before launch, then only read
    // Serialises start and stop exchanges: they share the one reply queue.
    std::mutex _exchangeMutex;
};

} // namespace AISDK

#endif
