// libzu_ceva over libzu_cv against a scripted computer-vision unit and the
// host base library's ports: the flows' pictures end to end, the device and
// channel life cycle with its threads, and the buffers it hands out.
#include "ceva_api.h"

#include "alloc_fault.h"
#include "cv_api.h"
#include "library_test.h"
#include "testsupport/scripted_unit.h"
#include "zu_dispatch.h"
#include "zu_sys_sim.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// SetUp passes the address of this table to zu::set_device_ops, so it has to outlive the tests; as
// a namespace-scope constant it does.
const zu::DeviceOps kDispatchOps{zu_dispatch_open, zu_dispatch_ioctl, zu_dispatch_close};
// Success is not zero in this library. The cast turns 0xA0170000 into a negative ZU_S32, so a
// check such as rc == 0 or rc >= 0 would reject a call that went well. The simulator's own calls
// and the computer-vision unit have success values of their own, so compare each result with the
// constant of its layer.
constexpr ZU_S32 kOk = static_cast<ZU_S32>(0xA0170000);
constexpr ZU_S32 kIllegal = static_cast<ZU_S32>(0xA0172003);
constexpr ZU_S32 kFailed = static_cast<ZU_S32>(0xA017201D);
constexpr ZU_S32 kCvOk = ZU_CV_SUCCESS;
constexpr auto kPatience = std::chrono::seconds(20); // only a broken library waits this long

// Polls a condition the worker threads bring about.
bool eventually(const std::function<bool()> &done)
{
    const auto until = std::chrono::steady_clock::now() + kPatience;
    // The condition is tried again after a sleep before the clock is read, so a sleep that
    // overruns the deadline does not turn a late success into a failure. It runs on the calling
    // thread about once a millisecond, so it must bear being repeated.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// One value names both queues of a channel: the simulator's input and output calls take the same
// port. The channel is the third field; the others besides the module stay 0.
ZU_SYS_ChnPort_t port_of(ZU_U32 chn)
{
    return {E_ZU_MODULE_ID_CV, 0, chn, 0};
}

// A two-plane frame in the arena; planes hold (seed + index) bytes.
struct Frame {
    ZU_U16 width = 0;
    ZU_U16 height = 0;
    ZU_U32 plane_size = 0; // bytes allocated per plane (at least width x height)
    // Physical addresses, not pointers. Copying a Frame copies these two numbers, so both copies
    // mean the same memory, and nothing in this type gives the planes back. That is why a
    // temporary Frame can be queued and dropped while its picture lives on.
    ZU_PHY planes[2] = {0, 0};

    uint8_t *bytes(int i) const
    {
        return static_cast<uint8_t *>(zu_sys_sim_phys_to_virt(planes[i], plane_size));
    }
    // A snapshot of the first n bytes; n must not exceed plane_size. Take it after the flow has
    // settled, or the copy may catch a plane half written.
    std::vector<uint8_t> plane(int i, ZU_U32 n) const { return {bytes(i), bytes(i) + n}; }

    ZU_SYS_BufInfo_t info() const
    {
        // The stride equals the width, so rows lie back to back and a plane's picture is width x
        // height bytes in both planes: 16 x 8 gives 128 each. plane_size is not passed on, so the
        // library cannot learn from here that a plane has room to spare.
        ZU_SYS_BufInfo_t info{};
        info.eBufType = E_ZU_SYS_BUFDATA_FRAME;
        info.stFrameData.ePixelFormat = E_ZU_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_422;
        info.stFrameData.u16Width = width;
        info.stFrameData.u16Height = height;
        info.stFrameData.phyAddr[0] = planes[0];
        info.stFrameData.phyAddr[1] = planes[1];
        info.stFrameData.u32Stride[0] = width;
        info.stFrameData.u32Stride[1] = width;
        return info;
    }
};

Frame make_frame(ZU_U16 w, ZU_U16 h, uint8_t seed, ZU_U32 plane_size = 0)
{
    Frame f;
    f.width = w;
    f.height = h;
    // A plane_size of 0 stands for a tightly packed plane. A larger one leaves a tail behind the
    // picture in which a test can see a copy that ran too far.
    f.plane_size = plane_size != 0 ? plane_size : static_cast<ZU_U32>(w) * h;
    for (int i = 0; i < 2; ++i) {
        // EXPECT rather than ASSERT, because googletest's ASSERT macros return without a value and
        // this function returns a Frame.
        EXPECT_EQ(ZU_SYS_MMA_Alloc("mma_heap_name0", f.plane_size, &f.planes[i]), 0);
        for (ZU_U32 b = 0; b < f.plane_size; ++b)
            f.bytes(i)[b] = static_cast<uint8_t>(seed + i * 100 + b);
    }
    return f;
}

// Has to use the same formula as make_frame, or the picture comparisons mean nothing. With seed
// 10, plane 0 starts 10, 11, 12 and plane 1 starts 110, 111, 112; values wrap at 256, so a plane
// longer than that repeats itself.
std::vector<uint8_t> pattern(uint8_t seed, int plane, ZU_U32 n)
{
    std::vector<uint8_t> v(n);
    for (ZU_U32 b = 0; b < n; ++b)
        v[b] = static_cast<uint8_t>(seed + plane * 100 + b);
    return v;
}

// What the application's callback saw. One per process: the callback has no
// user data.
struct CallbackLog {
    struct Call {
        ZU_U32 cmd;
        ZU_U32 inputs;
        ZU_U32 outputs;
        // Copies of the descriptors, not of the pictures. The planes are unmapped once the flow
        // settles, so the Buffer pointers kept here may be tested for null but not read; the bytes
        // to compare are those in in_plane0.
        std::vector<ZU_CEVA_BUF_t> in;
        ZU_CEVA_BUF_t out;
        std::vector<std::vector<uint8_t>> in_plane0; // bytes of each input's first plane
    };
    std::mutex mutex; // guards everything below
    std::condition_variable released;
    std::vector<Call> calls;
    ZU_U32 answer = 0;
    bool hold = false; // the callback waits until this is cleared
    int finished = 0;  // calls that returned

    // Does not notify `released`, so a callback that is being held would sleep on. Use
    // set_hold(false) to let one go, and reset when none is inside.
    void reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
        answer = 0;
        hold = false;
        finished = 0;
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }
    // Returns a copy because a worker thread may append to the vector, and move its elements, as
    // soon as the lock is dropped. An index past the end throws from at().
    Call call(size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.at(i);
    }
    void set_answer(ZU_U32 a)
    {
        std::lock_guard<std::mutex> lock(mutex);
        answer = a;
    }
    void set_hold(bool h)
    {
        std::lock_guard<std::mutex> lock(mutex);
        hold = h;
        // Notifying when the hold is being set is harmless: the waiter checks its predicate again
        // and goes back to sleep.
        released.notify_all();
    }
};
CallbackLog g_log;
constexpr uint8_t kPaint = 0xEE; // what the callback writes into the output it can see

ZU_U32 app_callback(ZU_U32 cmd, ZU_U32 inputs, ZU_CEVA_BUF_t **in, ZU_U32 outputs,
                    ZU_CEVA_BUF_t **out)
{
    // The inputs are copied and the output painted before the lock is taken, so by the time
    // count() shows this call its work on the pictures is done. out[0] is read unconditionally;
    // there must be at least one output.
    CallbackLog::Call call{cmd, inputs, outputs, {}, *out[0], {}};
    for (ZU_U32 i = 0; i < inputs; ++i) {
        call.in.push_back(*in[i]);
        const ZU_U8 *p = in[i]->Buffer[0];
        const size_t n = static_cast<size_t>(in[i]->Width) * in[i]->Height;
        // A null plane gives the range (null, null), an empty vector, instead of arithmetic on a
        // null pointer.
        call.in_plane0.emplace_back(p, p == nullptr ? p : p + n);
    }
    // The sink flow passes null planes in its output, so they are skipped. Where there are planes,
    // the paint makes the two outcomes distinguishable: it stays if the callback's output is kept
    // and disappears if the input is passed through.
    for (ZU_U8 *plane : out[0]->Buffer)
        if (plane != nullptr)
            std::memset(plane, kPaint, static_cast<size_t>(out[0]->Width) * out[0]->Height);
    std::unique_lock<std::mutex> lock(g_log.mutex);
    g_log.calls.push_back(call);
    // The wait gives up the mutex, so a test can see count() reach 1 while this call is still held
    // and `finished` is still 0. The answer is read after the wait, so one set during the hold
    // still counts.
    g_log.released.wait(lock, [] { return !g_log.hold; });
    ++g_log.finished;
    return g_log.answer;
}

