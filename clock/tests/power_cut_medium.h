// A model of the flash medium under one data folder, for power-cut tests: the
// files' bytes and the folder's names become durable only when synced, and a
// power cut brings the folder back to what was durable. Operations go to the
// real files as well, so everything between cuts reads them as usual.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "kvx_storage.h"

class PowerCutMedium : public kvx::StorageMedium {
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
                if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                    kvx::read_file(path, text)) {
                    auto file = std::make_shared<File>();
                    file->current = file->durable = text;
                    names_[path] = file;
                }
            }
            closedir(d);
        }
        durable_names_ = names_;
        kvx::set_storage_medium(this);
    }
    ~PowerCutMedium() override { kvx::set_storage_medium(nullptr); }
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

    int open(const std::string &path, int flags, mode_t mode) override
    {
        int fd = kvx::posix_medium().open(path, flags, mode);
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
        ssize_t done = kvx::posix_medium().write(fd, buf, n);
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
        return done;
    }

    int fsync(int fd) override
    {
        int rc = kvx::posix_medium().fsync(fd);
        std::lock_guard<std::mutex> lock(mutex_);
        if (rc == 0 && folders_.count(fd))
            durable_names_ = names_;
        auto it = open_.find(fd);
        if (rc == 0 && it != open_.end())
            it->second.file->durable = it->second.file->current;
        return rc;
    }

    int close(int fd) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_.erase(fd);
            folders_.erase(fd);
        }
        return kvx::posix_medium().close(fd);
    }

    int rename(const std::string &from, const std::string &to) override
    {
        int rc = kvx::posix_medium().rename(from, to);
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
        int rc = kvx::posix_medium().unlink(path);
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

    const std::string dir_;
    std::mutex mutex_;
    // All guarded by mutex_: the folder's names now and as last synced, and
    // the descriptors open for writing or on the folder.
    std::map<std::string, std::shared_ptr<File>> names_;
    std::map<std::string, std::shared_ptr<File>> durable_names_;
    std::map<int, Open> open_;
    std::set<int> folders_;
};
