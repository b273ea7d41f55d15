// libzu_ceva: the computer-vision unit's device and channels through
// libzu_cv, and worker threads that take pictures from the channels' ports,
// hand them to the application's callback and give them back.
#include "ceva_api.h"

#include "zu_cv.h"
#include "zu_guard.h"
#include "zu_print.h"
#include "zu_sys.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

zu_ceva_module_t &_stCevaModule = *new zu_ceva_module_t;

namespace zu {

namespace {

constexpr ZU_S32 kSuccess = ZU_CEVA_SUCCESS;
constexpr ZU_S32 kFailed = ZU_CEVA_ERR_FAILED;
constexpr ZU_S32 kIllegalParam = ZU_CEVA_ERR_ILLEGAL_PARAM;
constexpr ZU_S32 kCvSuccess = ZU_CV_SUCCESS;

constexpr char kHeap[] = "mma_heap_name0";
constexpr ZU_S32 kInputWaitMs = 20;
constexpr ZU_U32 kUserFrameDepth = 3;
constexpr ZU_U32 kBufQueueDepth = 5;
// An idle thread looks at its run flag this often; a run or exit request
// wakes it at once.
constexpr auto kIdlePoll = std::chrono::seconds(10);
// A cycle that cannot go on at once (no output buffer, a command the thread
// does not run) is followed by this pause, so the thread does not spin; an
// exit request ends it.
constexpr auto kRetryPause = std::chrono::milliseconds(20);
constexpr auto kOutputRetry = std::chrono::milliseconds(1);

#define CEVA_INFO(...) ZU_PRINT_INFO("ceva", __VA_ARGS__)

// The framework's own threads, on which the application's callback runs. A
// destroy called there would join (or lock) the very thread it runs on, and
// the device's thread holds mtxDev, which a registration takes.
enum class Worker { none, channel, device };
thread_local Worker t_worker = Worker::none;

// The library's function traces are information lines printed at every level.
void trace(const char *func, int line, const char *what)
{
    printf("\33[1;32m[ZU INFO]:%s[%d]: %s Function %s\n\33[0m", func, line, func, what);
}
#define CEVA_TRACE_IN() trace(__func__, __LINE__, "In")
#define CEVA_TRACE_EXIT() trace(__func__, __LINE__, "Exit")

// ---- run and exit flags of a worker's owner (a channel or the device) ----

template <typename Owner> void wake(Owner &o)
{
    // Taking the mutex orders the flag's change before a waiter's check.
    {
        std::lock_guard<std::mutex> lock(o.mtxThreadExit);
    }
    o.condThreadExit.notify_all();
}

template <typename Owner> void set_running(Owner &o, bool run)
{
    {
        std::lock_guard<std::mutex> lock(o.mtxThreadRun);
        o.bThreadRun.store(run);
    }
    wake(o);
}

template <typename Owner> bool running(Owner &o)
{
    std::lock_guard<std::mutex> lock(o.mtxThreadRun);
    return o.bThreadRun.load();
}

template <typename Owner> void idle(Owner &o)
{
    std::unique_lock<std::mutex> lock(o.mtxThreadExit);
    o.condThreadExit.wait_for(lock, kIdlePoll,
                              [&] { return o.bThreadExit.load() || o.bThreadRun.load(); });
}

// False when the thread is to end.
template <typename Owner, typename Duration> bool rest(Owner &o, Duration period)
{
    std::unique_lock<std::mutex> lock(o.mtxThreadExit);
    return !o.condThreadExit.wait_for(lock, period, [&] { return o.bThreadExit.load(); });
}

// A library call that takes a worker's cycle lock (a channel's mtxChn, the
// device's mtxDev) goes in before the worker's next cycle: a mutex is not
// fair, and a worker that takes it again at once could keep the call out
// for ever.
template <typename Owner> class CallerLock {
  public:
    CallerLock(Owner &o, std::mutex &m) : owner_(o)
    {
        ++owner_.waitingCallers;
        lock_ = std::unique_lock<std::mutex>(m);
    }
    CallerLock(const CallerLock &) = delete;
    CallerLock &operator=(const CallerLock &) = delete;
    ~CallerLock()
    {
        lock_.unlock();
        --owner_.waitingCallers;
        wake(owner_);
    }

  private:
    Owner &owner_;
    std::unique_lock<std::mutex> lock_;
};

// The worker's side: waits while library calls wait for its cycle lock.
template <typename Owner> void let_callers_in(Owner &o)
{
    std::unique_lock<std::mutex> lock(o.mtxThreadExit);
    o.condThreadExit.wait(lock,
                          [&] { return o.waitingCallers.load() == 0 || o.bThreadExit.load(); });
}

template <typename Owner> bool start_thread(Owner &o, void (*body)(Owner *), ZU_U32 dev)
{
    try {
        o.pthreadWork = std::thread(body, &o);
    } catch (...) {
        return false;
    }
    // Thread names hold 15 characters.
    char name[16];
    snprintf(name, sizeof name, "CEVA_App_dev%02u", dev % 100u);
    pthread_setname_np(o.pthreadWork.native_handle(), name);
    return true;
}

// ---- pictures ----

struct PortBuffer {
    bool held = false;
    ZU_SYS_BufInfo_t info{};
    ZU_SYS_BUF_HANDLE handle = 0;
};

// The two planes of a frame mapped for one cycle, width x height bytes each.
class FrameMapping {
  public:
    FrameMapping() = default;
    FrameMapping(const FrameMapping &) = delete;
    FrameMapping &operator=(const FrameMapping &) = delete;
    ~FrameMapping() { release(); }