// The application's callback calling the framework once, from inside its
// first call (a test sets `call` before registering it).
struct CallFromCallback {
    std::function<ZU_S32()> call;
    // Nothing sets this back to false. The test that uses it runs its cases in child processes,
    // and so each case starts with the untouched value of the parent.
    std::atomic<bool> made{false};
    std::atomic<ZU_S32> result{0};
};
CallFromCallback g_from_callback;

ZU_U32 calling_callback(ZU_U32 cmd, ZU_U32 inputs, ZU_CEVA_BUF_t **in, ZU_U32 outputs,
                        ZU_CEVA_BUF_t **out)
{
    // exchange returns the old value, so one call gets through even if two channels' threads
    // arrive together. The result is stored before app_callback logs the call; a test that has
    // seen the count rise can therefore read it.
    if (!g_from_callback.made.exchange(true))
        g_from_callback.result.store(g_from_callback.call());
    return app_callback(cmd, inputs, in, outputs, out);
}

class CevaTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        zu::set_device_ops(&kDispatchOps);
        zu_sys_sim_reset();
        close_node();
        g_log.reset();
        // Gives every command a success answer to start from. A test scripts just the commands it
        // cares about, with cv.answer for a fixed result or cv.on for a handler that sees the
        // record.
        for (ZU_U32 nr = E_ZU_CV_CREATE_DEV; nr < E_ZU_CV_CMD_MAX; ++nr)
            cv.answer(nr, kCvOk);
    }
    void TearDown() override
    {
        // Comes first: destroying a channel waits for its cycle, so a callback still held after a
        // failed assertion would block the teardown for good.
        g_log.set_hold(false);
        // A test may have left these two commands failing, and a channel whose destroy fails stays
        // in place. Its handlers may also refer to locals of the test body, which are gone by now.
        // Plain success is scripted before anything is destroyed.
        cv.answer(E_ZU_CV_DESTROY_CHN, kCvOk);
        cv.answer(E_ZU_CV_DESTROY_DEV, kCvOk);
        destroy_everything();
        close_node();
        // Last, because the destroy calls above still talk to the unit through the dispatch table.
        zu::set_device_ops(nullptr);
    }
    // Every channel and the device that still have a thread.
    static void destroy_everything()
    {
        // _stCevaModule is global to the process, so a channel or device left over would reach the
        // next test, where creating it again is refused. A joinable thread is the sign that
        // something is left; after a clean destroy there is none and this loop does nothing.
        for (ZU_U32 chn = 0; chn < ZU_CEVA_MAX_CHN_NUM; ++chn)
            if (_stCevaModule.stDev.stChannel[chn].pthreadWork.joinable())
                ZU_CEVA_DestroyChn(0, chn);
        if (_stCevaModule.stDev.pthreadWork.joinable())
            ZU_CEVA_DestroyDev(0);
    }
    static void close_node() { libtest::close_node(zu::cv_device()); }

    std::vector<ZU_U32> cv_numbers() const { return libtest::numbers(cv); }

    // Every picture handed out came back and no plane stays mapped.
    static bool settled(const std::vector<ZU_U32> &channels)
    {
        // Tests wait for this besides the callback count. The count rises inside the callback,
        // before the framework has copied a passed-through picture or returned its buffers, so
        // reading the output on the count alone would race with the worker thread.
        if (zu_sys_sim_held_buffers() != 0 || zu_sys_sim_user_mappings() != 0)
            return false;
        for (ZU_U32 chn : channels) {
            const ZU_SYS_ChnPort_t port = port_of(chn);
            // The queues are looked at as well, so a picture that no thread has taken yet does not
            // pass for one that has come back.
            if (zu_sys_sim_queued_input(&port) != 0 || zu_sys_sim_queued_output(&port) != 0)
                return false;
        }
        return true;
    }

    static void queue(ZU_U32 chn, const Frame &input, const Frame *output)
    {
        const ZU_SYS_ChnPort_t port = port_of(chn);
        const ZU_SYS_BufInfo_t in = input.info();
        // A failed ASSERT here leaves this helper, not the test that called it; the test then
        // usually stops at its next wait. These queue calls report success with a positive number,
        // where most of the simulator's calls used here return 0.
        ASSERT_GT(zu_sys_sim_queue_input(&port, &in), 0);
        // Without an output buffer a flow takes the input and then has to wait while holding it.
        // Several tests pass null to bring about exactly that state.
        if (output != nullptr) {
            const ZU_SYS_BufInfo_t out = output->info();
            ASSERT_GT(zu_sys_sim_queue_output(&port, &out), 0);
        }
    }

    zvtest::ScriptedUnit cv{"cv", E_ZU_CV_CMD_MAX};
};

TEST_F(CevaTest, PerChannelFlowsHandOnePictureAndPassItThroughWhenAsked)
{
    struct Case {
        const char *name;
        ZU_U32 cmd;
        ZU_U32 answer;
        bool passed_through; // else the output is what the callback wrote
    } cases[] = {
        {"prettify, callback keeps its output", ZU_CEVA_CMD_PRETTIFY, 0, false},
        {"prettify, callback asks for the input", ZU_CEVA_CMD_PRETTIFY, 1, true},
        {"sink, callback answers 0", ZU_CEVA_CMD_SINK, 0, true},
        {"sink, callback answers 1", ZU_CEVA_CMD_SINK, 1, true},
    };
    constexpr ZU_U32 kChn = 5;
    constexpr ZU_U16 kW = 16;
    constexpr ZU_U16 kH = 8;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_log.reset();
        g_log.set_answer(c.answer);
        ASSERT_EQ(ZU_CEVA_CreateDev(0), kOk);
        ASSERT_EQ(ZU_CEVA_CreateChn(0, kChn), kOk);
        const Frame in = make_frame(kW, kH, 10);
        // The output starts with a third pattern, neither the input's nor the paint, so a buffer
        // that nobody wrote cannot pass either check.
        const Frame out = make_frame(kW, kH, 90);
        // Both buffers are queued before the callback is registered, so the flow finds a full set
        // when it starts and makes one call.
        queue(kChn, in, &out);
        ASSERT_EQ(ZU_CEVA_RegisterCallback(0, c.cmd, app_callback), kOk);
        ASSERT_TRUE(eventually([&] { return g_log.count() == 1 && settled({kChn}); }));

        const auto call = g_log.call(0);
        EXPECT_EQ(call.cmd, c.cmd);
        EXPECT_EQ(call.inputs, 1u);
        EXPECT_EQ(call.outputs, 1u);
        EXPECT_EQ(call.in[0].Width, kW);
        EXPECT_EQ(call.in[0].Height, kH);
        EXPECT_EQ(call.in[0].Format, ZU_CEVA_IMAGE_FORMAT_NV16);
        EXPECT_EQ(call.in_plane0[0], pattern(10, 0, kW * kH));
        EXPECT_EQ(call.out.Width, kW);
        EXPECT_EQ(call.out.Format, ZU_CEVA_IMAGE_FORMAT_NV16);
        // The sink keeps the output's planes to itself.
        const bool sink = c.cmd == ZU_CEVA_CMD_SINK;
        // With null planes the callback has nothing to paint, yet the output must end up holding
        // the input whichever answer is given. For the sink, then, the framework itself fills the
        // output.
        EXPECT_EQ(call.out.Buffer[0] == nullptr, sink);
        EXPECT_EQ(call.out.Buffer[1] == nullptr, sink);
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(p);
            EXPECT_EQ(out.plane(p, kW * kH), c.passed_through
                                                 ? pattern(10, p, kW * kH)
                                                 : std::vector<uint8_t>(kW * kH, kPaint));
        }
        // The port keeps 3 frames for the user, 5 in all.
        ZU_U32 user = 0;
        ZU_U32 total = 0;
        const ZU_SYS_ChnPort_t port = port_of(kChn);
        ASSERT_EQ(zu_sys_sim_port_depth(&port, &user, &total), 0);
        EXPECT_EQ(user, 3u);
        EXPECT_EQ(total, 5u);

        // Each case starts from nothing: a second CreateDev while the first device still has its
        // thread would be refused.
        ASSERT_EQ(ZU_CEVA_DestroyChn(0, kChn), kOk);
        ASSERT_EQ(ZU_CEVA_DestroyDev(0), kOk);
    }
}

