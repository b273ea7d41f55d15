// A model of the flash medium under one data folder, for power-cut tests of
// any write layer whose file operations go through a medium seam (the
// clock's settings files, the SDK's files): the files' bytes and the folder's
// names become durable only when synced, and a power cut brings the folder
// back to what was durable. Operations go to the real files as well, so
// everything between cuts reads them as usual.
//
// `Medium` is the seam's interface (open, write, fsync, close, rename and
// unlink, as POSIX has them, with paths as std::string); `Install` puts a
// medium in place, null putting the system's own back.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace testsupport {

template <class Medium, void (*Install)(Medium *)> class PowerCutMedium : public Medium {
  public:
    // Every regular file already in `dir` counts as durable.
    explicit PowerCutMedium(const std::string &dir) : dir_(strip_slash(dir))
    {
        DIR *d = opendir(dir_.c_str());
        if (d) {
            while (dirent *e = readdir(d)) {
                const std::string path = dir_ + "/" + e->d_name;
                struct stat st;
                std::string text;
                if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && read_whole(path, text)) {
                    auto file = std::make_shared<File>();
                    file->current = file->durable = text;
                    names_[path] = file;
                }
            }
            closedir(d);
        }
        durable_names_ = names_;
        Install(this);
    }
    ~PowerCutMedium() override { Install(nullptr); }
    PowerCutMedium(const PowerCutMedium &) = delete;
    PowerCutMedium &operator=(const PowerCutMedium &) = delete;

    // The power goes: the folder holds what was durable, nothing else.
    void power_cut()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::set<std::string> all;
        for (const auto &n : names_)
            all.insert(n.first);
        for (const auto &n : durable_names_)
            all.insert(n.first);
        for (const std::string &path : all) {
            auto it = durable_names_.find(path);
            if (it == durable_names_.end()) {
                ::unlink(path.c_str());
                continue;
            }
            const std::string &bytes = it->second->durable;
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) {
                (void)!::write(fd, bytes.data(), bytes.size());
                ::close(fd);
            }
        }
        for (auto &n : durable_names_)
            n.second->current = n.second->durable;
        names_ = durable_names_;
        open_.clear();
        folders_.clear();
    }

    // Operations are counted from this call on; from the n-th (1-based) on,
    // each fails with EIO as if the power had gone at that step (a write
    // there leaves half its bytes behind). 0: none fails.
    void cut_at_step(int n)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        steps_ = 0;
        cut_at_ = n;
    }
    // Operations since the last cut_at_step.
    int steps_taken()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return steps_;
    }

    int open(const std::string &path, int flags, mode_t mode) override
    {
        if (!step())
            return fail();
        int fd = ::open(path.c_str(), flags, mode);
        if (fd < 0)
            return fd;
        std::lock_guard<std::mutex> lock(mutex_);
        if (flags & O_DIRECTORY) {
            if (strip_slash(path) == dir_)
                folders_.insert(fd);
            return fd;
        }
        if (!(flags & (O_WRONLY | O_RDWR)))
            return fd;
        std::shared_ptr<File> &file = names_[path];
        if (!file)
            file = std::make_shared<File>(); // a new file: its name is not durable yet
        if (flags & O_TRUNC)
            file->current.clear();
        open_[fd] = {file, 0};
        return fd;
    }

    ssize_t write(int fd, const void *buf, size_t n) override
    {
        const bool cut = !step();
        if (cut && n < 2)
            return fail();
        ssize_t done = ::write(fd, buf, cut ? n / 2 : n);
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = open_.find(fd);
        if (done > 0 && it != open_.end()) {
            std::string &bytes = it->second.file->current;
            size_t at = it->second.offset;
            if (bytes.size() < at + static_cast<size_t>(done))
                bytes.resize(at + static_cast<size_t>(done));
            bytes.replace(at, static_cast<size_t>(done), static_cast<const char *>(buf),
                          static_cast<size_t>(done));
            it->second.offset += static_cast<size_t>(done);
        }
        if (cut) {
            errno = EIO;
            return -1;
        }
        return done;
    }

    int fsync(int fd) override
    {
        if (!step())
            return fail();
        int rc = ::fsync(fd);
        std::lock_guard<std::mutex> lock(mutex_);
        if (rc == 0 && folders_.count(fd))
            durable_names_ = names_;
        auto it = open_.find(fd);
        if (rc == 0 && it != open_.end())
            it->second.file->durable = it->second.file->current;
        return rc;
    }

    // The descriptor is released either way, as close(2) does.
    int close(int fd) override
    {
        const bool cut = !step();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_.erase(fd);
            folders_.erase(fd);
        }
        int rc = ::close(fd);
        return cut ? fail() : rc;
    }

    int rename(const std::string &from, const std::string &to) override
    {
        if (!step())
            return fail();
        int rc = ::rename(from.c_str(), to.c_str());
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = names_.find(from);
        if (rc == 0 && it != names_.end()) {
            names_[to] = it->second;
            names_.erase(from);
        }
        return rc;
    }

    int unlink(const std::string &path) override
    {
        if (!step())
            return fail();
        int rc = ::unlink(path.c_str());
        std::lock_guard<std::mutex> lock(mutex_);
        if (rc == 0)
            names_.erase(path);
        return rc;
    }

  private:
    struct File {
        std::string current; // what reads see now
        std::string durable; // what survives a power cut
    };
    struct Open {
        std::shared_ptr<File> file;
        size_t offset;
    };

    static std::string strip_slash(std::string path)
    {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    }

    static bool read_whole(const std::string &path, std::string &out)
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        out.clear();
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        ::close(fd);
        return n == 0;
    }

    // Counts one operation; false once the power is gone.
    bool step()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++steps_;
        return cut_at_ == 0 || steps_ < cut_at_;
    }

    static int fail()
    {
        errno = EIO;
        return -1;
    }

    const std::string dir_;
    std::mutex mutex_;
    // All guarded by mutex_: the folder's names now and as last synced, the
    // descriptors open for writing or on the folder, and the step count.
    std::map<std::string, std::shared_ptr<File>> names_;
    std::map<std::string, std::shared_ptr<File>> durable_names_;
    std::map<int, Open> open_;
    std::set<int> folders_;
    int steps_ = 0;
    int cut_at_ = 0;
};

} // namespace testsupport
