// Device nodes served in process: each open descriptor is a real one (on
// /dev/null), so numbers never clash with the process's other files; the
// ioctl path does what the base module does on the board: checks the
// command word against the wrapper, copies the record in, calls the unit,
// copies the record back for read-write commands.
#include "zu_dispatch.h"

#include "zu_defs.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char kNodePrefix[] = "/dev/zu_";
constexpr int kMaxErrno = 4095;

// The ops are copied in at registration, so the caller's table need not outlive that call. The
// user pointer is only borrowed.
struct Unit {
    std::string name;
    unsigned int command_count;
    zu_dispatch_unit_ops ops;
    void *user;
};

struct Dispatcher {
    std::mutex mutex; // guards units and clients
    std::map<std::string, std::shared_ptr<Unit>> units;
    // Weak, so that open descriptors do not keep a withdrawn unit registered: once it is gone,
    // lock() gives null and calls fail with EBADF.
    std::map<int, std::weak_ptr<Unit>> clients; // descriptor -> unit it opened
};

// Built on first use, so a unit may register from a static constructor in another source file.
Dispatcher &dispatcher()
{
    static Dispatcher instance;
    return instance;
}

int fail(int error)
{
    errno = error;
    return -1;
}

// Null both for a descriptor not opened here and for one whose unit has left. The returned pointer
// keeps the Unit object alive while its handler runs outside the lock.
std::shared_ptr<Unit> unit_of(int fd)
{
    Dispatcher &d = dispatcher();
    std::lock_guard<std::mutex> lock(d.mutex);
    auto it = d.clients.find(fd);
    return it == d.clients.end() ? nullptr : it->second.lock();
}

} // namespace

extern "C" {

int zu_dispatch_register(const char *name, unsigned int command_count,
                         const struct zu_dispatch_unit_ops *ops, void *unit)
{
    if (name == nullptr || *name == '\0' || ops == nullptr || ops->ioctl == nullptr ||
        command_count == 0 || command_count > 256)
        return -EINVAL;
    auto u = std::make_shared<Unit>(Unit{name, command_count, *ops, unit});
    Dispatcher &d = dispatcher();
    std::lock_guard<std::mutex> lock(d.mutex);
    // emplace does not replace an existing entry, so a taken name keeps its first unit.
    return d.units.emplace(name, std::move(u)).second ? 0 : -EEXIST;
}

int zu_dispatch_unregister(const char *name)
{
    if (name == nullptr)
        return -EINVAL;
    Dispatcher &d = dispatcher();
    std::lock_guard<std::mutex> lock(d.mutex);
    return d.units.erase(name) == 1 ? 0 : -ENOENT;
}

int zu_dispatch_open(const char *path, int flags)
{
    (void)flags;
    if (path == nullptr)
        return fail(EFAULT);
    // Without the terminating NUL the prefix is 8 characters, so "/dev/zu_echo" looks up "echo".
    const size_t prefix = sizeof(kNodePrefix) - 1;
    if (std::strncmp(path, kNodePrefix, prefix) != 0)
        return fail(ENOENT);
    std::shared_ptr<Unit> unit;
    {
        Dispatcher &d = dispatcher();
        std::lock_guard<std::mutex> lock(d.mutex);
        auto it = d.units.find(path + prefix);
        if (it == d.units.end())
            return fail(ENOENT);
        unit = it->second;
    }
    const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The hook runs without the lock, so it may call back into the dispatcher. The descriptor is
    // entered in clients only after the hook accepts it, and a refused open leaves no entry.
    if (unit->ops.open != nullptr) {
        const int rc = unit->ops.open(unit->user, fd);
        if (rc < 0) {
            close(fd);
            // errno is set after close(), which could change it. A result below -4095 is no errno
            // value and becomes EIO.
            return fail(rc >= -kMaxErrno ? -rc : EIO);
        }
    }
    Dispatcher &d = dispatcher();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.clients[fd] = unit;
    return fd;
}

// Works after the unit has been withdrawn too: the descriptor is closed, but there is no unit left
// to tell.
int zu_dispatch_close(int fd)
{
    std::shared_ptr<Unit> unit;
    {
        Dispatcher &d = dispatcher();
        std::lock_guard<std::mutex> lock(d.mutex);
        auto it = d.clients.find(fd);
        if (it == d.clients.end())
            return fail(EBADF);
        unit = it->second.lock();
        // The entry goes before the descriptor is closed. Otherwise another thread could be given
        // the same number by an open and have its new entry erased.
        d.clients.erase(it);
    }
    if (unit != nullptr && unit->ops.release != nullptr)
        unit->ops.release(unit->user, fd);
    return close(fd);
}

// Checks run from the descriptor to the command word to the wrapper to the record, and the first
// one to fail sets errno. The handler runs without the lock, so calls from several threads can
// reach a unit at once.
int zu_dispatch_ioctl(int fd, unsigned long cmd, void *arg)
{
    std::shared_ptr<Unit> unit = unit_of(fd);
    if (unit == nullptr)
        return fail(EBADF);
    const auto word = static_cast<ZU_U32>(cmd);
    // Comparing with the full value refuses a command with bits set above the low 32, which the
    // cast would drop.
    if (word != cmd || ZU_IOC_TYPE_OF(word) != ZU_IOC_TYPE)
        return fail(ENOTTY);
    if (ZU_IOC_NR_OF(word) >= unit->command_count)
        return fail(ENOTTY);
    if (arg == nullptr)
        return fail(EFAULT);
    _ZU_WRAPPER_Arg_t wrapper;
    std::memcpy(&wrapper, arg, sizeof wrapper);
    // The sign is tested first, since a negative length cast to unsigned would turn into a large
    // number.
    if (wrapper.__len < 0 || static_cast<ZU_U32>(wrapper.__len) != ZU_IOC_SIZE_OF(word))
        return fail(EINVAL);
    auto *user_record = reinterpret_cast<unsigned char *>(static_cast<uintptr_t>(wrapper.__ptr));
    const auto len = static_cast<unsigned int>(wrapper.__len);
    // A null record is accepted only with length 0; then nothing is copied either way.
    if (user_record == nullptr && len != 0)
        return fail(EFAULT);
    // The unit works on its own copy, as a kernel handler does.
    std::vector<unsigned char> record(len);
    if (len != 0)
        std::memcpy(record.data(), user_record, len);
    const int rc = unit->ops.ioctl(unit->user, word, record.data(), len);
    // Done before the result is judged, so a read-write command that fails still updates the
    // caller's record.
    if (ZU_IOC_DIR_OF(word) == ZU_IOC_DIR_READ_WRITE && len != 0)
        std::memcpy(user_record, record.data(), len);
    if (rc < 0 && rc >= -kMaxErrno)
        return fail(-rc);
    return rc;
}

} // extern "C"