TEST_F(CevaTest, PassThroughCopiesNoMoreThanTheOutputHolds)
{
    constexpr ZU_U32 kChn = 0;
    // The input has 32 x 16 = 512 bytes per plane, four times what the output picture holds, so a
    // copy sized by the input would run past byte 128.
    const Frame in = make_frame(32, 16, 20);
    // Output pictures of 16 x 8 in planes of 1024 bytes: the bytes past 128 stay.
    const Frame out = make_frame(16, 8, 70, 1024);
    ASSERT_EQ(ZU_CEVA_CreateDev(0), kOk);
    ASSERT_EQ(ZU_CEVA_CreateChn(0, kChn), kOk);
    queue(kChn, in, &out);
    g_log.set_answer(1);
    ASSERT_EQ(ZU_CEVA_RegisterCallback(0, ZU_CEVA_CMD_PRETTIFY, app_callback), kOk);
    ASSERT_TRUE(eventually([&] { return g_log.count() == 1 && settled({kChn}); }));
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        std::vector<uint8_t> want = pattern(70, p, 1024);
        // The 128 bytes expected are the first 128 of the input plane as they lie in memory, which
        // are four input rows of 32, not the top left 16 x 8 corner. The pass-through copies bytes
        // and neither crops nor scales.
        const std::vector<uint8_t> head = pattern(20, p, 128);
        std::copy(head.begin(), head.end(), want.begin());
        EXPECT_EQ(out.plane(p, 1024), want);
    }
}

TEST_F(CevaTest, StitchingTakesOnePictureOfEveryChannelIntoTheFirstChannelsOutput)
{
    // The ids have gaps, so the flow must pick out the channels that exist. The inputs are
    // expected in ascending channel order, and channel 2, the lowest, supplies the output buffer.
    const std::vector<ZU_U32> channels = {2, 7, 40};
    constexpr ZU_U16 kW = 8;
    constexpr ZU_U16 kH = 4;
    ASSERT_EQ(ZU_CEVA_CreateDev(0), kOk);
    for (ZU_U32 chn : channels)
        ASSERT_EQ(ZU_CEVA_CreateChn(0, chn), kOk);

    struct Round {
        ZU_U32 answer;
        bool passed_through;
    } rounds[] = {{0, false}, {1, true}};
    bool registered = false;
    for (size_t r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        // Set before anything is queued. In the second round the flow is already running and may
        // call back as soon as the last picture is in.
        g_log.set_answer(rounds[r].answer);
        const Frame out = make_frame(kW, kH, 200);
        std::vector<Frame> ins;
        for (size_t i = 0; i < channels.size(); ++i) {
            // The seeds tell channel and round apart: 30, 60 and 90 in the first round, 31, 61 and
            // 91 in the second. A picture from the wrong channel or kept from the round before
            // would show.
            ins.push_back(make_frame(kW, kH, static_cast<uint8_t>(30 * (i + 1) + r)));
            queue(channels[i], ins.back(), i == 0 ? &out : nullptr);
        }
        if (!registered) {
            ASSERT_EQ(ZU_CEVA_RegisterCallback(0, ZU_CEVA_CMD_STITCHING, app_callback), kOk);
            registered = true;
        }
        // The log is not cleared between the rounds, so the count is cumulative: 1 after the
        // first, 2 after the second.
        ASSERT_TRUE(eventually([&] { return g_log.count() == r + 1 && settled(channels); }));
        const auto call = g_log.call(r);
        EXPECT_EQ(call.cmd, ZU_CEVA_CMD_STITCHING);
        EXPECT_EQ(call.inputs, 3u);
        EXPECT_EQ(call.outputs, 1u);
        for (size_t i = 0; i < channels.size(); ++i) {
            SCOPED_TRACE(channels[i]);
            EXPECT_EQ(call.in[i].Format, ZU_CEVA_IMAGE_FORMAT_NV16);
            EXPECT_EQ(call.in_plane0[i],
                      pattern(static_cast<uint8_t>(30 * (i + 1) + r), 0, kW * kH));
        }
        ASSERT_NE(call.out.Buffer[0], nullptr);
        // Of the three inputs it is the first channel's that is passed through, hence seed 30 + r.
        // The second round asks for it and so expects plane 0 to start at 31 and plane 1 at 131.
        for (int p = 0; p < 2; ++p)
            EXPECT_EQ(out.plane(p, kW * kH), rounds[r].passed_through
                                                 ? pattern(static_cast<uint8_t>(30 + r), p, kW * kH)
                                                 : std::vector<uint8_t>(kW * kH, kPaint));
    }
}

