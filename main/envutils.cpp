#include "envutils.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "mtdutils.h"

namespace {

// Image: a little-endian CRC-32 of the data area, then the data area of
// NUL-terminated "name=value" entries ended by an empty entry.
constexpr size_t kEnvSize = 0x20000;
constexpr size_t kCrcSize = 4;
constexpr size_t kDataSize = kEnvSize - kCrcSize;
// An entry may be appended only while this many bytes minus its offset are
// left; one byte short of the area, as the boot loader's tools expect.
constexpr size_t kAppendLimit = kDataSize - 1;
constexpr size_t kNotFound = static_cast<size_t>(-1);

// The working copy; the stores run from one thread, so it is not locked.
std::unique_ptr<char[]> env_buf;

char *env_data()
{
    return env_buf.get() + kCrcSize;
}

uint32_t data_crc(const char *image)
{
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef *>(image + kCrcSize), kDataSize));
}

uint32_t stored_crc(const char *image)
{
    const auto *b = reinterpret_cast<const unsigned char *>(image);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

void update_crc()
{
    uint32_t crc = data_crc(env_buf.get());
    for (size_t i = 0; i < kCrcSize; ++i)
        env_buf[i] = static_cast<char>(crc >> (8 * i));
}

// Offset of the NUL that ends the entry at `at`, or kNotFound when the entry
// runs past the data area.
size_t entry_end(const char *data, size_t at)
{
    const void *nul = std::memchr(data + at, '\0', kDataSize - at);
    return nul ? static_cast<const char *>(nul) - data : kNotFound;
}

bool matches(const char *entry, const char *name, size_t name_len)
{
    return std::strncmp(entry, name, name_len) == 0 && entry[name_len] == '=';
}

struct EntryList {
    bool intact = true;       // every entry is terminated inside the area
    size_t end = 0;           // offset of the empty entry that ends the list
    size_t match = kNotFound; // offset of the first entry of the name
    size_t match_size = 0;    // its length with the NUL
};

EntryList walk_entries(const char *data, const char *name)
{
    EntryList list;
    size_t name_len = name ? std::strlen(name) : 0;
    size_t at = 0;
    while (at < kDataSize && data[at] != '\0') {
        size_t end = entry_end(data, at);
        if (end == kNotFound) {
            list.intact = false;
            break;
        }
        if (name && list.match == kNotFound && matches(data + at, name, name_len)) {
            list.match = at;
            list.match_size = end + 1 - at;
        }
        at = end + 1;
    }
    list.end = at;
    return list;
}

bool have_working_copy()
{
    if (!env_buf) {
        std::printf("the ENV buffer is NULL, please call envutils_init() first!\n");
        return false;
    }
    return true;
}

// The partition of that name, from a fresh scan of the partition table.
const MtdPartition *find_partition(const char *caller, const char *part_name)
{
    if (mtd_scan_partitions() < 0) {
        std::printf("%s  scan mtd partition error!\n", caller);
        return nullptr;
    }
    const MtdPartition *partition = mtd_find_partition_by_name(part_name);
    if (!partition)
        std::printf("format_volume: no MTD partition \"%s\"\n", part_name ? part_name : "(null)");
    return partition;
}

} // namespace

extern "C" int envutils_init(const char *part_name)
{
    env_buf.reset();
    std::unique_ptr<char[]> image(new (std::nothrow) char[kEnvSize]);
    if (!image) {
        std::printf("malloc memory for ENV error!\n");
        return -1;
    }
    const MtdPartition *partition = find_partition("envutils_init", part_name);
    if (!partition)
        return -1;
    std::unique_ptr<MtdReadContext> in = MtdReadContext::open(*partition);
    if (!in) {
        std::printf("format_volume: can't open MTD \"%s\"\n", part_name);
        return -1;
    }
    ssize_t n = in->read(image.get(), kEnvSize);
    if (n != static_cast<ssize_t>(kEnvSize)) {
        std::printf("\nRead mtd device error! startaddr=%d\n", static_cast<int>(n));
        return -1;
    }
    uint32_t calc = data_crc(image.get());
    uint32_t record = stored_crc(image.get());
    if (calc != record) {
        std::printf("Calc the ENV CRC(0x%x) is not match the record(0x%x)\n", calc, record);
        return -1;
    }
    env_buf = std::move(image);
    return 0;
}

