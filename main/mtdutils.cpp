/*
 * Keeps a table of flash partitions parsed from the kernel's MTD list and moves data to and from
 * them in whole erase blocks. A scan must come first: it fills the table that the lookups search,
 * and a partition found there is what the read and write contexts are opened on. Both contexts let
 * the descriptor's file position mark the next block and skip blocks that are bad or fail, so an
 * offset in the data need not equal an offset in the partition. A writer holds an incomplete block
 * in memory until more data, an erase or close completes it.
 */
#include "mtdutils.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <mtd/mtd-user.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "mtdflash/mtdflash.h"

namespace {

// Also the fixed length of the table: device number N occupies slot N, and a device numbered 32 or
// higher is ignored by the scan.
constexpr int kMaxPartitions = 32;
constexpr size_t kProcMtdMax = 2047;

// Allocated at the first scan and refilled by every scan; the stores run from
// one thread, so it is not locked.
std::vector<MtdPartition> *partitions = nullptr;

// Offsets go through one width whatever off_t is on this build.
unsigned long long at(off_t pos)
{
    return static_cast<unsigned long long>(pos);
}

} // namespace

// Returns the number of partitions stored, or -1. The lookups hand out pointers into the table, so
// a scan rewrites the entries behind pointers obtained earlier.
int mtd_scan_partitions()
{
    if (!partitions) {
        partitions = new (std::nothrow) std::vector<MtdPartition>();
        if (!partitions) {
            errno = ENOMEM;
            return -1;
        }
    }
    try {
        // Every slot is reset before the list is opened, so no entry of an earlier scan survives,
        // even when this one fails.
        partitions->assign(kMaxPartitions, MtdPartition{});
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }

    int fd = ::open(mtdflash::proc_mtd_path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[kProcMtdMax + 1];
    // A single read of at most 2047 bytes; text past that is not parsed. The array has one byte
    // more for the terminator.
    ssize_t n = ::read(fd, text, kProcMtdMax);
    ::close(fd);
    if (n < 0)
        return -1;
    text[n] = '\0';

    int found = 0;
    for (char *line = text; line && *line;) {
        char *next = std::strchr(line, '\n');
        if (next)
            *next++ = '\0';
        int index;
        unsigned size, erase_size;
        char name[64];
        // The line mtd3: 00100000 00020000 "misc" gives index 3, size 0x100000, erase size 0x20000
        // and name misc. Lines that do not yield all four fields, such as the heading, are passed
        // over. The width of 63 leaves room for the NUL in name.
        if (std::sscanf(line, "mtd%d: %x %x \"%63[^\"]", &index, &size, &erase_size, name) == 4 &&
            index >= 0 && index < kMaxPartitions) {
            MtdPartition &p = (*partitions)[index];
            p.device_index = index;
            p.size = size;
            p.erase_size = erase_size;
            try {
                p.name = name;
            } catch (const std::bad_alloc &) {
                errno = ENOMEM;
                return -1;
            }
            ++found;
        }
        line = next;
    }
    return found;
}

// The first match in device order wins when two partitions share a name. The result is null before
// the first scan or for a null name.
const MtdPartition *mtd_find_partition_by_name(const char *name)
{
    if (!partitions || !name)
        return nullptr;
    for (const MtdPartition &p : *partitions) {
        if (p.device_index >= 0 && p.name == name)
            return &p;
    }
    return nullptr;
}

const MtdPartition *mtd_find_partition_by_index(int index)
{
    if (!partitions || index < 0 || index >= kMaxPartitions)
        return nullptr;
    const MtdPartition &p = (*partitions)[index];
    // The slot's own device_index tells whether the scan filled it, since a gap in the numbering
    // leaves a slot with no partition.
    return p.device_index == index ? &p : nullptr;
}

// Asks the driver rather than the table, which has no write size. Each output pointer may be null
// if that figure is not wanted; on failure none of them is written.
int mtd_partition_info(const MtdPartition *partition, size_t *total_size, size_t *erase_size,
                       size_t *write_size)
{
    if (!partition)
        return -1;
    int fd = mtdflash::open(mtdflash::device_path(partition->device_index).c_str(), O_RDONLY);
    if (fd < 0)
        return -1;
    mtd_info_user info{};
    int rc = mtdflash::ioctl(fd, MEMGETINFO, &info);
    mtdflash::close(fd);
    if (rc < 0)
        return -1;
    if (total_size)
        *total_size = info.size;
    if (erase_size)
        *erase_size = info.erasesize;
    if (write_size)
        *write_size = info.writesize;
    return 0;
}

// Returns 0 for a read-only mount as well, even when read-write was asked for and refused, so the
// caller can't tell the two apart from the result.
int mtd_mount_partition(const MtdPartition *partition, const char *mount_point,
                        const char *filesystem, int read_only)
{
    if (!partition || !mount_point || !filesystem)
        return -1;
    const unsigned long flags = MS_NOATIME | MS_NODIRATIME | MS_NODEV;
    char devname[64];
    std::snprintf(devname, sizeof devname, "/dev/block/mtdblock%d", partition->device_index);

    int rv = -1;
    if (!read_only)
        rv = mount(devname, mount_point, filesystem, flags, nullptr);
    if (read_only || rv < 0) {
        rv = mount(devname, mount_point, filesystem, flags | MS_RDONLY, nullptr);
        if (rv < 0)
            std::printf("Failed to mount %s on %s: %s\n", devname, mount_point,
                        std::strerror(errno));
        else
            std::printf("Mount %s on %s read-only\n", devname, mount_point);
    }
    if (rv < 0)
        return -1;

    struct stat st;
    // Search permission is needed by owner, group and others alike: mode 0700 has only 0100 of the
    // 0111 bits and becomes 0711. A failed chmod is reported but the mount still counts as done.
    if (stat(mount_point, &st) == 0 && (st.st_mode & 0111) != 0111) {
        std::printf("Fixing execute permissions for %s\n", mount_point);
        if (chmod(mount_point, st.st_mode | 0111) < 0)
            std::printf("Couldn't fix permissions for %s: %s\n", mount_point, std::strerror(errno));
    }
    return 0;
}

// ---- reading ----

MtdReadContext::MtdReadContext(const MtdPartition &partition, int fd)
    : partition_(partition), fd_(fd), buffer_(partition.erase_size), consumed_(partition.erase_size)
{
}

MtdReadContext::~MtdReadContext()
{
    mtdflash::close(fd_);
}

std::unique_ptr<MtdReadContext> MtdReadContext::open(const MtdPartition &partition)
{
    // The block loops advance by the erase size, so with zero they would never end.
    if (partition.erase_size == 0)
        return nullptr;
    int fd = mtdflash::open(mtdflash::device_path(partition.device_index).c_str(), O_RDONLY);
    if (fd < 0)
        return nullptr;
    try {
        return std::unique_ptr<MtdReadContext>(new MtdReadContext(partition, fd));
    } catch (const std::bad_alloc &) {
        // No context exists yet whose destructor could close the descriptor.
        mtdflash::close(fd);
        return nullptr;
    }
}

// Reads the next good erase block at or after the current position.
int MtdReadContext::read_block(char *data)
{
    mtd_ecc_stats before{}, after{};
    if (mtdflash::ioctl(fd_, ECCGETSTATS, &before) < 0) {
        std::printf("mtd: ECCGETSTATS error (%s)\n", std::strerror(errno));
        return -1;
    }
    const off_t size = partition_.erase_size;
    off_t pos = mtdflash::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0)
        return -1;
    // Only blocks that lie wholly inside the partition are read. After a success the file position
    // is just past the block, which is where the next call starts.
    for (; pos + size <= static_cast<off_t>(partition_.size); pos += size) {
        // The explicit seek matters after a skipped block, as a failed read may leave the position
        // anywhere.
        if (mtdflash::lseek(fd_, pos, SEEK_SET) != pos || mtdflash::read(fd_, data, size) != size) {
            std::printf("mtd: read error at 0x%08llx (%s)\n", at(pos), std::strerror(errno));
            continue;
        }
        if (mtdflash::ioctl(fd_, ECCGETSTATS, &after) < 0) {
            std::printf("mtd: ECCGETSTATS error (%s)\n", std::strerror(errno));
            return -1;
        }
        // Corrected bit errors are accepted; only a rise in the uncorrectable count rejects the
        // block. If failed goes from 2 to 3, this block had one such error.
        if (after.failed != before.failed) {
            std::printf("mtd: ECC errors (%d soft, %d hard) at 0x%08llx\n",
                        static_cast<int>(after.corrected - before.corrected),
                        static_cast<int>(after.failed - before.failed), at(pos));
            // The counters are cumulative, so without a new baseline the next good block would be
            // rejected for this block's errors.
            before = after;
            continue;
        }
        loff_t where = pos;
        int bad = mtdflash::ioctl(fd_, MEMGETBADBLOCK, &where);
        if (bad != 0) {
            std::fprintf(stderr, "mtd: MEMGETBADBLOCK returned %d at 0x%08llx (errno=%d)\n", bad,
                         at(pos), errno);
            continue;
        }
        return 0;
    }
    errno = ENOSPC;
    return -1;
}

