// Helpers of the cloud client's tests: an outcome log that every result
// interface double writes to, and the set-up that points the client at a
// fake cloud on 127.0.0.1 with short time-outs.
#ifndef LINUXSDK_TESTS_CLOUD_TEST_UTIL_H
#define LINUXSDK_TESTS_CLOUD_TEST_UTIL_H

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "AILClientSDK.h"
#include "CloudSettings.h"
#include "core/PushConfig.h"
#include "fakecloud/fake_cloud.h"

namespace cloudtest {

// Records what the client delivers to its result interfaces, in one common form that tests can
// compare. Each double turns a callback into an Outcome and adds it to the OutcomeLog it was built
// with, while the test thread waits on that log for the number of outcomes it expects. The log is
// held by reference and must outlive every callback still to come. pointAt has to run before the
// client first builds its routing, so that requests go to the fake.
struct Outcome {
    std::string op; // the result operation that was called
    // Where an interface passes no code of its own, the double takes one from the answer body or,
    // when there is none, writes 0.
    int code;       // ret or failure code
    std::string reqId;
    std::string detail; // one value read from the answer
};

// Shared between the test and whichever threads deliver callbacks. Each method takes the same
// lock, and readers get copies, so a result stays valid while more outcomes arrive.
class OutcomeLog {
  public:
    // Notifies under the lock: a waiter may destroy the log as soon as it wakes.
    void add(const Outcome &o)
    {
        // Held until after the notification. Released earlier, it would let a waiter see the
        // outcome, return and destroy the log while notify_all still needs the condition variable.
        std::lock_guard<std::mutex> guard(_mutex);
        _outcomes.push_back(o);
        _cv.notify_all();
    }
    // Generous real-time bound: the suite also runs under qemu.
    bool waitFor(size_t n, int ms = 30000)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        // The condition is checked before sleeping, so outcomes that arrived earlier count and
        // stray wake-ups do no harm. Returns false on a time-out. More than n outcomes also give
        // true, so a test that wants exactly n has to check the size as well.
        return _cv.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return _outcomes.size() >= n; });
    }
    std::vector<Outcome> all()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _outcomes;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _outcomes.size();
    }
    // Gives the number of outcomes per request id. An id without an outcome is missing from the
    // map rather than present with 0, so compare the map's size to find lost requests.
    std::map<std::string, int> countsByReqId()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        std::map<std::string, int> counts;
        for (const Outcome &o : _outcomes) {
            ++counts[o.reqId];
        }
        return counts;
    }
    // Starts the count again from zero, so a later waitFor counts only outcomes added after this
    // call.
    void clear()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _outcomes.clear();
    }

  private:
    std::mutex _mutex;
    std::condition_variable _cv;
    std::vector<Outcome> _outcomes;
};

// One double per result interface, all writing to one log.
struct V2Result : AILCSDK::AIResponseV2Callback {
    // In the initialiser the outer name is the member and the inner one the parameter. The other
    // doubles are built the same way; each keeps a reference and never owns the log.
    explicit V2Result(OutcomeLog &log) : log(log) {}
    void onResponseSuccess(int ret, SmartService::AIResponseV2 &r, const std::string &id) override
    {
        log.add({"onResponseSuccess", ret, id, r.stStatus.strMsg});
    }
    void onResponseFail(int code, const std::string &id) override
    {
        // A failure brings no answer to read, so detail stays empty; this holds for each double
        // whose failure operation has no message.
        log.add({"onResponseFail", code, id, ""});
    }
    OutcomeLog &log;
};

struct TtsResult : AILCSDK::AITTSCallback {
    explicit TtsResult(OutcomeLog &log) : log(log) {}
    void onTTSSuccess(int ret, SmartService::AITTSResponse &r, const std::string &id) override
    {
        // Both this operation and the failing one have names of their own in this interface, so op
        // alone shows which kind of callback was reached.
        log.add({"onTTSSuccess", ret, id, r.sMessage});
    }
    void onTTSFail(int code, const std::string &id) override
    {
        log.add({"onTTSFail", code, id, ""});
    }
    OutcomeLog &log;
};

