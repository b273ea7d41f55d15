// The host's base library: ports keyed by module, device, channel and port,
// whose buffers live in the arena that stands for physical memory.
#include "zu_sys.h"
#include "zu_sys_sim.h"

#include "base_library.h"

#include <chrono>
#include <cstring>

namespace zusys {

// Implements the application's side of the base library and the controls that tests use to play
// the hardware. The calls share the single BaseLibrary returned here: it is built on first use and
// holds the ports, the table of held buffers, the injected failures and the arena. A producer
// queues a buffer at a port, a get moves it into the held table, and a put with its handle takes
// it out again. Port and table state is read and changed under the library's one mutex, while
// arena calls are made outside it. An injected failure is consumed before the call changes
// anything, so the caller can simply try again.
BaseLibrary &lib()
{
    static BaseLibrary instance;
    return instance;
}

} // namespace zusys

using namespace zusys;

extern "C" {

// A unit whose level was never set reports ZU_DBG_ERR, while a null name reports ZU_DBG_NONE. The
// lookup does not add an entry for an unknown unit.
ZU_S32 _ZU_PRINT_GetDebugLevel(const char *pszUnit)
{
    if (pszUnit == nullptr)
        return ZU_DBG_NONE;
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    auto it = l.debug_levels.find(pszUnit);
    return it == l.debug_levels.end() ? ZU_DBG_ERR : it->second;
}

// Takes the oldest waiting output buffer without blocking. The buffer moves from the port's queue
// to the held table, where it stays until its handle is given back.
ZU_S32 ZU_SYS_ChnOutputPortGetBuf(ZU_SYS_ChnPort_t *pstPort, ZU_SYS_BufInfo_t *pstBufInfo,
                                  ZU_SYS_BUF_HANDLE *phBuf)
{
    if (pstPort == nullptr || pstBufInfo == nullptr || phBuf == nullptr)
        return sys_error(E_ZU_ERR_NULL_PTR);
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    // An injected answer comes before any look at the ports and is used up by one call. Its handle
    // is not entered in the held table, so it does not count as a held buffer, and with a failing
    // result the caller's output arguments are left as they were.
    if (l.injected_get) {
        Injected inj = *l.injected_get;
        l.injected_get.reset();
        if (inj.result == 0) {
            *pstBufInfo = inj.info;
            *phBuf = inj.handle;
        }
        return inj.result;
    }
    auto it = l.ports.find(key_of(*pstPort));
    // A port that was never used and one that is empty give the same answer, and asking does not
    // create the port.
    if (it == l.ports.end() || it->second.output.empty())
        return ZU_SYS_ERR_NOBUF;
    Buffer buf = it->second.output.front();
    it->second.output.pop_front();
    // Keeps the poll descriptor in step with the queue: one buffer less waits, so one count less
    // is readable.
    l.signal_ready(it->second, false);
    l.held[buf.handle] = buf;
    *pstBufInfo = buf.info;
    *phBuf = buf.handle;
    return 0;
}

ZU_S32 ZU_SYS_ChnOutputPortPutBuf(ZU_SYS_BUF_HANDLE hBuf)
{
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    // Checked before the give-back, so after an injected failure the buffer is still held and its
    // handle still valid.
    if (auto f = l.take_failure_locked(ZU_SYS_SIM_OUTPUT_PUT_BUF))
        return *f;
    return l.give_back_locked(hBuf);
}

// Waits up to s32MilliSec for a frame at an input port and moves it to the held table. The call
// ends in one of two ways: with a frame, or with a time-out error and one more miss counted on the
// port.
ZU_S32 ZU_SYS_ChnInputPortGetBuf(ZU_SYS_ChnPort_t *pstPort, ZU_SYS_BufConf_t *pstBufConf,
                                 ZU_SYS_BufInfo_t *pstBufInfo, ZU_SYS_BUF_HANDLE *phBuf,
                                 ZU_S32 s32MilliSec)
{
    if (pstPort == nullptr || pstBufConf == nullptr || pstBufInfo == nullptr || phBuf == nullptr)
        return sys_error(E_ZU_ERR_NULL_PTR);
    BaseLibrary &l = lib();
    std::unique_lock<std::mutex> lock(l.mutex);
    const PortKey key = key_of(*pstPort);
    // Searches for the port afresh on each wake-up, because the mutex is released while waiting
    // and the map may have changed by then.
    auto arrived = [&] {
        auto it = l.ports.find(key);
        return it != l.ports.end() && !it->second.input.empty();
    };
    // A negative time-out counts as 0, that is, one look without waiting, and not as waiting for
    // ever.
    const auto wait = std::chrono::milliseconds(s32MilliSec < 0 ? 0 : s32MilliSec);
    // Raised before the first wait so that zu_sys_sim_input_waits shows a caller as soon as it is
    // in here.
    ++l.ports[key].input_waits;
    // The result is not used: the queue is looked at again below, so a frame that arrives after
    // the time-out, while the wait is held, is still delivered.
    l.input_arrived.wait_for(lock, wait, arrived);
    // A held wait lasts until it is released: the caller is slow to come back.
    l.input_arrived.wait(lock, [&] { return !l.ports[key].input_wait_held; });
    // Looked up only now, as a reference taken before the waits would dangle if a reset had
    // cleared the ports in between.
    Port &port = l.ports[key];
    if (port.input_waits > 0) // a reset meanwhile forgot it
        --port.input_waits;
    if (port.input.empty()) {
        ++port.input_misses;
        return sys_error(E_ZU_ERR_SYS_TIMEOUT);
    }
    Buffer buf = port.input.front();
    port.input.pop_front();
    l.held[buf.handle] = buf;
    *pstBufInfo = buf.info;
    *phBuf = buf.handle;
    return 0;
}

ZU_S32 ZU_SYS_ChnInputPortPutBuf(ZU_SYS_BUF_HANDLE hBuf, ZU_SYS_BufInfo_t *pstBufInfo,
                                 ZU_BOOL bDropBuf)
{
    (void)pstBufInfo;
    (void)bDropBuf; // nothing downstream of the host ports
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    // As with output buffers, a failed put leaves the frame in the held table.
    if (auto f = l.take_failure_locked(ZU_SYS_SIM_INPUT_PUT_BUF))
        return *f;
    return l.give_back_locked(hBuf);
}

ZU_S32 ZU_SYS_SetChnOutputPortDepth(ZU_SYS_ChnPort_t *pstPort, ZU_U32 u32UserFrameDepth,
                                    ZU_U32 u32BufQueueDepth)
{
    if (pstPort == nullptr)
        return sys_error(E_ZU_ERR_NULL_PTR);
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (auto f = l.take_failure_locked(ZU_SYS_SIM_SET_DEPTH))
        return *f;
    // Creates the port when it is new, so a depth can be set before anything is queued. A later
    // call replaces both numbers.
    l.ports[key_of(*pstPort)].depth = std::make_pair(u32UserFrameDepth, u32BufQueueDepth);
    return 0;
}

// Gives the caller a descriptor that polls readable while output waits at the port. The port keeps
// one event counter for itself and each call hands out a duplicate of it, so several callers can
// watch the same port and close their descriptors independently.
ZU_S32 ZU_SYS_GetFd(ZU_SYS_ChnPort_t *pstPort, ZU_S32 *ps32Fd)
{
    if (pstPort == nullptr || ps32Fd == nullptr)
        return sys_error(E_ZU_ERR_NULL_PTR);
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (auto f = l.take_failure_locked(ZU_SYS_SIM_GET_FD))
        return *f;
    Port &port = l.ports[key_of(*pstPort)];
    // The counter is made on the first request and starts at the number of buffers already
    // waiting; with 2 queued it starts at 2 and is readable at once. In semaphore mode a read
    // takes off 1 instead of clearing the whole count, which fits one buffer taken at a time.
    if (port.ready_fd < 0) {
        port.ready_fd = eventfd(static_cast<unsigned int>(port.output.size()),
                                EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
        if (port.ready_fd < 0)
            return sys_error(E_ZU_ERR_FAILED);
    }
    // A duplicate shares the counter, so signals reach it, but closing it leaves the port's own
    // descriptor open.
    const int fd = fcntl(port.ready_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return sys_error(E_ZU_ERR_FAILED);
    // Remembered so that ZU_SYS_CloseFd can tell descriptors from here from others.
    l.handed_fds.insert(fd);
    *ps32Fd = fd;
    return 0;
}

ZU_S32 ZU_SYS_CloseFd(ZU_S32 s32Fd)
{
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    if (auto f = l.take_failure_locked(ZU_SYS_SIM_CLOSE_FD))
        return *f;
    // Erasing doubles as the check: a number that was never handed out, such as 0, or one closed
    // before is not in the set and is refused, so an unrelated descriptor of the process is not
    // closed by mistake.
    if (l.handed_fds.erase(s32Fd) == 0)
        return sys_error(E_ZU_ERR_ILLEGAL_PARAM);
    close(s32Fd);
    return 0;
}

// Changes no memory; it checks the range and records the call for zu_sys_sim_flush_count and
// zu_sys_sim_last_flush. A refused call is not recorded.
ZU_S32 ZU_SYS_FlushInvCache(void *pVirtAddr, ZU_U32 u32Length)
{
    if (pVirtAddr == nullptr)
        return sys_error(E_ZU_ERR_NULL_PTR);
    BaseLibrary &l = lib();
    // The range is checked before the injected failure is taken, so a call with a bad address does
    // not use that failure up.
    if (!l.arena.contains(pVirtAddr, u32Length))
        return sys_error(E_ZU_ERR_BADADDR);
    std::lock_guard<std::mutex> lock(l.mutex);
    if (auto f = l.take_failure_locked(ZU_SYS_SIM_FLUSH_INV_CACHE))
        return *f;
    ++l.flushes;
    l.last_flush_addr = pVirtAddr;
    l.last_flush_size = u32Length;
    return 0;
}

ZU_S32 ZU_SYS_MMA_Alloc(const char *pszHeapName, ZU_U32 u32Size, ZU_PHY *pPhyAddr)
{
    (void)pszHeapName; // one heap on the host
    if (pPhyAddr == nullptr)
        return sys_error(E_ZU_ERR_NULL_PTR);
    BaseLibrary &l = lib();
    {
        // The lock covers just the failure check and is dropped before the arena is called.
        std::lock_guard<std::mutex> lock(l.mutex);
        if (auto f = l.take_failure_locked(ZU_SYS_SIM_MMA_ALLOC))
            return *f;
    }
    const ZU_PHY phy = l.arena.alloc(u32Size);
    // 0 can stand for failure because the arena's addresses start at ZU_SYS_SIM_PHYS_BASE.
    if (phy == 0)
        return sys_error(E_ZU_ERR_NOMEM);
    *pPhyAddr = phy;
    return 0;
}

ZU_S32 ZU_SYS_MMA_Free(ZU_PHY phyAddr)
{
    BaseLibrary &l = lib();
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        if (auto f = l.take_failure_locked(ZU_SYS_SIM_MMA_FREE))
            return *f;
    }
    // The arena decides whether the address starts a live block; a second free of the same block
    // is reported as an illegal parameter.
    return l.arena.free(phyAddr) ? 0 : sys_error(E_ZU_ERR_ILLEGAL_PARAM);
}

// Translates the physical address to its place in the arena, so two mappings of one address return
// the same pointer. What is kept is a count per start address, for the leak check in
// zu_sys_sim_user_mappings.
ZU_S32 ZU_SYS_Mmap(ZU_PHY phyAddr, ZU_U32 u32Size, void **ppVirtAddr, ZU_BOOL bCache)
{
    (void)bCache; // host memory is coherent
    if (ppVirtAddr == nullptr)
        return sys_error(E_ZU_ERR_NULL_PTR);
    BaseLibrary &l = lib();
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        if (auto f = l.take_failure_locked(ZU_SYS_SIM_MMAP))
            return *f;
    }
    void *p = l.arena.virt(phyAddr, u32Size);
    if (p == nullptr || u32Size == 0)
        return sys_error(E_ZU_ERR_BADADDR);
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        ++l.user_mappings[p];
    }
    *ppVirtAddr = p;
    return 0;
}

