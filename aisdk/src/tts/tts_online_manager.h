// Speech synthesis: a host text (cut into pieces for the engines that need
// it) becomes a run of audio packets, pulled from the cloud one request at a
// time and raised to the host as 4000 events; a failure ends the run with
// one 4001.
#ifndef AISDK_TTS_TTS_ONLINE_MANAGER_H
#define AISDK_TTS_TTS_ONLINE_MANAGER_H

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "AILClientSDK.h"
#include "core/base_ai_manager.h"

namespace AISDK {

// One host request; its fields are changed only under the manager's mutex.
class TTSRequestContext : public RequestContext {
  public:
    TTSRequestContext(void *userData, int userDataLen);
    ~TTSRequestContext() override {}

    std::string m_strSessionId;
    int m_iIndex;
    bool m_bIsEnd;
    bool m_bSplit;
    int m_iFinishedPieces;
    int m_iLanguage;
    std::vector<std::string> m_pieces;
};

class TTSOnlineManager : public BaseAIManager {
  public:
    static TTSOnlineManager *getInstance();

    int init();
    int reqTTS(const std::string &text, void *userData, int userDataLen, int language);
    int cancel();
    int cancel(void *userData);
    void clear() override;
    void onConfigChanged(int key, std::string value) override;
    // Pairs of hex digits to bytes in a malloc'ed buffer the caller frees.
    int str2bin(const std::string &hex, char **out, int *outLen);

    bool needSplitText();
    std::vector<std::string> splitSubText(const std::string &text);
    int sendTTSReq(const std::string &reqId, const std::string &text,
                   qif::KU_AutoPtr<AILCSDK::AITTSCallback> callback,
                   qif::KU_AutoPtr<TTSRequestContext> context);
    int onCloudRsp(SmartService::AITTSResponse &rsp, const std::string &reqId,
                   qif::KU_AutoPtr<TTSRequestContext> context);
    void onCloudRspError(int code, const std::string &reqId,
                         qif::KU_AutoPtr<TTSRequestContext> context, const std::string &detail);
    void onRequestFinish(std::string reqId);

    // The context of a request still in the table; null when it was
    // cancelled or has finished.
    qif::KU_AutoPtr<TTSRequestContext> findRequest(const std::string &reqId);

  private:
    TTSOnlineManager();

    // Sends the next request of a run; a failure ends the run.
    void sendOrFail(const std::string &reqId, const std::string &text,
                    qif::KU_AutoPtr<TTSRequestContext> context, int *result);
    // Raises an event for a request still in the table, and drops it from
    // the table when last is set; false when it was gone already.
    bool raiseIfPending(const std::string &reqId, int cmd, const std::string &data,
                        const std::string &audio, bool last);

    const int m_iSplitLength;
    const std::string m_name;
    // Guards m_requests and the fields of every context in it. Events are
    // queued under it (the callback thread never takes it), so a cancel that
    // returns has seen the last event of the request it removed.
    std::mutex m_mutex;
    std::map<std::string, qif::KU_AutoPtr<TTSRequestContext>> m_requests;
};

} // namespace AISDK

#endif
