// Where the clock keeps its files, and the one way it writes them: a
// temporary file in the same folder, read back and compared, flushed to the
// medium and renamed over the old file, so a power cut leaves either the old
// or the new file, never half of one.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <mutex>
#include <string>

namespace kvx {

// The file operations of the write layer: the medium the files live on.
// Tests put a model of a medium in its place (one that loses at a power cut
// what was written but not synced).
class StorageMedium {
  public:
    virtual ~StorageMedium() = default;
    virtual int open(const std::string &path, int flags, mode_t mode) = 0;
    virtual ssize_t write(int fd, const void *buf, size_t n) = 0;
    // Also for a folder's descriptor: makes its names durable.
    virtual int fsync(int fd) = 0;
    virtual int close(int fd) = 0;
    virtual int rename(const std::string &from, const std::string &to) = 0;
    virtual int unlink(const std::string &path) = 0;
};

// The system's own files.
StorageMedium &posix_medium();
// The medium the write layer uses from now on; null: posix_medium().
void set_storage_medium(StorageMedium *medium);

// The data folder: "/data", or the environment's ZELVOX_DATA_DIR, or what a
// test chose.
std::string data_dir();
void set_data_dir(const std::string &dir);
// "<data folder>/<name>".
std::string data_path(const std::string &name);

// Serialises every write of the settings and list files.
std::mutex &settings_file_mutex();

// Writes `text` to `path` atomically. With `verify`, the temporary file is
// read back first; a difference prints "rewrite!\r", writes it once more and
// runs "sync". The file gets `mode` (0600 for files holding secrets). 0
// written, -1 failed (the old file is left as it was).
int write_file_verified(const std::string &path, const std::string &text, bool verify = true,
                        unsigned int mode = 0644);

// Removes `path` through the medium and makes the removal durable: 0 removed
// (or there was no file), -1 failed.
int remove_file(const std::string &path);

// Whole file into `out`; false when it cannot be read.
bool read_file(const std::string &path, std::string &out);
bool file_exists(const std::string &path);

#ifdef KVX_TEST_HOOKS
// Test hook: every file operation of the write layer from the n-th on
// (counted from this call, 1-based) fails, as if the power went at that step;
// 0 turns it off.
void storage_fail_from_step(int n);
// Test hook: only the n-th operation (counted from this call, 1-based) fails,
// as on a medium that refuses one write and works again afterwards; 0 turns
// it off.
void storage_fail_step(int n);
// Operations the write layer has taken since the last storage_fail_from_step
// or storage_fail_step.
int storage_steps_taken();
// Test hook: the next `n` read-backs of the write layer see different bytes
// than were written, as a failing medium would return.
void storage_garble_read_backs(int n);
#endif

// Bytes handed to write() by the write layer since the process started.
uint64_t storage_bytes_written();

} // namespace kvx
