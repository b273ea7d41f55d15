/*
 * Emulates NAND flash on top of regular files, so flash code can be run and made to fail without
 * hardware. The public functions describe a device by path and script its failures, while the
 * functions in detail serve calls on attached descriptors. Such a call finds the path of its
 * descriptor, then the Device of that path, and applies power state, geometry and pending faults
 * before touching the file. File contents live on disk, but bad blocks, faults and counters are
 * process memory shared under one mutex. A descriptor has to be attached before it is read,
 * written or given a request.
 */
#include "mtdflash/flash_sim.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <mtd/mtd-user.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "flash_sim_internal.h"

namespace mtdflash::sim {

namespace {

// Blocks are named by the offset of their first byte, both in bad_blocks and in the fault keys, so
// offsets go through block_of before they are stored or looked up.
struct Device {
    uint32_t erase_size = kDefaultEraseSize;
    uint32_t write_size = kDefaultWriteSize;
    std::set<uint32_t> bad_blocks;
    std::map<std::pair<Fault, uint32_t>, int> faults; // pending failures per block
    uint32_t ecc_corrected = 0;
    uint32_t ecc_failed = 0;
};

// Everything below is guarded by `mutex`.
std::mutex mutex;
std::map<std::string, Device> devices; // by canonical path
std::map<int, std::string> open_fds;   // attached descriptor -> canonical path
long power_remaining = -1;             // mutating operations left before the cut; -1: none
bool power_cut = false;
Counters stats;

// Gives one key to different spellings of a path, so a device described through one and opened
// through another shares its state. If resolving fails, the path is used as given.
std::string canonical(const std::string &path)
{
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

Device &device_of(const std::string &key)
{
    return devices[key]; // an unknown file gets the default geometry
}

// Rounds down to the start of the erase block: with 0x20000-byte blocks, offset 0x2A000 gives
// 0x20000.
uint32_t block_of(const Device &d, uint64_t offset)
{
    return static_cast<uint32_t>(offset - offset % d.erase_size);
}

// Consumes one pending failure of `fault` on the block, if there is one.
bool take_fault(Device &d, Fault fault, uint32_t block)
{
    auto it = d.faults.find({fault, block});
    if (it == d.faults.end() || it->second == 0)
        return false;
    // A count of 2 fails two calls: it drops to 1, then to 0, which removes the entry. A negative
    // count is never decremented and so keeps failing.
    if (it->second > 0 && --it->second == 0)
        d.faults.erase(it);
    return true;
}

// Checks every block of [offset, offset + count) for a pending failure; the
// first block that has one fails the whole call.
bool take_fault_in_range(Device &d, Fault fault, uint64_t offset, size_t count)
{
    if (count == 0)
        return false;
    // Starts at the block holding the first byte, not at offset itself, so a range that straddles
    // a boundary meets both blocks. With 0x4000-byte blocks, 4 bytes at 0x7FFE check 0x4000 and
    // then 0x8000. Faults on blocks after the first hit stay pending.
    for (uint64_t b = block_of(d, offset); b < offset + count; b += d.erase_size) {
        if (take_fault(d, fault, static_cast<uint32_t>(b)))
            return true;
    }
    return false;
}

// A mutating operation may run only while the power is on; the one that
// completes the count given to cut_power_after is the last.
bool power_on()
{
    return !power_cut;
}

// Called after the work is done, so the operation that brings the count to 0 still succeeds and
// the next one is refused. With no cut planned the count is -1 and stays there.
void count_mutation()
{
    if (power_remaining > 0 && --power_remaining == 0)
        power_cut = true;
}

off_t file_size(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_size : -1;
}

// Lets a caller set errno and return the -1 of a failed system call in one statement.
int fail(int err)
{
    errno = err;
    return -1;
}

bool erase_block(int fd, Device &d, uint32_t offset)
{
    // The bad-block test comes first, so erasing a bad block does not use up an injected erase
    // failure.
    if (d.bad_blocks.count(offset) || take_fault(d, Fault::Erase, offset))
        return false;
    std::vector<char> ones(d.erase_size, '\xFF');
    // pwrite leaves the descriptor's file position alone, so an erase does not disturb a sequence
    // of reads or writes.
    if (pwrite(fd, ones.data(), ones.size(), offset) != static_cast<ssize_t>(ones.size()))
        return false;
    ++stats.erases;
    return true;
}

} // namespace

void create_device(const std::string &path, uint32_t size, uint32_t erase_size, uint32_t write_size)
{
    if (erase_size == 0 || size % erase_size != 0)
        throw std::invalid_argument("flash size must be whole erase blocks");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    std::vector<char> ones(size, '\xFF');
    ssize_t n = ::write(fd, ones.data(), ones.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(size))
        throw std::runtime_error("cannot fill " + path);

    // The file is filled before its description is replaced, so a failure above leaves the earlier
    // description in place. Assigning a fresh Device drops old bad blocks, faults and ECC counts.
    std::lock_guard<std::mutex> lock(mutex);
    Device &d = devices[canonical(path)];
    d = Device{};
    d.erase_size = erase_size;
    d.write_size = write_size;
}

void set_bad_block(const std::string &path, uint32_t offset, bool bad)
{
    std::lock_guard<std::mutex> lock(mutex);
    Device &d = device_of(canonical(path));
    if (bad)
        d.bad_blocks.insert(block_of(d, offset));
    else
        d.bad_blocks.erase(block_of(d, offset));
}

bool is_bad_block(const std::string &path, uint32_t offset)
{
    std::lock_guard<std::mutex> lock(mutex);
    Device &d = device_of(canonical(path));
    return d.bad_blocks.count(block_of(d, offset)) != 0;
}

void inject(const std::string &path, Fault fault, uint32_t offset, int times)
{
    std::lock_guard<std::mutex> lock(mutex);
    Device &d = device_of(canonical(path));
    // Replaces the pending count instead of adding to it: injecting 2 and then 1 leaves one
    // failure, and 0 cancels what was pending.
    d.faults[{fault, block_of(d, offset)}] = times;
}

void cut_power_after(long operations)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Zero or a negative number cuts the power at once; a positive one restores it and starts the
    // countdown.
    power_cut = operations <= 0;
    power_remaining = operations <= 0 ? -1 : operations;
}

void restore_power()
{
    std::lock_guard<std::mutex> lock(mutex);
    power_cut = false;
    power_remaining = -1;
}

Counters counters()
{
    std::lock_guard<std::mutex> lock(mutex);
    return stats;
}

void reset_counters()
{
    std::lock_guard<std::mutex> lock(mutex);
    stats = Counters{};
}

void reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Descriptors stay attached. The next call on one finds no description for its path and
    // recreates it with the default geometry.
    devices.clear();
    power_cut = false;
    power_remaining = -1;
    stats = Counters{};
}