// Returns len or -1, never a short count; after -1, part of data may already be filled. The buffer
// counts as empty when consumed_ equals the block size, which is also its starting state. With
// 0x40000-byte blocks, reading 0x20000 bytes loads one block into the buffer and copies half; the
// next read starts with the other half.
ssize_t MtdReadContext::read(char *data, size_t len)
{
    const size_t block = partition_.erase_size;
    size_t done = 0;
    for (;;) {
        if (consumed_ < block) {
            size_t n = std::min(block - consumed_, len - done);
            std::memcpy(data + done, buffer_.data() + consumed_, n);
            consumed_ += n;
            done += n;
        }
        // Whole blocks go straight to the caller.
        while (consumed_ == block && len - done >= block) {
            if (read_block(data + done) < 0)
                return -1;
            done += block;
        }
        if (done >= len)
            return static_cast<ssize_t>(done);
        // Reached only with the buffer used up and less than a block still wanted.
        if (read_block(buffer_.data()) < 0)
            return -1;
        // Set only after success, so a failed load leaves the buffer marked empty.
        consumed_ = 0;
    }
}

// ---- writing ----

MtdWriteContext::MtdWriteContext(const MtdPartition &partition, int fd)
    : partition_(partition), fd_(fd), buffer_(partition.erase_size)
{
}