    // A plane that cannot be mapped stays null.
    void map(const ZU_SYS_FrameData_t &frame)
    {
        release();
        size_ = static_cast<ZU_U32>(frame.u16Width) * frame.u16Height;
        if (size_ == 0)
            return;
        for (int i = 0; i < 2; ++i) {
            void *p = nullptr;
            if (ZU_SYS_Mmap(frame.phyAddr[i], size_, &p, 0) == 0)
                planes_[i] = static_cast<ZU_U8 *>(p);
        }
    }

    void release()
    {
        for (ZU_U8 *&p : planes_) {
            if (p != nullptr)
                ZU_SYS_Munmap(p, size_);
            p = nullptr;
        }
    }

    ZU_U8 *plane(int i) const { return planes_[i]; }
    ZU_U32 size() const { return size_; }

  private:
    ZU_U8 *planes_[2] = {nullptr, nullptr};
    ZU_U32 size_ = 0;
};

ZU_CEVA_BUF_t describe(const ZU_SYS_FrameData_t &frame, const FrameMapping *planes)
{
    ZU_CEVA_BUF_t buf{};
    buf.Width = frame.u16Width;
    buf.Height = frame.u16Height;
    buf.Format = ZU_CEVA_IMAGE_FORMAT_NV16;
    if (planes != nullptr) {
        buf.Buffer[0] = planes->plane(0);
        buf.Buffer[1] = planes->plane(1);
    }
    return buf;
}

// The input becomes the output; never more than the output's planes hold.
void pass_through(const PortBuffer &in, const FrameMapping &in_planes, PortBuffer &out,
                  const FrameMapping &out_planes)
{
    ZU_SYS_FrameData_t &to = out.info.stFrameData;
    const ZU_SYS_FrameData_t &from = in.info.stFrameData;
    to.u16Width = from.u16Width;
    to.u16Height = from.u16Height;
    to.ePixelFormat = from.ePixelFormat;
    const ZU_U32 n = std::min(in_planes.size(), out_planes.size());
    for (int i = 0; i < 2; ++i)
        if (in_planes.plane(i) != nullptr && out_planes.plane(i) != nullptr)
            std::memcpy(out_planes.plane(i), in_planes.plane(i), n);
}

void give_back_input(PortBuffer &b)
{
    if (!b.held)
        return;
    if (ZU_SYS_ChnInputPortPutBuf(b.handle, &b.info, 1) != 0)
        printf("step 4: put inputport buff failed");
    b.held = false;
}

void give_back_output(PortBuffer &b)
{
    if (!b.held)
        return;
    if (ZU_SYS_ChnOutputPortPutBuf(b.handle) != 0)
        printf("step 5: put outputport buff failed");
    b.held = false;
}

// Waits up to 20 ms for a picture at the port; the base library's result.
ZU_S32 take_input(const ZU_SYS_ChnPort_t &port, PortBuffer &b)
{
    ZU_SYS_BufConf_t conf;
    std::memset(&conf, 0, sizeof conf);
    ZU_SYS_ChnPort_t p = port;
    const ZU_S32 rc = ZU_SYS_ChnInputPortGetBuf(&p, &conf, &b.info, &b.handle, kInputWaitMs);
    b.held = rc == 0;
    return rc;
}

enum class After { next, rest };

// ---- per-channel flows (prettify, sink) ----

// What a channel's thread keeps across cycles.
struct ChannelWork {
    PortBuffer input;
    PortBuffer output;
    ZU_CEVA_BUF_t inputs[ZU_CEVA_MAX_CHN_NUM]{};
    ZU_CEVA_BUF_t outputs[ZU_CEVA_MAX_CHN_NUM]{};
};

// The rest of a cycle once its input is held; the caller holds the
// channel's mtxChn.
After channel_cycle_locked(zu_ceva_channel_t &chn, ChannelWork &w, ZU_U32 cmd, ZU_CEVA_Callback cb)
{
    if (!chn.bInited.load())
        return After::rest; // destroyed meanwhile: the thread gives the input back
    if (!w.output.held) {
        const ZU_S32 rc =
            ZU_SYS_ChnOutputPortGetBuf(&chn.stChnPort, &w.output.info, &w.output.handle);
        printf("step 2: get outputport buff, ret %d\n", rc);
        if (rc != 0)
            return After::rest; // keeps the input for the next cycle
        w.output.held = true;
    }
    const bool sink = cmd == ZU_CEVA_CMD_SINK;
    FrameMapping in_planes;
    FrameMapping out_planes;
    in_planes.map(w.input.info.stFrameData);
    out_planes.map(w.output.info.stFrameData);
    ZU_CEVA_BUF_t &in = w.inputs[chn.u32ChnId];
    ZU_CEVA_BUF_t &out = w.outputs[chn.u32ChnId];
    in = describe(w.input.info.stFrameData, &in_planes);
    // The sink's output planes are the framework's own.
    out = describe(w.output.info.stFrameData, sink ? nullptr : &out_planes);
    ZU_CEVA_BUF_t *pin = &in;
    ZU_CEVA_BUF_t *pout = &out;
    const ZU_U32 r = cb(cmd, 1, &pin, 1, &pout);
    if (r != 0 || sink)
        pass_through(w.input, in_planes, w.output, out_planes);
    in_planes.release();
    out_planes.release();
    give_back_input(w.input);
    give_back_output(w.output);
    return After::next;
}

void serve_channel(zu_ceva_channel_t *chn, ChannelWork &work)
{
    zu_ceva_device_t &dev = *chn->pUsrData;
    while (!chn->bThreadExit.load()) {
        if (!running(*chn)) {
            idle(*chn);
            continue;
        }
        const ZU_CEVA_Callback cb = dev.pfCallback.load();
        const ZU_U32 cmd = dev.u32CvCmd.load();
        if (cmd != ZU_CEVA_CMD_PRETTIFY && cmd != ZU_CEVA_CMD_SINK) {
            printf("err cmd");
            rest(*chn, kRetryPause);
            continue;
        }
        if (cb == nullptr) {
            rest(*chn, kRetryPause);
            continue;
        }
        // The wait for a picture holds no lock: a destroy goes ahead meanwhile.
        if (!work.input.held) {
            const ZU_S32 rc = take_input(chn->stChnPort, work.input);
            printf("step 1: get inputport buff, ret %d\n", rc);
            if (rc != 0)
                continue; // the fetch itself waited
        }
        let_callers_in(*chn);
        After after;
        {
            std::lock_guard<std::mutex> lock(chn->mtxChn);
            after = channel_cycle_locked(*chn, work, cmd, cb);
        }
        if (after == After::rest)
            rest(*chn, kRetryPause);
    }
}

void channel_thread(zu_ceva_channel_t *chn)
{
    t_worker = Worker::channel;
    ZU_SYS_ChnPort_t port = chn->stChnPort;
    ZU_SYS_SetChnOutputPortDepth(&port, kUserFrameDepth, kBufQueueDepth);
    ChannelWork work;
    run_no_throw([&] { serve_channel(chn, work); });
    // Buffers held between cycles go back with the thread.
    give_back_input(work.input);
    give_back_output(work.output);
}

// ---- the device's flow (stitching) ----

// The pictures of one stitching cycle; what is held goes back when it ends.
struct StitchingPictures {
    PortBuffer inputs[ZU_CEVA_MAX_CHN_NUM];
    const zu_ceva_channel_t *from[ZU_CEVA_MAX_CHN_NUM] = {};
    ZU_U32 count = 0;
    PortBuffer output;