TEST_F(CevaTest, DestroyingTheDeviceEndsAStitchingCycleThatWaitsAndJoinsFirst)
{
    // Channels 1 and 2; the cycle has taken the pictures queued and waits for the rest.
    struct Case {
        const char *name;
        std::vector<ZU_U32> queued;
    } cases[] = {{"waiting for channel 2's input", {1}}, {"waiting for the output", {1, 2}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool joined_before_destroy = false;
        // The handler runs when the unit is told to destroy the device. If the thread is no longer
        // joinable at that moment, the join came first; the other order would let a cycle use a
        // device the unit has already dropped.
        cv.on(E_ZU_CV_DESTROY_DEV, [&](ZU_U32, std::vector<uint8_t> &) {
            joined_before_destroy = !_stCevaModule.stDev.pthreadWork.joinable();
            return kCvOk;
        });
        ASSERT_EQ(ZU_CEVA_CreateDev(0), kOk);
        ASSERT_EQ(ZU_CEVA_CreateChn(0, 1), kOk);
        ASSERT_EQ(ZU_CEVA_CreateChn(0, 2), kOk);
        for (ZU_U32 chn : c.queued)
            queue(chn, make_frame(8, 4, 1), nullptr);
        ASSERT_EQ(ZU_CEVA_RegisterCallback(0, ZU_CEVA_CMD_STITCHING, app_callback), kOk);
        // Once as many buffers are held as were queued, the cycle has taken all there is, one in
        // the first case and two in the second, and can only wait for what is missing.
        ASSERT_TRUE(eventually([&] { return zu_sys_sim_held_buffers() == c.queued.size(); }));
        EXPECT_EQ(ZU_CEVA_DestroyDev(0), kOk);
        EXPECT_TRUE(joined_before_destroy);
        EXPECT_EQ(g_log.count(), 0u);
        EXPECT_EQ(zu_sys_sim_held_buffers(), 0u); // the inputs taken went back
        // The channels are destroyed after their device here, which has to work: DestroyDev ends
        // the device's thread and leaves the channels to be destroyed separately.
        ASSERT_EQ(ZU_CEVA_DestroyChn(0, 1), kOk);
        ASSERT_EQ(ZU_CEVA_DestroyChn(0, 2), kOk);
    }
}

TEST_F(CevaTest, DestroyingAChannelWaitsForItsCycleAndGivesBackWhatItHolds)
{
    constexpr ZU_U32 kChn = 3;
    ASSERT_EQ(ZU_CEVA_CreateDev(0), kOk);
    ASSERT_EQ(ZU_CEVA_CreateChn(0, kChn), kOk);
    // A cycle in the callback when the channel is destroyed.
    std::vector<std::string> order;
    std::mutex order_mutex;
    // Records whether the callback had returned when the unit was told to destroy the channel. A
    // cycle that is working on a picture must finish first; one that merely waits for a picture
    // must not delay the unit's command, which a later test checks.
    cv.on(E_ZU_CV_DESTROY_CHN, [&](ZU_U32, std::vector<uint8_t> &) {
        std::lock_guard<std::mutex> lock(order_mutex);
        order.push_back(g_log.finished == 1 ? "destroy after the cycle" : "destroy during it");
        return kCvOk;
    });
    // Set before the registration, so that the first call is sure to stop inside the callback.
    g_log.set_hold(true);
    queue(kChn, make_frame(8, 4, 1), nullptr);
    const Frame out = make_frame(8, 4, 2);
    const ZU_SYS_BufInfo_t out_info = out.info();
    const ZU_SYS_ChnPort_t port = port_of(kChn);
    ASSERT_GT(zu_sys_sim_queue_output(&port, &out_info), 0);
    ASSERT_EQ(ZU_CEVA_RegisterCallback(0, ZU_CEVA_CMD_PRETTIFY, app_callback), kOk);
    ASSERT_TRUE(eventually([] { return g_log.count() == 1; }));
    // Needs a thread of its own, since the destroy blocks until the callback returns and it is
    // this thread that releases the callback.
    std::thread destroyer([] { EXPECT_EQ(ZU_CEVA_DestroyChn(0, kChn), kOk); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // room for a wrong order to show
    g_log.set_hold(false);
    destroyer.join();
    EXPECT_EQ(order, std::vector<std::string>{"destroy after the cycle"});

    // An input held while no output came goes back with the thread.
    ASSERT_EQ(ZU_CEVA_CreateChn(0, kChn), kOk);
    queue(kChn, make_frame(8, 4, 3), nullptr);
    ASSERT_EQ(ZU_CEVA_RegisterCallback(0, ZU_CEVA_CMD_PRETTIFY, app_callback), kOk);
    // An empty input queue together with one held buffer means the thread has the input in hand
    // and is waiting for an output.
    ASSERT_TRUE(eventually(
        [&] { return zu_sys_sim_queued_input(&port) == 0 && zu_sys_sim_held_buffers() == 1; }));
    ASSERT_EQ(ZU_CEVA_DestroyChn(0, kChn), kOk);
    EXPECT_EQ(zu_sys_sim_held_buffers(), 0u);
    // Still the one call from the first half: without an output buffer the callback is not called.
    EXPECT_EQ(g_log.count(), 1u);
}

TEST_F(CevaTest, TeardownFromTheCallbackIsRefusedAndChangesNothing)
{
    // Channels 1 and 2; each round gives the flow one picture to work on.
    struct Case {
        const char *name;
        ZU_U32 flow;
        std::function<ZU_S32()> call; // made inside the first callback
    } cases[] = {
        {"DestroyDev in the stitching callback", ZU_CEVA_CMD_STITCHING,
         [] { return ZU_CEVA_DestroyDev(0); }},
        {"DestroyChn in the stitching callback", ZU_CEVA_CMD_STITCHING,
         [] { return ZU_CEVA_DestroyChn(0, 1); }},
        // The device's thread holds the lock a registration takes.
        {"RegisterCallback in the stitching callback", ZU_CEVA_CMD_STITCHING,
         [] { return ZU_CEVA_RegisterCallback(0, ZU_CEVA_CMD_PRETTIFY, app_callback); }},
        {"DestroyChn of its own channel", ZU_CEVA_CMD_PRETTIFY,
         [] { return ZU_CEVA_DestroyChn(0, 1); }},
        {"DestroyChn of another channel", ZU_CEVA_CMD_PRETTIFY,
         [] { return ZU_CEVA_DestroyChn(0, 2); }},
        {"DestroyDev in a channel's callback", ZU_CEVA_CMD_SINK,
         [] { return ZU_CEVA_DestroyDev(0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole case is a lambda so that it can be run in a child process; a fatal assertion
        // inside returns from the lambda alone.
        const auto tear_down_in_the_callback = [&] {
            zu_ceva_device_t &dev = _stCevaModule.stDev;
            g_from_callback.call = c.call;
            ASSERT_EQ(ZU_CEVA_CreateDev(0), kOk);
            ASSERT_EQ(ZU_CEVA_CreateChn(0, 1), kOk);
            ASSERT_EQ(ZU_CEVA_CreateChn(0, 2), kOk);
            const bool stitching = c.flow == ZU_CEVA_CMD_STITCHING;
            // Drops the creation commands, so the check for an empty call list further down covers
            // everything from the registration to the end of both rounds.
            cv.clear_calls();
            // The first round makes the refused call. The second shows that the flow outlived it:
            // calling_callback merely logs by then, and a second picture must still go through.
            for (size_t round = 0; round < 2; ++round) {
                SCOPED_TRACE(round);
                const Frame out = make_frame(8, 4, 200);
                queue(1, make_frame(8, 4, 10), &out);
                // Stitching needs a picture from both channels for one cycle. In the other flows a
                // picture on channel 2 would cause a second callback and spoil the count.
                if (stitching)
                    queue(2, make_frame(8, 4, 20), nullptr);
                if (round == 0) {
                    ASSERT_EQ(ZU_CEVA_RegisterCallback(0, c.flow, calling_callback), kOk);
                }
                ASSERT_TRUE(eventually([&] {
                    return g_log.count() == round + 1 && settled({1, 2});
                }));
                EXPECT_EQ(g_log.call(round).cmd, c.flow);
            }
            EXPECT_EQ(g_from_callback.result.load(), kIllegal);
            // Nothing went to the computer-vision unit; every thread and
            // channel is still there.
            EXPECT_TRUE(cv.calls().empty());
            EXPECT_EQ(dev.u32CvCmd.load(), c.flow);
            EXPECT_TRUE(dev.pthreadWork.joinable());
            for (ZU_U32 chn : {1u, 2u}) {
                EXPECT_TRUE(dev.stChannel[chn].bInited.load()) << chn;
                EXPECT_TRUE(dev.stChannel[chn].pthreadWork.joinable()) << chn;
            }
            // Outside the callback the same calls succeed.
            EXPECT_EQ(ZU_CEVA_DestroyChn(0, 1), kOk);
            EXPECT_EQ(ZU_CEVA_DestroyChn(0, 2), kOk);
            EXPECT_EQ(ZU_CEVA_DestroyDev(0), kOk);
        };
        // A framework that joins or locks its own thread aborts or hangs: a
        // child process each, given time to report a flow that stopped.
        EXPECT_EQ(libtest::in_child(tear_down_in_the_callback, 2 * kPatience), "passed");
    }
}

// Channels 1 and 2 with a flow registered.
void start_flow(ZU_U32 flow, ZU_CEVA_Callback cb)
{
    // A failure here ends start_flow but not its caller, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(ZU_CEVA_CreateDev(0), kOk);
    ASSERT_EQ(ZU_CEVA_CreateChn(0, 1), kOk);
    ASSERT_EQ(ZU_CEVA_CreateChn(0, 2), kOk);
    ASSERT_EQ(ZU_CEVA_RegisterCallback(0, flow, cb), kOk);
}

// True when `waiting` holds for each port the flow waits at: the stitching
// cycle at its first channel, the others at their own.
bool flow_waits(ZU_U32 flow, bool (*waiting)(const ZU_SYS_ChnPort_t &))
{
    const ZU_SYS_ChnPort_t ports[] = {port_of(1), port_of(2)};
    // The stitching cycle collects its inputs in channel order and is stuck at channel 1 while
    // nothing comes, so it does not get to wait at channel 2. Asking for both ports there would
    // never come true.
    return std::all_of(ports, ports + (flow == ZU_CEVA_CMD_STITCHING ? 1 : 2), waiting);
}

// What a destroy or a registration made while a flow runs must do; each is
// made after start_flow.
struct CallDuringAFlow {
    const char *name;
    // The flow already running when the call is made; a registration in the table then switches to
    // a different one.
    ZU_U32 flow;
    std::function<ZU_S32()> call;
    std::function<bool()> went_ahead; // before the flow's thread is back from its wait
    std::function<bool()> took_effect;
};

std::vector<CallDuringAFlow> calls_during_a_flow()
{
    // Static, so the lambdas below can use the name without capturing it, and it stays valid when
    // they are called after this function has returned.
    static zu_ceva_device_t &dev = _stCevaModule.stDev;
    const auto destroy_chn_1 = [] { return ZU_CEVA_DestroyChn(0, 1); };
    const auto chn_1_gone = [] {
        return !dev.stChannel[1].bInited.load() && !dev.stChannel[1].pthreadWork.joinable();
    };
    const auto registers = [](ZU_U32 flow) {
        return [flow] { return ZU_CEVA_RegisterCallback(0, flow, app_callback); };
    };
    // Stitching runs on the device's thread and the other flows on the channels' threads, so
    // exactly one of the two kinds may have its run flag set. Channel 2 stands for the channels. A
    // registration joins no thread, so the same check serves for going ahead and for having taken
    // effect.
    const auto registered = [](ZU_U32 flow) {
        return [flow] {
            const bool stitching = flow == ZU_CEVA_CMD_STITCHING;
            return dev.u32CvCmd.load() == flow && dev.bThreadRun.load() == stitching &&
                   dev.stChannel[2].bThreadRun.load() == !stitching;
        };
    };
    // The unit's channel goes at once; the thread is joined once back.
    const auto chn_1_destroyed = [] { return !dev.stChannel[1].bInited.load(); };
    return {
        {"prettify: DestroyChn", ZU_CEVA_CMD_PRETTIFY, destroy_chn_1, chn_1_destroyed, chn_1_gone},
        {"prettify: RegisterCallback", ZU_CEVA_CMD_PRETTIFY, registers(ZU_CEVA_CMD_STITCHING),
         registered(ZU_CEVA_CMD_STITCHING), registered(ZU_CEVA_CMD_STITCHING)},
        {"sink: DestroyChn", ZU_CEVA_CMD_SINK, destroy_chn_1, chn_1_destroyed, chn_1_gone},
        {"sink: RegisterCallback", ZU_CEVA_CMD_SINK, registers(ZU_CEVA_CMD_PRETTIFY),
         registered(ZU_CEVA_CMD_PRETTIFY), registered(ZU_CEVA_CMD_PRETTIFY)},
        {"stitching: RegisterCallback", ZU_CEVA_CMD_STITCHING, registers(ZU_CEVA_CMD_SINK),
         registered(ZU_CEVA_CMD_SINK), registered(ZU_CEVA_CMD_SINK)},
        // The device's thread is joined once back.
        {"stitching: DestroyDev", ZU_CEVA_CMD_STITCHING, [] { return ZU_CEVA_DestroyDev(0); },
         [] { return dev.bThreadExit.load(); }, [] { return !dev.pthreadWork.joinable(); }},
    };
}

// Runs `round` for each call, `rounds` times over, in a child of its own: a
// call that waits for what never comes hangs, reported by the watchdog.
void run_each_call(int rounds, const std::function<void(const CallDuringAFlow &)> &round)
{
    for (const CallDuringAFlow &c : calls_during_a_flow()) {
        SCOPED_TRACE(c.name);
        const auto run_rounds = [&] {
            for (int r = 0; r < rounds; ++r) {
                SCOPED_TRACE(r);
                // Wipes what the previous round left in the simulator, since SetUp ran once for
                // the whole test and not for each round.
                zu_sys_sim_reset();
                round(c);
            }
        };
        // The child gets 40 seconds, twice what eventually() allows, so a condition that does not
        // come true is reported by its own assertion before the watchdog ends the process.
        EXPECT_EQ(libtest::in_child(run_rounds, 2 * kPatience), "passed");
    }
}

// The flow's threads wait for pictures that do not come, and do not come
// back from the wait until the test lets them: whatever the call must not
// wait for goes ahead meanwhile.
TEST_F(CevaTest, DestroyAndRegistrationDoNotWaitForAFlowWaitingForPictures)
{
    run_each_call(1, [](const CallDuringAFlow &c) {
        const ZU_SYS_ChnPort_t ports[] = {port_of(1), port_of(2)};
        // Set before the flow starts, so its very first wait is already one it cannot leave.
        for (const ZU_SYS_ChnPort_t &port : ports)
            zu_sys_sim_hold_input_wait(&port, 1);
        ASSERT_NO_FATAL_FAILURE(start_flow(c.flow, app_callback));
        ASSERT_TRUE(eventually([&] {
            return flow_waits(c.flow, [](const ZU_SYS_ChnPort_t &port) {
                return zu_sys_sim_input_waits(&port) == 1;
            });
        }));
        std::atomic<ZU_S32> result{-1};
        // A destroy joins a thread that cannot come back until the waits are released below, so it
        // would hang if made on this thread.
        std::thread caller([&] { result = c.call(); });
        // EXPECT rather than ASSERT: even when this fails, the waits must be released and the
        // caller joined, because destroying a joinable std::thread terminates the process.
        EXPECT_TRUE(eventually(c.went_ahead));
        for (const ZU_SYS_ChnPort_t &port : ports)
            zu_sys_sim_hold_input_wait(&port, 0);
        caller.join();
        EXPECT_EQ(result.load(), kOk);
        EXPECT_TRUE(c.took_effect());
        destroy_everything();
        EXPECT_EQ(g_log.count(), 0u);
    });
}

// A few rounds each: a lock that a waiting flow keeps wins a race most of
// the time, not every time.
constexpr int kRacingRounds = 5;

// No picture ever comes: the flow's threads wait out their time-outs and
// try again.
TEST_F(CevaTest, DestroyAndRegistrationGoAheadWhileNoPictureComes)
{
    run_each_call(kRacingRounds, [](const CallDuringAFlow &c) {
        ASSERT_NO_FATAL_FAILURE(start_flow(c.flow, app_callback));
        // Two misses at a port show that the thread has timed out, tried again and timed out
        // again, so the call meets it in its retry loop and not during start-up.
        ASSERT_TRUE(eventually([&] {
            return flow_waits(c.flow, [](const ZU_SYS_ChnPort_t &port) {
                return zu_sys_sim_input_misses(&port) >= 2;
            });
        }));
        EXPECT_EQ(c.call(), kOk);
        EXPECT_TRUE(c.took_effect());
        destroy_everything();
        EXPECT_EQ(g_log.count(), 0u);
    });
}

// The source of pictures that never runs dry: each callback queues the next
// picture (and output buffer) for every channel whose picture it got. The
// first plane's first byte names the channel.
struct EndlessPictures {
    // Both vectors get their full size in start(), before a flow runs. After that the callbacks on
    // the worker threads only read them, which is why they need no lock.
    std::vector<Frame> inputs;  // by channel
    std::vector<Frame> outputs; // by channel
    std::atomic<bool> on{false};
    std::atomic<unsigned> cycles{0}; // callbacks so far

    void start(const std::vector<ZU_U32> &channels)
    {
        inputs.assign(ZU_CEVA_MAX_CHN_NUM, Frame{});
        outputs.assign(ZU_CEVA_MAX_CHN_NUM, Frame{});
        for (ZU_U32 chn : channels) {
            // The seed is the channel number, and a plane 0 starts with its seed, so channel 2's
            // picture begins with byte 2. Channel 64 is already out of range, so a byte is wide
            // enough.
            inputs[chn] = make_frame(8, 4, static_cast<uint8_t>(chn));
            outputs[chn] = make_frame(8, 4, 200);
            feed(chn);
        }
        cycles.store(0);
        on.store(true);
    }
    void feed(ZU_U32 chn) const
    {
        // Queues the same two frames again each time, so an endless run takes no further arena
        // memory.
        const ZU_SYS_ChnPort_t port = port_of(chn);
        const ZU_SYS_BufInfo_t in = inputs.at(chn).info();
        const ZU_SYS_BufInfo_t out = outputs.at(chn).info();
        zu_sys_sim_queue_input(&port, &in);
        zu_sys_sim_queue_output(&port, &out);
    }
};
EndlessPictures g_endless;

// Records nothing: a flow that keeps a caller out calls it without end.
ZU_U32 feeding_callback(ZU_U32, ZU_U32 inputs, ZU_CEVA_BUF_t **in, ZU_U32, ZU_CEVA_BUF_t **)
{
    // Clearing `on` is what ends the stream; a callback that runs afterwards queues nothing more.
    if (g_endless.on.load())
        for (ZU_U32 i = 0; i < inputs; ++i)
            g_endless.feed(in[i]->Buffer[0][0]);
    ++g_endless.cycles;
    return 0;
}

TEST_F(CevaTest, DestroyAndRegistrationGoAheadWhilePicturesKeepComing)
{
    run_each_call(kRacingRounds, [](const CallDuringAFlow &c) {
        // Must come before start_flow: it fills the vectors the callbacks read and queues the
        // first pictures, without which no callback would ever come to queue more.
        g_endless.start({1, 2});
        ASSERT_NO_FATAL_FAILURE(start_flow(c.flow, feeding_callback));
        ASSERT_TRUE(eventually([] { return g_endless.cycles.load() >= 4; }));
        EXPECT_EQ(c.call(), kOk);
        EXPECT_TRUE(c.took_effect());
        // Cleared only after the call has returned and been checked, so the call has to get its
        // turn while new pictures are still arriving.
        g_endless.on.store(false);
        destroy_everything();
        // What the flows held came back with their threads.
        EXPECT_EQ(zu_sys_sim_held_buffers(), 0u);
        EXPECT_EQ(zu_sys_sim_user_mappings(), 0u);
    });
}

TEST_F(CevaTest, CreatingOutOfMemoryThrowsNothingAndLeavesNoThread)
{
    zu::set_device_ops(&libtest::unwatched_dispatch_ops());
    zu_ceva_device_t &dev = _stCevaModule.stDev;
    struct Case {
        const char *name;
        std::function<ZU_S32()> create;
        // A reference to the thread object inside the global module, so joinable() shows its state
        // after the latest attempt.
        const std::thread &thread;
        ZU_U32 undo; // the computer-vision command that takes the creation back
        std::function<ZU_S32()> destroy;
    } cases[] = {
        {"CreateDev", [] { return ZU_CEVA_CreateDev(0); }, dev.pthreadWork, E_ZU_CV_DESTROY_DEV,
         [] { return ZU_CEVA_DestroyDev(0); }},
        {"CreateChn", [] { return ZU_CEVA_CreateChn(0, 3); }, dev.stChannel[3].pthreadWork,
         E_ZU_CV_DESTROY_CHN, [] { return ZU_CEVA_DestroyChn(0, 3); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each of the call's allocations fails in turn, until one run makes them all.
        size_t step = 1;
        // With step 1 the first allocation fails, with step 2 the second, and so on, each
        // expecting kFailed. Once step exceeds the number of allocations the call makes, none
        // fails, the creation succeeds and the loop ends. The final step is therefore that number
        // plus one, and 2 proves at least one allocation was tried.
        for (;; ++step) {
            SCOPED_TRACE(step);
            cv.clear_calls();
            ZU_S32 rc = -1;
            bool failed = false;
            {
                libtest::FailNthAllocation fail(step);
                EXPECT_NO_THROW(rc = c.create());
                // Read while the injector is alive. It goes out of scope at the closing brace, so
                // the checks below may allocate again.
                failed = fail.reached();
            }
            EXPECT_EQ(rc, failed ? kFailed : kOk);
            EXPECT_EQ(c.thread.joinable(), !failed);
            if (!failed)
                break;
            // The unit had already created its side when the allocation failed, so the last
            // command it receives must take that back.
            EXPECT_EQ(cv_numbers().back(), c.undo);
        }
        EXPECT_GE(step, 2u); // at least the thread
        EXPECT_EQ(c.destroy(), kOk);
    }
}

TEST_F(CevaTest, RegistrationChoosesWhichThreadsRunAndRefusesOtherCommands)
{
    zu_ceva_device_t &dev = _stCevaModule.stDev;
    ASSERT_EQ(ZU_CEVA_CreateDev(0), kOk);
    ASSERT_EQ(ZU_CEVA_CreateChn(0, 4), kOk);
    ASSERT_EQ(ZU_CEVA_RegisterCallback(0, ZU_CEVA_CMD_SINK, app_callback), kOk);
    EXPECT_TRUE(dev.stChannel[4].bThreadRun.load());
    EXPECT_FALSE(dev.stChannel[5].bThreadRun.load()); // not created
    EXPECT_FALSE(dev.bThreadRun.load());

    // A refused registration must leave all of the previous one in place: the command, the
    // callback pointer and the run flags, checked below.
    EXPECT_EQ(ZU_CEVA_RegisterCallback(0, 3, app_callback), kIllegal);
    EXPECT_EQ(ZU_CEVA_RegisterCallback(0, ZU_CEVA_CMD_STITCHING, nullptr), kIllegal);
    EXPECT_EQ(dev.u32CvCmd.load(), ZU_CEVA_CMD_SINK);
    EXPECT_EQ(dev.pfCallback.load(), &app_callback);
    EXPECT_TRUE(dev.stChannel[4].bThreadRun.load());
    EXPECT_FALSE(dev.bThreadRun.load());

    // Switching to stitching stops the channel's thread from running the flow and sets the
    // device's going; both threads continue to exist.
    ASSERT_EQ(ZU_CEVA_RegisterCallback(0, ZU_CEVA_CMD_STITCHING, app_callback), kOk);
    EXPECT_FALSE(dev.stChannel[4].bThreadRun.load());
    EXPECT_TRUE(dev.bThreadRun.load());
    EXPECT_EQ(ZU_CEVA_Stop(0, 0), kOk);
    EXPECT_FALSE(dev.bThreadRun.load());
}

TEST_F(CevaTest, RunWithAPerChannelCommandPrintsErrCmd)
{
    ASSERT_EQ(ZU_CEVA_CreateDev(0), kOk);
    ASSERT_EQ(ZU_CEVA_RegisterCallback(0, ZU_CEVA_CMD_PRETTIFY, app_callback), kOk);
    // Registering prettify leaves the device's thread idle, so Run is needed to set it going. It
    // then finds a command that is not its own.
    ASSERT_EQ(ZU_CEVA_Run(0, 0), kOk);
    std::string out;
    ASSERT_TRUE(eventually([&] {
        // Captures in slices of 5 milliseconds and appends them, so a message cut in two by the
        // end of a slice is still found.
        testing::internal::CaptureStdout();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        out += testing::internal::GetCapturedStdout();
        return out.find("err cmd") != std::string::npos;
    }));
    EXPECT_EQ(ZU_CEVA_Stop(0, 0), kOk);
    EXPECT_EQ(ZU_CEVA_DestroyDev(0), kOk);
    EXPECT_EQ(g_log.count(), 0u);
}

TEST_F(CevaTest, IdsAndComputerVisionFailures)
{
    ZU_CEVA_ChnPortAttr_t attr{};
    struct Case {
        const char *name;
        std::function<ZU_S32()> call;
        ZU_S32 result;
    } refused[] = {
        {"CreateDev 1", [] { return ZU_CEVA_CreateDev(1); }, kIllegal},
        {"DestroyDev 1", [] { return ZU_CEVA_DestroyDev(1); }, kIllegal},
        {"CreateChn 64", [] { return ZU_CEVA_CreateChn(0, 64); }, kIllegal},
        {"CreateChn on device 1", [] { return ZU_CEVA_CreateChn(1, 0); }, kIllegal},
        {"DestroyChn 64", [] { return ZU_CEVA_DestroyChn(0, 64); }, kIllegal},
        {"SetChnPortAttr null", [] { return ZU_CEVA_SetChnPortAttr(nullptr); }, kIllegal},
        {"SetChnPortAttr port 1",
         [&] {
             // The lambda changes the shared attr, so the refusal is due to the port id alone;
             // device and channel are still 0.
             attr.u32PortId = 1;
             return ZU_CEVA_SetChnPortAttr(&attr);
         },
         kIllegal},
        {"GetChnPortAttr null",
         [] { return ZU_CEVA_GetChnPortAttr(0, 0, 0, E_ZU_CEVA_PORT_INPUT, nullptr); }, kIllegal},
        {"GetCdnnComputeBuf null", [] { return ZU_CEVA_GetCdnnComputeBuf(nullptr, nullptr); },
         kIllegal},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        cv.clear_calls();
        EXPECT_EQ(c.call(), c.result);
        // The arguments are checked before the unit is asked, so a refused call sends no command
        // at all.
        EXPECT_TRUE(cv.calls().empty());
    }

    // The unit's own error code is not handed on. Whatever it answers, the caller sees kFailed,
    // while kIllegal is kept for calls the framework refuses itself.
    cv.answer(E_ZU_CV_CREATE_DEV, static_cast<int>(0xA0162016));
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZU_CEVA_CreateDev(0), kFailed);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Create dev 0 failed"),
              std::string::npos);
    EXPECT_FALSE(_stCevaModule.stDev.pthreadWork.joinable());

    cv.answer(E_ZU_CV_CREATE_DEV, kCvOk);
    ASSERT_EQ(ZU_CEVA_CreateDev(0), kOk);
    EXPECT_EQ(ZU_CEVA_CreateDev(0), kIllegal); // its thread runs already
    cv.answer(E_ZU_CV_CREATE_CHN, static_cast<int>(0xA0162004));
    EXPECT_EQ(ZU_CEVA_CreateChn(0, 9), kFailed);
    EXPECT_FALSE(_stCevaModule.stDev.stChannel[9].pthreadWork.joinable());
    cv.answer(E_ZU_CV_CREATE_CHN, kCvOk);
    ASSERT_EQ(ZU_CEVA_CreateChn(0, 9), kOk);
    // A channel whose destroy the unit refuses stays initialised, so the caller can try again, and
    // the second attempt below succeeds.
    cv.answer(E_ZU_CV_DESTROY_CHN, static_cast<int>(0xA0162005));
    EXPECT_EQ(ZU_CEVA_DestroyChn(0, 9), kFailed);
    EXPECT_TRUE(_stCevaModule.stDev.stChannel[9].bInited.load()); // still there
    cv.answer(E_ZU_CV_DESTROY_CHN, kCvOk);
    EXPECT_EQ(ZU_CEVA_DestroyChn(0, 9), kOk);

    // Unlike the channel, the device gives up its thread even when the unit refuses, so afterwards
    // there is no thread left for TearDown to find.
    cv.answer(E_ZU_CV_DESTROY_DEV, static_cast<int>(0xA0162015));
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZU_CEVA_DestroyDev(0), kFailed);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Destroy dev 0 failed"),
              std::string::npos);
    EXPECT_FALSE(_stCevaModule.stDev.pthreadWork.joinable()); // joined all the same
}

TEST_F(CevaTest, PortAttributesGoToTheComputerVisionPortOfTheirType)
{
    ZU_CEVA_ChnPortAttr_t attr{};
    attr.u32DevId = 0;
    attr.u32ChnId = 6;
    attr.u32PortId = 0;
    attr.stInputPortAttr = {1280, 720, E_ZU_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_422,
                            E_ZU_SYS_COMPRESS_MODE_NONE};
    struct Case {
        ZU_CEVA_ChnPortType_e type;
        ZU_U32 word;
    } cases[] = {{E_ZU_CEVA_PORT_INPUT, 0x40186906}, {E_ZU_CEVA_PORT_OUTPUT, 0x40186908}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        cv.clear_calls();
        attr.ePortType = c.type;
        EXPECT_EQ(ZU_CEVA_SetChnPortAttr(&attr), kOk);
        const auto calls = cv.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].cmd, c.word);
        // The record is 24 bytes: device, channel and port ids (0, 6, 0) in the first 12, then the
        // 12 bytes of the port's attributes. The port type is not in it; it decides which command
        // is sent.
        std::vector<uint8_t> want(24, 0);
        const ZU_U32 ids[3] = {0, 6, 0};
        std::memcpy(want.data(), ids, sizeof ids);
        std::memcpy(want.data() + 12, &attr.stInputPortAttr, 12);
        EXPECT_EQ(calls[0].record, want);
    }
    // attr still has the output type from the last turn of the loop, so the output command is the
    // one that has to fail.
    cv.answer(E_ZU_CV_SETOUTPUTPORTATTR, static_cast<int>(0xA0162003));
    EXPECT_EQ(ZU_CEVA_SetChnPortAttr(&attr), kFailed);

    // Reading fills only the union.
    cv.on(E_ZU_CV_GETOUTPUTPORTATTR, [](ZU_U32, std::vector<uint8_t> &rec) {
        const ZU_CV_OutputPortAttr_t got{640, 360, E_ZU_SYS_PIXEL_FRAME_YUV422_YUYV,
                                         E_ZU_SYS_COMPRESS_MODE_LINE};
        std::memcpy(rec.data() + 12, &got, sizeof got);
        return kCvOk;
    });
    ZU_CEVA_ChnPortAttr_t read{};
    // Values the call must not touch: a device id that differs from the 0 asked for, and the input
    // type although the output port is read. Both are checked again after the call.
    read.u32DevId = 77;
    read.ePortType = E_ZU_CEVA_PORT_INPUT;
    EXPECT_EQ(ZU_CEVA_GetChnPortAttr(0, 6, 0, E_ZU_CEVA_PORT_OUTPUT, &read), kOk);
    EXPECT_EQ(read.stOutputPortAttr.u16Width, 640);
    EXPECT_EQ(read.stOutputPortAttr.u16Height, 360);
    EXPECT_EQ(read.stOutputPortAttr.eCompressMode, E_ZU_SYS_COMPRESS_MODE_LINE);
    EXPECT_EQ(read.u32DevId, 77u);
    EXPECT_EQ(read.ePortType, E_ZU_CEVA_PORT_INPUT);
    EXPECT_EQ(ZU_IOC_NR_OF(cv.calls().back().cmd), static_cast<ZU_U32>(E_ZU_CV_GETOUTPUTPORTATTR));
    cv.answer(E_ZU_CV_GETINPUTPORTATTR, static_cast<int>(0xA016201D));
    EXPECT_EQ(ZU_CEVA_GetChnPortAttr(0, 6, 0, E_ZU_CEVA_PORT_INPUT, &read), kFailed);
}

TEST_F(CevaTest, TheComputeBufferComesBackThroughItsOutParametersAndIsReleased)
{
    ZU_PHY phy = 0;
    void *virt = nullptr;
    ASSERT_EQ(ZU_CEVA_GetCdnnComputeBuf(&phy, &virt), kOk);
    EXPECT_NE(phy, 0u);
    EXPECT_EQ(virt, zu_sys_sim_phys_to_virt(phy, ZU_CEVA_CDNN_COMPUTE_BUF_SIZE));
    EXPECT_EQ(zu_sys_sim_user_mappings(), 1u);
    EXPECT_EQ(ZU_CEVA_ReleaseCdnnComputeBuf(phy, virt), kOk);
    EXPECT_EQ(zu_sys_sim_user_mappings(), 0u);

    // A failed mapping gives the block back: the next one is the same.
    zu_sys_sim_set_debug_level("ceva", ZU_DBG_INFO);
    // Makes the next mapping fail after the allocation has succeeded, which is where the block
    // could be lost.
    zu_sys_sim_fail_next(ZU_SYS_SIM_MMAP, -1);
    ZU_PHY phy2 = 0;
    void *virt2 = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZU_CEVA_GetCdnnComputeBuf(&phy2, &virt2), kFailed);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Buf mmap failed\33[0m"),
              std::string::npos);
    EXPECT_EQ(virt2, nullptr);
    ASSERT_EQ(ZU_CEVA_GetCdnnComputeBuf(&phy2, &virt2), kOk);
    EXPECT_EQ(phy2, phy);

    // The order counts. The unmapping case stops before the block is freed, and the freeing case
    // passes a null address to skip the unmapping and reach the free. The block outlives both
    // failures, so the last release of the test can still succeed.
    struct Case {
        const char *name;
        ZU_SYS_SIM_Op_e fail;
        std::function<ZU_S32()> call;
        const char *line;
    } failures[] = {
        {"allocation", ZU_SYS_SIM_MMA_ALLOC,
         [] {
             ZU_PHY p = 0;
             void *v = nullptr;
             return ZU_CEVA_GetCdnnComputeBuf(&p, &v);
         },
         "Buf Alloc Failed"},
        {"unmapping", ZU_SYS_SIM_MUNMAP, [&] { return ZU_CEVA_ReleaseCdnnComputeBuf(phy2, virt2); },
         "Buff unmap failed"},
        {"freeing", ZU_SYS_SIM_MMA_FREE,
         [&] { return ZU_CEVA_ReleaseCdnnComputeBuf(phy2, nullptr); }, "Buf free failed"},
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.name);
        zu_sys_sim_fail_next(c.fail, -1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(), kFailed);
        // The colour reset must follow the text directly. The function traces differ: they have a
        // newline before it.
        EXPECT_NE(testing::internal::GetCapturedStdout().find(std::string(c.line) + "\33[0m"),
                  std::string::npos);
    }
    // At level 0 the failure lines are silent; the traces are not.
    zu_sys_sim_set_debug_level("ceva", ZU_DBG_NONE);
    zu_sys_sim_fail_next(ZU_SYS_SIM_MMA_FREE, -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZU_CEVA_ReleaseCdnnComputeBuf(phy2, nullptr), kFailed);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Buf free failed"), std::string::npos);
    EXPECT_NE(out.find("ZU_CEVA_ReleaseCdnnComputeBuf Function In\n"), std::string::npos);
    EXPECT_EQ(ZU_CEVA_ReleaseCdnnComputeBuf(phy2, nullptr), kOk);
}