struct ResourceResult : AILCSDK::ResourceCallback {
    explicit ResourceResult(OutcomeLog &log) : log(log) {}
    void onResponseSuccess(int ret, SmartService::ResourceResponse &r,
                           const std::string &id) override
    {
        // An empty list is recorded as an empty detail instead of reading a first item that is not
        // there.
        log.add({"onResponseSuccess", ret, id,
                 r.vectResourceList.empty() ? "" : r.vectResourceList[0].strResourceURL});
    }
    void onResponseFail(int code, const std::string &id) override
    {
        log.add({"onResponseFail", code, id, ""});
    }
    OutcomeLog &log;
};

struct ReportResult : AILCSDK::ReportResponseCallback {
    explicit ReportResult(OutcomeLog &log) : log(log) {}
    void onResponseSuccess(SmartService::ReportResponse &r, const std::string &id) override
    {
        // This interface passes no separate ret, so the return code comes from the answer body.
        log.add({"onResponseSuccess", r.iReturnCode, id, ""});
    }
    void onResponseFail(int code, const std::string &id) override
    {
        log.add({"onResponseFail", code, id, ""});
    }
    OutcomeLog &log;
};

struct EndStateResult : AILCSDK::ReportEndStateCallback {
    explicit EndStateResult(OutcomeLog &log) : log(log) {}
    void onReportEndStateSuccess(const std::string &id) override
    {
        // The success operation brings only the id, so the 0 is written here and says nothing
        // about the answer.
        log.add({"onReportEndStateSuccess", 0, id, ""});
    }
    void onReportEndStateFailed(int code, std::string message, const std::string &id) override
    {
        // The message is kept, which lets a test tell a server's refusal from a transport failure.
        log.add({"onReportEndStateFailed", code, id, message});
    }
    OutcomeLog &log;
};

struct GrammarResult : AILCSDK::UploadSemanticGrammarResponseCallback {
    explicit GrammarResult(OutcomeLog &log) : log(log) {}
    void onUploadSemanticGrammarSuccess(const std::string &id, void *data, int len) override
    {
        // Stores the length of the returned data as the code and only notes whether the pointer
        // was set, without reading through it. A callback with null and 0 is therefore logged as
        // code 0 and an empty detail.
        log.add({"onUploadSemanticGrammarSuccess", len, id, data ? "data" : ""});
    }
    // The trailing pointer and length are left unnamed because a failure is logged by code and
    // message alone.
    void onUploadSemanticGrammarFailed(int code, std::string message, const std::string &id, void *,
                                       int) override
    {
        log.add({"onUploadSemanticGrammarFailed", code, id, message});
    }
    OutcomeLog &log;
};

struct ExceptionResult : AILCSDK::ExceptionReportResponseCallback {
    explicit ExceptionResult(OutcomeLog &log) : log(log) {}
    void onResponseSuccess(dunvale::ReportExceptionResp &r, const std::string &id) override
    {
        // Both values sit one level down, in the answer's result header.
        log.add({"onResponseSuccess", r.stResult.iReturnCode, id, r.stResult.sMessage});
    }
    void onResponseFail(int code, const std::string &id) override
    {
        log.add({"onResponseFail", code, id, ""});
    }
    OutcomeLog &log;
};

struct TokenResult : AILCSDK::GetTokenResponseCallback {
    explicit TokenResult(OutcomeLog &log) : log(log) {}
    void onGetTokenResponseSuccess(SmartService::GetTokenResp &r, const std::string &id) override
    {
        // The code comes from the body, since this interface has no ret argument; the token is
        // what a test compares.
        log.add({"onGetTokenResponseSuccess", r.iRetCode, id, r.sAccessToken});
    }
    void onGetTokenResponseFail(int code, const std::string &id) override
    {
        log.add({"onGetTokenResponseFail", code, id, ""});
    }
    OutcomeLog &log;
};