    StitchingPictures() = default;
    StitchingPictures(const StitchingPictures &) = delete;
    StitchingPictures &operator=(const StitchingPictures &) = delete;
    ~StitchingPictures() { give_back(); }

    void give_back()
    {
        for (ZU_U32 i = 0; i < count; ++i)
            give_back_input(inputs[i]);
        give_back_output(output);
    }
};

// False once the device ends or a registration chose another flow.
bool still_stitching(const zu_ceva_device_t &dev)
{
    return !dev.bThreadExit.load() && dev.u32CvCmd.load() == ZU_CEVA_CMD_STITCHING;
}

// Takes a picture of every created channel and the device's output. The
// waits hold no lock, so a registration or a destroy goes ahead meanwhile;
// false when the cycle is to end without its callback.
bool gather_pictures(zu_ceva_device_t &dev, StitchingPictures &p)
{
    for (const zu_ceva_channel_t &chn : dev.stChannel) {
        // Waits until the channel has a picture or is destroyed.
        while (chn.bInited.load() && take_input(chn.stChnPort, p.inputs[p.count]) != 0) {
            if (!still_stitching(dev))
                return false;
        }
        if (p.inputs[p.count].held)
            p.from[p.count++] = &chn;
    }
    if (p.count == 0)
        return false;
    // The device's one output: the output port of its first picture's channel.
    ZU_SYS_ChnPort_t out_port = p.from[0]->stChnPort;
    while (ZU_SYS_ChnOutputPortGetBuf(&out_port, &p.output.info, &p.output.handle) != 0) {
        if (!rest(dev, kOutputRetry) || !still_stitching(dev))
            return false;
    }
    p.output.held = true;
    return true;
}

// The callback over the gathered pictures; the caller holds the device's mtxDev.
void stitch_locked(zu_ceva_device_t &dev, ZU_CEVA_Callback cb, StitchingPictures &p)
{
    FrameMapping in_planes[ZU_CEVA_MAX_CHN_NUM];
    ZU_CEVA_BUF_t in[ZU_CEVA_MAX_CHN_NUM];
    ZU_CEVA_BUF_t *pin[ZU_CEVA_MAX_CHN_NUM];
    for (ZU_U32 i = 0; i < p.count; ++i) {
        in_planes[i].map(p.inputs[i].info.stFrameData);
        in[i] = describe(p.inputs[i].info.stFrameData, &in_planes[i]);
        pin[i] = &in[i];
    }
    FrameMapping out_planes;
    out_planes.map(p.output.info.stFrameData);
    ZU_CEVA_BUF_t out = describe(p.output.info.stFrameData, &out_planes);
    ZU_CEVA_BUF_t *pout = &out;
    const ZU_U32 r = cb(dev.u32CvCmd.load(), p.count, pin, 1, &pout);
    if (r != 0)
        pass_through(p.inputs[0], in_planes[0], p.output, out_planes);
}

// One stitching cycle over every created channel.
After stitching_cycle(zu_ceva_device_t &dev)
{
    StitchingPictures pictures;
    if (!gather_pictures(dev, pictures))
        return pictures.count == 0 && still_stitching(dev) ? After::rest : After::next;
    let_callers_in(dev);
    // A registration waits for the callback; one made while the pictures
    // were gathered may have chosen another flow.
    std::lock_guard<std::mutex> lock(dev.mtxDev);
    const ZU_CEVA_Callback cb = dev.pfCallback.load();
    if (cb != nullptr && still_stitching(dev))
        stitch_locked(dev, cb, pictures);
    pictures.give_back(); // the cycle ends with the pictures given back
    return After::next;
}

void serve_device(zu_ceva_device_t *dev)
{
    for (zu_ceva_channel_t &chn : dev->stChannel) {
        if (!chn.bInited.load())
            continue;
        ZU_SYS_ChnPort_t port = chn.stChnPort;
        ZU_SYS_SetChnOutputPortDepth(&port, kUserFrameDepth, kBufQueueDepth);
    }
    while (!dev->bThreadExit.load()) {
        if (!running(*dev)) {
            idle(*dev);
            continue;
        }
        After after = After::rest;
        if (dev->u32CvCmd.load() != ZU_CEVA_CMD_STITCHING)
            printf("err cmd");
        else if (dev->pfCallback.load() != nullptr)
            after = stitching_cycle(*dev);
        if (after == After::rest)
            rest(*dev, kRetryPause);
    }
}

void device_thread(zu_ceva_device_t *dev)
{
    t_worker = Worker::device;
    run_no_throw([dev] { serve_device(dev); });
}

ZU_S32 run_device(bool run)
{
    return no_throw(kFailed, [run] {
        set_running(_stCevaModule.stDev, run);
        return kSuccess;
    });
}

bool valid_dev(ZU_U32 dev)
{
    return dev < ZU_CEVA_MAX_DEV_NUM;
}

bool valid_chn(ZU_U32 dev, ZU_U32 chn)
{
    return valid_dev(dev) && chn < ZU_CEVA_MAX_CHN_NUM;
}

// Port types other than 0 mean the output port; the caller's field may hold any value.
bool input_port(const ZU_CEVA_ChnPortType_e *type)
{
    ZU_U32 v;
    std::memcpy(&v, type, sizeof v);
    return v == E_ZU_CEVA_PORT_INPUT;
}

} // namespace

} // namespace zu