TEST_F(CevaTest, TheConfigurationBufferIsTheUnitsReservedBlockMapped)
{
    // The block is the very end of the simulator's arena, so its physical address can be mapped
    // and translated like any other.
    const ZU_PHY block = ZU_SYS_SIM_PHYS_BASE + ZU_SYS_SIM_ARENA_SIZE - ZU_CEVA_CDNN_CFG_BUF_SIZE;
    // The handler captures this by reference, so assigning it further down changes the unit's next
    // answer without a new handler.
    int answer = kCvOk;
    cv.on(E_ZU_CV_GET_CDNN_CFG_BUF, [&](ZU_U32, std::vector<uint8_t> &rec) {
        std::memcpy(rec.data() + 8, &block, sizeof block);
        return answer;
    });
    void *virt = nullptr;
    ASSERT_EQ(ZU_CEVA_GetCdnnCfgBuf(&virt), kOk);
    EXPECT_EQ(virt, zu_sys_sim_phys_to_virt(block, ZU_CEVA_CDNN_CFG_BUF_SIZE));
    const auto call = cv.calls().back();
    EXPECT_EQ(call.cmd, ZU_CV_CMD_GET_CDNN_CFG_BUF);
    ZU_U32 size = 0;
    // The size travels in the record at byte 16, behind the address at byte 8; 0x500000 is 5 MiB.
    std::memcpy(&size, call.record.data() + 16, sizeof size);
    EXPECT_EQ(size, 0x500000u);
    // The test unmaps the block itself, or the count of mappings at the end would not be 0.
    EXPECT_EQ(ZU_SYS_Munmap(virt, ZU_CEVA_CDNN_CFG_BUF_SIZE), 0);

    answer = static_cast<int>(0xA0162007);
    EXPECT_EQ(ZU_CEVA_GetCdnnCfgBuf(&virt), kFailed);
    // virt still held the earlier mapping's address before the call, so this shows that a failure
    // clears the caller's pointer and does not just leave it alone.
    EXPECT_EQ(virt, nullptr);
    EXPECT_EQ(zu_sys_sim_user_mappings(), 0u);
}

