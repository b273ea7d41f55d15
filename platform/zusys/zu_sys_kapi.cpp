// The base module zu_sys as kernel units see it, over the same arena and
// port model as the user-side base library: a frame a test (or a bound unit)
// queues at a unit's input port is what the unit's thread takes, and what
// the unit finishes at its output port is what ZU_SYS_ChnOutputPortGetBuf
// hands the application.
#include "zu_sys_kapi.h"
#include "zu_sys_sim.h"

#include "base_library.h"

#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/wait.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace zusys {

namespace {

// Plays the base module for kernel units: it registers their devices, lends them input and output
// frames, and runs their bind and dump callbacks. A unit waits for input, takes a frame as a
// record, and ends each loan with zu_sys_FinishBuf or zu_sys_RewindBuf; finished output goes to
// the same port queues the application reads. The kernel-side tables share the base library's
// mutex, so functions ending in _locked expect it to be held. Unit callbacks run after it is
// released, since they may call back into the module. A device record's address is the handle
// given to the unit and is valid until the device is unregistered.
struct KernelDevice {
    zu_sys_DevInfo_t info;
    zu_sys_DevBindOps_t bind;
    zu_sys_DevDumpOps_t dump;
    void *user;
    std::set<ZU_U32> enabled_channels;
};

// A frame the kernel side holds; the unit is given `info`.
struct KernelBuffer {
    ZU_SYS_BufInfo_t info;
    bool input;
    Buffer buf;
};

// State of the kernel side beside the shared ports. Devices are keyed by module and device number,
// and withheld holds the frames still to be refused per output port.
struct KernelSide {
    // All guarded by BaseLibrary::mutex.
    std::map<std::pair<int, ZU_U32>, KernelDevice *> devices;
    // Keyed by the address of the record lent to the unit. The records are allocated one by one,
    // so these addresses stay put while the map changes.
    std::map<const ZU_SYS_BufInfo_t *, KernelBuffer *> buffers;
    std::map<PortKey, ZU_U32> withheld;
    std::map<void *, ZU_U32> mappings;
    std::map<std::string, ZU_SYSCFG_MmapInfo_t> mmap_entries;
};

// Puts back the two default entries and drops any others. The state is passed in because kside()
// calls this while building its static object; calling kside() from here would re-enter that
// initialisation.
void default_mmap_locked(KernelSide &k)
{
    constexpr ZU_U32 kCevaSize = 0x500000;
    k.mmap_entries.clear();
    // The arena is the board's memory-allocation region; the DSP's block sits at its top.
    k.mmap_entries["mma_heap_name0"] = {ZU_SYS_SIM_PHYS_BASE, ZU_SYS_SIM_ARENA_SIZE, 64, 0};
    // With the arena at 0x20000000 and 128 MiB (0x8000000) long, its end is 0x28000000, and taking
    // off 0x500000 puts this block at 0x27B00000.
    k.mmap_entries["E_EMAC_ID_CEVA"] = {ZU_SYS_SIM_PHYS_BASE + ZU_SYS_SIM_ARENA_SIZE - kCevaSize,
                                        kCevaSize, 0x1000, 0};
}

// Built on first use with the default memory map already in place, so lookups work before any
// reset. The object is never deleted, so it can still be reached while other static objects are
// being destroyed at exit.
KernelSide &kside()
{
    static auto *k = [] {
        auto *side = new KernelSide; // outlives the base library's destructor
        default_mmap_locked(*side);
        return side;
    }();
    return *k;
}

wait_queue_head_t g_input_wq; // woken whenever a frame arrives at an input port

// Compares the handle with the registered records and never reads through it, so a null or already
// unregistered handle just gives nullptr. The result must not be used after the mutex is released
// unless the device is known to stay registered.
KernelDevice *device_locked(ZU_SYS_DRV_HANDLE handle)
{
    for (const auto &[key, dev] : kside().devices)
        if (dev == handle)
            return dev;
    return nullptr;
}

// Finds a device by the module and device number in a port; the channel and port number play no
// part.
KernelDevice *device_of_locked(const ZU_SYS_ChnPort_t *port)
{
    auto it = kside().devices.find({port->eModId, port->u32DevId});
    return it == kside().devices.end() ? nullptr : it->second;
}

// True when a frame waits at any channel and port of the device. The caller learns that there is
// work, not where, and has to ask its ports one by one.
bool input_waiting_locked(const KernelDevice &dev)
{
    for (const auto &[key, port] : lib().ports)
        if (std::get<0>(key) == dev.info.eModuleId && std::get<1>(key) == dev.info.u32DevId &&
            !port.input.empty())
            return true;
    return false;
}

// Bytes and second-plane offset of a frame as configured.
void frame_geometry(const ZU_SYS_BufFrameConfig_t &cfg, ZU_U32 *size, ZU_U32 *plane1)
{
    // The cast makes the product unsigned: two 16-bit values are otherwise multiplied as int,
    // which 65535 by 65535 would overflow. For 640x480 this is 307200, which gives 614400 bytes as
    // 4:2:2, 460800 as 4:2:0 and 1228800 at four bytes a pixel. The second plane of the
    // semi-planar formats starts right after the luma, at 307200; a plane1 of 0 means a single
    // plane.
    const ZU_U32 luma = static_cast<ZU_U32>(cfg.u16Width) * cfg.u16Height;
    switch (cfg.eFormat) {
    case E_ZU_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_422:
        *size = luma * 2;
        *plane1 = luma;
        break;
    case E_ZU_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420:
        *size = luma * 3 / 2;
        *plane1 = luma;
        break;
    case E_ZU_SYS_PIXEL_FRAME_ARGB8888:
    case E_ZU_SYS_PIXEL_FRAME_ABGR8888:
        *size = luma * 4;
        *plane1 = 0;
        break;
    default:
        *size = luma * 2;
        *plane1 = 0;
        break;
    }
}

// A raw output buffer of the configured size (audio, streams).
ZU_SYS_BufInfo_t *new_raw_output_locked_out(BaseLibrary &l, const PortKey &key,
                                            const ZU_SYS_BufConf_t &conf)
{
    // Must be called without the mutex, which is taken further down to enter the record; it is not
    // recursive, so a caller holding it would block itself. A configured size of 0 is refused
    // without asking the arena.
    const ZU_U32 size = conf.stRawCfg.u32Size;
    const ZU_PHY phy = size == 0 ? 0 : l.arena.alloc(size);
    if (phy == 0)
        return nullptr;
    auto *kb = new KernelBuffer{};
    kb->input = false;
    kb->info.u64Pts = conf.u64TargetPts;
    kb->info.eBufType = E_ZU_SYS_BUFDATA_RAW;
    ZU_SYS_RawData_t &r = kb->info.stRawData;
    r.pVirAddr = l.arena.virt(phy, size);
    r.phyAddr = phy;
    r.u32BufSize = size;
    // The whole buffer counts as content at first; a unit that writes less has to lower this
    // before it finishes the buffer, as the record is what gets queued.
    r.u32ContentSize = size;
    r.bEndOfFrame = 1;
    // Notes the block as owned by this record, so that zu_sys_FinishBuf can pass it on or
    // zu_sys_RewindBuf can free it.
    kb->buf.owned = phy;
    kb->buf.port = key;
    // Entered last, when the record is complete, so the lock is not held during the allocation.
    std::lock_guard<std::mutex> lock(l.mutex);
    kside().buffers.emplace(&kb->info, kb);
    return &kb->info;
}

ZU_S32 failed()
{
    return ZU_ERROR_CODE(E_ZU_MODULE_ID_SYS, E_ZU_ERR_FAILED);
}

// Shared by enabling and disabling. Channels are numbered from 0, so with 4 channels 3 is the last
// one accepted. Repeating a call changes nothing, as the channels are kept in a set. That set is
// what zu_sys_sim_channel_enabled reports; it does not gate the frame calls below.
ZU_S32 set_channel(ZU_SYS_DRV_HANDLE handle, ZU_U32 chn, bool on)
{
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    KernelDevice *dev = device_locked(handle);
    if (dev == nullptr || chn >= dev->info.u32ChannelNum)
        return ZU_ERROR_CODE(E_ZU_MODULE_ID_SYS, E_ZU_ERR_ILLEGAL_PARAM);
    if (on)
        dev->enabled_channels.insert(chn);
    else
        dev->enabled_channels.erase(chn);
    return 0;
}

// Checks that the numbers fit what the device registered and records nothing, which is why
// enabling and disabling a port both come down to this call.
ZU_S32 check_port(ZU_SYS_DRV_HANDLE handle, ZU_U32 chn, ZU_U32 port, bool input)
{
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    KernelDevice *dev = device_locked(handle);
    // An unknown handle counts as having no ports, so the device record is not read through a null
    // pointer.
    const ZU_U32 ports = dev == nullptr ? 0
                         : input        ? dev->info.u32InputPortNum
                                        : dev->info.u32OutputPortNum;
    if (dev == nullptr || chn >= dev->info.u32ChannelNum || port >= ports)
        return ZU_ERROR_CODE(E_ZU_MODULE_ID_SYS, E_ZU_ERR_ILLEGAL_PARAM);
    return 0;
}

// The held frame behind a record, no longer held; nullptr when unknown.
KernelBuffer *take_buffer(const ZU_SYS_BufInfo_t *info)
{
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    auto it = kside().buffers.find(info);
    if (it == kside().buffers.end())
        return nullptr;
    KernelBuffer *kb = it->second;
    kside().buffers.erase(it);
    return kb;
}

// The print function handed to dump callbacks; ctx is the std::string that collects the text. One
// call adds at most 511 characters, so a longer line is cut, while the returned length is that of
// the uncut line.
int append_print(void *ctx, const char *fmt, ...)
{
    char line[512];
    va_list args;
    va_start(args, fmt);
    const int n = vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    static_cast<std::string *>(ctx)->append(line);
    return n;
}

} // namespace