ZU_S32 ZU_SYS_Munmap(void *pVirtAddr, ZU_U32 u32Size)
{
    if (pVirtAddr == nullptr)
        return sys_error(E_ZU_ERR_NULL_PTR);
    BaseLibrary &l = lib();
    if (!l.arena.contains(pVirtAddr, u32Size))
        return sys_error(E_ZU_ERR_BADADDR);
    std::lock_guard<std::mutex> lock(l.mutex);
    if (auto f = l.take_failure_locked(ZU_SYS_SIM_MUNMAP))
        return *f;
    auto it = l.user_mappings.find(pVirtAddr);
    // Mappings of one address are counted, so after two calls of ZU_SYS_Mmap the first unmap
    // leaves a count of 1 and the second removes the entry.
    if (it != l.user_mappings.end() && --it->second == 0)
        l.user_mappings.erase(it);
    return 0;
}

// ---- controls of the host substitute ----

ZU_U32 zu_sys_sim_user_mappings(void)
{
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    // Adds up the counts, not the addresses: one address mapped twice and another mapped once make
    // 3.
    ZU_U32 n = 0;
    for (const auto &[addr, count] : l.user_mappings)
        n += count;
    return n;
}

void zu_sys_sim_reset(void)
{
    lib().reset();
}

void *zu_sys_sim_phys_to_virt(ZU_PHY phy, ZU_U32 size)
{
    return lib().arena.virt(phy, size);
}

