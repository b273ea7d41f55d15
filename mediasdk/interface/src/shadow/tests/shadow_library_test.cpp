// libzu_shadow against a scripted shadow driver: the command each function
// issues with its record, the fill patterns of failed fetches, and the
// callback threads that serve each registered unit's bind events.
#include "shadow_api.h"

#include "alloc_fault.h"
#include "library_test.h"
#include "testsupport/scripted_unit.h"
#include "zu_dispatch.h"
#include "zu_sys_sim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <algorithm>
#include <set>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The tests call the public functions with the device operations switched to a dispatcher, so that
// the commands end in ShadowDriver instead of a real driver. ShadowDriver queues events per handle
// and lets the library's own callback threads collect them, and App records what the callbacks
// received. A test pushes events, then calls drained() or taken() to meet the library thread at a
// known point before it looks at the results. The fixture closes the library's device node before
// and after a test, because that node outlives the test.
const zu::DeviceOps kDispatchOps{zu_dispatch_open, zu_dispatch_ioctl, zu_dispatch_close};
constexpr ZU_HANDLE kFirstHandle = 0x100;
constexpr auto kPatience = std::chrono::seconds(20); // only a broken library waits this long

// Reads four bytes in the machine's own order. The caller must keep offset + 4 within the record,
// as no bound is checked.
ZU_U32 word_at(const std::vector<uint8_t> &record, size_t offset)
{
    ZU_U32 v = 0;
    std::memcpy(&v, record.data() + offset, sizeof v);
    return v;
}

// The driver behind "/dev/zu_shadow" as a test scripts it: it hands out
// handles from 0x100, queues events per unit, ends a unit's wait with the
// exit event when the unit is unregistered, and times a wait out (event 5)
// after the time-out the record asks for.
class ShadowDriver {
  public:
    // Installs the handlers for registration and for the callback thread's commands. They capture
    // this, so the driver must stay where it was built. The buffer commands get their answers from
    // the tests that use them.
    ShadowDriver()
    {
        unit.on(E_ZU_SHADOW_CMD_REGISTER_DEV, [this](ZU_U32, std::vector<uint8_t> &rec) {
            std::lock_guard<std::mutex> lock(mutex_);
            // A refusal leaves before a handle is drawn, so it neither uses up a number nor writes
            // to the record.
            if (refusal_ != 0)
                return refusal_;
            const ZU_HANDLE h = next_handle_++;
            std::memcpy(rec.data() + offsetof(ZU_SHADOW_RegisterDev_t, hShadow), &h, sizeof h);
            return 0;
        });
        unit.on(E_ZU_SHADOW_CMD_UNREGISTER_DEV, [this](ZU_U32, std::vector<uint8_t> &rec) {
            // No lock is taken in this handler because push() takes mutex_ itself, and locking a
            // std::mutex twice on one thread is not allowed. The exit event queues behind events
            // not yet taken.
            push(static_cast<ZU_HANDLE>(word_at(rec, 0)), ZU_SHADOW_CALLBACK_EVENT_EXIT);
            return 0;
        });
        unit.on(E_ZU_SHADOW_CMD_WAIT_CALLBACK,
                [this](ZU_U32, std::vector<uint8_t> &rec) { return wait(rec); });
        unit.on(E_ZU_SHADOW_CMD_SET_CALLBACK_RESULT, [this](ZU_U32, std::vector<uint8_t> &rec) {
            std::lock_guard<std::mutex> lock(mutex_);
            // The record holds the handle in bytes 0 to 3 and the callback's result in bytes 4 to
            // 7.
            results_.push_back(
                {static_cast<ZU_HANDLE>(word_at(rec, 0)), static_cast<ZU_S32>(word_at(rec, 4))});
            changed_.notify_all();
            return 0;
        });
    }