// Closes the descriptor without writing buffered bytes; those reach the flash only if close is
// called first.
MtdWriteContext::~MtdWriteContext()
{
    if (fd_ >= 0)
        mtdflash::close(fd_);
}

std::unique_ptr<MtdWriteContext> MtdWriteContext::open(const MtdPartition &partition)
{
    if (partition.erase_size == 0)
        return nullptr;
    int fd = mtdflash::open(mtdflash::device_path(partition.device_index).c_str(), O_RDWR);
    if (fd < 0)
        return nullptr;
    try {
        return std::unique_ptr<MtdWriteContext>(new MtdWriteContext(partition, fd));
    } catch (const std::bad_alloc &) {
        mtdflash::close(fd);
        return nullptr;
    }
}

// Writes one erase block into the next good block at or after the current
// position: erase, write, read back and compare, two tries per block.
int MtdWriteContext::write_block(const char *data)
{
    const off_t size = partition_.erase_size;
    off_t pos = mtdflash::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0)
        return -1;
    std::vector<char> verify(size);
    for (; pos + size <= static_cast<off_t>(partition_.size); pos += size) {
        loff_t where = pos;
        int bad = mtdflash::ioctl(fd_, MEMGETBADBLOCK, &where);
        // A device that doesn't support the bad block query answers EOPNOTSUPP, and its blocks are
        // taken as good.
        if (bad != 0 && !(bad == -1 && errno == EOPNOTSUPP)) {
            skipped_.push_back(pos);
            std::fprintf(stderr, "mtd: not writing bad block at 0x%08llx (ret %d errno %d)\n",
                         at(pos), bad, errno);
            continue;
        }

        for (int retry = 0; retry < 2; ++retry) {
            erase_info_user erase{static_cast<uint32_t>(pos), static_cast<uint32_t>(size)};
            if (mtdflash::ioctl(fd_, MEMERASE, &erase) < 0) {
                std::printf("mtd: erase failure at 0x%08llx (%s)\n", at(pos), std::strerror(errno));
                continue;
            }
            if (mtdflash::lseek(fd_, pos, SEEK_SET) != pos ||
                mtdflash::write(fd_, data, size) != size) {
                // No new try starts here: the read-back and comparison below decide whether the
                // block holds the data.
                std::printf("mtd: write error at 0x%08llx (%s)\n", at(pos), std::strerror(errno));
            }
            if (mtdflash::lseek(fd_, pos, SEEK_SET) != pos ||
                mtdflash::read(fd_, verify.data(), size) != size) {
                std::printf("mtd: re-read error at 0x%08llx (%s)\n", at(pos), std::strerror(errno));
                continue;
            }
            if (std::memcmp(data, verify.data(), size) != 0) {
                std::printf("mtd: verification error at 0x%08llx (%s)\n", at(pos),
                            std::strerror(errno));
                continue;
            }
            if (retry > 0)
                std::printf("mtd: wrote block after %d retries\n", retry);
            std::printf("mtd: successfully wrote block at %llx\n", at(pos));
            // The read-back has left the file position just past this block, ready for the next
            // call.
            return 0;
        }

        // Both tries failed. The loop goes on with the same data in the following block, so a worn
        // block costs space, not content.
        skipped_.push_back(pos);
        std::printf("mtd: skipping write block at 0x%08llx\n", at(pos));
        erase_info_user erase{static_cast<uint32_t>(pos), static_cast<uint32_t>(size)};
        mtdflash::ioctl(fd_, MEMERASE, &erase); // leave no half-written block behind
        // Readers, the boot loader among them, pass over bad blocks only: an
        // unmarked skipped block would be read as part of the data.
        loff_t worn = pos;
        mtdflash::ioctl(fd_, MEMSETBADBLOCK, &worn);
    }
    errno = ENOSPC;
    return -1;
}