ZU_PHY zu_sys_sim_virt_to_phys(const void *virt)
{
    return lib().arena.phys(virt);
}

ZU_SYS_BUF_HANDLE zu_sys_sim_queue_output(const ZU_SYS_ChnPort_t *port,
                                          const ZU_SYS_BufInfo_t *info)
{
    if (port == nullptr || info == nullptr)
        return sys_error(E_ZU_ERR_NULL_PTR);
    // The last argument is the arena block that the port model owns with the buffer. 0 says there
    // is none, so the memory behind a buffer described by the caller remains the caller's.
    return lib().queue_output(*port, *info, 0);
}

// Builds a raw buffer from a copy of the data, so the caller's bytes need not outlive the call.
// Null data is accepted when len is 0, which makes an empty buffer, for instance to carry an end
// of stream.
ZU_SYS_BUF_HANDLE zu_sys_sim_queue_raw(const ZU_SYS_ChnPort_t *port, const void *data, ZU_U32 len,
                                       ZU_U32 buf_size, ZU_U64 pts, ZU_U64 seq,
                                       ZU_BOOL end_of_stream)
{
    if (port == nullptr || (data == nullptr && len != 0))
        return sys_error(E_ZU_ERR_NULL_PTR);
    // Without this check the copy below would run past the block, as just buf_size bytes are
    // allocated.
    if (len > buf_size)
        return sys_error(E_ZU_ERR_ILLEGAL_PARAM);
    BaseLibrary &l = lib();
    const ZU_PHY phy = l.arena.alloc(buf_size);
    if (phy == 0)
        return sys_error(E_ZU_ERR_NOMEM);
    void *bytes = l.arena.virt(phy, buf_size);
    if (len != 0)
        std::memcpy(bytes, data, len);
    ZU_SYS_BufInfo_t info{};
    info.u64Pts = pts;
    info.eBufType = E_ZU_SYS_BUFDATA_RAW;
    info.bEndOfStream = end_of_stream;
    info.stRawData.pVirAddr = bytes;
    info.stRawData.phyAddr = phy;
    info.stRawData.u32BufSize = buf_size;
    info.stRawData.u32ContentSize = len;
    info.stRawData.bEndOfFrame = 1;
    info.stRawData.u64SeqNum = seq;
    // Passing phy hands the block over to the port model with the buffer. That happens only on
    // success, so when the port is full the block is freed here.
    const ZU_SYS_BUF_HANDLE h = l.queue_output(*port, info, phy);
    if (h <= 0)
        l.arena.free(phy);
    return h;
}