extern "C" int envutils_set(const char *name, const char *value)
{
    if (!have_working_copy())
        return -1;
    if (!name) {
        std::printf("the input ENV name is NULL!\n");
        return -1;
    }
    if (std::strchr(name, '='))
        return -1;

    char *data = env_data();
    EntryList list = walk_entries(data, name);
    size_t freed = list.match == kNotFound ? 0 : list.match_size;

    // The fit is judged before anything moves, so an overflow keeps the old
    // value instead of losing it.
    if (value) {
        size_t need = std::strlen(name) + std::strlen(value) + 3;
        size_t append_at = list.end - freed;
        if (!list.intact || kAppendLimit < append_at || kAppendLimit - append_at < need) {
            std::printf("## Error: environment overflow, \"%s\" deleted\n", name);
            return 0;
        }
    }

    if (list.match != kNotFound) {
        size_t from = list.match + freed;
        if (!list.intact) {
            // No end to keep: shift the whole rest of the area.
            std::memmove(data + list.match, data + from, kDataSize - from);
            std::memset(data + kDataSize - freed, 0, freed);
        } else if (list.end < kDataSize) {
            // Everything after the entry, up to and including the list's end.
            std::memmove(data + list.match, data + from, list.end + 1 - from);
        } else {
            std::memmove(data + list.match, data + from, list.end - from);
            data[list.end - freed] = '\0';
        }
        list.end -= freed;
    }

    if (value) {
        char *p = data + list.end;
        size_t name_len = std::strlen(name);
        size_t value_len = std::strlen(value);
        std::memcpy(p, name, name_len);
        p[name_len] = '=';
        std::memcpy(p + name_len + 1, value, value_len);
        p[name_len + 1 + value_len] = '\0';
        p[name_len + 2 + value_len] = '\0';
    }
    update_crc();
    return 1;
}

extern "C" int envutils_save(const char *part_name)
{
    if (!have_working_copy())
        return -1;
    const MtdPartition *partition = find_partition("envutils_save", part_name);
    if (!partition)
        return -1;
    std::unique_ptr<MtdWriteContext> out = MtdWriteContext::open(*partition);
    if (!out) {
        std::printf("format_volume: can't open MTD \"%s\"\n", part_name);
        return -1;
    }
    if (out->erase_blocks(-1) < 0) {
        std::printf("format_volume: can't erase MTD \"%s\"\n", part_name);
        return -1;
    }

    int result = 0;
    if (out->write(env_buf.get(), kEnvSize) == static_cast<ssize_t>(kEnvSize)) {
        std::printf("write ENV data success!\n");
    } else {
        std::printf("\nwrite mtd device error!");
        result = -1;
    }
    // With erase blocks larger than the image the data reaches the flash only
    // here, so a failed close is a failed save.
    if (out->close() < 0) {
        std::printf("format_volume: can't close MTD \"%s\"\n", part_name);
        result = -1;
    }
    if (result == 0)
        env_buf.reset();
    return result;
}

extern "C" int envutils_get(const char *name, char *dst, int len)
{
    if (!have_working_copy())
        return -1;
    if (!name) {
        std::printf("the input ENV name is NULL!\n");
        return -1;
    }
    if (!dst || len <= 0)
        return -1;

    const char *data = env_data();
    size_t name_len = std::strlen(name);
    for (size_t at = 0; at < kDataSize && data[at] != '\0';) {
        size_t end = entry_end(data, at);
        if (end == kNotFound)
            return -1;
        if (matches(data + at, name, name_len)) {
            size_t n = std::min(end - (at + name_len + 1), static_cast<size_t>(len) - 1);
            std::memcpy(dst, data + at + name_len + 1, n);
            dst[n] = '\0';
            return 1;
        }
        at = end + 1;
    }
    return 0;
}

extern "C" int envutils_update(const char *part_name, const char *name, const char *value)
{
    if (envutils_init(part_name) != 0) {
        std::printf("do env initial Error\n");
        return -1;
    }
    if (envutils_set(name, value) != 1)
        std::printf("do env set Error\n");
    if (envutils_save(part_name) != 0) {
        std::printf("do env save Error\n");
        return -1;
    }
    return 0;
}