namespace detail {

void attach(int fd, const std::string &path)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::string key = canonical(path);
    device_of(key);
    // Descriptors opened on the same file share one Device through this key, yet each keeps its
    // own kernel file position.
    open_fds[fd] = key;
}

bool detach(int fd)
{
    std::lock_guard<std::mutex> lock(mutex);
    return open_fds.erase(fd) != 0;
}

bool attached(int fd)
{
    std::lock_guard<std::mutex> lock(mutex);
    return open_fds.count(fd) != 0;
}

ssize_t read(int fd, void *buf, size_t count)
{
    std::lock_guard<std::mutex> lock(mutex);
    // at() throws for a descriptor that is not attached, so callers test attached() first.
    Device &d = devices[open_fds.at(fd)];
    if (!power_on())
        return fail(EIO);
    // The :: is essential: a plain lseek would pick the function of this namespace, which locks
    // the mutex already held here.
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    off_t size = file_size(fd);
    if (pos < 0 || size < 0)
        return fail(EIO);
    if (pos >= size)
        return 0;
    // Trimmed before the fault checks, so they cover just the bytes that exist. In a 0x10000-byte
    // device, 4 bytes asked at 0xFFFE become 2.
    count = std::min<uint64_t>(count, static_cast<uint64_t>(size - pos));
    // Tested ahead of Ecc, so a read that fails here leaves a pending Ecc fault for a later read.
    if (take_fault_in_range(d, Fault::Read, pos, count))
        return fail(EIO);
    // The data still arrives; the driver only counts what it could not correct.
    if (take_fault_in_range(d, Fault::Ecc, pos, count))
        ++d.ecc_failed;
    // pread does not move the position; it is advanced below by the bytes delivered, so a failed
    // read can be repeated from the same place.
    ssize_t n = pread(fd, buf, count, pos);
    if (n > 0) {
        ::lseek(fd, pos + n, SEEK_SET);
        ++stats.reads;
        stats.bytes_read += n;
    }
    return n;
}

