// libzu_shadow: one command per call on "/dev/zu_shadow", and a thread per
// registered unit that waits for the unit's bind events and runs the
// application's callbacks for them.
#include "shadow_api.h"

#include "zu_guard.h"
#include "zu_print.h"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace zu {

namespace {

// The exported functions fill a zeroed record, send it through g_shadow and hand back the driver's
// result, or kFailed for refused arguments and for a callback thread that could not be started.
// Registering a unit with at least one callback also starts a thread that loops over wait,
// callback and result command. g_threads owns these threads and is reached under g_threads_mutex,
// while a running thread works from its own info object and does not look at the table.
// Unregistering takes the unit's entries out first, asks them to stop, sends the command and joins
// last.
DeviceNode g_shadow{"shadow", ZU_SHADOW_DEVICE_PATH};

#define SHADOW_INFO(...) ZU_PRINT_INFO("shadow", __VA_ARGS__)

// Argument failures carry no module bits.
constexpr ZU_S32 kFailed = E_ZU_ERR_FAILED;
// How long one wait for an event lasts in the driver, and how long the
// thread rests after a wait that failed before asking again.
constexpr ZU_S32 kWaitTimeoutMs = 500;
// The system's limit is 15 characters.
constexpr char kThreadName[] = "ZU_SHADOW_Wait";
static_assert(sizeof kThreadName <= 16, "thread names fit 15 characters");

// Every unit registered with callbacks keeps its own thread; a second
// registration must not take the first one's. Never destroyed: a unit still
// registered at exit must not meet a destroyed thread object.
std::mutex g_threads_mutex; // guards g_threads
// The unique_ptr keeps an info object at a fixed address while the vector grows or is erased from,
// which matters because its thread holds a raw pointer to it.
auto &g_threads = *new std::vector<std::unique_ptr<ZU_SHADOW_CallbackThreadInfo_t>>;

// Set on the callback threads: an unregistration made there would wait for
// the very thread it runs on.
thread_local bool t_on_callback_thread = false;

// Copies the bytes instead of reading the enum, since loading a value outside the enum's range
// through its own type is not defined behaviour.
ZU_S32 load_s32(const void *field)
{
    ZU_S32 v;
    std::memcpy(&v, field, sizeof v);
    return v;
}

// The flags pick the target: channel=true addresses the whole channel and its callers pass port 0,
// otherwise input tells an input port from an output port. Disabling input port 1 of channel 2
// sends chn 2, port 1 and flags 0, 0, 1.
ZU_S32 set_status(ZU_HANDLE h, ZU_U32 chn, ZU_U32 port, bool enable, bool channel, bool input)
{
    ZU_SHADOW_SetChannelStatus_t rec;
    std::memset(&rec, 0, sizeof rec);
    rec.hShadow = h;
    rec.u32ChnId = chn;
    rec.u32PortId = port;
    rec.bEnable = enable ? 1 : 0;
    rec.bChn = channel ? 1 : 0;
    rec.bInputPort = input ? 1 : 0;
    return g_shadow.call(ZU_SHADOW_CMD_SET_CHANNEL_STATUS, &rec);
}

// Finish and rewind send the same two fields, so cmd alone decides what happens to the buffer.
ZU_S32 buffer_call(ZU_U32 cmd, ZU_HANDLE h, ZU_SYS_BUF_HANDLE buf)
{
    ZU_SHADOW_FinishBuf_t rec;
    std::memset(&rec, 0, sizeof rec);
    rec.hShadow = h;
    rec.hBufHandle = buf;
    return g_shadow.call(cmd, &rec);
}

// Keeps a driver that fails at once from turning the loop into a busy one. The predicate also
// covers a stop() that came before the pause began, in which case there is no pause at all.
void rest_after_failed_wait(ZU_SHADOW_CallbackThreadInfo_t &info)
{
    std::unique_lock<std::mutex> lock(info.mtxWake);
    info.condWake.wait_for(lock, std::chrono::milliseconds(kWaitTimeoutMs),
                           [&] { return !info.bRun.load(); });
}

void serve_events(ZU_SHADOW_CallbackThreadInfo_t *info)
{
    while (info->bRun.load()) {
        ZU_SHADOW_CallbackInfo_t rec;
        std::memset(&rec, 0, sizeof rec);
        rec.hShadow = info->hShadow;
        rec.s32TimeOutMs = kWaitTimeoutMs;
        // A failed wait describes no event: it is not served as one.
        if (g_shadow.call(ZU_SHADOW_CMD_WAIT_CALLBACK, &rec) != 0) {
            rest_after_failed_wait(*info);
            continue;
        }
        // The driver may write any value into the event field.
        const ZU_S32 event = load_s32(&rec.eCallbackEvent);
        // Exit and time-out are sorted out before the range check, because exit must end the loop
        // while other events without a callback only start the next wait.
        if (event == ZU_SHADOW_CALLBACK_EVENT_EXIT)
            break;
        if (event == ZU_SHADOW_CALLBACK_EVENT_TIMEOUT)
            continue;
        SHADOW_INFO("Shadow Callback(%d)\n", event);
        if (event < 0 || event >= ZU_SHADOW_CALLBACK_NUM)
            continue;
        ZU_SHADOW_Callback cb = info->pafCallback[event];
        if (cb == nullptr)
            continue;
        ZU_SHADOW_SetCallbackResult_t result;
        std::memset(&result, 0, sizeof result);
        result.hShadow = info->hShadow;
        // The callback runs with no library lock held, and the unit's next event is not fetched
        // until it returns. The port pointers lead into this iteration's record, so an application
        // that needs the ports later must copy them.
        result.s32Result = cb(&rec.stChnCurryPort, &rec.stChnPeerPort, info->pUsrData);
        g_shadow.call(ZU_SHADOW_CMD_SET_CALLBACK_RESULT, &result);
    }
}

void callback_thread(ZU_SHADOW_CallbackThreadInfo_t *info)
{
    pthread_setname_np(pthread_self(), kThreadName);
    // Set before the loop starts, so that the first callback already sees it.
    t_on_callback_thread = true;
    // An exception that left a std::thread's function would terminate the process.
    run_no_throw([info] { serve_events(info); });
    SHADOW_INFO("Shadow Callback Exit");
}

// False when the thread the unit needs could not be started.
bool start_callback_thread(const ZU_SHADOW_RegisterDevParams_t &params, ZU_HANDLE handle)
{
    auto info = std::make_unique<ZU_SHADOW_CallbackThreadInfo_t>();
    info->pafCallback[ZU_SHADOW_CALLBACK_EVENT_ONBINDINPUTPORT] = params.OnBindInputPort;
    info->pafCallback[ZU_SHADOW_CALLBACK_EVENT_ONBINDOUTPUTPORT] = params.OnBindOutputPort;
    info->pafCallback[ZU_SHADOW_CALLBACK_EVENT_ONUNBINDINPUTPORT] = params.OnUnBindInputPort;
    info->pafCallback[ZU_SHADOW_CALLBACK_EVENT_ONUNBINDOUTPUTPORT] = params.OnUnBindOutputPort;
    info->pUsrData = params.pUsrData;
    bool any = false;
    for (ZU_SHADOW_Callback cb : info->pafCallback)
        any = any || cb != nullptr;
    if (!any)
        return true;
    info->hShadow = handle;
    info->bRun.store(true);
    // Held until the entry is stored, so another caller sees the table either without this thread
    // or with it, not in between.
    std::lock_guard<std::mutex> lock(g_threads_mutex);
    // Room first: once the thread runs, keeping it in the table cannot fail.
    g_threads.reserve(g_threads.size() + 1);
    try {
        // The thread gets a raw pointer, which stays valid when the unique_ptr moves into the
        // table. If the start throws, info is destroyed with a thread that is not joinable, so
        // nothing is joined.
        info->thread = std::thread(callback_thread, info.get());
    } catch (...) {
        return false;
    }
    g_threads.push_back(std::move(info));
    return true;
}

// The threads serving `handle`, taken out of the table.
std::vector<std::unique_ptr<ZU_SHADOW_CallbackThreadInfo_t>> take_threads(ZU_HANDLE handle)
{
    std::vector<std::unique_ptr<ZU_SHADOW_CallbackThreadInfo_t>> taken;
    std::lock_guard<std::mutex> lock(g_threads_mutex);
    for (auto it = g_threads.begin(); it != g_threads.end();) {
        if ((*it)->hShadow == handle) {
            // If growing the vector throws here, the entry has not been moved yet and stays in the
            // table.
            taken.push_back(std::move(*it));
            it = g_threads.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

} // namespace

DeviceNode &shadow_device()
{
    return g_shadow;
}

// Counts table entries: a thread that has already left its loop on an exit event is still counted
// until its unit is unregistered.
size_t shadow_callback_threads(ZU_HANDLE handle)
{
    std::lock_guard<std::mutex> lock(g_threads_mutex);
    size_t n = 0;
    for (const auto &info : g_threads)
        n += info->hShadow == handle ? 1 : 0;
    return n;
}

} // namespace zu

using namespace zu;

ZU_SHADOW_CallbackThreadInfo_t::~ZU_SHADOW_CallbackThreadInfo_t()
{
    // Not joinable means the thread was not started, as with a unit without callbacks.
    if (!thread.joinable())
        return;
    stop();
    thread.join();
}

void ZU_SHADOW_CallbackThreadInfo_t::stop()
{
    // The flag is cleared before the mutex is taken. A thread in its pause either sees it in the
    // predicate or is already waiting when the notification comes, so the wake-up cannot be lost.
    bRun.store(false);
    std::lock_guard<std::mutex> lock(mtxWake);
    condWake.notify_all();
}

extern "C" {

ZU_S32 ZU_SHADOW_RegisterDev(const ZU_SHADOW_RegisterDevParams_t *pstParams, ZU_HANDLE *phShadow)
{
    if (pstParams == nullptr || phShadow == nullptr)
        return kFailed;
    return no_throw(kFailed, [&] {
        ZU_SHADOW_RegisterDev_t rec;
        std::memset(&rec, 0, sizeof rec);
        rec.stModDevInfo = pstParams->stModDevInfo;
        const ZU_S32 rc = g_shadow.call(ZU_SHADOW_CMD_REGISTER_DEV, &rec);
        if (rc != 0) {
            *phShadow = ZU_SHADOW_NO_HANDLE;
            return rc;
        }
        *phShadow = rec.hShadow;
        // Registered but unserved: the caller still has the handle to unregister.
        return start_callback_thread(*pstParams, rec.hShadow) ? 0 : kFailed;
    });
}

ZU_S32 ZU_SHADOW_UnRegisterDev(ZU_HANDLE hShadow)
{
    // Refused for any handle, not just the unit whose callback is running, and before the table or
    // the driver is touched.
    if (t_on_callback_thread)
        return kFailed;
    return no_throw(kFailed, [hShadow] {
        // Done before the command because it can run out of memory, and a failure here must leave
        // the unit registered and served. A handle without threads gives an empty vector, and the
        // command still goes out.
        auto threads = take_threads(hShadow);
        for (auto &info : threads)
            info->stop();
        ZU_SHADOW_UnRegisterDev_t rec;
        std::memset(&rec, 0, sizeof rec);
        rec.hShadow = hShadow;
        // Sent between stop and join, so that an exit event it causes can end a wait early.
        // Without one, the join may last until the wait's 500 ms are over.
        const ZU_S32 rc = g_shadow.call(ZU_SHADOW_CMD_UNREGISTER_DEV, &rec);
        threads.clear(); // joins them
        return rc;
    });
}

ZU_S32 ZU_SHADOW_GetOutputPortBuf(ZU_HANDLE hShadow, ZU_U32 u32ChnId, ZU_U32 u32PortId,
                                  const ZU_SYS_BufConf_t *pstBufConf, ZU_BOOL *pbBlockedByRateCtrl,
                                  ZU_SYS_BufInfo_t *pstBufInfo, ZU_SYS_BUF_HANDLE *phBufHandle)
{
    ZU_SHADOW_GetOutputPortBuf_t rec;
    // The zeroed flag is also what a call with null arguments reports: no command, not blocked.
    std::memset(&rec, 0, sizeof rec);
    ZU_S32 rc = kFailed;
    if (pstBufConf != nullptr && pstBufInfo != nullptr && phBufHandle != nullptr) {
        rec.stGetPortBuf.hShadow = hShadow;
        rec.stGetPortBuf.u32ChnId = u32ChnId;
        rec.stGetPortBuf.u32PortId = u32PortId;
        rec.stBufCfg = *pstBufConf;
        rc = g_shadow.call(ZU_SHADOW_CMD_GET_OUTPUTPORT_BUFFER, &rec);
        if (rc == 0) {
            *pstBufInfo = rec.stGetPortBuf.stBufInfo;
            *phBufHandle = rec.stGetPortBuf.hBufHandle;
        } else {
            // On failure the info gets a fixed byte pattern and the caller's buffer handle stays
            // as it was.
            std::memset(pstBufInfo, 0x1A, sizeof *pstBufInfo);
        }
    }
    if (pbBlockedByRateCtrl != nullptr)
        *pbBlockedByRateCtrl = rec.bBlockedByRateCtrl;
    return rc;
}

ZU_S32 ZU_SHADOW_GetInputPortBuf(ZU_HANDLE hShadow, ZU_U32 u32ChnId, ZU_U32 u32PortId,
                                 ZU_SYS_BufInfo_t *pstBufInfo, ZU_SYS_BUF_HANDLE *phBufHandle)
{
    // Nothing is written to the outputs here; the fill pattern below belongs to a command that
    // failed.
    if (pstBufInfo == nullptr || phBufHandle == nullptr)
        return kFailed;
    ZU_SHADOW_GetPortBuf_t rec;
    std::memset(&rec, 0, sizeof rec);
    rec.hShadow = hShadow;
    rec.u32ChnId = u32ChnId;
    rec.u32PortId = u32PortId;
    const ZU_S32 rc = g_shadow.call(ZU_SHADOW_CMD_GET_INPUTPORT_BUFFER, &rec);
    if (rc == 0) {
        *pstBufInfo = rec.stBufInfo;
        *phBufHandle = rec.hBufHandle;
    } else {
        std::memset(pstBufInfo, 0xF1, sizeof *pstBufInfo);
    }
    return rc;
}

ZU_S32 ZU_SHADOW_FinishBuf(ZU_HANDLE hShadow, ZU_SYS_BUF_HANDLE hBufHandle)
{
    return buffer_call(ZU_SHADOW_CMD_FINISH_BUFFER, hShadow, hBufHandle);
}

ZU_S32 ZU_SHADOW_RewindBuf(ZU_HANDLE hShadow, ZU_SYS_BUF_HANDLE hBufHandle)
{
    return buffer_call(ZU_SHADOW_CMD_REWIND_BUFFER, hShadow, hBufHandle);
}

ZU_S32 ZU_SHADOW_WaitOnInputTaskAvailable(ZU_HANDLE hShadow, ZU_S32 s32TimeOutMs)
{
    ZU_SHADOW_WaitOnInputTaskAvailable_t rec;
    std::memset(&rec, 0, sizeof rec);
    rec.hShadow = hShadow;
    // The signed value is converted to unsigned, so -1 goes out as 0xFFFFFFFF.
    rec.u32TimeOutMs = s32TimeOutMs;
    return g_shadow.call(ZU_SHADOW_CMD_WAIT_BUFFER_AVAIlLABLE, &rec);
}

ZU_S32 ZU_SHADOW_EnableChannel(ZU_HANDLE hShadow, ZU_U32 u32ChnId)
{
    return set_status(hShadow, u32ChnId, 0, true, true, false);
}

ZU_S32 ZU_SHADOW_DisableChannel(ZU_HANDLE hShadow, ZU_U32 u32ChnId)
{
    return set_status(hShadow, u32ChnId, 0, false, true, false);
}

ZU_S32 ZU_SHADOW_EnableOutputPort(ZU_HANDLE hShadow, ZU_U32 u32ChnId, ZU_U32 u32PortId)
{
    return set_status(hShadow, u32ChnId, u32PortId, true, false, false);
}

ZU_S32 ZU_SHADOW_DisableOutputPort(ZU_HANDLE hShadow, ZU_U32 u32ChnId, ZU_U32 u32PortId)
{
    return set_status(hShadow, u32ChnId, u32PortId, false, false, false);
}

ZU_S32 ZU_SHADOW_EnableInputPort(ZU_HANDLE hShadow, ZU_U32 u32ChnId, ZU_U32 u32PortId)
{
    return set_status(hShadow, u32ChnId, u32PortId, true, false, true);
}

ZU_S32 ZU_SHADOW_DisableInputPort(ZU_HANDLE hShadow, ZU_U32 u32ChnId, ZU_U32 u32PortId)
{
    return set_status(hShadow, u32ChnId, u32PortId, false, false, true);
}

} // extern "C"