// Deletes the records lent to units, so a unit must not use one it took before the reset.
// Registered devices and their enabled channels are left as they are, and handles stay valid.
void reset_kernel_side_locked()
{
    KernelSide &k = kside();
    for (const auto &[info, b] : k.buffers)
        delete b;
    k.buffers.clear();
    k.withheld.clear();
    k.mappings.clear();
    default_mmap_locked(k);
}

// Called after the mutex is released. Waiters look at the ports again themselves, so a wake-up
// without a frame for them does no harm.
void wake_kernel_side()
{
    wake_up(&g_input_wq);
}

} // namespace zusys

using namespace zusys;

extern "C" {

// Copies the information and both callback tables, so the caller's structures need not outlive the
// call; pUsrData is kept as a pointer and handed back to the callbacks. Returns nullptr on null
// information, at a simulated fault, or when the device already exists.
ZU_SYS_DRV_HANDLE zu_sys_RegisterDev(zu_sys_DevInfo_t *pstInfo, zu_sys_DevBindOps_t *pstOps,
                                     void *pUsrData, zu_sys_DevDumpOps_t *pstDumpOps,
                                     struct proc_dir_entry *pstDir)
{
    (void)pstDir; // the debug files of zu_sys are not kept on the host
    if (pstInfo == nullptr || ksim_fault_point())
        return nullptr;
    // Zeroed, so a unit that passes no callback table, or leaves entries empty, has null
    // callbacks, which the bind and dump code checks for.
    auto *dev = new KernelDevice{};
    dev->info = *pstInfo;
    if (pstOps != nullptr)
        dev->bind = *pstOps;
    if (pstDumpOps != nullptr)
        dev->dump = *pstDumpOps;
    dev->user = pUsrData;
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    // Inserting does not replace an existing entry: a second registration of the same module and
    // device number fails, the new record is deleted and the first device stays untouched.
    if (!kside()
             .devices.emplace(std::make_pair(pstInfo->eModuleId, pstInfo->u32DevId), dev)
             .second) {
        delete dev;
        return nullptr;
    }
    return dev;
}

ZU_S32 zu_sys_UnRegisterDev(ZU_SYS_DRV_HANDLE hHandle)
{
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    KernelDevice *dev = device_locked(hHandle);
    if (dev == nullptr)
        return ZU_ERROR_CODE(E_ZU_MODULE_ID_SYS, E_ZU_ERR_ILLEGAL_PARAM);
    // The key is read out of the record, so the entry must be erased before the record is deleted.
    kside().devices.erase({dev->info.eModuleId, dev->info.u32DevId});
    delete dev;
    return 0;
}

ZU_S32 zu_sys_EnableChannel(ZU_SYS_DRV_HANDLE hHandle, ZU_U32 u32Chn)
{
    return set_channel(hHandle, u32Chn, true);
}

ZU_S32 zu_sys_DisableChannel(ZU_SYS_DRV_HANDLE hHandle, ZU_U32 u32Chn)
{
    return set_channel(hHandle, u32Chn, false);
}

ZU_S32 zu_sys_EnableInputPort(ZU_SYS_DRV_HANDLE hHandle, ZU_U32 u32Chn, ZU_U32 u32Port)
{
    return check_port(hHandle, u32Chn, u32Port, true);
}

ZU_S32 zu_sys_DisableInputPort(ZU_SYS_DRV_HANDLE hHandle, ZU_U32 u32Chn, ZU_U32 u32Port)
{
    return check_port(hHandle, u32Chn, u32Port, true);
}

ZU_S32 zu_sys_EnableOutputPort(ZU_SYS_DRV_HANDLE hHandle, ZU_U32 u32Chn, ZU_U32 u32Port)
{
    return check_port(hHandle, u32Chn, u32Port, false);
}

ZU_S32 zu_sys_DisableOutputPort(ZU_SYS_DRV_HANDLE hHandle, ZU_U32 u32Chn, ZU_U32 u32Port)
{
    return check_port(hHandle, u32Chn, u32Port, false);
}

// Blocks until a frame waits at some input port of the device, and returns 0 without taking it.
// Another thread may take that frame first, so the caller must be ready for zu_sys_GetInputPortBuf
// to return nullptr.
ZU_S32 zu_sys_WaitOnInputTaskAvailable(ZU_SYS_DRV_HANDLE hHandle, ZU_S32 s32MilliSec)
{
    BaseLibrary &l = lib();
    // The time still to wait, in jiffies; negative times count as 0.
    long left = static_cast<long>(msecs_to_jiffies(s32MilliSec < 0 ? 0 : s32MilliSec));
    for (;;) {
        // Read before the ports are checked. A frame queued between the check and the wait then
        // changes the generation, and the wait can notice it instead of sleeping through the
        // wake-up.
        const unsigned long generation = ksim_wait_generation(&g_input_wq);
        {
            std::lock_guard<std::mutex> lock(l.mutex);
            // Looked up again on each round, as the device may be unregistered while the mutex is
            // free; the wait then ends with an error.
            KernelDevice *dev = device_locked(hHandle);
            if (dev == nullptr)
                return failed();
            if (input_waiting_locked(*dev))
                return 0;
        }
        // Tested after the ports, so a time-out of 0 still looks once, and a frame that arrives at
        // the last moment is not missed.
        if (left == 0)
            return ZU_ERROR_CODE(E_ZU_MODULE_ID_SYS, E_ZU_ERR_SYS_TIMEOUT);
        // The queue is shared by all devices, so a wake-up may be for another one. The loop then
        // waits again with what is left of the time, not with the full time-out.
        left = ksim_wait_queue(&g_input_wq, generation, left);
    }
}

// Takes the oldest frame of one input port without waiting and lends it to the unit. The unit must
// give the record back with zu_sys_FinishBuf when done, or with zu_sys_RewindBuf to see the frame
// again.
ZU_SYS_BufInfo_t *zu_sys_GetInputPortBuf(ZU_SYS_DRV_HANDLE hHandle, ZU_U32 u32Chn, ZU_U32 u32Port,
                                         ZU_U32 u32Flags)
{
    (void)u32Flags;
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    KernelDevice *dev = device_locked(hHandle);
    if (dev == nullptr)
        return nullptr;
    const PortKey key{dev->info.eModuleId, dev->info.u32DevId, u32Chn, u32Port};
    auto it = l.ports.find(key);
    if (it == l.ports.end() || it->second.input.empty())
        return nullptr;
    // The unit works on the copy in info, while buf keeps the frame as it was queued. A rewind
    // puts buf back, so what the unit changed in the record is not carried into the queue.
    auto *kb = new KernelBuffer{it->second.input.front().info, true, it->second.input.front()};
    it->second.input.pop_front();
    kside().buffers.emplace(&kb->info, kb);
    return &kb->info;
}

// Allocates an empty output buffer as configured and lends it to the unit. Null has several
// causes, and pbWithheld tells one of them apart: it is 1 when the rate control kept the frame
// back, and 0 for an unknown device, a bad configuration or lack of memory.
ZU_SYS_BufInfo_t *zu_sys_GetOutputPortBuf(ZU_SYS_DRV_HANDLE hHandle, ZU_U32 u32Chn, ZU_U32 u32Port,
                                          ZU_SYS_BufConf_t *pstConf, ZU_BOOL *pbWithheld)
{
    if (pbWithheld != nullptr)
        *pbWithheld = 0;
    if (pstConf == nullptr)
        return nullptr;
    BaseLibrary &l = lib();
    PortKey key;
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        KernelDevice *dev = device_locked(hHandle);
        if (dev == nullptr)
            return nullptr;
        key = PortKey{dev->info.eModuleId, dev->info.u32DevId, u32Chn, u32Port};
        auto w = kside().withheld.find(key);
        // After zu_sys_sim_withhold_output with a count of 2, the next two requests end here and
        // the third gets a buffer. The count goes down for raw and frame requests alike, as the
        // type is looked at later.
        if (w != kside().withheld.end() && w->second != 0) {
            --w->second;
            if (pbWithheld != nullptr)
                *pbWithheld = 1;
            return nullptr;
        }
    }
    // The scope above has released the mutex, which the raw path takes for itself.
    if (pstConf->eBufType == E_ZU_SYS_BUFDATA_RAW)
        return new_raw_output_locked_out(l, key, *pstConf);
    ZU_U32 size = 0;
    ZU_U32 plane1 = 0;
    const ZU_SYS_BufFrameConfig_t &cfg = pstConf->stFrameCfg;
    frame_geometry(cfg, &size, &plane1);
    // A width or height of 0 gives no bytes to allocate.
    if (size == 0)
        return nullptr;
    const ZU_PHY phy = l.arena.alloc(size);
    if (phy == 0)
        return nullptr; // no memory for a frame: the caller tries again
    auto *bytes = static_cast<unsigned char *>(l.arena.virt(phy, size));
    auto *kb = new KernelBuffer{};
    kb->input = false;
    kb->info.u64Pts = pstConf->u64TargetPts;
    kb->info.eBufType = E_ZU_SYS_BUFDATA_FRAME;
    ZU_SYS_FrameData_t &f = kb->info.stFrameData;
    f.ePixelFormat = cfg.eFormat;
    f.eFrameScanMode = cfg.eFrameScanMode;
    f.u16Width = cfg.u16Width;
    f.u16Height = cfg.u16Height;
    f.pVirAddr[0] = bytes;
    f.phyAddr[0] = phy;
    f.u32Stride[0] = cfg.u16Width;
    // Just the semi-planar formats have a second plane. It lies in the same block, so freeing the
    // address of the first plane releases both.
    if (plane1 != 0) {
        f.pVirAddr[1] = bytes + plane1;
        f.phyAddr[1] = phy + plane1;
        f.u32Stride[1] = cfg.u16Width;
    }
    f.u32BufSize = size;
    kb->buf.owned = phy;
    kb->buf.port = key;
    // The record is entered once it is filled in. From here on zu_sys_FinishBuf and
    // zu_sys_RewindBuf accept it.
    std::lock_guard<std::mutex> lock(l.mutex);
    kside().buffers.emplace(&kb->info, kb);
    return &kb->info;
}

