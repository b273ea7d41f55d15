// A semantic reply that races a cancel made on a thread of its own. The
// reply is held either before its validity check (the cancel then wins and
// no event follows) or after the check has found the request, just before
// its event (the cancel then waits until the event is queued). Either way,
// once the cancel has returned no event of that request may follow. The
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
void raiseMarker(SemanticOnlineManager *manager, int userDataLen)
{
    const std::string reqId = std::to_string(AISDK::getSeq());
    SmartService::AIResponseV2 rsp;
    manager->createCallback(reqId, kTextType, nullptr, userDataLen)
        ->onResponseSuccess(0, rsp, reqId);
}

// Where the reply is held while the cancel runs.
enum class Hold {
    BeforeCheck,
    BeforeEvent,
};

// The reply's thread waits here until the cancel has returned or, where the
// reply holds the request table, until the cancel waits for the table.
class CancelProgress {
  public:
    void holdReply(Hold hold)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_replyHeld = true;
        m_cv.notify_all();
        m_cv.wait_for(lock, std::chrono::seconds(30), [&] {
            return m_cancelReturned || (hold == Hold::BeforeEvent && m_cancelWaits);
        });
    }
    bool waitReplyHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return m_replyHeld; });
    }
    void cancelWaits() { set(m_cancelWaits); }
    void cancelReturned() { set(m_cancelReturned); }

  private:
    void set(bool &flag)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        flag = true;
        m_cv.notify_all();
    }

    std::mutex m_mutex; // guards the three flags
    std::condition_variable m_cv;
    bool m_replyHeld = false;
    bool m_cancelWaits = false;
    bool m_cancelReturned = false;
};

const int kCancelledMarkerLen = 98;

TEST(SemanticCancelRace, NoEventOfARequestFollowsItsReturnedCancel)
{
    ASSERT_NE(0, aisdkSetCallback(&Host::callback)); // the thread's id
    SemanticOnlineManager *manager = SemanticOnlineManager::getInstance();
    int tag = 0;
    const std::function<void()> cancelAll = [&] { manager->cancel(); };
    const std::function<void()> cancelByUserData = [&] { manager->cancel(&tag); };
    const std::function<void()> cancelByType = [&] { manager->cancel(kTextType); };
    const struct {
        const char *what;
        Hold hold;
        bool answer; // else a transport failure
        const std::function<void()> &cancel;
    } cases[] = {
        {"before the check: answer, cancel all", Hold::BeforeCheck, true, cancelAll},
        {"before the check: answer, cancel by user data", Hold::BeforeCheck, true,
         cancelByUserData},
        {"before the check: answer, cancel by type", Hold::BeforeCheck, true, cancelByType},
        {"before the check: failure, cancel all", Hold::BeforeCheck, false, cancelAll},
        {"before the check: failure, cancel by user data", Hold::BeforeCheck, false,
         cancelByUserData},
        {"before the event: answer, cancel all", Hold::BeforeEvent, true, cancelAll},
        {"before the event: answer, cancel by user data", Hold::BeforeEvent, true,
         cancelByUserData},
        {"before the event: answer, cancel by type", Hold::BeforeEvent, true, cancelByType},
        {"before the event: failure, cancel all", Hold::BeforeEvent, false, cancelAll},
        {"before the event: failure, cancel by type", Hold::BeforeEvent, false, cancelByType},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string reqId = std::to_string(AISDK::getSeq());
        qif::KU_AutoPtr<AILCSDK::AIResponseV2Callback> result =
            manager->createCallback(reqId, kTextType, &tag, 1);
        CancelProgress progress;
        auto hook = [&](const std::string &id) {
            if (id == reqId) {
                progress.holdReply(c.hold);
            }
        };
        if (c.hold == Hold::BeforeCheck) {
            SemanticOnlineManager::setBeforeCheckHookForTests(hook);
        } else {
            SemanticOnlineManager::setBeforeEventHookForTests(hook);
        }
        SemanticOnlineManager::setTableWaitHookForTests([&] { progress.cancelWaits(); });
        std::thread reply([&] {
            if (c.answer) {
                SmartService::AIResponseV2 rsp;
                rsp.stSemanticRsp.stSemantic.query = "q";
                result->onResponseSuccess(0, rsp, reqId);
            } else {
                result->onResponseFail(-3, reqId);
            }
        });
        const bool held = progress.waitReplyHeld();
        // The marker is raised as soon as the cancel returns: an event of the
        // request delivered after it was raised after the cancel returned.
        std::thread cancel([&] {
            c.cancel();
            raiseMarker(manager, kCancelledMarkerLen);
            progress.cancelReturned();
        });
        cancel.join();
        reply.join();
        SemanticOnlineManager::setBeforeCheckHookForTests(nullptr);
        SemanticOnlineManager::setBeforeEventHookForTests(nullptr);
        SemanticOnlineManager::setTableWaitHookForTests(nullptr);
        ASSERT_TRUE(held);

        raiseMarker(manager, kMarkerLen);
        std::vector<int> delivered;
        for (const Event &e : Host::instance().eventsUntil(kMarkerLen)) {
            delivered.push_back(e.userDataLen);
        }
        // Held before the check, the cancel removes the request first; held
        // before the event, the reply has the table and its event is queued
        // before the cancel can take the table.
        const std::vector<int> expected =
            c.hold == Hold::BeforeCheck ? std::vector<int>{kCancelledMarkerLen, kMarkerLen}
                                        : std::vector<int>{1, kCancelledMarkerLen, kMarkerLen};
        EXPECT_EQ(expected, delivered);
    }
}

} // namespace
