/*
 * Sends each flash call either to the file-backed simulation or straight to the kernel. The choice
 * is made once, in open, which attaches regular files; later calls just ask whether the descriptor
 * is attached. The path settings are separate state with their own mutex.
 */
#include "mtdflash/mtdflash.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "flash_sim_internal.h"

namespace mtdflash {

namespace {

std::mutex settings_mutex; // guards the two settings below
std::string proc_mtd = "/proc/mtd";
std::string prefix = "/dev/mtd/mtd";

} // namespace

int open(const char *path, int flags)
{
    int fd = ::open(path, flags | O_CLOEXEC);
    if (fd < 0)
        return fd;
    struct stat st;
    // Anything but a regular file stays unattached, so its calls reach the kernel unchanged.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        sim::detail::attach(fd, path);
    return fd;
}

int close(int fd)
{
    // Detach comes before the close: once closed, the number may be reused by another thread's
    // open, whose attachment would then be removed.
    sim::detail::detach(fd);
    return ::close(fd);
}

ssize_t read(int fd, void *buf, size_t count)
{
    if (sim::detail::attached(fd))
        return sim::detail::read(fd, buf, count);
    return ::read(fd, buf, count);
}

ssize_t write(int fd, const void *buf, size_t count)
{
    if (sim::detail::attached(fd))
        return sim::detail::write(fd, buf, count);
    return ::write(fd, buf, count);
}

off_t lseek(int fd, off_t offset, int whence)
{
    if (sim::detail::attached(fd))
        return sim::detail::lseek(fd, offset, whence);
    return ::lseek(fd, offset, whence);
}

int ioctl(int fd, unsigned long request, void *arg)
{
    if (sim::detail::attached(fd))
        return sim::detail::ioctl(fd, request, arg);
    return ::ioctl(fd, request, arg);
}

std::string proc_mtd_path()
{
    std::lock_guard<std::mutex> lock(settings_mutex);
    return proc_mtd;
}

void set_proc_mtd_path(const std::string &path)
{
    std::lock_guard<std::mutex> lock(settings_mutex);
    proc_mtd = path;
}

std::string device_prefix()
{
    std::lock_guard<std::mutex> lock(settings_mutex);
    return prefix;
}

void set_device_prefix(const std::string &p)
{
    std::lock_guard<std::mutex> lock(settings_mutex);
    prefix = p;
}

std::string device_path(int index)
{
    // Takes no lock itself, since device_prefix locks and returns a copy; settings_mutex is not
    // recursive.
    return device_prefix() + std::to_string(index);
}

} // namespace mtdflash
