// Helpers of the SDK core's tests: a host callback that records every event,
// and the set-up that points the cloud layer at a fake cloud.
#ifndef AISDK_TESTS_CORE_TEST_UTIL_H
#define AISDK_TESTS_CORE_TEST_UTIL_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../LinuxSDK/tests/cloud_test_util.h"
#include "answer_gate.h"
#include "interface/aisdk_common_api.h"
#include "utils/core_settings.h"

namespace coretest {

struct HostEvent {
    int cmd;
    std::string data;
    int dataLen;
    void *userData;
    int userDataLen;
    bool extraIsNull;
    std::string extra;
};

// One process-wide recorder: the host callback is a plain function.
class HostRecorder {
  public:
    static HostRecorder &instance()
    {
        // Never destroyed: the SDK's callback threads deliver until the
        // SDK stops them at exit.
        static HostRecorder *recorder = new HostRecorder();
        return *recorder;
    }
    static void callback(int cmd, char *data, int len, void *ud, int udl, void *extra, int extraLen)
    {
        HostEvent e{cmd,
                    std::string(data, len),
                    len,
                    ud,
                    udl,
                    extra == nullptr,
                    extra ? std::string(static_cast<char *>(extra), extraLen) : std::string()};
        instance().add(e);
    }
    void add(const HostEvent &e)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _events.push_back(e);
        _cv.notify_all();
    }
    // Generous real-time bound: the suite also runs under qemu.
    bool waitFor(size_t n, int ms = 30000)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _cv.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return _events.size() >= n; });
    }
    std::vector<HostEvent> events()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return _events;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _events.clear();
    }

  private:
    std::mutex _mutex;
    std::condition_variable _cv;
    std::vector<HostEvent> _events;
};

// The SDK asks the cloud for a GUID at init (and when the network comes up)
// while it has none. Tests of other parts let the fake refuse: no GUID, no
// retry, no report, so their flows see the placeholder GUID throughout.
inline void refuseGuids(fakecloud::FakeCloud &fake)
{
    fake.setAnswer("DunvaleBusinessServer", "pickGuid",
                   [](const fakecloud::Request &, dax::UniPacket &answer) {
                       dunvale::PickGuidResp resp;
                       resp.iRetCode = 1;
                       answer.put("resp", resp);
                   });
}

// Every recognition request gets the answer that opens session "s1" and
// carries no final text yet.
inline void answerOpenSession(fakecloud::FakeCloud &fake)
{
    fake.setAnswer("WendralAIProxy", "getAnswerV2",
                   [](const fakecloud::Request &, dax::UniPacket &answer) {
                       SmartService::AIResponseV2 rsp;
                       rsp.stParseContent.strSessionId = "s1";
                       rsp.stParseContent.stAsrRsp.bFinalResult = false;
                       answer.put("rsp", rsp);
                       answer.put("", 0);
                   });
}

inline size_t guidRequestCount(fakecloud::FakeCloud &fake)
{
    size_t n = 0;
    for (const fakecloud::Request &r : fake.requests()) {
        n += r.function == "pickGuid";
    }
    return n;
}

// Waits until n GUID requests have reached the fake.
inline bool waitForGuidRequests(fakecloud::FakeCloud &fake, size_t n)
{
    for (int i = 0; i < 3000 && guidRequestCount(fake) < n; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return guidRequestCount(fake) >= n;
}

// Before the fake goes away: lets GUID requests still on their way arrive and
// be answered, so none fails at process exit. Quiet for quietMs means done.
inline void settleGuidRequests(fakecloud::FakeCloud &fake, int quietMs = 500)
{
    size_t seen = guidRequestCount(fake);
    for (int quiet = 0; quiet < quietMs; quiet += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const size_t now = guidRequestCount(fake);
        if (now != seen) {
            seen = now;
            quiet = 0;
        }
    }
}

// Points the cloud layer at the fake and sets when init's device-information
// report goes out.
inline void pointAt(const fakecloud::FakeCloud &fake, int httpTimeoutMs,
                    int64_t deviceInfoReportDelayMs)
{
    cloudtest::pointAt(fake, httpTimeoutMs);
    AISDK::CoreSettings core = AISDK::CoreSettings::get();
    core.deviceInfoReportDelayMs = deviceInfoReportDelayMs;
    AISDK::CoreSettings::set(core);
}

} // namespace coretest

#endif
