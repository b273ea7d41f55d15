// Kernel file access on the host: a file opened by a module is a host file
// descriptor behind the kernel's file record. Reads and writes check the
// address limit as the kernel does, so a module that hands a kernel buffer
// to vfs_read without widening it fails here as it would on the board.
#include "ksim_file.h"

#include <linux/file.h>
#include <linux/kernel.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

struct HostFile {
    file f{}; // first: the module holds its address
    int fd = -1;
};

std::atomic<int> g_open_files{0};
thread_local unsigned long t_segment = 0; // USER_DS

HostFile *host_of(struct file *f)
{
    return reinterpret_cast<HostFile *>(f);
}

} // namespace

extern "C" {

mm_segment_t ksim_get_fs(void)
{
    return mm_segment_t{t_segment};
}

void ksim_set_fs(mm_segment_t fs)
{
    t_segment = fs.seg;
}

struct file *filp_open(const char *filename, int flags, umode_t mode)
{
    if (filename == nullptr)
        return static_cast<file *>(ERR_PTR(-EINVAL));
    if (ksim_fault_point())
        return static_cast<file *>(ERR_PTR(-ENOMEM));
    const int fd = ::open(filename, flags | O_CLOEXEC, mode);
    if (fd < 0)
        return static_cast<file *>(ERR_PTR(-errno));
    auto *h = new HostFile;
    h->fd = fd;
    h->f.f_flags = static_cast<unsigned int>(flags);
    ++g_open_files;
    return &h->f;
}

int filp_close(struct file *filp, void *id)
{
    (void)id;
    if (filp == nullptr || IS_ERR(filp))
        return -EINVAL;
    HostFile *h = host_of(filp);
    const int rc = ::close(h->fd);
    delete h;
    --g_open_files;
    return rc == 0 ? 0 : -EIO;
}

ssize_t vfs_read(struct file *file, char __user *buf, size_t count, loff_t *pos)
{
    if (file == nullptr || buf == nullptr || pos == nullptr)
        return -EINVAL;
    if (t_segment == 0)
        return -EFAULT; // a kernel buffer outside the widened limit
    const ssize_t n = ::pread(host_of(file)->fd, buf, count, *pos);
    if (n < 0)
        return -errno;
    *pos += n;
    return n;
}

ssize_t vfs_write(struct file *file, const char __user *buf, size_t count, loff_t *pos)
{
    if (file == nullptr || buf == nullptr || pos == nullptr)
        return -EINVAL;
    if (t_segment == 0)
        return -EFAULT;
    const ssize_t n = ::pwrite(host_of(file)->fd, buf, count, *pos);
    if (n < 0)
        return -errno;
    *pos += n;
    return n;
}

int kernel_read(struct file *file, loff_t offset, char *addr, unsigned long count)
{
    const mm_segment_t old = ksim_get_fs();
    ksim_set_fs(mm_segment_t{1});
    loff_t pos = offset;
    const ssize_t n = vfs_read(file, addr, count, &pos);
    ksim_set_fs(old);
    return static_cast<int>(n);
}

int ksim_files_open(void)
{
    return g_open_files.load();
}

} // extern "C"