TEST_F(CevaTest, WorkerThreadsHaveNamesTheSystemKeeps)
{
    ASSERT_EQ(ZU_CEVA_CreateDev(0), kOk);
    ASSERT_EQ(ZU_CEVA_CreateChn(0, 11), kOk);
    char name[32] = {};
    ASSERT_EQ(
        pthread_getname_np(_stCevaModule.stDev.pthreadWork.native_handle(), name, sizeof name), 0);
    // Linux allows 15 characters and a terminator for a thread name and rejects longer ones; this
    // one has 14. The channel's thread below has the same name, so the name does not tell the two
    // apart.
    EXPECT_STREQ(name, "CEVA_App_dev00");
    ASSERT_EQ(pthread_getname_np(_stCevaModule.stDev.stChannel[11].pthreadWork.native_handle(),
                                 name, sizeof name),
              0);
    EXPECT_STREQ(name, "CEVA_App_dev00");
}

TEST_F(CevaTest, FunctionTracesPrintAtEveryLevel)
{
    zu_sys_sim_set_debug_level("ceva", ZU_DBG_NONE);
    testing::internal::CaptureStdout();
    // Run and Stop are expected to succeed although this test creates no device.
    EXPECT_EQ(ZU_CEVA_Run(0, 0), kOk);
    EXPECT_EQ(ZU_CEVA_Stop(0, 0), kOk);
    const std::string out = testing::internal::GetCapturedStdout();
    for (const char *line :
         {"ZU_CEVA_Run Function In\n\33[0m", "ZU_CEVA_Run Function Exit\n\33[0m",
          "ZU_CEVA_Stop Function In\n\33[0m", "ZU_CEVA_Stop Function Exit\n\33[0m"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    // rfind with position 0 can match at the start and nowhere else, so this checks that the
    // output begins with the coloured prefix.
    EXPECT_EQ(out.rfind("\33[1;32m[ZU INFO]:ZU_CEVA_Run[", 0), 0u) << out;
}

} // namespace
