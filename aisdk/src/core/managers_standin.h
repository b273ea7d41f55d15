// Stand-in for the online recognition manager, not built yet: requests are
// refused with 3. It is replaced by its own module and this file deleted.
#ifndef AISDK_CORE_MANAGERS_STANDIN_H
#define AISDK_CORE_MANAGERS_STANDIN_H

#include <cstdint>
#include <mutex>
#include <string>

#include "AILClientSDK.h"
#include "core/base_ai_manager.h"
#include "interface/aisdk_common_api.h"

namespace AISDK {

class VoiceOnlineManager : public BaseAIManager {
  public:
    static VoiceOnlineManager *getInstance();
    int init();
    int start(void *ud, int udl, int flags);
    int inputVoiceData(char *data, int len);
    int stop();
    int cancel();
};

} // namespace AISDK

#endif
