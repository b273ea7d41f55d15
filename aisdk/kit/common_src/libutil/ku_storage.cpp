#include "util/ku_storage.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>

namespace qif {

namespace {

class PosixMedium : public KU_StorageMedium {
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

std::atomic<KU_StorageMedium *> g_medium{nullptr};

KU_StorageMedium &medium()
{
    KU_StorageMedium *m = g_medium.load();
    return m != nullptr ? *m : KU_Storage::posixMedium();
}

// Closes through the medium on every way out.
class Descriptor {
  public:
    explicit Descriptor(int fd) : _fd(fd) {}
    ~Descriptor()
    {
        if (_fd >= 0) {
            medium().close(_fd);
        }
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return _fd; }
    // Closes now; false when the close reported a failure.
    bool close()
    {
        const int fd = _fd;
        _fd = -1;
        return medium().close(fd) == 0;
    }

  private:
    int _fd;
};

bool writeAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = medium().write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeSynced(const std::string &path, const std::string &bytes, mode_t mode)
{
    Descriptor fd(medium().open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.get() < 0) {
        return false;
    }
    if (!writeAll(fd.get(), bytes) || medium().fsync(fd.get()) != 0) {
        return false;
    }
    return fd.close();
}

// The rename is durable only once the folder's names are.
bool syncFolder(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    Descriptor fd(medium().open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    return fd.get() >= 0 && medium().fsync(fd.get()) == 0;
}

// One writer per file at a time: two writers through the one temporary name
// would unlink and rename each other's half-written file. A path is in the
// set only while a writer holds it.
class PathLocks {
  public:
    void lock(const std::string &path)
    {
        std::unique_lock<std::mutex> guard(_mutex);
        _released.wait(guard, [&] { return _busy.count(path) == 0; });
        _busy.insert(path);
    }
    void unlock(const std::string &path)
    {
        {
            std::lock_guard<std::mutex> guard(_mutex);
            _busy.erase(path);
        }
        _released.notify_all();
    }

  private:
    std::mutex _mutex; // guards _busy
    std::condition_variable _released;
    std::set<std::string> _busy; // paths a writer holds
};

// Never destroyed: a reply thread may still save a file while the process exits.
PathLocks &pathLocks()
{
    static PathLocks *locks = new PathLocks();
    return *locks;
}

class PathWriteLock {
  public:
    explicit PathWriteLock(const std::string &path) : _path(path) { pathLocks().lock(_path); }
    ~PathWriteLock() { pathLocks().unlock(_path); }
    PathWriteLock(const PathWriteLock &) = delete;
    PathWriteLock &operator=(const PathWriteLock &) = delete;

  private:
    const std::string _path;
};

} // namespace

KU_StorageMedium &KU_Storage::posixMedium()
{
    static PosixMedium posix;
    return posix;
}

void KU_Storage::setMedium(KU_StorageMedium *m)
{
    g_medium = m;
}

bool KU_Storage::writeFileAtomically(const std::string &path, const std::string &bytes, mode_t mode)
{
    PathWriteLock writer(path);
    const std::string temp = path + ".tmp";
    // A temporary file a power cut left behind is made anew, so it never
    // keeps a wider mode than this file's.
    medium().unlink(temp);
    if (!writeSynced(temp, bytes, mode) || medium().rename(temp, path) != 0) {
        medium().unlink(temp);
        return false;
    }
    return syncFolder(path);
}

} // namespace qif