// With 0x20000-byte blocks, writing 0x8000 bytes only buffers them. A further 0x30000 bytes first
// supply the missing 0x18000, that block is written, and the remaining 0x18000 are buffered.
ssize_t MtdWriteContext::write(const char *data, size_t len)
{
    const size_t block = partition_.erase_size;
    size_t done = 0;
    while (done < len) {
        // Partial blocks are collected until a whole one can be written.
        if (stored_ > 0 || len - done < block) {
            size_t n = std::min(block - stored_, len - done);
            std::memcpy(buffer_.data() + stored_, data + done, n);
            stored_ += n;
            done += n;
        }
        if (stored_ == block) {
            if (write_block(buffer_.data()) < 0)
                return -1;
            stored_ = 0;
        }
        // Direct writes require an empty buffer, otherwise later bytes would reach the flash
        // before earlier ones.
        while (stored_ == 0 && len - done >= block) {
            if (write_block(data + done) < 0)
                return -1;
            done += block;
        }
    }
    return static_cast<ssize_t>(done);
}

// Erases from the current position; a negative count means through the last whole block. The file
// position does not move, so a following write starts at the first block erased here. Returns the
// offset after the last block covered.
off_t MtdWriteContext::erase_blocks(int blocks)
{
    const off_t size = partition_.erase_size;
    if (stored_ > 0) {
        // The held block is padded with zeros and written first, so that the erase starts behind
        // it.
        std::memset(buffer_.data() + stored_, 0, partition_.erase_size - stored_);
        if (write_block(buffer_.data()) < 0)
            return -1;
        stored_ = 0;
    }

    off_t pos = mtdflash::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0)
        return -1;
    // With a size of 0x100000, position 0x40000 and blocks of 0x20000, 6 blocks remain.
    off_t remain = (static_cast<off_t>(partition_.size) - pos) / size;
    if (blocks < 0)
        blocks = static_cast<int>(remain);
    if (blocks > remain) {
        errno = ENOSPC;
        return -1;
    }
    for (int i = 0; i < blocks; ++i, pos += size) {
        loff_t where = pos;
        if (mtdflash::ioctl(fd_, MEMGETBADBLOCK, &where) > 0) {
            std::fprintf(stderr, "mtd: not erasing bad block at 0x%08llx\n", at(pos));
            // A bad block still uses up one of the count.
            continue;
        }
        erase_info_user erase{static_cast<uint32_t>(pos), static_cast<uint32_t>(size)};
        // A failure is only reported and doesn't change the result; write_block erases each block
        // again before writing to it.
        if (mtdflash::ioctl(fd_, MEMERASE, &erase) < 0)
            std::printf("mtd: erase failure at 0x%08llx\n", at(pos));
    }
    return pos;
}

// Moves pos past blocks that write_block skipped. With 0x20000-byte blocks and 0x20000 and 0x40000
// skipped, 0x20000 becomes 0x60000. One pass is enough only because skipped_ is in rising order.
off_t MtdWriteContext::find_write_start(off_t pos) const
{
    for (off_t skipped : skipped_) {
        if (skipped == pos)
            pos += partition_.erase_size;
        else if (skipped > pos)
            break;
    }
    return pos;
}

// The descriptor is closed even when the last block can't be written, and either failure gives -1.
int MtdWriteContext::close()
{
    int rc = 0;
    if (stored_ > 0) {
        std::memset(buffer_.data() + stored_, 0, partition_.erase_size - stored_);
        if (write_block(buffer_.data()) < 0)
            rc = -1;
        stored_ = 0;
    }
    if (fd_ >= 0 && mtdflash::close(fd_) < 0)
        rc = -1;
    // Keeps the destructor from closing the same descriptor number again.
    fd_ = -1;
    return rc;
}
