/*
 * Replaces whole files through an exchangeable medium: write_file_verified fills a temporary file,
 * compares it, renames it over the old one and syncs the folder. Operations of the write path
 * first ask step(), where the tests' build can make them fail. The temporary name is simply the
 * path plus ".tmp", so two writers of one path must be serialised by the caller, for which
 * settings_file_mutex is offered; no function here takes it.
 */
#include "kvx_storage.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "kvx_system.h"

namespace kvx {

namespace {

std::mutex g_dir_mutex;
std::string g_data_dir; // guarded by g_dir_mutex; empty until first use

std::mutex g_file_mutex;

class PosixMedium : public StorageMedium {
  public:
    int open(const std::string &path, int flags, mode_t mode) override
    {
        return ::open(path.c_str(), flags, mode);
    }
    ssize_t write(int fd, const void *buf, size_t n) override { return ::write(fd, buf, n); }
    int fsync(int fd) override { return ::fsync(fd); }
    int close(int fd) override { return ::close(fd); }
    int rename(const std::string &from, const std::string &to) override
    {
        return ::rename(from.c_str(), to.c_str());
    }
    int unlink(const std::string &path) override { return ::unlink(path.c_str()); }
};

std::atomic<StorageMedium *> g_medium{nullptr};

// Looked up again at each use, so a medium set later also gets the calls for descriptors already
// open.
StorageMedium &medium()
{
    StorageMedium *m = g_medium.load();
    return m ? *m : posix_medium();
}

std::atomic<uint64_t> g_bytes{0};

#ifdef KVX_TEST_HOOKS
std::atomic<int> g_fail_from{0};
std::atomic<int> g_fail_until{0}; // last failing step; 0: no end
std::atomic<int> g_steps{0};
std::atomic<int> g_garble{0};
#endif

// One operation of the write layer; in the tests' build it is counted, and
// false when the test hook says the power is gone by now.
bool step()
{
#ifdef KVX_TEST_HOOKS
    int n = ++g_steps;
    int from = g_fail_from.load();
    int until = g_fail_until.load();
    // With from 3 and until 0, operation 3 and all later ones fail; with both at 3, only the third
    // does.
    if (from > 0 && n >= from && (until == 0 || n <= until)) {
        errno = EIO;
        return false;
    }
#endif
    return true;
}

// Owns a descriptor and closes it on every early return; a negative one is left alone.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            medium().close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// A short write is continued from where it stopped: 10 bytes with 4 taken leaves a next chunk of
// 6. An interrupted write is retried, and each try counts as a new step.
bool write_all(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        size_t chunk = text.size() - done;
        if (!step()) {
            // A cut in the middle of a write leaves part of the bytes behind.
            if (chunk > 1)
                (void)!medium().write(fd, text.data() + done, chunk / 2);
            return false;
        }
        ssize_t n = medium().write(fd, text.data() + done, chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        g_bytes += static_cast<uint64_t>(n);
        done += static_cast<size_t>(n);
    }
    return true;
}

bool write_whole_file(const std::string &path, const std::string &text, mode_t mode)
{
    if (!step())
        return false;
    Fd fd(medium().open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (fd.get() < 0)
        return false;
    if (!write_all(fd.get(), text))
        return false;
    // The bytes must be on the medium before the caller renames the file, or a power cut could
    // leave the new name on missing data.
    if (!step() || medium().fsync(fd.get()) != 0)
        return false;
    if (!step())
        return false;
    // The descriptor is released first so that the destructor does not close it a second time,
    // while the result of close still counts.
    return medium().close(fd.release()) == 0;
}

bool read_back(const std::string &path, std::string &out)
{
    if (!step())
        return false;
    if (!read_file(path, out))
        return false;
#ifdef KVX_TEST_HOOKS
    // The extra character goes into the copy just read, not the file, so the comparison fails
    // while the medium stays intact.
    if (g_garble.load() > 0) {
        --g_garble;
        out += '?';
    }
#endif
    return true;
}

void sync_folder(const std::string &path)
{
    // "/data/list" gives "/data/". Without a slash, npos + 1 wraps to 0 and the empty result
    // becomes the current folder.
    std::string dir = path.substr(0, path.find_last_of('/') + 1);
    if (dir.empty())
        dir = ".";
    // Failures are not reported: the rename or removal has already happened by now.
    if (!step())
        return;
    Fd fd(medium().open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (fd.get() >= 0)
        medium().fsync(fd.get());
}

} // namespace

StorageMedium &posix_medium()
{
    static PosixMedium posix;
    return posix;
}

void set_storage_medium(StorageMedium *m)
{
    g_medium = m;
}

std::string data_dir()
{
    std::lock_guard<std::mutex> lock(g_dir_mutex);
    // The environment is read on first use and the answer kept; a copy is returned, so no caller
    // holds a reference past the lock.
    if (g_data_dir.empty()) {
        const char *env = getenv("ZELVOX_DATA_DIR");
        g_data_dir = env && *env ? env : "/data";
    }
    return g_data_dir;
}

void set_data_dir(const std::string &dir)
{
    std::lock_guard<std::mutex> lock(g_dir_mutex);
    g_data_dir = dir;
}

std::string data_path(const std::string &name)
{
    return data_dir() + "/" + name;
}

std::mutex &settings_file_mutex()
{
    return g_file_mutex;
}

// At most two temporary files are written. A read-back that fails counts as a difference, and the
// old file is untouched until the rename.
int write_file_verified(const std::string &path, const std::string &text, bool verify,
                        unsigned int mode)
{
    const std::string tmp = path + ".tmp";
    // A temporary file left by a power cut would keep its wider mode when
    // opened again: a file for secrets starts from a new one.
    if ((mode & 077) == 0)
        medium().unlink(tmp);
    bool rewritten = false;
    for (int attempt = 0;; ++attempt) {
        if (!write_whole_file(tmp, text, static_cast<mode_t>(mode))) {
            // Cleaning up is a step too: once the simulated power is gone, the temporary file
            // stays behind as it would after a real cut.
            if (step())
                medium().unlink(tmp);
            return -1;
        }
        if (!verify)
            break;
        std::string back;
        if (read_back(tmp, back) && back == text)
            break;
        printf("rewrite!\r");
        fflush(stdout);
        if (step())
            medium().unlink(tmp);
        if (attempt == 1)
            return -1; // twice wrong: keep the old file rather than a bad one
        rewritten = true;
    }
    if (rewritten)
        run_command({"sync"});
    if (!step() || medium().rename(tmp, path) != 0) {
        if (step())
            medium().unlink(tmp);
        return -1;
    }
    sync_folder(path);
    return 0;
}

int remove_file(const std::string &path)
{
    if (!step())
        return -1;
    // A missing file counts as removed, and the folder is still synced, in case an earlier removal
    // had not reached the medium.
    if (medium().unlink(path) != 0 && errno != ENOENT)
        return -1;
    sync_folder(path);
    return 0;
}

// Reads with the system's own calls, not through the medium. If the open fails, `out` keeps its
// old content; if a later read fails, it holds the part read so far.
bool read_file(const std::string &path, std::string &out)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    out.clear();
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

#ifdef KVX_TEST_HOOKS
void storage_fail_from_step(int n)
{
    g_steps = 0;
    g_fail_until = 0;
    g_fail_from = n;
}

void storage_fail_step(int n)
{
    g_steps = 0;
    g_fail_until = n;
    g_fail_from = n;
}

int storage_steps_taken()
{
    return g_steps.load();
}

void storage_garble_read_backs(int n)
{
    g_garble = n;
}
#endif

uint64_t storage_bytes_written()
{
    return g_bytes.load();
}

} // namespace kvx