// Queues a copy of the description at the port and wakes both kinds of consumer: callers waiting
// in ZU_SYS_ChnInputPortGetBuf and kernel-side units. No depth limit applies here.
ZU_SYS_BUF_HANDLE zu_sys_sim_queue_input(const ZU_SYS_ChnPort_t *port, const ZU_SYS_BufInfo_t *info)
{
    if (port == nullptr || info == nullptr)
        return sys_error(E_ZU_ERR_NULL_PTR);
    BaseLibrary &l = lib();
    ZU_SYS_BUF_HANDLE h;
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        Buffer buf;
        buf.handle = h = l.new_handle_locked();
        buf.info = *info;
        buf.port = key_of(*port);
        l.ports[buf.port].input.push_back(buf);
    }
    // The frame is already in the queue and the lock released, so a woken waiter can take the
    // mutex at once and find it.
    l.input_arrived.notify_all();
    wake_kernel_side();
    return h;
}

void zu_sys_sim_inject_output_get(ZU_S32 result, ZU_SYS_BUF_HANDLE handle,
                                  const ZU_SYS_BufInfo_t *info)
{
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    // Starts with a zeroed description, which is what the get returns when no info is given. There
    // is one slot, so a second injection replaces one that was not used yet.
    Injected inj{result, handle, {}};
    if (info != nullptr)
        inj.info = *info;
    l.injected_get = inj;
}

