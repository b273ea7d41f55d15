#include "MTD_Manage.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <mtd/mtd-user.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mtdflash/mtdflash.h"

namespace {

constexpr int kDeviceIndex = 9;
// The store begins with the board's device path, whatever node it is opened at.
constexpr char kMarker[] = "/dev/mtd/mtd9";
constexpr size_t kMarkerLen = sizeof kMarker - 1;
constexpr size_t kMaxKey = 1024;
constexpr size_t kMaxValue = 1024;
constexpr size_t kMaxRecord = 3077;
constexpr int kEraseTries = 5;

// Closes the store's descriptor on every way out.
class Device {
  public:
    Device() : fd_(mtdflash::open(mtdflash::device_path(kDeviceIndex).c_str(), O_RDWR)) {}
    ~Device()
    {
        if (fd_ >= 0)
            mtdflash::close(fd_);
    }
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

struct FreeText {
    void operator()(char *p) const { std::free(p); }
};
using Text = std::unique_ptr<char, FreeText>;

// The area is the first half of the device.
long area_size(int fd)
{
    off_t size = mtdflash::lseek(fd, 0, SEEK_END);
    return size < 0 ? -1 : static_cast<long>(size / 2);
}

// Whole tags for every key up to the limit: a tag cut short of its '>'
// would match a longer key and hand out the '>' as part of the value.
std::string open_tag(const char *key)
{
    return std::string("<") + key + ">";
}

std::string close_tag(const char *key)
{
    return std::string("</") + key + ">";
}

// Where the key's record stands in the text: its open tag and the first
// close tag (either may be missing).
struct Record {
    std::string open, close;
    const char *start, *end;
};

Record find_record(const char *text, const char *key)
{
    Record r{open_tag(key), close_tag(key), nullptr, nullptr};
    r.start = std::strstr(text, r.open.c_str());
    r.end = std::strstr(text, r.close.c_str());
    return r;
}

enum class Block { kMoved, kSkipped, kFailed };

bool seek_to(int fd, uint64_t off)
{
    return mtdflash::lseek(fd, static_cast<off_t>(off), SEEK_SET) == static_cast<off_t>(off);
}

// Walks the good erase blocks from offset 0, bad ones passed over, until
// len bytes have been moved: move(off, erasesize, done, n) moves the n
// bytes at buffer offset done to or from the block at off.
template <typename Move> int walk_good_blocks(int fd, int len, Move move)
{
    mtd_info_user info{};
    if (mtdflash::ioctl(fd, MEMGETINFO, &info) < 0 || info.erasesize == 0)
        return -1;
    size_t done = 0;
    const size_t want = len > 0 ? static_cast<size_t>(len) : 0;
    for (uint64_t off = 0; off < want && off < info.size && done < want; off += info.erasesize) {
        loff_t where = static_cast<loff_t>(off);
        if (mtdflash::ioctl(fd, MEMGETBADBLOCK, &where) == 1)
            continue;
        size_t n = std::min<size_t>(info.erasesize, want - done);
        Block b = move(off, info.erasesize, done, n);
        if (b == Block::kFailed)
            return -1;
        if (b == Block::kMoved)
            done += n;
    }
    return len;
}

} // namespace

MTD_Manage::MTD_Manage() = default;

MTD_Manage::~MTD_Manage() = default;

int MTD_Manage::Read(const char *key, char *buf, int len)
{
    if (!key)
        return -1;
    if (!buf)
        return -2;
    if (len > 0)
        std::memset(buf, 0, len);
    if (std::strlen(key) > kMaxKey)
        return -3;
    Device dev;
    if (dev.fd() < 0)
        return -4;
    char *raw = nullptr;
    int text_len = 0;
    if (Read(dev.fd(), &raw, &text_len) != 0)
        return -5;
    Text text(raw);

    Record r = find_record(text.get(), key);
    if (!r.start)
        return -6;
    if (!r.end)
        return -7;
    long value_len = static_cast<long>(r.end - r.start) - static_cast<long>(r.open.size());
    if (value_len <= 0)
        return -8;
    if (value_len >= len)
        return -9;
    std::memcpy(buf, r.start + r.open.size(), value_len);
    return 0;
}

int MTD_Manage::Write(const char *key, const char *value)
{
    if (!key)
        return -1;
    if (!value)
        return -2;
    if (std::strlen(key) > kMaxKey)
        return -3;
    if (std::strlen(value) > kMaxValue)
        return -4;
    char record[kMaxRecord + 1];
    std::snprintf(record, sizeof record, "<%s>%s</%s>", key, value, key);

    int verified = Verify();
    if (verified == -5)
        return -5;
    // The store is rewritten from what was read: without a good read the
    // other records would be lost.
    if (verified != 0)
        return -6;
    while (Remove(key) == 0) {
    }

    Device dev;
    if (dev.fd() < 0)
        return -5;
    char *raw = nullptr;
    int text_len = 0;
    if (Read(dev.fd(), &raw, &text_len) != 0)
        return -6;
    Text text(raw);
    long area = area_size(dev.fd());
    std::unique_ptr<char[]> image(new char[area]());
    std::snprintf(image.get(), area - 1, "%s%s", text.get(), record);

    Erase(dev.fd());
    if (SecurityWrite(dev.fd(), image.get(), static_cast<int>(area)) < 0)
        return -6;
    return 0;
}

int MTD_Manage::Remove(const char *key)
{
    if (!key)
        return -1;
    if (std::strlen(key) > kMaxKey)
        return -2;
    Device dev;
    if (dev.fd() < 0)
        return -3;
    char *raw = nullptr;
    int text_len = 0;
    if (Read(dev.fd(), &raw, &text_len) != 0)
        return -4;
    Text text(raw);

    Record r = find_record(text.get(), key);
    if (!r.start)
        return -5;
    // A close tag ahead of the open one would splice the record back in, and
    // Write's removal loop would never end.
    if (!r.end || r.end < r.start)
        return -6;

    long area = area_size(dev.fd());
    std::unique_ptr<char[]> image(new char[area]());
    size_t before = static_cast<size_t>(r.start - text.get());
    const char *after = r.end + r.close.size();
    size_t after_len = std::min(std::strlen(after), static_cast<size_t>(area) - before);
    std::memcpy(image.get(), text.get(), before);
    std::memcpy(image.get() + before, after, after_len);

    Erase(dev.fd());
    if (SecurityWrite(dev.fd(), image.get(), static_cast<int>(area)) < 0)
        return -7;
    return 0;
}

int MTD_Manage::Verify()
{
    Device dev;
    if (dev.fd() < 0)
        return -5;
    char *raw = nullptr;
    int text_len = 0;
    int rc = Read(dev.fd(), &raw, &text_len);
    if (rc == -2)
        return 0; // a device too small to hold a store is left alone
    if (rc != 0)
        return -6; // an unread store is never taken for a blank one
    Text text(raw);

    // Only a blank area is initialised: text without the marker is still
    // somebody's data.
    if (text_len != 0)
        return 0;
    long area = area_size(dev.fd());
    std::unique_ptr<char[]> image(new char[area]());
    std::memcpy(image.get(), kMarker, std::min<size_t>(kMarkerLen, area));
    Erase(dev.fd());
    if (SecurityWrite(dev.fd(), image.get(), static_cast<int>(area)) < 0)
        return -6;
    return 0;
}

int MTD_Manage::Read(int fd, char **text, int *len)
{
    if (fd < 0 || !text || !len)
        return -1;
    long area = area_size(fd);
    if (area <= 0)
        return -2;
    char *buf = static_cast<char *>(std::calloc(area + 1, 1));
    if (!buf)
        return -3;
    if (SecurityRead(fd, buf, static_cast<int>(area)) < 0) {
        std::free(buf);
        return -3;
    }
    // Erased flash ends the text.
    if (void *erased = std::memchr(buf, 0xFF, area))
        *static_cast<char *>(erased) = '\0';
    *text = buf;
    *len = static_cast<int>(std::strlen(buf));
    return 0;
}

int MTD_Manage::Erase(int fd)
{
    mtd_info_user info{};
    if (mtdflash::ioctl(fd, MEMGETINFO, &info) == 0 && info.erasesize > 0) {
        for (uint32_t i = 0; i < info.size / info.erasesize; ++i) {
            erase_info_user erase{i * info.erasesize, info.erasesize};
            if (mtdflash::ioctl(fd, MEMERASE, &erase) < 0)
                break;
        }
    }
    mtdflash::lseek(fd, 0, SEEK_SET);
    return 0;
}

int MTD_Manage::SecurityRead(int fd, char *buf, int len)
{
    return walk_good_blocks(fd, len, [&](uint64_t off, uint32_t, size_t done, size_t n) {
        if (!seek_to(fd, off) || mtdflash::read(fd, buf + done, n) != static_cast<ssize_t>(n))
            return Block::kFailed;
        return Block::kMoved;
    });
}

int MTD_Manage::SecurityWrite(int fd, const char *data, int len)
{
    return walk_good_blocks(fd, len, [&](uint64_t off, uint32_t erasesize, size_t done, size_t n) {
        loff_t where = static_cast<loff_t>(off);
        erase_info_user erase{static_cast<uint32_t>(off), erasesize};
        int tries = 0;
        while (tries < kEraseTries && mtdflash::ioctl(fd, MEMERASE, &erase) < 0)
            ++tries;
        if (tries == kEraseTries) {
            mtdflash::ioctl(fd, MEMSETBADBLOCK, &where);
            std::fprintf(stderr, "%s [%d],retry=%d,offset=%llu\n", "SecurityWrite", 337,
                         kEraseTries - 1, static_cast<unsigned long long>(off));
            return Block::kSkipped;
        }
        if (!seek_to(fd, off) || mtdflash::write(fd, data + done, n) != static_cast<ssize_t>(n))
            return Block::kFailed;
        return Block::kMoved;
    });
}
