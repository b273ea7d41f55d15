// How every user library of the media SDK reaches its unit: one descriptor
// per library, opened on first use, and one ioctl per call carrying the call
// record through the argument wrapper.
#pragma once

#include "zu_defs.h"

#include <atomic>

namespace zu {

// The two system calls a library makes on its node, and the close of a
// descriptor it does not keep. The system's unless a test installed others.
struct DeviceOps {
    int (*open)(const char *path, int flags);
    int (*ioctl)(int fd, unsigned long cmd, void *arg);
    int (*close)(int fd);
};
const DeviceOps &device_ops();
// Installs `ops` (nullptr: back to the system's). Tests only.
void set_device_ops(const DeviceOps *ops);

class DeviceNode {
  public:
    constexpr DeviceNode(const char *unit, const char *path) : unit_(unit), path_(path) {}
    DeviceNode(const DeviceNode &) = delete;
    DeviceNode &operator=(const DeviceNode &) = delete;

    // The node's descriptor, opened on first use. A failed open prints
    // "[<unit>] failed to open <path>!(<error>)" and is tried again next time.
    int open();
    // Issues `cmd` with the record at `record` (the command word gives its
    // size); prints "[<unit>] failed to ioctl 0x<cmd>!(<error>)" when the
    // call fails. Returns what the unit answered, or -1.
    ZU_S32 call(ZU_U32 cmd, void *record);

    // Hands the descriptor over (-1 when none) and forgets it. Tests only.
    int take_descriptor() { return fd_.exchange(-1); }

  private:
    const char *unit_;
    const char *path_;
    std::atomic<int> fd_{-1};
};

} // namespace zu
