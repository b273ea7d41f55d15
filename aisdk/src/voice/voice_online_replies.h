// The result interface of every streamed voice request: hands each answer of
// the cloud to the voice manager.
#ifndef AISDK_VOICE_VOICE_ONLINE_REPLIES_H
#define AISDK_VOICE_VOICE_ONLINE_REPLIES_H

#include <string>

#include "AILClientSDK.h"

namespace AISDK {
class VoiceOnlineManager;
}

class VessaStreamRecognizeCallbackV2 : public AILCSDK::AIResponseV2Callback {
  public:
    explicit VessaStreamRecognizeCallbackV2(AISDK::VoiceOnlineManager *manager);
    ~VessaStreamRecognizeCallbackV2() override {}

    void onResponseSuccess(int ret, SmartService::AIResponseV2 &rsp,
                           const std::string &reqId) override;
    void onResponseFail(int code, const std::string &reqId) override;

  private:
    AISDK::VoiceOnlineManager *const m_manager;
};

#endif
