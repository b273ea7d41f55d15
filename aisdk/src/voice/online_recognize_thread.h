// The worker of online recognition: runs the local detector, the encoder and
// the sending of audio requests on one thread, driven by typed commands and
// audio packets from the voice manager.
#ifndef AISDK_VOICE_ONLINE_RECOGNIZE_THREAD_H
#define AISDK_VOICE_ONLINE_RECOGNIZE_THREAD_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "util/ku_thread.h"
#include "util/ku_thread_queue.h"

namespace AISDK {

// Implemented by the voice manager; each returns 0 on success.
class IOnlineRecoThreadCallback {
  public:
    virtual int onStreamRecognizeStarted() = 0;
    virtual int onStreamRecognizeStopped() = 0;
    virtual int onSendStreamAudioData(std::string &audio) = 0;
    virtual int onGetStreamRecognizeResult() = 0;

  protected:
    ~IOnlineRecoThreadCallback() {}
};

// One item of the thread's queue: a command or an audio packet, never taken
// for the other.
struct RecognizeItem {
    enum Kind { AUDIO, START, STOP, GET_RESULT, EXIT };
    Kind kind;
    std::string audio; // AUDIO only
};

// The thread's queue: commands go to the front, audio to the back.
class RecognizeQueue {
  public:
    void pushBack(const RecognizeItem &item);
    void pushFront(const RecognizeItem &item);
    // Waits without limit; false on a wake that found nothing.
    bool popFront(RecognizeItem &item);
    // Appends the audio packets at the front, up to the first command, to out.
    void takeLeadingAudio(std::string &out);
    // Takes every queued audio packet, in order; packets shorter than
    // minSize are dropped. Commands stay queued.
    std::string takeAllAudio(int minSize);
    void dropAudio();
    void clear();
    int size();

  private:
    std::mutex _mutex; // guards _items
    std::condition_variable _cv;
    std::deque<RecognizeItem> _items;
};

class OnlineRecognizeThread : public qif::KU_Thread {
  public:
    // wakeupSource: the token under which the voice manager feeds the
    // wake-up thread, so that it may own that thread's input.
    OnlineRecognizeThread(IOnlineRecoThreadCallback *callback, void *wakeupSource);
    ~OnlineRecognizeThread() override;

    // Starts the thread; after exit() it throws instead: the thread is
    // stopped for good.
    void launch();

    // Exchanges: 0 on the reply "ok", 3 otherwise; 3 at once after exit().
    // Called on this thread itself, stop and getResult only go to the front
    // of the queue and return 0 at once.
    int startRecognize();
    int stopRecognize();
    int stopRecognizeAndGetResult();
    // 0, or -1 when the wake-up input has another owner.
    int prepareRecognize();
    int inputData(std::string &packet);
    // The queued packets of at least the configured packet size, in order.
    std::string getAudioBufferData();
    int getAudioBufferSize();
    bool isRecognizing() const { return m_bRecognizing.load() == 1; }
    void clearData();
    void exit();

    void run() override;

  private:
    int exchange(RecognizeItem::Kind command, const char *noReplyLog);
    void reply(int result);
    bool onOwnThread() const;

    RecognizeQueue m_StreamBuffer;
    qif::KU_ThreadQueue<std::string> m_rspQueue;
    // Held by a caller for its whole command exchange.
    std::mutex m_cmdMonitor;
    IOnlineRecoThreadCallback *const m_callback;
    void *const m_wakeupSource;
    std::atomic<int> m_bRecognizing;
    std::atomic<bool> m_bRunning;
    std::atomic<bool> m_bExitQueued; // set for good by exit()
    std::mutex m_lifeMutex;          // orders launch() and exit()
};

} // namespace AISDK

#endif