ssize_t write(int fd, const void *buf, size_t count)
{
    std::lock_guard<std::mutex> lock(mutex);
    Device &d = devices[open_fds.at(fd)];
    if (!power_on())
        return fail(EIO);
    if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY)
        return fail(EBADF);
    off_t pos = ::lseek(fd, 0, SEEK_CUR);
    off_t size = file_size(fd);
    if (pos < 0 || size < 0)
        return fail(EIO);
    if (pos >= size)
        return fail(ENOSPC);
    // A write that crosses the end is shortened and returns the smaller count; only one starting
    // at the end gets ENOSPC.
    count = std::min<uint64_t>(count, static_cast<uint64_t>(size - pos));
    if (take_fault_in_range(d, Fault::Write, pos, count))
        return fail(EIO);

    // Programming can only clear bits.
    std::vector<unsigned char> cells(count);
    // The old contents are needed because the result depends on them: 0xF0 in the file and 0x3C
    // written give 0x30.
    if (pread(fd, cells.data(), count, pos) != static_cast<ssize_t>(count))
        return fail(EIO);
    const auto *src = static_cast<const unsigned char *>(buf);
    for (size_t i = 0; i < count; ++i)
        cells[i] &= src[i];
    if (pwrite(fd, cells.data(), count, pos) != static_cast<ssize_t>(count))
        return fail(EIO);
    ::lseek(fd, pos + static_cast<off_t>(count), SEEK_SET);
    ++stats.writes;
    stats.bytes_written += count;
    // Reached only by writes that were stored, so refused or failed ones do not bring a planned
    // power cut closer.
    count_mutation();
    return static_cast<ssize_t>(count);
}

off_t lseek(int fd, off_t offset, int whence)
{
    std::lock_guard<std::mutex> lock(mutex);
    off_t size = file_size(fd);
    off_t base = 0;
    switch (whence) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = ::lseek(fd, 0, SEEK_CUR);
        break;
    case SEEK_END:
        base = size;
        break;
    default:
        return fail(EINVAL);
    }
    // If file_size failed, size is -1 and any non-negative target is refused below. A target equal
    // to size is allowed, which lets callers measure the device with SEEK_END.
    off_t target = base + offset;
    // As the MTD character driver: no position outside the device.
    if (target < 0 || target > size)
        return fail(EINVAL);
    return ::lseek(fd, target, SEEK_SET);
}

int ioctl(int fd, unsigned long request, void *arg)
{
    std::lock_guard<std::mutex> lock(mutex);
    Device &d = devices[open_fds.at(fd)];
    if (!power_on())
        return fail(EIO);
    off_t size = file_size(fd);
    if (size < 0)
        return fail(EIO);

    switch (request) {
    case MEMGETINFO: {
        auto *info = static_cast<mtd_info_user *>(arg);
        *info = mtd_info_user{};
        info->type = MTD_NANDFLASH;
        info->flags = MTD_CAP_NANDFLASH;
        info->size = static_cast<uint32_t>(size);
        info->erasesize = d.erase_size;
        info->writesize = d.write_size;
        return 0;
    }
    case MEMERASE: {
        const auto *e = static_cast<const erase_info_user *>(arg);
        // Added in 64 bits so the sum cannot wrap: start 0xFFFE0000 with length 0x40000 gives
        // 0x100020000, where 32 bits would give 0x20000 and pass the range check.
        uint64_t end = static_cast<uint64_t>(e->start) + e->length;
        if (e->start % d.erase_size || e->length % d.erase_size ||
            end > static_cast<uint64_t>(size))
            return fail(EINVAL);
        if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY)
            return fail(EBADF);
        // Blocks are erased in ascending order. The first failure ends the request, with the
        // blocks before it already erased.
        for (uint64_t b = e->start; b < end; b += d.erase_size) {
            if (!erase_block(fd, d, static_cast<uint32_t>(b)))
                return fail(EIO);
        }
        // The whole request is one operation towards a power cut, however many blocks it spans,
        // while stats.erases counts each block.
        count_mutation();
        return 0;
    }
    case MEMGETBADBLOCK:
    case MEMSETBADBLOCK: {
        loff_t offset = *static_cast<const loff_t *>(arg);
        if (offset < 0 || offset >= size)
            return fail(EINVAL);
        // Any offset inside a block addresses that block, so callers need not align it.
        uint32_t block = block_of(d, static_cast<uint64_t>(offset));
        if (request == MEMGETBADBLOCK)
            return d.bad_blocks.count(block) ? 1 : 0;
        d.bad_blocks.insert(block);
        return 0;
    }
    case ECCGETSTATS: {
        auto *s = static_cast<mtd_ecc_stats *>(arg);
        *s = mtd_ecc_stats{};
        s->corrected = d.ecc_corrected;
        s->failed = d.ecc_failed;
        s->badblocks = static_cast<uint32_t>(d.bad_blocks.size());
        return 0;
    }
    default:
        return fail(ENOTTY);
    }
}

} // namespace detail

} // namespace mtdflash::sim
