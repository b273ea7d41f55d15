/*
 * Opens a unit's node on first use and sends it each call record inside a wrapper holding the
 * record's size and address. The calls go through the table g_ops points to, so set_device_ops
 * takes effect at the next call, but a descriptor already kept in a node stays there until it is
 * taken out.
 */
#include "zu_device.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>

namespace zu {

namespace {

int system_open(const char *path, int flags)
{
    return ::open(path, flags);
}

int system_ioctl(int fd, unsigned long cmd, void *arg)
{
    return ::ioctl(fd, cmd, arg);
}

int system_close(int fd)
{
    return ::close(fd);
}

constexpr DeviceOps kSystemOps{system_open, system_ioctl, system_close};
std::atomic<const DeviceOps *> g_ops{&kSystemOps};

} // namespace

const DeviceOps &device_ops()
{
    return *g_ops.load();
}

void set_device_ops(const DeviceOps *ops)
{
    g_ops.store(ops != nullptr ? ops : &kSystemOps);
}

int DeviceNode::open()
{
    int fd = fd_.load();
    if (fd != -1)
        return fd;
    const DeviceOps &ops = device_ops();
    const int opened = ops.open(path_, O_RDWR);
    if (opened < 0) {
        printf("[%s] failed to open %s!(%s)\n", unit_, path_, strerror(errno));
        return -1;
    }
    // Two first calls may race: one descriptor wins, the other is closed.
    if (fd_.compare_exchange_strong(fd, opened))
        return opened;
    // The failed exchange has loaded the winner's descriptor into fd, so both callers return the
    // same one.
    ops.close(opened);
    return fd;
}

ZU_S32 DeviceNode::call(ZU_U32 cmd, void *record)
{
    _ZU_WRAPPER_Arg_t wrapper{};
    wrapper.__len = static_cast<ZU_S32>(ZU_IOC_SIZE_OF(cmd));
    // The address widened as a signed value, as a 32-bit caller does.
    wrapper.__ptr = static_cast<ZU_U64>(static_cast<int64_t>(reinterpret_cast<intptr_t>(record)));
    // A failed open() gives -1 and the ioctl is still issued on it, so a missing node prints both
    // messages.
    const int rc = device_ops().ioctl(open(), cmd, &wrapper);
    if (rc == -1)
        printf("[%s] failed to ioctl 0x%08x!(%s)\n", unit_, cmd, strerror(errno));
    return rc;
}

} // namespace zu
