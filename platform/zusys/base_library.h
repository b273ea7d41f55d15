// The host base library's state, shared by the user-side functions and the
// kernel-side ones (the base modules' port and memory services): one arena
// and one port model for both sides of the process.
#pragma once

#include "zu_sys_types.h"
#include "zu_sys_sim.h"

#include "arena.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>

namespace zusys {

void reset_kernel_side_locked();
void wake_kernel_side();

constexpr ZU_S32 sys_error(ZU_ErrCode_e error)
{
    return ZU_ERROR_CODE(E_ZU_MODULE_ID_SYS, error);
}

using PortKey = std::tuple<int, ZU_U32, ZU_U32, ZU_U32>;

inline PortKey key_of(const ZU_SYS_ChnPort_t &port)
{
    return {port.eModId, port.u32DevId, port.u32ChnId, port.u32PortId};
}

struct Buffer {
    ZU_SYS_BUF_HANDLE handle = 0;
    ZU_SYS_BufInfo_t info{};
    ZU_PHY owned = 0; // arena block to free when the buffer is given back
    PortKey port{};
};

struct Port {
    std::deque<Buffer> output;
    std::deque<Buffer> input;
    std::optional<std::pair<ZU_U32, ZU_U32>> depth;
    int ready_fd = -1;       // eventfd counting the output buffers ready
    ZU_U32 input_misses = 0; // input fetches that ended without a frame
    ZU_U32 input_waits = 0;  // input fetches waiting now
    bool input_wait_held = false;
};

struct Injected {
    ZU_S32 result;
    ZU_SYS_BUF_HANDLE handle;
    ZU_SYS_BufInfo_t info;
};

class BaseLibrary {
  public:
    zusys::Arena arena{ZU_SYS_SIM_PHYS_BASE, ZU_SYS_SIM_ARENA_SIZE};

    std::mutex mutex; // guards everything below
    std::condition_variable input_arrived;
    std::map<PortKey, Port> ports;
    std::map<ZU_SYS_BUF_HANDLE, Buffer> held;
    std::set<int> handed_fds;
    std::map<std::string, ZU_S32> debug_levels;
    std::map<void *, ZU_U32> user_mappings; // address -> mappings made there
    std::optional<Injected> injected_get;
    std::optional<ZU_S32> failures[ZU_SYS_SIM_OP_COUNT];
    ZU_SYS_BUF_HANDLE next_handle = 1;
    ZU_U32 flushes = 0;
    void *last_flush_addr = nullptr;
    ZU_U32 last_flush_size = 0;

    ~BaseLibrary() { reset(); }

    // A failure injected for `op`, consumed by this call.
    std::optional<ZU_S32> take_failure_locked(ZU_SYS_SIM_Op_e op)
    {
        std::optional<ZU_S32> f;
        f.swap(failures[op]);
        return f;
    }

    ZU_SYS_BUF_HANDLE new_handle_locked()
    {
        ZU_SYS_BUF_HANDLE h = next_handle;
        next_handle = next_handle == 0x7FFFFFFF ? 1 : next_handle + 1;
        return h;
    }

    void signal_ready(Port &port, bool up)
    {
        if (port.ready_fd < 0)
            return;
        eventfd_t value = 1;
        if (up)
            (void)eventfd_write(port.ready_fd, value);
        else
            (void)eventfd_read(port.ready_fd, &value);
    }

    // A held buffer comes back from whoever took it, from an output or an input port.
    ZU_S32 give_back_locked(ZU_SYS_BUF_HANDLE handle)
    {
        auto it = held.find(handle);
        if (it == held.end())
            return sys_error(E_ZU_ERR_ILLEGAL_PARAM);
        if (it->second.owned != 0)
            arena.free(it->second.owned);
        held.erase(it);
        return 0;
    }

    ZU_SYS_BUF_HANDLE queue_output(const ZU_SYS_ChnPort_t &port_id, const ZU_SYS_BufInfo_t &info,
                                   ZU_PHY owned)
    {
        std::lock_guard<std::mutex> lock(mutex);
        Port &port = ports[key_of(port_id)];
        if (port.depth && port.depth->second != 0 && port.output.size() >= port.depth->second)
            return sys_error(E_ZU_ERR_BUF_FULL);
        Buffer buf;
        buf.handle = new_handle_locked();
        buf.info = info;
        buf.owned = owned;
        buf.port = key_of(port_id);
        port.output.push_back(buf);
        signal_ready(port, true);
        return buf.handle;
    }

    // A number read off a port under the lock; 0 for a port never used.
    template <typename Count> ZU_U32 count_at(const ZU_SYS_ChnPort_t *port_id, Count count)
    {
        if (port_id == nullptr)
            return 0;
        std::lock_guard<std::mutex> lock(mutex);
        auto it = ports.find(key_of(*port_id));
        return it == ports.end() ? 0 : static_cast<ZU_U32>(count(it->second));
    }

    void reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto &[key, port] : ports)
            if (port.ready_fd >= 0)
                close(port.ready_fd);
        for (int fd : handed_fds)
            close(fd);
        ports.clear();
        held.clear();
        handed_fds.clear();
        debug_levels.clear();
        user_mappings.clear();
        injected_get.reset();
        for (auto &f : failures)
            f.reset();
        flushes = 0;
        last_flush_addr = nullptr;
        last_flush_size = 0;
        reset_kernel_side_locked();
        arena.reset();
        input_arrived.notify_all(); // a held input wait is held no longer
    }
};

BaseLibrary &lib();

// Defined with the kernel-side services: forgets the frames handed to the
// kernel side (held under BaseLibrary::mutex), and wakes kernel threads
// waiting for input.
void reset_kernel_side_locked();
void wake_kernel_side();

} // namespace zusys
