// Every host request that is not speech: typed text, the host's own semantic
// frame, songs and radio shows, resource URLs and grammar uploads. Pending
// requests wait in a table until their answer, failure or cancellation.
#ifndef AISDK_SEMANTIC_SEMANTIC_ONLINE_MANAGER_H
#define AISDK_SEMANTIC_SEMANTIC_ONLINE_MANAGER_H

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "AILClientSDK.h"
#include "core/base_ai_manager.h"
#include "interface/aisdk_common_api.h"

namespace AISDK {

class SemanticOnlineManager : public BaseAIManager {
  public:
    static SemanticOnlineManager *getInstance();

    void clear() override;
    void onConfigChanged(int key, std::string value) override;

    int init();
    int sendTextReq(const std::string &text, void *ud, int udl, int flags);
    int sendTextReqEx(const std::string &text, const std::string &semanticJson,
                      const AISDKExtContent *contents, int count, void *ud, int udl, int flags);
    int sendSemanticReq(const std::string &semanticJson, void *ud, int udl, int flags);
    int reqMusicSong(const std::string &mediaId, void *ud, int udl);
    int reqFM(const std::string &showId, int showType, void *ud, int udl);
    int reqResourceUrl(const std::string &idListJson, void *ud, int udl);
    int uploadSemanticGrammar(const char *grammar, void *ud, int udl);
    int cancel();
    int cancel(void *ud);
    int cancel(int type);

    // Host commands of a request type's answer and failure.
    static int getRetCMD(int type);
    static int getRetErrorCMD(int type);
    // Session command for the cloud from the host's flags.
    static int getSemanticCmd(int flags);

    // Steps the result interfaces call on the cloud layer's threads.
    qif::KU_AutoPtr<AILCSDK::AIResponseV2Callback> createCallback(const std::string &reqId,
                                                                  int type, void *ud, int udl);
    qif::KU_AutoPtr<AILCSDK::ResourceCallback> createResoucesCallback(const std::string &reqId,
                                                                      int type, void *ud, int udl);
    void onRequestFinish(const std::string &reqId);
    // True when the request is still pending.
    bool isPending(const std::string &reqId);
    void onCloudRsp(SmartService::AIResponseV2 &rsp, const std::string &reqId,
                    const qif::KU_AutoPtr<RequestContext> &context);
    void onCloudResourceRsp(SmartService::ResourceResponse &rsp, const std::string &reqId,
                            const qif::KU_AutoPtr<RequestContext> &context);
    void onCloudRspError(int code, const std::string &reqId,
                         const qif::KU_AutoPtr<RequestContext> &context);
    void onUploadSemanticGrammarSuccess(const std::string &reqId, void *ud, int udl);
    void onUploadSemanticGrammarFailed(int code, const std::string &msg, const std::string &reqId,
                                       void *ud, int udl);

#ifdef AISDK_TEST_HOOKS
    // Run on the reply's thread before its validity check, and after the
    // check has found the request pending, just before its event is raised;
    // empty: nothing.
    static void setBeforeCheckHookForTests(std::function<void(const std::string &reqId)> hook);
    static void setBeforeEventHookForTests(std::function<void(const std::string &reqId)> hook);
    // Runs on a thread that finds the request table taken, before it waits
    // for it; empty: nothing.
    static void setTableWaitHookForTests(std::function<void()> hook);
#endif

  private:
    SemanticOnlineManager();
    ~SemanticOnlineManager();

    // Takes m_mutex; test builds tell the table-wait hook before waiting.
    std::unique_lock<std::mutex> lockRequests();
    // Enters the request into the table; returns its context.
    qif::KU_AutoPtr<RequestContext> registerRequest(const std::string &reqId, int type, void *ud,
                                                    int udl);
    // Raises the failure event of a refused send, forgets the request and
    // returns the host's code.
    int failSend(int cmd, const std::string &reqId, const std::string &name,
                 const std::string &message, bool report, int code);
    // Raises the event of a request still in the table and drops it from the
    // table; false (and no event) when it was cancelled meanwhile.
    bool raiseIfPending(const std::string &reqId, int cmd, const std::string &data);

    const std::string m_name;
    // Guards m_requests; the events of pending requests are queued under it
    // (the callback thread never takes it).
    std::mutex m_mutex;
    // Ordered by the request id text: "10" comes before "9".
    std::map<std::string, qif::KU_AutoPtr<RequestContext>> m_requests;
};

} // namespace AISDK

#endif