    void refuse_registrations(int result)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refusal_ = result;
    }

    // The next wait of `h` returns `event` with these ports.
    void push(ZU_HANDLE h, ZU_S32 event, ZU_SYS_ChnPort_t current = {}, ZU_SYS_ChnPort_t peer = {},
              int wait_result = 0)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_[h].push_back({event, current, peer, wait_result});
        // Library threads and the test wait on the same condition variable for different things,
        // so all are woken; waking a single one could pick a waiter whose condition is still
        // false.
        changed_.notify_all();
    }

    // Waits until `h` has taken every queued event and come back for more.
    bool drained(ZU_HANDLE h)
    {
        // Being back in a wait proves more than an empty queue: the library thread returns there
        // only after the callback has run and its result has been sent. Checks made after this
        // need no sleep.
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience,
                                 [&] { return events_[h].empty() && waiting_.count(h) != 0; });
    }

    // Waits until `h` has taken every queued event.
    bool taken(ZU_HANDLE h)
    {
        // Weaker than drained(): the last event may still be in the thread's hands. It suits a
        // wait that failed, after which the thread pauses instead of coming straight back.
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return events_[h].empty(); });
    }

    std::vector<std::pair<ZU_HANDLE, ZU_S32>> results()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return results_;
    }

    size_t waits() const
    {
        // Counts the waits the unit has recorded for all handles together, including those that
        // timed out.
        size_t n = 0;
        for (const auto &c : unit.calls())
            n += ZU_IOC_NR_OF(c.cmd) == E_ZU_SHADOW_CMD_WAIT_CALLBACK ? 1 : 0;
        return n;
    }

    zvtest::ScriptedUnit unit{"shadow", E_ZU_SHADOW_CMD_MAX};

  private:
    struct Event {
        ZU_S32 event;
        ZU_SYS_ChnPort_t current;
        ZU_SYS_ChnPort_t peer;
        int wait_result;
    };

    // Plays the blocking wait of one library thread: it sleeps until an event for the handle is
    // queued or the requested time has passed, then writes the outcome into the record in place.
    int wait(std::vector<uint8_t> &rec)
    {
        ZU_SHADOW_CallbackInfo_t info;
        std::memcpy(&info, rec.data(), sizeof info);
        const ZU_HANDLE h = info.hShadow;
        std::unique_lock<std::mutex> lock(mutex_);
        // Entered under the lock and announced at once, since drained() may be waiting for just
        // this.
        waiting_.insert(h);
        changed_.notify_all();
        // The mutex is released during the sleep, so the test and other units' threads can go on
        // using the driver.
        const bool got = changed_.wait_for(lock, std::chrono::milliseconds(info.s32TimeOutMs),
                                           [&] { return !events_[h].empty(); });
        // Removed in the same locked stretch in which the event is popped. Otherwise drained()
        // could find an empty queue and a stale waiting mark while the event is still to be
        // served.
        waiting_.erase(h);
        ZU_S32 event = ZU_SHADOW_CALLBACK_EVENT_TIMEOUT;
        int rc = 0;
        if (got) {
            const Event e = events_[h].front();
            events_[h].pop_front();
            // Tells drained() and taken() that the queue has become shorter.
            changed_.notify_all();
            event = e.event;
            info.stChnCurryPort = e.current;
            info.stChnPeerPort = e.peer;
            rc = e.wait_result;
        }
        // Copied as raw bytes because tests queue numbers such as 9 and -1 that have no
        // enumerator.
        std::memcpy(&info.eCallbackEvent, &event, sizeof event);
        std::memcpy(rec.data(), &info, sizeof info);
        // A scripted failure still leaves a complete event in the record, so a library that
        // ignored the result would run a callback and be noticed.
        return rc;
    }

    std::mutex mutex_; // guards everything below
    std::condition_variable changed_;
    int refusal_ = 0;
    ZU_HANDLE next_handle_ = kFirstHandle;
    std::map<ZU_HANDLE, std::deque<Event>> events_;
    std::multiset<ZU_HANDLE> waiting_;
    std::vector<std::pair<ZU_HANDLE, ZU_S32>> results_;
};

// What the application's callbacks saw, through their user data.
struct Seen {
    int event;
    // Held as copies, because the pointers a callback gets lead into a record that is gone once
    // the library takes the next event.
    ZU_SYS_ChnPort_t current;
    ZU_SYS_ChnPort_t peer;
};

// Stands for one application. Its address travels as user data, so it must outlive the
// registration of any unit that was given its callbacks.
struct App {
    std::mutex mutex; // guards seen
    std::vector<Seen> seen;
    ZU_S32 answer = 0; // set before registering

    static ZU_S32 record(int event, ZU_SYS_ChnPort_t *cur, ZU_SYS_ChnPort_t *peer, void *usr)
    {
        auto *app = static_cast<App *>(usr);
        std::lock_guard<std::mutex> lock(app->mutex);
        app->seen.push_back({event, *cur, *peer});
        // The event number is added so that a result shows which callback produced it: with answer
        // 40, event 1 returns 41.
        return app->answer + event;
    }
    // A callback is not told its event number, so four small functions supply 0 to 3 and a
    // callback stored in the wrong slot shows up in seen.
    static ZU_S32 on_bind_in(ZU_SYS_ChnPort_t *c, ZU_SYS_ChnPort_t *p, void *u)
    {
        return record(0, c, p, u);
    }
    static ZU_S32 on_bind_out(ZU_SYS_ChnPort_t *c, ZU_SYS_ChnPort_t *p, void *u)
    {
        return record(1, c, p, u);
    }
    static ZU_S32 on_unbind_in(ZU_SYS_ChnPort_t *c, ZU_SYS_ChnPort_t *p, void *u)
    {
        return record(2, c, p, u);
    }
    static ZU_S32 on_unbind_out(ZU_SYS_ChnPort_t *c, ZU_SYS_ChnPort_t *p, void *u)
    {
        return record(3, c, p, u);
    }

    ZU_SHADOW_RegisterDevParams_t params(bool with_callbacks)
    {
        ZU_SHADOW_RegisterDevParams_t p{};
        p.stModDevInfo = {E_ZU_MODULE_ID_SHADOW, 0, 1, 1, 2};
        if (with_callbacks) {
            p.OnBindInputPort = on_bind_in;
            p.OnBindOutputPort = on_bind_out;
            p.OnUnBindInputPort = on_unbind_in;
            p.OnUnBindOutputPort = on_unbind_out;
        }
        p.pUsrData = this;
        return p;
    }