using namespace zu;

extern "C" {

ZU_S32 ZU_CEVA_CreateDev(ZU_U32 devId)
{
    CEVA_TRACE_IN();
    zu_ceva_device_t &dev = _stCevaModule.stDev;
    if (!valid_dev(devId) || dev.pthreadWork.joinable())
        return kIllegalParam;
    if (ZU_CV_CreateDev(devId) != kCvSuccess) {
        printf("Create dev %d failed", devId);
        return kFailed;
    }
    dev.u32DevId = devId;
    dev.bThreadRun.store(false);
    dev.bThreadExit.store(false);
    for (ZU_U32 i = 0; i < ZU_CEVA_MAX_CHN_NUM; ++i) {
        zu_ceva_channel_t &chn = dev.stChannel[i];
        if (chn.pthreadWork.joinable())
            continue; // a channel that outlived an earlier device keeps its thread
        chn.stChnPort = {E_ZU_MODULE_ID_CV, devId, i, 0};
        chn.bInited.store(false);
    }
    if (!start_thread(dev, device_thread, devId)) {
        ZU_CV_DestroyDev(devId);
        return kFailed;
    }
    CEVA_TRACE_EXIT();
    return kSuccess;
}

ZU_S32 ZU_CEVA_DestroyDev(ZU_U32 devId)
{
    CEVA_TRACE_IN();
    if (!valid_dev(devId) || t_worker != Worker::none)
        return kIllegalParam;
    const ZU_S32 rc = no_throw(kFailed, [devId] {
        zu_ceva_device_t &dev = _stCevaModule.stDev;
        dev.bThreadExit.store(true);
        wake(dev);
        if (dev.pthreadWork.joinable())
            dev.pthreadWork.join();
        {
            std::lock_guard<std::mutex> lock(dev.mtxThreadRun);
            dev.bThreadRun.store(false);
        }
        dev.pfCallback.store(nullptr);
        dev.u32CvCmd.store(0);
        if (ZU_CV_DestroyDev(devId) != kCvSuccess) {
            printf("Destroy dev %d failed", devId);
            return kFailed;
        }
        return kSuccess;
    });
    if (rc == kSuccess)
        CEVA_TRACE_EXIT();
    return rc;
}

ZU_S32 ZU_CEVA_CreateChn(ZU_U32 devId, ZU_U32 chnId)
{
    CEVA_TRACE_IN();
    if (!valid_chn(devId, chnId))
        return kIllegalParam;
    zu_ceva_device_t &dev = _stCevaModule.stDev;
    zu_ceva_channel_t &chn = dev.stChannel[chnId];
    if (chn.pthreadWork.joinable())
        return kIllegalParam; // created already
    if (ZU_CV_CreateChn(0, chnId) != kCvSuccess)
        return kFailed;
    chn.u32ChnId = chnId;
    chn.stChnPort = {E_ZU_MODULE_ID_CV, devId, chnId, 0};
    chn.pUsrData = &dev;
    chn.bThreadRun.store(false);
    chn.bThreadExit.store(false);
    chn.bInited.store(true);
    if (!start_thread(chn, channel_thread, devId)) {
        chn.bInited.store(false);
        ZU_CV_DestroyChn(0, chnId);
        return kFailed;
    }
    CEVA_TRACE_EXIT();
    return kSuccess;
}

ZU_S32 ZU_CEVA_DestroyChn(ZU_U32 devId, ZU_U32 chnId)
{
    CEVA_TRACE_IN();
    if (!valid_chn(devId, chnId) || t_worker != Worker::none)
        return kIllegalParam;
    const ZU_S32 rc = no_throw(kFailed, [devId, chnId] {
        zu_ceva_channel_t &chn = _stCevaModule.stDev.stChannel[chnId];
        {
            // Waits for the channel's cycle: the unit's channel goes away between cycles.
            CallerLock<zu_ceva_channel_t> lock(chn, chn.mtxChn);
            if (ZU_CV_DestroyChn(devId, chnId) != kCvSuccess)
                return kFailed;
            chn.bInited.store(false);
            {
                std::lock_guard<std::mutex> run_lock(chn.mtxThreadRun);
                chn.bThreadRun.store(false);
            }
            chn.bThreadExit.store(true);
        }
        wake(chn);
        if (chn.pthreadWork.joinable())
            chn.pthreadWork.join();
        return kSuccess;
    });
    if (rc == kSuccess)
        CEVA_TRACE_EXIT();
    return rc;
}

ZU_S32 ZU_CEVA_SetChnPortAttr(const ZU_CEVA_ChnPortAttr_t *pstAttr)
{
    CEVA_TRACE_IN();
    if (pstAttr == nullptr || pstAttr->u32PortId != 0)
        return kIllegalParam;
    ZU_S32 rc;
    if (input_port(&pstAttr->ePortType)) {
        ZU_CV_InputPortAttr_t attr = pstAttr->stInputPortAttr;
        rc =
            ZU_CV_SetInputPortAttr(pstAttr->u32DevId, pstAttr->u32ChnId, pstAttr->u32PortId, &attr);
    } else {
        ZU_CV_OutputPortAttr_t attr = pstAttr->stOutputPortAttr;
        rc = ZU_CV_SetOutputPortAttr(pstAttr->u32DevId, pstAttr->u32ChnId, pstAttr->u32PortId,
                                     &attr);
    }
    if (rc != kCvSuccess)
        return kFailed;
    CEVA_TRACE_EXIT();
    return kSuccess;
}

ZU_S32 ZU_CEVA_GetChnPortAttr(ZU_U32 devId, ZU_U32 chnId, ZU_U32 portId,
                              ZU_CEVA_ChnPortType_e ePortType, ZU_CEVA_ChnPortAttr_t *pstAttr)
{
    CEVA_TRACE_IN();
    if (pstAttr == nullptr)
        return kIllegalParam;
    const ZU_S32 rc =
        input_port(&ePortType)
            ? ZU_CV_GetInputPortAttr(devId, chnId, portId, &pstAttr->stInputPortAttr)
            : ZU_CV_GetOutputPortAttr(devId, chnId, portId, &pstAttr->stOutputPortAttr);
    if (rc != kCvSuccess)
        return kFailed;
    CEVA_TRACE_EXIT();
    return kSuccess;
}

ZU_S32 ZU_CEVA_RegisterCallback(ZU_U32 devId, ZU_U32 u32Cmd, ZU_CEVA_Callback pfCallback)
{
    (void)devId; // one device
    CEVA_TRACE_IN();
    if (u32Cmd > ZU_CEVA_CMD_STITCHING || pfCallback == nullptr || t_worker == Worker::device)
        return kIllegalParam;
    const ZU_S32 rc = no_throw(kFailed, [u32Cmd, pfCallback] {
        zu_ceva_device_t &dev = _stCevaModule.stDev;
        {
            // Waits for the current stitching callback.
            CallerLock<zu_ceva_device_t> lock(dev, dev.mtxDev);
            dev.pfCallback.store(pfCallback);
            dev.u32CvCmd.store(u32Cmd);
            const bool per_channel = u32Cmd != ZU_CEVA_CMD_STITCHING;
            set_running(dev, !per_channel);
            for (zu_ceva_channel_t &chn : dev.stChannel)
                if (!per_channel || chn.bInited.load())
                    set_running(chn, per_channel);
        }
        return kSuccess;
    });
    if (rc == kSuccess)
        CEVA_TRACE_EXIT();
    return rc;
}

ZU_S32 ZU_CEVA_Run(ZU_U32 devId, ZU_U32 chnId)
{
    (void)devId; // one device
    (void)chnId;
    CEVA_TRACE_IN();
    const ZU_S32 rc = run_device(true);
    if (rc == kSuccess)
        CEVA_TRACE_EXIT();
    return rc;
}

ZU_S32 ZU_CEVA_Stop(ZU_U32 devId, ZU_U32 chnId)
{
    (void)devId; // one device
    (void)chnId;
    CEVA_TRACE_IN();
    const ZU_S32 rc = run_device(false);
    if (rc == kSuccess)
        CEVA_TRACE_EXIT();
    return rc;
}

ZU_S32 ZU_CEVA_GetCdnnCfgBuf(void **ppVirAddr)
{
    CEVA_TRACE_IN();
    if (ZU_CV_GetCdnnCfgBuf(ppVirAddr, ZU_CEVA_CDNN_CFG_BUF_SIZE, nullptr) != kCvSuccess)
        return kFailed;
    CEVA_TRACE_EXIT();
    return kSuccess;
}

ZU_S32 ZU_CEVA_GetCdnnComputeBuf(ZU_PHY *pPhyAddr, void **ppVirAddr)
{
    CEVA_TRACE_IN();
    if (pPhyAddr == nullptr || ppVirAddr == nullptr)
        return kIllegalParam;
    ZU_PHY phy = 0;
    if (ZU_SYS_MMA_Alloc(kHeap, ZU_CEVA_CDNN_COMPUTE_BUF_SIZE, &phy) != 0) {
        CEVA_INFO("Buf Alloc Failed");
        return kFailed;
    }
    void *virt = nullptr;
    if (ZU_SYS_Mmap(phy, ZU_CEVA_CDNN_COMPUTE_BUF_SIZE, &virt, 0) != 0 || virt == nullptr) {
        CEVA_INFO("Buf mmap failed");
        ZU_SYS_MMA_Free(phy); // nobody else could free it
        return kFailed;
    }
    *pPhyAddr = phy;
    *ppVirAddr = virt;
    CEVA_TRACE_EXIT();
    return kSuccess;
}

ZU_S32 ZU_CEVA_ReleaseCdnnComputeBuf(ZU_PHY phyAddr, void *pVirAddr)
{
    CEVA_TRACE_IN();
    if (pVirAddr != nullptr && ZU_SYS_Munmap(pVirAddr, ZU_CEVA_CDNN_COMPUTE_BUF_SIZE) != 0) {
        CEVA_INFO("Buff unmap failed");
        return kFailed;
    }
    if (phyAddr != 0 && ZU_SYS_MMA_Free(phyAddr) != 0) {
        CEVA_INFO("Buf free failed");
        return kFailed;
    }
    CEVA_TRACE_EXIT();
    return kSuccess;
}

} // extern "C"
