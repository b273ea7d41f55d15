// Offline wake-up for the host: loads and creates the wake-word engine,
// starts and stops listening, takes the host's audio and turns the wake-up
// thread's notices into host events 7000 to 7003.
#ifndef AISDK_WAKEUP_WAKEUP_MANAGER_H
#define AISDK_WAKEUP_WAKEUP_MANAGER_H

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "core/base_ai_manager.h"
#include "wakeup/wakeup_reco_thread.h"

namespace AISDK {

class WakeupManager : public BaseAIManager, public IWakeupRecoThreadCallback {
  public:
    static WakeupManager *getInstance();
    // Stops and joins the wake-up thread of the process-wide manager, when
    // it was built and is not destroyed; the thread never starts again.
    static void shutdownInstance();

    void clear() override;
    void onConfigChanged(int key, std::string value) override;
    virtual ~WakeupManager();

    void onWakeupRecognizeStarted() override;
    void onWakeupRecognizeStopped() override;
    void onWakeupRecognized(std::string &word, int wakeupTimeMs) override;

    int init(const char *modelDir);
    int start(void *userData, int userDataLen, int flags);
    int inputVoiceData(char *data, int len);
    int cancel();
    WakeupRecognizeThread *getWakeupThread();

  private:
    WakeupManager();
    void shutdown();
    bool initialised();
    void raise(int cmd, const std::string &data);
    void onEngineInputError();

    std::string m_name;
    std::atomic<long long> m_voiceOfflineHandle{0};
    std::unique_ptr<WakeupRecognizeThread> m_thread;
    std::mutex _initMutex;    // one init at a time
    std::mutex _contextMutex; // guards the base's user data, flags and request number
};

} // namespace AISDK

#endif