// Ends a loan for good. An input frame is released; an output buffer is queued at its port for the
// application, with the record as the unit left it. The record is deleted on every path that found
// one, even when an error is returned, so the unit must not touch it afterwards.
ZU_S32 zu_sys_FinishBuf(ZU_SYS_BufInfo_t *pstBuf)
{
    BaseLibrary &l = lib();
    KernelBuffer *kb = take_buffer(pstBuf);
    if (kb == nullptr)
        return ZU_ERROR_CODE(E_ZU_MODULE_ID_SYS, E_ZU_ERR_ILLEGAL_PARAM);
    if (kb->input) {
        // The producer's frame is done with; memory the port model owns goes back.
        if (kb->buf.owned != 0)
            l.arena.free(kb->buf.owned);
        delete kb;
        return 0;
    }
    // Rebuilds the port from its key, whose parts are in the order module, device, channel, port.
    ZU_SYS_ChnPort_t port{static_cast<ZU_ModuleId_e>(std::get<0>(kb->buf.port)),
                          std::get<1>(kb->buf.port), std::get<2>(kb->buf.port),
                          std::get<3>(kb->buf.port)};
    // On success the arena block belongs to the queued buffer. The result is a handle above 0,
    // which is turned into 0 for the unit; a refusal is passed on as its error code.
    const ZU_SYS_BUF_HANDLE h = l.queue_output(port, kb->info, kb->buf.owned);
    if (h <= 0)
        l.arena.free(kb->buf.owned); // the port keeps no more: the frame is dropped
    delete kb;
    return h > 0 ? 0 : h;
}

