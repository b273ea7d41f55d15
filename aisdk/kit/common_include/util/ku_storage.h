// How the SDK replaces its files (the GUID, the account cache, the device
// information): a temporary file beside the old one is written, synced and
// renamed over it, and the folder is synced, so a power cut leaves either the
// old or the new file, never half of one. Every file operation goes through
// one seam, the medium, which tests replace with a model of the flash.
#pragma once

#include <sys/types.h>

#include <string>

namespace qif {

// The file operations of the write: the medium the files live on.
class KU_StorageMedium {
  public:
    virtual ~KU_StorageMedium() = default;
    virtual int open(const std::string &path, int flags, mode_t mode) = 0;
    virtual ssize_t write(int fd, const void *buf, size_t n) = 0;
    // Also for a folder's descriptor: makes its names durable.
    virtual int fsync(int fd) = 0;
    virtual int close(int fd) = 0;
    virtual int rename(const std::string &from, const std::string &to) = 0;
    virtual int unlink(const std::string &path) = 0;
};

class KU_Storage {
  public:
    // The system's own files.
    static KU_StorageMedium &posixMedium();
    // The medium writes use from now on; null: posixMedium().
    static void setMedium(KU_StorageMedium *medium);

    // Replaces `path` with `bytes`, the file getting `mode` (0600 for files
    // holding secrets). False when the file could not be written whole and
    // made durable; the old file is then left as it was, unless only the
    // final folder sync failed. Writers of one path (named by the same text)
    // take turns within the process, so each gets its own outcome and the
    // file always holds one whole write.
    static bool writeFileAtomically(const std::string &path, const std::string &bytes, mode_t mode);
};

} // namespace qif
