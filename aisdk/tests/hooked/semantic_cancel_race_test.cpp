// A semantic reply that races a cancel: the reply is held on its own thread
// after its validity check, just before its event, while the host cancels.
// Once the cancel has returned no event of that request may follow. The
// reply is handed to the request's result interface directly, as the cloud
// layer's reply threads do.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../answer_gate.h"
#include "interface/aisdk_common_api.h"
#include "semantic/semantic_online_manager.h"
#include "utils/aisdk_util.h"

using AISDK::SemanticOnlineManager;

namespace {

struct Event {
    int cmd;
    int userDataLen;
};

// The host callback: every event, in delivery order.
class Host {
  public:
    static Host &instance()
    {
        static Host host;
        return host;
    }
    static void callback(int cmd, char *, int, void *, int udl, void *, int)
    {
        Host &h = instance();
        std::lock_guard<std::mutex> guard(h.m_mutex);
        h.m_events.push_back({cmd, udl});
        h.m_cv.notify_all();
    }
    // Waits until an event with that user-data length has arrived; returns
    // every event up to then. Generous bound: the suite also runs under qemu.
    std::vector<Event> eventsUntil(int userDataLen)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(30), [&] {
            for (const Event &e : m_events) {
                if (e.userDataLen == userDataLen) {
                    return true;
                }
            }
            return false;
        });
        std::vector<Event> out;
        m_events.swap(out);
        return out;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Event> m_events;
};

const int kTextType = 1;
const int kMarkerLen = 99;

// Raises the answer of a fresh request, with nothing held: the callback
// thread delivers events in the order they were raised, so once it arrives
// every event raised before it has arrived too.
void raiseMarker(SemanticOnlineManager *manager)
{
    const std::string reqId = std::to_string(AISDK::getSeq());
    SmartService::AIResponseV2 rsp;
    manager->createCallback(reqId, kTextType, nullptr, kMarkerLen)
        ->onResponseSuccess(0, rsp, reqId);
}

TEST(SemanticCancelRace, NoEventOfARequestFollowsItsReturnedCancel)
{
    ASSERT_NE(0, aisdkSetCallback(&Host::callback)); // the thread's id
    SemanticOnlineManager *manager = SemanticOnlineManager::getInstance();
    int tag = 0;
    const struct {
        const char *what;
        bool answer; // else a transport failure
        std::function<void()> cancel;
    } cases[] = {
        {"answer, cancel all", true, [&] { manager->cancel(); }},
        {"answer, cancel by user data", true, [&] { manager->cancel(&tag); }},
        {"answer, cancel by type", true, [&] { manager->cancel(kTextType); }},
        {"failure, cancel all", false, [&] { manager->cancel(); }},
        {"failure, cancel by user data", false, [&] { manager->cancel(&tag); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string reqId = std::to_string(AISDK::getSeq());
        qif::KU_AutoPtr<AILCSDK::AIResponseV2Callback> result =
            manager->createCallback(reqId, kTextType, &tag, 1);
        coretest::AnswerGate gate;
        SemanticOnlineManager::setBeforeEventHookForTests([&](const std::string &id) {
            if (id == reqId) {
                gate.hold();
            }
        });
        std::thread reply([&] {
            if (c.answer) {
                SmartService::AIResponseV2 rsp;
                rsp.stSemanticRsp.stSemantic.query = "q";
                result->onResponseSuccess(0, rsp, reqId);
            } else {
                result->onResponseFail(-3, reqId);
            }
        });
        const bool held = gate.waitHeld();
        if (held) {
            c.cancel();
        }
        gate.open();
        reply.join();
        SemanticOnlineManager::setBeforeEventHookForTests(nullptr);
        ASSERT_TRUE(held);

        raiseMarker(manager);
        const std::vector<Event> events = Host::instance().eventsUntil(kMarkerLen);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(kMarkerLen, events[0].userDataLen) << "an event of the cancelled request";
        EXPECT_EQ(1u, events.size());
    }
}

} // namespace
