// Stand-ins for the managers and engine wrappers not built yet: wake-up and
// the wake-word functions of the exported table. Requests are refused with 3
// (engine functions answer as for a missing handle), so every exported name
// exists and answers. Each is replaced by its own module and this file deleted.
#ifndef AISDK_CORE_MANAGERS_STANDIN_H
#define AISDK_CORE_MANAGERS_STANDIN_H

#include <cstdint>
#include <mutex>
#include <string>

#include "AILClientSDK.h"
#include "core/base_ai_manager.h"
#include "interface/aisdk_common_api.h"

namespace AISDK {

class IWakeupRecoThreadCallback {
  public:
    virtual void onWakeupRecognizeStarted() = 0;
    virtual void onWakeupRecognizeStopped() = 0;
    virtual void onWakeupRecognized(std::string &word, int value) = 0;

  protected:
    ~IWakeupRecoThreadCallback() {}
};

// No wake-up thread in this build: the manager hands out none.
class WakeupRecognizeThread {
  public:
    void registerWakupRecoCallback(IWakeupRecoThreadCallback *) {}
    bool isRecognizing() const { return false; }
    int inputData(void *, std::string &) { return 0; }
    bool allocInputControl(void *) { return true; }
    void releaseInputControl() {}
};

class WakeupManager : public BaseAIManager {
  public:
    static WakeupManager *getInstance();
    WakeupRecognizeThread *getWakeupThread() { return nullptr; }
    int init(const char *modelDir);
    int start(void *ud, int udl, int flags);
    int inputVoiceData(char *data, int len);
    int cancel();
};

} // namespace AISDK

// Exported with C++ linkage (type-encoded symbols), as hosts link them.
bool Embed_loadLibrary();
bool Embed_isLibraryLoaded();
long long Embed_create(const char *modelDir);
int Embed_start(long long handle);
int Embed_charInputVoiceData(long long handle, const char *pcm, int len, char **word, int *wordLen);
int Embed_charInputVoiceDataT(long long handle, const char *pcm, int len, char **word, int *wordLen,
                              int *frames);
int Embed_cancel(long long handle);
int Embed_delete(long long handle);

#endif
