/*
 * Gives managers one way to send events to the host and builds the JSON texts those events carry.
 * The shorter onCallback and onException overloads fill in the stored user data or an empty extra,
 * and end in the five-argument onCallback, which wraps everything in an AIEvent and queues it with
 * AICallbackManager. The host function therefore runs later, on the callback thread, not inside
 * these calls. The buildJsonResponse overloads share responseText and differ only in the field
 * they add after the data.
 */
#include "core/base_ai_manager.h"

#include <sstream>

#include "core/aisdk_callback_manager.h"
#include "util/ku_time_provider.h"
#include "utils/aisdk_util.h"

namespace AISDK {

namespace {

// The data text escaped for its place between quotes.
std::string quotedBody(const std::string &text)
{
    // The first and last character are the quotes that quoteJsonString puts round the text; they
    // go because the callers write their own.
    const std::string quoted = quoteJsonString(text);
    return quoted.substr(1, quoted.size() - 2);
}

// after and debug are inserted unescaped: after must be empty or start with a comma, and debug
// must itself be valid JSON. With rc 0, code 0, data hi, end 1 and the rest empty the result is
// {"rc":0,"result":{"code":0,"data":"hi"},"end":1,"debug":null}.
std::string responseText(int rc, int code, const std::string &data, const std::string &after,
                         int end, const std::string &debug)
{
    std::ostringstream os;
    os << "{\"rc\":" << rc << ",\"result\":{\"code\":" << code << ",\"data\":\"" << quotedBody(data)
       << "\"" << after << "},\"end\":" << end << ",\"debug\":" << (debug.empty() ? "null" : debug)
       << "}";
    return os.str();
}

} // namespace

const char *const BaseAIManager::STAT_TAG = "STAT_";

RequestContext::RequestContext(int type, void *userData, int userDataLen)
    : type(type), userData(userData), userDataLen(userDataLen),
      createdMs(qif::KU_TimeProvider::getInstance()->getNowMs())
{
}

BaseAIManager::BaseAIManager() : m_seq(-1), m_userData(nullptr), m_userDataLen(0), m_flags(0) {}

void BaseAIManager::clear()
{
    m_seq = -1;
    m_userData = nullptr;
    // Unlike the constructor's 0, a cleared manager holds -1 here, and the overloads without user
    // data pass that on to the host.
    m_userDataLen = -1;
    m_flags = 0;
}

void BaseAIManager::onConfigChanged(int, std::string) {}

void BaseAIManager::onCallback(int cmd, const std::string &data, void *userData, int userDataLen,
                               const std::string &extra)
{
    // The event copies the data but only the pointer of userData, so the host must keep what it
    // points at until delivery.
    qif::KU_AutoPtr<AIEvent> event(new AIEvent(cmd, data, userData, userDataLen));
    event->extra = extra;
    AICallbackManager::getInstance()->notifyEvent(event);
}

void BaseAIManager::onCallback(int cmd, const std::string &data, const std::string &extra)
{
    onCallback(cmd, data, m_userData, m_userDataLen, extra);
}

void BaseAIManager::onCallback(int cmd, const std::string &data, void *userData, int userDataLen)
{
    onCallback(cmd, data, userData, userDataLen, std::string());
}

void BaseAIManager::onCallback(int cmd, const std::string &data)
{
    onCallback(cmd, data, m_userData, m_userDataLen, std::string());
}

void BaseAIManager::onException(int cmd, int code, const std::string &message, void *userData,
                                int userDataLen)
{
    onCallback(cmd, buildErrorResponse(code, message), userData, userDataLen, std::string());
}

void BaseAIManager::onException(int cmd, int code, const std::string &message)
{
    onException(cmd, code, message, m_userData, m_userDataLen);
}

std::string BaseAIManager::buildJsonResponse(int rc, int code, const std::string &data, int end,
                                             const std::string &debug)
{
    return responseText(rc, code, data, "", end, debug);
}

std::string BaseAIManager::buildJsonResponse(int rc, int code, const std::string &data,
                                             int wakeupTime, int end, const std::string &debug)
{
    return responseText(rc, code, data, ",\"wakeup_time\":" + std::to_string(wakeupTime), end,
                        debug);
}

std::string BaseAIManager::buildJsonResponse(int rc, int code, const std::string &data,
                                             double confidence, int end, const std::string &debug)
{
    std::ostringstream f;
    // The stream's default precision applies: 0.123456789 is written as 0.123457.
    f << confidence;
    return responseText(rc, code, data, ",\"dConfidence\":" + f.str(), end, debug);
}

std::string BaseAIManager::buildErrorResponse(int code, const std::string &message)
{
    std::ostringstream os;
    os << "{\"rc\": 1,\"end\": 1, \"error\":{\"code\": " << code << ", \"message\": \""
       << quotedBody(message) << "\"}}";
    return os.str();
}

std::string BaseAIManager::parseCostTime(const std::vector<SmartService::CostTimeInfo> &costs)
{
    std::ostringstream os;
    for (const SmartService::CostTimeInfo &cost : costs) {
        // Entries follow each other without a separator; an empty list gives an empty text.
        os << "[Cost type: " << cost.eCostType << ", name: " << cost.strCostName
           << ", cost time: " << cost.iCost << "]";
    }
    return os.str();
}

int BaseAIManager::parseInternalRetValue(int ret)
{
    if (ret == 0) {
        return 0;
    }
    // A cloud error of -5, for example, comes out as 3.
    return ret == -99 ? 12 : 3;
}

} // namespace AISDK