struct GuidResult : AILCSDK::GuidResponseCallback {
    explicit GuidResult(OutcomeLog &log) : log(log) {}
    // Unlike the other doubles, this one gets the answer by value, as its interface demands; the
    // override must keep the same signature.
    void onResponseSuccess(dunvale::PickGuidResp r, const std::string &id) override
    {
        log.add({"onResponseSuccess", r.iRetCode, id, r.sGuid});
    }
    void onResponseFail(int code, const std::string &id) override
    {
        log.add({"onResponseFail", code, id, ""});
    }
    OutcomeLog &log;
};

struct VerifyResult : AILCSDK::TokenVerifyResponseCallback {
    explicit VerifyResult(OutcomeLog &log) : log(log) {}
    void onResponseSuccess(SmartService::TokenVerifyResponse &r, const std::string &id) override
    {
        // The verification result is logged as the code, so a non-zero value can appear together
        // with the success operation.
        log.add({"onResponseSuccess", r.iResult, id, ""});
    }
    void onResponseFail(int code, const std::string &id) override
    {
        log.add({"onResponseFail", code, id, ""});
    }
    OutcomeLog &log;
};

struct JqResult : AILCSDK::JqRefreshTokenResponseCallback {
    explicit JqResult(OutcomeLog &log) : log(log) {}
    void onResponseSuccess(SmartService::JQRefreshResponse &r, const std::string &id) override
    {
        // Only the header's code is recorded; no token from the answer reaches the log.
        log.add({"onResponseSuccess", r.stHeader.iRetCode, id, ""});
    }
    void onResponseFail(int code, const std::string &id) override
    {
        log.add({"onResponseFail", code, id, ""});
    }
    OutcomeLog &log;
};

struct VoiceResult : AILCSDK::AIVoiceResponseCallback {
    explicit VoiceResult(OutcomeLog &log) : log(log) {}
    void onResponseSuccess(int ret, SmartService::AIVoiceResponse &r,
                           const std::string &id) override
    {
        // Logs the session id found in the answer, which need not be the one the request was sent
        // with.
        log.add({"onResponseSuccess", ret, id, r.strSessionId});
    }
    void onResponseFail(int code, const std::string &id) override
    {
        log.add({"onResponseFail", code, id, ""});
    }
    OutcomeLog &log;
};

// Settings that point the client at the fake with short time-outs; the two
// host names are read when the routing is first built.
inline void pointAt(const fakecloud::FakeCloud &fake, int httpTimeoutMs = 1000)
{
    // Starts from the current settings and changes only some fields, so all others keep their
    // values when the copy is set again.
    CloudSettings s = CloudSettings::get();
    // Both hosts lead to the fake, so requests stay on the loopback address whichever of the two
    // the client picks.
    s.productionHost = "127.0.0.1";
    s.testHost = "127.0.0.1";
    // Read from the running fake, which therefore has to exist before this function is called.
    s.port = fake.port();
    // Limits how long a request waits when the fake stays silent; the default of one second keeps
    // the failure tests short.
    s.httpTimeoutMs = httpTimeoutMs;
    s.retryAnswerWaitMs = 0; // the wait is then the time-out plus one second
    CloudSettings::set(s);
    // The push channel is not under test here: its configuration server is
    // a loopback port nothing listens on, so it never reaches a real host.
    push::PushSettings p = push::PushSettings::get();
    p.configHostProduction = "127.0.0.1";
    p.configHostTest = "127.0.0.1";
    p.configPortProduction = 1;
    p.configPortTest = 1;
    // Like the cloud settings, the push settings take effect only when the edited copy is stored.
    push::PushSettings::set(p);
}

} // namespace cloudtest

#endif
