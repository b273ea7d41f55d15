// The base of every manager of the SDK core: the host context of the current
// request, host events and the fixed result and error texts.
#ifndef AISDK_CORE_BASE_AI_MANAGER_H
#define AISDK_CORE_BASE_AI_MANAGER_H

#include <cstdint>
#include <string>
#include <vector>

#include "records/DialogueAnswer.h"
#include "util/ku_handle.h"

// One host event, delivered by the callback thread.
class AIEvent : public qif::KU_HandleBaseT<qif::KU_Atomic> {
  public:
    AIEvent(int cmd, const std::string &data, void *userData, int userDataLen)
        : cmd(cmd), data(data), userData(userData), userDataLen(userDataLen)
    {
    }
    ~AIEvent() override {}

    int cmd;
    std::string data;
    void *userData;
    int userDataLen;
    std::string extra; // bytes, e.g. synthesised speech
};

namespace AISDK {

// One pending request of a manager that allows several at once.
class RequestContext : public qif::KU_HandleBaseT<qif::KU_Atomic> {
  public:
    RequestContext(int type, void *userData, int userDataLen);
    ~RequestContext() override {}

    int type;
    void *userData;
    int userDataLen;
    int64_t createdMs;
};

class BaseAIManager {
  public:
    static const char *const STAT_TAG;

    BaseAIManager();

    virtual void clear();
    virtual void onConfigChanged(int key, std::string value);

    void onCallback(int cmd, const std::string &data, void *userData, int userDataLen,
                    const std::string &extra);
    void onCallback(int cmd, const std::string &data, const std::string &extra);
    void onCallback(int cmd, const std::string &data, void *userData, int userDataLen);
    void onCallback(int cmd, const std::string &data);
    void onException(int cmd, int code, const std::string &message, void *userData,
                     int userDataLen);
    void onException(int cmd, int code, const std::string &message);

    // {"rc":R,"result":{"code":K,"data":"D"},"end":E,"debug":X}; D is escaped
    // as a JSON string, X is the debug text or null.
    static std::string buildJsonResponse(int rc, int code, const std::string &data, int end,
                                         const std::string &debug);
    // The same with "wakeup_time":W after the data.
    static std::string buildJsonResponse(int rc, int code, const std::string &data, int wakeupTime,
                                         int end, const std::string &debug);
    // The same with "dConfidence":F after the data (6 significant digits).
    static std::string buildJsonResponse(int rc, int code, const std::string &data,
                                         double confidence, int end, const std::string &debug);
    // {"rc": 1,"end": 1, "error":{"code": N, "message": "M"}}, M escaped.
    static std::string buildErrorResponse(int code, const std::string &message);
    static std::string parseCostTime(const std::vector<SmartService::CostTimeInfo> &costs);
    // 0 stays 0, the cloud layer's -99 (no key or token) gives 12, others 3.
    static int parseInternalRetValue(int ret);

  protected:
    // The base has no virtual destructor: managers are process-wide and never
    // deleted through it.
    ~BaseAIManager() {}

    int m_seq;
    void *m_userData;
    int m_userDataLen;
    int m_flags;
};

} // namespace AISDK

#endif