// Undoes a get. An input frame returns to the head of its queue, so with frames 1 and 2 waiting,
// taking 1 and rewinding it gives 1 and 2 again. An output buffer is thrown away and its memory
// freed, so nothing reaches the application.
ZU_S32 zu_sys_RewindBuf(ZU_SYS_BufInfo_t *pstBuf)
{
    BaseLibrary &l = lib();
    KernelBuffer *kb = take_buffer(pstBuf);
    if (kb == nullptr)
        return ZU_ERROR_CODE(E_ZU_MODULE_ID_SYS, E_ZU_ERR_ILLEGAL_PARAM);
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        if (kb->input)
            l.ports[kb->buf.port].input.push_front(kb->buf);
    }
    if (kb->input) {
        delete kb; // the port holds the frame again
        // The frame is available again, so a thread waiting for input has to be told, just as for
        // a newly queued one.
        wake_kernel_side();
        return 0;
    }
    l.arena.free(kb->buf.owned);
    delete kb;
    return 0;
}

void *zu_sys_Vmap(ZU_PHY phyAddr, ZU_U32 u32Size, ZU_BOOL bCache)
{
    (void)bCache;
    BaseLibrary &l = lib();
    // An empty range is refused, and so is one that leaves the arena.
    void *p = u32Size == 0 ? nullptr : l.arena.virt(phyAddr, u32Size);
    if (p == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(l.mutex);
    // Counted per address: a range mapped twice needs two calls of zu_sys_UnVmap.
    ++kside().mappings[p];
    return p;
}

void zu_sys_UnVmap(void *pVirtAddr)
{
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    auto it = kside().mappings.find(pVirtAddr);
    // An address without a count is logged and otherwise ignored, so a count can never drop below
    // 0.
    if (it == kside().mappings.end()) {
        printk(KERN_ERR "zu_sys: unmap of %p, never mapped\n", pVirtAddr);
        return;
    }
    if (--it->second == 0)
        kside().mappings.erase(it);
}

ZU_S32 zu_sys_MMA_Alloc(const char *pszHeapName, ZU_U32 u32Size, ZU_PHY *pPhyAddr)
{
    // Shares the application's allocator, so both sides draw on one arena, and a failure injected
    // for ZU_SYS_SIM_MMA_ALLOC can hit a unit's allocation too.
    return ZU_SYS_MMA_Alloc(pszHeapName, u32Size, pPhyAddr);
}

ZU_S32 zu_sys_MMA_Free(ZU_PHY phyAddr)
{
    return ZU_SYS_MMA_Free(phyAddr);
}

// Looks up a memory-map entry by its exact name and returns 1 when there is one. The caller gets a
// pointer into the table, not a copy; adding other entries does not move it.
ZU_BOOL ZU_SYSCFG_GetMmapInfo(const char *name, const ZU_SYSCFG_MmapInfo_t **ppstEntry)
{
    if (name == nullptr || ppstEntry == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(lib().mutex);
    auto it = kside().mmap_entries.find(name);
    if (it == kside().mmap_entries.end())
        return 0;
    *ppstEntry = &it->second; // stays until the entry is set again or the model reset
    return 1;
}

int ZU_SYS_LOG_IMPL_PrintLog(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = vprintk(fmt, args);
    va_end(args);
    return n;
}

// ---- controls ----

void zu_sys_sim_set_mmap_entry(const char *name, ZU_PHY addr, ZU_U32 size, ZU_U32 align,
                               ZU_U32 miu_no)
{
    std::lock_guard<std::mutex> lock(lib().mutex);
    // Setting an existing name overwrites the entry in place, so a pointer from
    // ZU_SYSCFG_GetMmapInfo then shows the new values. Removing it ends the life of what such a
    // pointer refers to.
    if (size == 0)
        kside().mmap_entries.erase(name);
    else
        kside().mmap_entries[name] = {addr, size, align, miu_no};
}

// Tells both ends of a connection about a bind or unbind, the input side first. A side without a
// registered device or without a callback is skipped and counts as success. The result is the
// first error, or 0.
static ZU_S32 run_bind(const ZU_SYS_ChnPort_t *src, const ZU_SYS_ChnPort_t *dst, bool bind)
{
    if (src == nullptr || dst == nullptr)
        return -1;
    zu_sys_BindCallback in = nullptr;
    zu_sys_BindCallback out = nullptr;
    void *in_user = nullptr;
    void *out_user = nullptr;
    {
        BaseLibrary &l = lib();
        // Callbacks and user pointers are copied out here, because a device record may be read
        // only under the mutex.
        std::lock_guard<std::mutex> lock(l.mutex);
        if (KernelDevice *d = device_of_locked(dst)) {
            in = bind ? d->bind.OnBindInputPort : d->bind.OnUnBindInputPort;
            in_user = d->user;
        }
        if (KernelDevice *s = device_of_locked(src)) {
            out = bind ? s->bind.OnBindOutputPort : s->bind.OnUnBindOutputPort;
            out_user = s->user;
        }
    }
    // Callbacks run without the base library's lock: they take the unit's own.
    ZU_SYS_ChnPort_t own_in = *dst, peer_in = *src, own_out = *src, peer_out = *dst;
    // The callbacks get local copies of the ports, each side its own port first and its peer
    // second, so they cannot change the caller's structures.
    ZU_S32 rc = 0;
    if (in != nullptr)
        rc = in(&own_in, &peer_in, in_user);
    // When binding, a refusal by the input side ends the matter and the output side is not told.
    // When unbinding, both are told even if the first fails, so that neither keeps a stale
    // connection.
    if (out != nullptr && (rc == 0 || !bind)) {
        const ZU_S32 out_rc = out(&own_out, &peer_out, out_user);
        if (rc == 0)
            rc = out_rc;
    }
    return rc;
}

ZU_S32 zu_sys_sim_bind(const ZU_SYS_ChnPort_t *src, const ZU_SYS_ChnPort_t *dst)
{
    return run_bind(src, dst, true);
}

ZU_S32 zu_sys_sim_unbind(const ZU_SYS_ChnPort_t *src, const ZU_SYS_ChnPort_t *dst)
{
    return run_bind(src, dst, false);
}

// Collects all the text of a dump callback in a string and then copies what fits. Without a device
// or a callback the result is -1 and buf is not written.
ZU_S32 zu_sys_sim_dump(ZU_ModuleId_e module, ZU_U32 dev, ZU_SYS_SIM_Dump_e which, ZU_U32 id,
                       char *buf, ZU_U32 size)
{
    zu_sys_DumpCallback cb = nullptr;
    void *user = nullptr;
    {
        BaseLibrary &l = lib();
        std::lock_guard<std::mutex> lock(l.mutex);
        auto it = kside().devices.find({module, dev});
        if (it == kside().devices.end())
            return -1;
        const zu_sys_DevDumpOps_t &d = it->second->dump;
        // The order must match ZU_SYS_SIM_Dump_e, whose value is the index; a new kind of dump has
        // to be added in both places and in the range check below.
        const zu_sys_DumpCallback all[] = {d.OnDumpDevAttr, d.OnDumpChannelAttr,
                                           d.OnDumpInputPortAttr, d.OnDumpOutputPortAttr, d.OnHelp};
        if (which < 0 || which > ZU_SYS_SIM_DUMP_HELP)
            return -1;
        cb = all[which];
        user = it->second->user;
    }
    if (cb == nullptr)
        return -1;
    std::string text;
    const ZU_S32 rc = cb(append_print, &text, id, user);
    if (buf != nullptr && size != 0) {
        // Leaves room for the closing zero: 20 characters into a buffer of 8 give the first 7 and
        // the terminator. The callback's result is returned even when the text was cut.
        const size_t n = text.size() < size - 1 ? text.size() : size - 1;
        std::memcpy(buf, text.data(), n);
        buf[n] = '\0';
    }
    return rc;
}

int zu_sys_sim_registered(ZU_ModuleId_e module, ZU_U32 dev)
{
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    return kside().devices.count({module, dev}) != 0;
}

int zu_sys_sim_channel_enabled(ZU_ModuleId_e module, ZU_U32 dev, ZU_U32 chn)
{
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    auto it = kside().devices.find({module, dev});
    // An unregistered device answers 0, the same as a disabled channel.
    return it != kside().devices.end() && it->second->enabled_channels.count(chn) != 0;
}

ZU_U32 zu_sys_sim_kernel_buffers(void)
{
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    // Counts input and output records alike, from the get until the unit finishes or rewinds them;
    // a value above 0 after a unit has stopped points to a record it did not return.
    return static_cast<ZU_U32>(kside().buffers.size());
}

ZU_U32 zu_sys_sim_kernel_mappings(void)
{
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    // Adds up the counts per address, so one address mapped twice counts as 2.
    ZU_U32 n = 0;
    for (const auto &[virt, count] : kside().mappings)
        n += count;
    return n;
}

void zu_sys_sim_withhold_output(const ZU_SYS_ChnPort_t *port, ZU_U32 count)
{
    if (port == nullptr)
        return;
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    // Replaces the count instead of adding to it: 3 followed by 1 withholds one frame, and 0 lifts
    // the restriction.
    kside().withheld[key_of(*port)] = count;
}

ZU_U32 zu_sys_sim_queued_input(const ZU_SYS_ChnPort_t *port)
{
    return lib().count_at(port, [](const Port &p) { return p.input.size(); });
}

ZU_U32 zu_sys_sim_input_misses(const ZU_SYS_ChnPort_t *port)
{
    return lib().count_at(port, [](const Port &p) { return p.input_misses; });
}

ZU_U32 zu_sys_sim_input_waits(const ZU_SYS_ChnPort_t *port)
{
    return lib().count_at(port, [](const Port &p) { return p.input_waits; });
}

void zu_sys_sim_hold_input_wait(const ZU_SYS_ChnPort_t *port, int hold)
{
    if (port == nullptr)
        return;
    BaseLibrary &l = lib();
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        // Creates the port when needed, so a hold can be set before anyone waits there.
        l.ports[key_of(*port)].input_wait_held = hold != 0;
    }
    // A held caller sleeps on this condition and tests the flag again only when woken, so without
    // the notification a release would go unnoticed. When a hold is being set the extra wake-up
    // changes nothing.
    l.input_arrived.notify_all();
}

} // extern "C"