void zu_sys_sim_fail_next(ZU_SYS_SIM_Op_e op, ZU_S32 result)
{
    // Rejects values that are no operation, including the closing ZU_SYS_SIM_OP_COUNT, before one
    // is used as an index. One failure is kept per operation, so a repeated call replaces the
    // pending result.
    if (op < 0 || op >= ZU_SYS_SIM_OP_COUNT)
        return;
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.failures[op] = result;
}

ZU_U32 zu_sys_sim_held_buffers(void)
{
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    return static_cast<ZU_U32>(l.held.size());
}

ZU_U32 zu_sys_sim_queued_output(const ZU_SYS_ChnPort_t *port)
{
    return lib().count_at(port, [](const Port &p) { return p.output.size(); });
}

ZU_S32 zu_sys_sim_port_depth(const ZU_SYS_ChnPort_t *port, ZU_U32 *user_depth, ZU_U32 *queue_depth)
{
    if (port == nullptr || user_depth == nullptr || queue_depth == nullptr)
        return -1;
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    auto it = l.ports.find(key_of(*port));
    // A port may exist because something was queued there without a depth ever being set; both
    // cases answer -1 and leave the outputs alone.
    if (it == l.ports.end() || !it->second.depth)
        return -1;
    *user_depth = it->second.depth->first;
    *queue_depth = it->second.depth->second;
    return 0;
}

ZU_U32 zu_sys_sim_flush_count(void)
{
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    return l.flushes;
}

void zu_sys_sim_last_flush(void **addr, ZU_U32 *size)
{
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    // Either pointer may be null when the caller wants just the other value.
    if (addr != nullptr)
        *addr = l.last_flush_addr;
    if (size != nullptr)
        *size = l.last_flush_size;
}

void zu_sys_sim_set_debug_level(const char *unit, ZU_S32 level)
{
    if (unit == nullptr)
        return;
    BaseLibrary &l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.debug_levels[unit] = level;
}

} // extern "C"