    // Returns a copy made under the lock, as the library's thread may still be appending.
    std::vector<Seen> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
};

class ShadowLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Installed before a library call is made, so that no command of the test reaches a real
        // device.
        zu::set_device_ops(&kDispatchOps);
        zu_sys_sim_reset();
        close_node();
    }
    void TearDown() override
    {
        // The node is closed while the dispatch operations are still installed, since they contain
        // the matching close function.
        close_node();
        zu::set_device_ops(nullptr);
    }
    static void close_node() { libtest::close_node(zu::shadow_device()); }

    std::vector<ZU_U32> numbers() const { return libtest::numbers(driver.unit); }

    // Built before SetUp and destroyed after TearDown, so the scripted driver is still there when
    // the node is closed.
    ShadowDriver driver;
};

TEST_F(ShadowLibraryTest, EachFunctionIssuesItsCommandWithItsRecord)
{
    // Four different bytes make a wrong byte order or a shifted field visible: the record must
    // begin 0D 0C 0B 0A.
    constexpr ZU_HANDLE h = 0x0A0B0C0D;
    // The six enable and disable cases share one command word and differ in the last bytes of the
    // record alone, so the comparison of whole records is what tells them apart.
    struct Case {
        const char *name;
        std::function<ZU_S32()> call;
        ZU_U32 word;
        std::vector<uint8_t> record; // little-endian bytes
    } cases[] = {
        {"UnRegisterDev",
         [] { return ZU_SHADOW_UnRegisterDev(h); },
         0x40046901,
         {0x0D, 0x0C, 0x0B, 0x0A}},
        {"FinishBuf",
         [] { return ZU_SHADOW_FinishBuf(h, 0x33); },
         0x40086904,
         {0x0D, 0x0C, 0x0B, 0x0A, 0x33, 0, 0, 0}},
        {"RewindBuf",
         [] { return ZU_SHADOW_RewindBuf(h, 0x34); },
         0x40086905,
         {0x0D, 0x0C, 0x0B, 0x0A, 0x34, 0, 0, 0}},
        {"WaitOnInputTaskAvailable",
         [] { return ZU_SHADOW_WaitOnInputTaskAvailable(h, -1); },
         0x40086906,
         {0x0D, 0x0C, 0x0B, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF}},
        // {h, chn, port, bEnable, bChn, bInputPort, padding}
        {"EnableChannel",
         [] { return ZU_SHADOW_EnableChannel(h, 3); },
         0x40106909,
         {0x0D, 0x0C, 0x0B, 0x0A, 3, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0}},
        {"DisableChannel",
         [] { return ZU_SHADOW_DisableChannel(h, 3); },
         0x40106909,
         {0x0D, 0x0C, 0x0B, 0x0A, 3, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {"EnableOutputPort",
         [] { return ZU_SHADOW_EnableOutputPort(h, 4, 5); },
         0x40106909,
         {0x0D, 0x0C, 0x0B, 0x0A, 4, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0}},
        {"DisableOutputPort",
         [] { return ZU_SHADOW_DisableOutputPort(h, 4, 5); },
         0x40106909,
         {0x0D, 0x0C, 0x0B, 0x0A, 4, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}},
        {"EnableInputPort",
         [] { return ZU_SHADOW_EnableInputPort(h, 2, 1); },
         0x40106909,
         {0x0D, 0x0C, 0x0B, 0x0A, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0}},
        {"DisableInputPort",
         [] { return ZU_SHADOW_DisableInputPort(h, 2, 1); },
         0x40106909,
         {0x0D, 0x0C, 0x0B, 0x0A, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, calls[0] would belong to the first case throughout the loop.
        driver.unit.clear_calls();
        // The answer is a number the library does not produce itself, so getting it back shows
        // that the driver's result was passed through.
        driver.unit.answer(ZU_IOC_NR_OF(c.word), 0x7654321);
        EXPECT_EQ(c.call(), 0x7654321); // the driver's result, unchanged
        const auto calls = driver.unit.calls();
        // An assertion, because the next lines index the first call.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].cmd, c.word);
        EXPECT_EQ(calls[0].record, c.record);
    }
}

TEST_F(ShadowLibraryTest, TheBoardsCommandWordsOfTheBufferRecords)
{
    EXPECT_EQ(ZU_SHADOW_CMD_REGISTER_DEV, 0xC0186900u);
    EXPECT_EQ(ZU_SHADOW_CMD_WAIT_CALLBACK, 0xC02C6907u);
    EXPECT_EQ(ZU_SHADOW_CMD_SET_CALLBACK_RESULT, 0x40086908u);
#if ZU_ILP32
    // The words of the two fetch commands are compared with fixed numbers in a ZU_ILP32 build
    // only.
    EXPECT_EQ(ZU_SHADOW_CMD_GET_OUTPUTPORT_BUFFER, 0xC0A86902u);
    EXPECT_EQ(ZU_SHADOW_CMD_GET_INPUTPORT_BUFFER, 0xC0806903u);
#endif
}

TEST_F(ShadowLibraryTest, NullArgumentsGive29WithoutACommand)
{
    ZU_SYS_BufConf_t conf{};
    ZU_SYS_BufInfo_t info{};
    ZU_SYS_BUF_HANDLE buf = 0;
    ZU_HANDLE h = 0;
    // The temporary App is gone after this line, which is harmless as the registrations below are
    // refused before the parameters are read.
    const auto params = App().params(false);
    // 7 is neither true nor false as the library writes it, so an untouched flag can be told from
    // one set to 0.
    ZU_BOOL blocked = 7;
    struct Case {
        const char *name;
        std::function<ZU_S32()> call;
    } cases[] = {
        {"Register without params", [&] { return ZU_SHADOW_RegisterDev(nullptr, &h); }},
        {"Register without handle out", [&] { return ZU_SHADOW_RegisterDev(&params, nullptr); }},
        {"Output without config",
         [&] { return ZU_SHADOW_GetOutputPortBuf(1, 0, 0, nullptr, &blocked, &info, &buf); }},
        {"Output without info",
         [&] { return ZU_SHADOW_GetOutputPortBuf(1, 0, 0, &conf, &blocked, nullptr, &buf); }},
        {"Output without handle out",
         [&] { return ZU_SHADOW_GetOutputPortBuf(1, 0, 0, &conf, &blocked, &info, nullptr); }},
        {"Input without info", [&] { return ZU_SHADOW_GetInputPortBuf(1, 0, 0, nullptr, &buf); }},
        {"Input without handle out",
         [&] { return ZU_SHADOW_GetInputPortBuf(1, 0, 0, &info, nullptr); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        blocked = 7;
        EXPECT_EQ(c.call(), 29);
        // The call list is not cleared between cases, so it must stay empty over the whole loop.
        EXPECT_TRUE(driver.unit.calls().empty());
        // True for names that begin with "Output". That function writes the flag even when it
        // refuses its arguments, so its three cases expect 0 and the other four still expect 7.
        const bool output_fetch = std::string(c.name).rfind("Output", 0) == 0;
        EXPECT_EQ(blocked, output_fetch ? 0 : 7); // no command: not blocked
    }
}

TEST_F(ShadowLibraryTest, OutputBufferFetchHandsTheConfigAndReturnsInfoOrFill)
{
    ZU_SYS_BufConf_t conf{};
    conf.eBufType = E_ZU_SYS_BUFDATA_FRAME;
    conf.u64TargetPts = 0x1122334455667788ull;
    conf.stFrameCfg.u16Width = 640;
    conf.stFrameCfg.u16Height = 480;
    ZU_SYS_BufInfo_t given{};
    given.u64Pts = 99;
    given.eBufType = E_ZU_SYS_BUFDATA_FRAME;
    given.stFrameData.u16Width = 640;
    // Captured by reference, so the one handler first accepts and later refuses.
    int answer = 0;
    driver.unit.on(E_ZU_SHADOW_CMD_GET_OUTPUTPORT_BUFFER, [&](ZU_U32, std::vector<uint8_t> &rec) {
        ZU_SHADOW_GetOutputPortBuf_t r;
        std::memcpy(&r, rec.data(), sizeof r);
        // Info, handle and flag are filled in on a refusal too. The second fetch thereby shows
        // that the library passes on the flag but neither the info nor the handle.
        r.stGetPortBuf.stBufInfo = given;
        r.stGetPortBuf.hBufHandle = 0x55;
        r.bBlockedByRateCtrl = 1;
        std::memcpy(rec.data(), &r, sizeof r);
        return answer;
    });

    ZU_SYS_BufInfo_t info{};
    ZU_SYS_BUF_HANDLE buf = 0;
    ZU_BOOL blocked = 0;
    EXPECT_EQ(ZU_SHADOW_GetOutputPortBuf(7, 2, 1, &conf, &blocked, &info, &buf), 0);
    EXPECT_EQ(std::memcmp(&info, &given, sizeof info), 0);
    EXPECT_EQ(buf, 0x55);
    EXPECT_EQ(blocked, 1);
    const auto call = driver.unit.calls().at(0);
    EXPECT_EQ(call.cmd, ZU_SHADOW_CMD_GET_OUTPUTPORT_BUFFER);
    ZU_SHADOW_GetOutputPortBuf_t sent;
    std::memcpy(&sent, call.record.data(), sizeof sent);
    // The three numbers 7, 2 and 1 differ, so swapped fields would be caught.
    EXPECT_EQ(sent.stGetPortBuf.hShadow, 7);
    EXPECT_EQ(sent.stGetPortBuf.u32ChnId, 2u);
    EXPECT_EQ(sent.stGetPortBuf.u32PortId, 1u);
    // The whole configuration is compared, not just the fields set above.
    EXPECT_EQ(std::memcmp(&sent.stBufCfg, &conf, sizeof conf), 0);

    // Refused: the fill pattern, the handle untouched, the flag still reported.
    answer = static_cast<int>(0xA014200E);
    // Both outputs go back to 0, since the first fetch left 0x55 and 1 there and a stale value
    // could pass for a result.
    buf = 0;
    blocked = 0;
    EXPECT_EQ(ZU_SHADOW_GetOutputPortBuf(7, 2, 1, &conf, &blocked, &info, &buf),
              static_cast<ZU_S32>(0xA014200E));
    std::vector<uint8_t> fill(sizeof info, 0x1A);
    EXPECT_EQ(std::memcmp(&info, fill.data(), sizeof info), 0);
    EXPECT_EQ(buf, 0);
    EXPECT_EQ(blocked, 1);
    // No flag asked for.
    EXPECT_EQ(ZU_SHADOW_GetOutputPortBuf(7, 2, 1, &conf, nullptr, &info, &buf),
              static_cast<ZU_S32>(0xA014200E));
}

TEST_F(ShadowLibraryTest, InputBufferFetchReturnsInfoOrFill)
{
    driver.unit.on(E_ZU_SHADOW_CMD_GET_INPUTPORT_BUFFER, [](ZU_U32, std::vector<uint8_t> &rec) {
        ZU_SHADOW_GetPortBuf_t r;
        std::memcpy(&r, rec.data(), sizeof r);
        // The channel decides the answer: channel 1 gets a buffer, and the fetch on channel 2
        // further down is refused.
        if (r.u32ChnId != 1)
            return static_cast<int>(0xA014200E);
        r.stBufInfo.u64Pts = 1234;
        r.hBufHandle = 0x66;
        std::memcpy(rec.data(), &r, sizeof r);
        return 0;
    });
    ZU_SYS_BufInfo_t info{};
    ZU_SYS_BUF_HANDLE buf = 0;
    EXPECT_EQ(ZU_SHADOW_GetInputPortBuf(9, 1, 0, &info, &buf), 0);
    EXPECT_EQ(info.u64Pts, 1234u);
    EXPECT_EQ(buf, 0x66);
    EXPECT_EQ(driver.unit.calls().at(0).cmd, ZU_SHADOW_CMD_GET_INPUTPORT_BUFFER);

    // Cleared so that the 0x66 of the first fetch cannot be taken for a handle written by the
    // refused one.
    buf = 0;
    EXPECT_EQ(ZU_SHADOW_GetInputPortBuf(9, 2, 0, &info, &buf), static_cast<ZU_S32>(0xA014200E));
    std::vector<uint8_t> fill(sizeof info, 0xF1);
    EXPECT_EQ(std::memcmp(&info, fill.data(), sizeof info), 0);
    EXPECT_EQ(buf, 0);
}

TEST_F(ShadowLibraryTest, ARefusedRegistrationLeavesTheMarkerAndStartsNoThread)
{
    App app;
    const auto params = app.params(true);
    driver.refuse_registrations(static_cast<int>(0xA0142004));
    // Starts at 0 so that the marker found afterwards must have been written by the library.
    ZU_HANDLE h = 0;
    EXPECT_EQ(ZU_SHADOW_RegisterDev(&params, &h), static_cast<ZU_S32>(0xA0142004));
    EXPECT_EQ(h, ZU_SHADOW_NO_HANDLE);
    EXPECT_EQ(zu::shadow_callback_threads(h), 0u);
    // A started thread would have added a wait command to this list.
    EXPECT_EQ(numbers(), (std::vector<ZU_U32>{E_ZU_SHADOW_CMD_REGISTER_DEV}));
    // The 20 unit-description bytes went out.
    const auto rec = driver.unit.calls().at(0).record;
    EXPECT_EQ(driver.unit.calls().at(0).cmd, ZU_SHADOW_CMD_REGISTER_DEV);
    EXPECT_EQ(std::memcmp(rec.data(), &params.stModDevInfo, 20), 0);
}

TEST_F(ShadowLibraryTest, AUnitWithoutCallbacksHasNoThread)
{
    App app;
    const auto params = app.params(false);
    ZU_HANDLE h = 0;
    ASSERT_EQ(ZU_SHADOW_RegisterDev(&params, &h), 0);
    EXPECT_EQ(h, kFirstHandle);
    EXPECT_EQ(zu::shadow_callback_threads(h), 0u);
    EXPECT_EQ(ZU_SHADOW_UnRegisterDev(h), 0);
    // Register and unregister have both returned by now, so a thread started in between would have
    // been joined and its waits counted.
    EXPECT_EQ(driver.waits(), 0u);
    EXPECT_EQ(numbers(),
              (std::vector<ZU_U32>{E_ZU_SHADOW_CMD_REGISTER_DEV, E_ZU_SHADOW_CMD_UNREGISTER_DEV}));
}

TEST_F(ShadowLibraryTest, EventsRunTheirCallbackAndSendItsResultBack)
{
    App app;
    // Makes the expected results 40, 41 and 42 for events 0, 1 and 2, which a plain 0 or an event
    // number cannot imitate.
    app.answer = 40;
    auto params = app.params(true);
    params.OnUnBindOutputPort = nullptr; // event 3 has no callback
    ZU_HANDLE h = 0;
    ASSERT_EQ(ZU_SHADOW_RegisterDev(&params, &h), 0);
    ASSERT_EQ(zu::shadow_callback_threads(h), 1u);

    const ZU_SYS_ChnPort_t cur{E_ZU_MODULE_ID_SHADOW, 0, 1, 0};
    const ZU_SYS_ChnPort_t peer{E_ZU_MODULE_ID_VPE, 2, 3, 1};
    // Events that call nothing and send nothing: time-out, out of range,
    // the one without a callback.
    driver.push(h, ZU_SHADOW_CALLBACK_EVENT_TIMEOUT);
    // 9 lies above the four callback slots and -1 below them; used as an index, either would read
    // outside the callback array.
    driver.push(h, 9);
    driver.push(h, -1);
    driver.push(h, ZU_SHADOW_CALLBACK_EVENT_ONUNBINDOUTPUTPORT);
    // Served ones.
    driver.push(h, ZU_SHADOW_CALLBACK_EVENT_ONBINDINPUTPORT, cur, peer);
    // The ports are swapped for this event, so handing a callback the two pointers in the wrong
    // order, or those of the previous event, would be seen.
    driver.push(h, ZU_SHADOW_CALLBACK_EVENT_ONBINDOUTPUTPORT, peer, cur);
    driver.push(h, ZU_SHADOW_CALLBACK_EVENT_ONUNBINDINPUTPORT, cur, peer);
    ASSERT_TRUE(driver.drained(h));

    const auto seen = app.snapshot();
    // Seven events went in and three have a callback to run; the assertion protects the indexing
    // that follows.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].event, 0);
    EXPECT_EQ(std::memcmp(&seen[0].current, &cur, sizeof cur), 0);
    EXPECT_EQ(std::memcmp(&seen[0].peer, &peer, sizeof peer), 0);
    EXPECT_EQ(seen[1].event, 1);
    EXPECT_EQ(std::memcmp(&seen[1].current, &peer, sizeof peer), 0);
    EXPECT_EQ(seen[2].event, 2);
    // One thread serves the unit, so the results arrive in the order in which the events were
    // queued.
    EXPECT_EQ(driver.results(),
              (std::vector<std::pair<ZU_HANDLE, ZU_S32>>{{h, 40}, {h, 41}, {h, 42}}));
    // Each wait asked for 500 ms on this unit.
    for (const auto &c : driver.unit.calls()) {
        if (ZU_IOC_NR_OF(c.cmd) != E_ZU_SHADOW_CMD_WAIT_CALLBACK)
            continue;
        EXPECT_EQ(c.cmd, ZU_SHADOW_CMD_WAIT_CALLBACK);
        EXPECT_EQ(static_cast<ZU_HANDLE>(word_at(c.record, 0)), h);
        EXPECT_EQ(word_at(c.record, offsetof(ZU_SHADOW_CallbackInfo_t, s32TimeOutMs)), 500u);
    }

    // A wait that failed describes no event; unregistering ends the pause after it.
    driver.push(h, ZU_SHADOW_CALLBACK_EVENT_ONBINDINPUTPORT, cur, peer, -5);
    // taken() and not drained(): the thread should still be in its pause when the unregistration
    // comes, whereas drained() would return only after the pause is over.
    ASSERT_TRUE(driver.taken(h));
    EXPECT_EQ(ZU_SHADOW_UnRegisterDev(h), 0);
    EXPECT_EQ(zu::shadow_callback_threads(h), 0u);
    // Still three: the failed wait carried a bind event, but no callback ran for it.
    EXPECT_EQ(app.snapshot().size(), 3u);
    EXPECT_EQ(driver.results().size(), 3u);
}

TEST_F(ShadowLibraryTest, TheExitEventEndsTheThreadBeforeUnregistering)
{
    App app;
    const auto params = app.params(true);
    ZU_HANDLE h = 0;
    ASSERT_EQ(ZU_SHADOW_RegisterDev(&params, &h), 0);
    driver.push(h, ZU_SHADOW_CALLBACK_EVENT_ONBINDINPUTPORT);
    // The first wait delivered the bind event, and its callback has finished by the time the
    // thread is in the second.
    ASSERT_TRUE(driver.drained(h)); // in its second wait
    driver.push(h, ZU_SHADOW_CALLBACK_EVENT_EXIT);
    driver.push(h, ZU_SHADOW_CALLBACK_EVENT_ONBINDINPUTPORT); // never asked for
    // The thread has its exit event queued already. The unregistration queues another behind it
    // that nobody collects, and the join still succeeds.
    EXPECT_EQ(ZU_SHADOW_UnRegisterDev(h), 0);
    EXPECT_EQ(app.snapshot().size(), 1u);
    // One wait brought the bind event and one the exit event. A thread that went on after the exit
    // would have asked again for the third event.
    EXPECT_EQ(driver.waits(), 2u);
}

TEST_F(ShadowLibraryTest, EachRegisteredUnitKeepsItsOwnThread)
{
    App first;
    App second;
    // Bases 100 and 200 let a result be traced to the application that gave it, even if both units
    // see the same event number.
    first.answer = 100;
    second.answer = 200;
    const auto p1 = first.params(true);
    const auto p2 = second.params(true);
    ZU_HANDLE h1 = 0;
    ZU_HANDLE h2 = 0;
    ASSERT_EQ(ZU_SHADOW_RegisterDev(&p1, &h1), 0);
    ASSERT_EQ(ZU_SHADOW_RegisterDev(&p2, &h2), 0);
    ASSERT_NE(h1, h2);
    EXPECT_EQ(zu::shadow_callback_threads(h1), 1u);
    EXPECT_EQ(zu::shadow_callback_threads(h2), 1u);

    driver.push(h1, ZU_SHADOW_CALLBACK_EVENT_ONBINDINPUTPORT);
    driver.push(h2, ZU_SHADOW_CALLBACK_EVENT_ONBINDOUTPUTPORT);
    // The two units are served by different threads, so each is waited for separately.
    ASSERT_TRUE(driver.drained(h1));
    ASSERT_TRUE(driver.drained(h2));
    EXPECT_EQ(first.snapshot().size(), 1u);
    EXPECT_EQ(second.snapshot().size(), 1u);

    // Unregistering the first leaves the second served.
    EXPECT_EQ(ZU_SHADOW_UnRegisterDev(h1), 0);
    EXPECT_EQ(zu::shadow_callback_threads(h1), 0u);
    EXPECT_EQ(zu::shadow_callback_threads(h2), 1u);
    driver.push(h2, ZU_SHADOW_CALLBACK_EVENT_ONUNBINDOUTPUTPORT);
    // Had the first unregistration stopped the wrong thread, nobody would take this event and the
    // wait would run out its patience.
    ASSERT_TRUE(driver.drained(h2));
    EXPECT_EQ(second.snapshot().size(), 2u);
    EXPECT_EQ(ZU_SHADOW_UnRegisterDev(h2), 0);

    auto results = driver.results();
    // Results of different units can arrive in either order. Sorting by handle fixes it, as the
    // driver hands out h1 before the larger h2, and 200 + 1 and 200 + 3 give the two results of
    // h2.
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results,
              (std::vector<std::pair<ZU_HANDLE, ZU_S32>>{{h1, 100}, {h2, 201}, {h2, 203}}));
}

// An application whose bind callback unregisters a unit: its own, or another.
struct TearingDownApp {
    ZU_HANDLE target = 0;           // set before the first event
    std::atomic<int> calls{0};      // callbacks run
    std::atomic<ZU_S32> result{-1}; // what the unregistration in the callback returned

    static ZU_S32 on_bind_in(ZU_SYS_ChnPort_t *, ZU_SYS_ChnPort_t *, void *usr)
    {
        auto *app = static_cast<TearingDownApp *>(usr);
        // The result is stored before the callback returns, so the test may read it once the
        // driver is drained.
        app->result.store(ZU_SHADOW_UnRegisterDev(app->target));
        ++app->calls;
        // A fixed answer that differs from the refusal's 29, so the two cannot be confused when
        // the driver reports its results.
        return 7;
    }
};

TEST_F(ShadowLibraryTest, UnregisteringFromACallbackIsRefusedAndChangesNothing)
{
    // The refusal depends on the calling thread and not on the handle, so both targets must give
    // the same outcome.
    struct Case {
        const char *name;
        bool own_unit; // else a second unit, registered without callbacks
    } cases[] = {{"its own unit", true}, {"another unit", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole scenario sits in a lambda so that it can run in a child process; a failed
        // assertion in it leaves the lambda only.
        const auto tear_down_in_a_callback = [&] {
            TearingDownApp app;
            ZU_SHADOW_RegisterDevParams_t params{};
            params.stModDevInfo = {E_ZU_MODULE_ID_SHADOW, 0, 1, 1, 1};
            params.OnBindInputPort = TearingDownApp::on_bind_in;
            params.pUsrData = &app;
            ZU_HANDLE h = 0;
            ZU_HANDLE other = 0;
            ASSERT_EQ(ZU_SHADOW_RegisterDev(&params, &h), 0);
            // This App no longer exists when its parameters are used, but without callbacks no
            // thread is started that could follow the user data pointer.
            const auto plain = App().params(false);
            ASSERT_EQ(ZU_SHADOW_RegisterDev(&plain, &other), 0);
            // Set while no event is queued, so the callback cannot read it too early.
            app.target = c.own_unit ? h : other;

            driver.push(h, ZU_SHADOW_CALLBACK_EVENT_ONBINDINPUTPORT);
            ASSERT_TRUE(driver.drained(h));
            EXPECT_EQ(app.result.load(), 29);
            // No unregistration went out; the thread sent the callback's
            // result and serves the next event.
            const auto nrs = numbers();
            // The refused call must stop before the driver, whichever unit was the target.
            EXPECT_EQ(std::count(nrs.begin(), nrs.end(), E_ZU_SHADOW_CMD_UNREGISTER_DEV), 0);
            EXPECT_EQ(driver.results(), (std::vector<std::pair<ZU_HANDLE, ZU_S32>>{{h, 7}}));
            EXPECT_EQ(zu::shadow_callback_threads(h), 1u);
            // A second round shows that the thread survived the refusal and is still serving its
            // unit.
            driver.push(h, ZU_SHADOW_CALLBACK_EVENT_ONBINDINPUTPORT);
            ASSERT_TRUE(driver.drained(h));
            EXPECT_EQ(app.calls.load(), 2);

            // Outside the callback the same calls succeed.
            EXPECT_EQ(ZU_SHADOW_UnRegisterDev(h), 0);
            EXPECT_EQ(ZU_SHADOW_UnRegisterDev(other), 0);
            EXPECT_EQ(zu::shadow_callback_threads(h), 0u);
        };
        // A library that waits for its own thread aborts or hangs: a child process each.
        EXPECT_EQ(libtest::in_child(tear_down_in_a_callback, kPatience), "passed");
    }
}

TEST_F(ShadowLibraryTest, OutOfMemoryNothingIsThrownAndTheThreadsStayAccounted)
{
    zu::set_device_ops(&libtest::unwatched_dispatch_ops());
    App app;
    const auto params = app.params(true);
    // Each of the registration's allocations fails in turn, until one run makes them all.
    size_t step = 1;
    for (;; ++step) {
        SCOPED_TRACE(step);
        ZU_HANDLE h = 0;
        ZU_S32 rc = -1;
        bool failed = false;
        {
            // The inner scope limits the failure to the one library call, so that the checks below
            // can allocate freely.
            libtest::FailNthAllocation fail(step);
            EXPECT_NO_THROW(rc = ZU_SHADOW_RegisterDev(&params, &h));
            // Tells whether the call got as far as allocation number step. If it did not, the call
            // ran without a failure and must succeed.
            failed = fail.reached();
        }
        EXPECT_EQ(rc, failed ? 29 : 0);
        // A failed registration must not leave an entry behind, or the count would be 1 although
        // the caller was told 29.
        EXPECT_EQ(zu::shadow_callback_threads(h), failed ? 0u : 1u);
        // The driver registered the unit every time: the handle unregisters it.
        EXPECT_EQ(ZU_SHADOW_UnRegisterDev(h), 0);
        if (!failed)
            break;
    }
    // The loop ends with step at the first run without a failure, so failures at steps 1 and 2
    // give 3.
    EXPECT_GE(step, 3u); // at least the thread's record and the thread

    // An unregistration that fails changes nothing.
    ZU_HANDLE h = 0;
    ASSERT_EQ(ZU_SHADOW_RegisterDev(&params, &h), 0);
    // Drops the unregistrations of the first loop, which would spoil the count of 0 below.
    driver.unit.clear_calls();
    // The same unit is used in all rounds: a failed attempt must leave it as it was, and the round
    // that succeeds ends the loop.
    for (step = 1;; ++step) {
        SCOPED_TRACE(step);
        ZU_S32 rc = -1;
        bool failed = false;
        {
            libtest::FailNthAllocation fail(step);
            EXPECT_NO_THROW(rc = ZU_SHADOW_UnRegisterDev(h));
            failed = fail.reached();
        }
        if (!failed) {
            // Reached once, in the first round in which no allocation failed.
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(zu::shadow_callback_threads(h), 0u);
            break;
        }
        EXPECT_EQ(rc, 29);
        EXPECT_EQ(zu::shadow_callback_threads(h), 1u);
        const auto nrs = numbers();
        // Taking the entry out of the table comes before the command, so running out of memory
        // there leaves the driver unaware of the attempt.
        EXPECT_EQ(std::count(nrs.begin(), nrs.end(), E_ZU_SHADOW_CMD_UNREGISTER_DEV), 0);
    }
    // At least one round has to fail, or the loop would have shown nothing about a failing
    // unregistration.
    EXPECT_GE(step, 2u);
}

TEST_F(ShadowLibraryTest, CallbackLinesAtLevelThree)
{
    // Raised before registering, so that the callback thread's lines are printed from its start.
    zu_sys_sim_set_debug_level("shadow", ZU_DBG_INFO);
    App app;
    const auto params = app.params(true);
    ZU_HANDLE h = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(ZU_SHADOW_RegisterDev(&params, &h), 0);
    driver.push(h, ZU_SHADOW_CALLBACK_EVENT_ONBINDOUTPUTPORT);
    ASSERT_TRUE(driver.drained(h));
    // Joins the thread, so its exit line has been written before the captured output is read.
    EXPECT_EQ(ZU_SHADOW_UnRegisterDev(h), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ZU INFO]:callback_thread["), std::string::npos) << out;
    // This message brings its own newline, which therefore stands before the colour reset, while
    // the exit message has none. The number is the event: 1 for a bound output port.
    EXPECT_NE(out.find("Shadow Callback(1)\n\33[0m"), std::string::npos) << out;
    EXPECT_NE(out.find("Shadow Callback Exit\33[0m"), std::string::npos) << out;
}

} // namespace
