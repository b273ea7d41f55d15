// A flash with an "ENV" partition in a temporary folder, and the image format
// built independently of the store (zlib's crc32 over the data area).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "mtdflash/flash_sim.h"
#include "mtdflash/mtdflash.h"
#include "testsupport/tempdir.h"

namespace envtest {

constexpr uint32_t kEnvSize = 0x20000;
constexpr uint32_t kDataSize = kEnvSize - 4;

inline uint32_t le32(const std::string &b, size_t at)
{
    auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])); };
    return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

inline uint32_t crc_of(const std::string &image)
{
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef *>(image.data() + 4), kDataSize));
}

// An image holding `entries` in order, zero bytes after the list.
inline std::string make_image(const std::vector<std::string> &entries)
{
    std::string data;
    for (const std::string &e : entries)
        data += e + '\0';
    data.resize(kDataSize, '\0');
    std::string image(4, '\0');
    image += data;
    uint32_t crc = crc_of(image);
    for (int i = 0; i < 4; ++i)
        image[i] = static_cast<char>(crc >> (8 * i));
    return image;
}

// The entries of an image, up to the empty entry.
inline std::vector<std::string> entries_of(const std::string &image)
{
    std::vector<std::string> out;
    for (size_t at = 4; at < image.size() && image[at] != '\0';) {
        size_t end = image.find('\0', at);
        out.push_back(image.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

class EnvFlash : public ::testing::Test {
  protected:
    static constexpr int kIndex = 3;

    void SetUp() override
    {
        mtdflash::sim::reset();
        mtdflash::set_proc_mtd_path(dir_.file("proc_mtd"));
        mtdflash::set_device_prefix(dir_.file("mtd"));
        make_flash(0x80000, 0x10000);
    }

    void TearDown() override
    {
        mtdflash::sim::reset();
        mtdflash::set_proc_mtd_path("/proc/mtd");
        mtdflash::set_device_prefix("/dev/mtd/mtd");
    }

    void make_flash(uint32_t size, uint32_t erase_size)
    {
        char line[128];
        std::snprintf(line, sizeof line, "mtd%d: %08x %08x \"ENV\"\n", kIndex, size, erase_size);
        dir_.write("proc_mtd", std::string("dev:    size   erasesize  name\n"
                                           "mtd0: 00040000 00010000 \"uboot\"\n") +
                                   line + "mtd4: 00400000 00010000 \"kernel\"\n");
        mtdflash::sim::create_device(flash_path(), size, erase_size);
        erase_size_ = erase_size;
    }

    std::string flash_path() const { return dir_.file("mtd3"); }
    std::string flash() const { return dir_.read("mtd3"); }

    // Puts `bytes` on the flash at `offset`, as a programmer would.
    void program(uint32_t offset, const std::string &bytes)
    {
        std::fstream f(flash_path(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(offset);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    testsupport::TempDir dir_;
    uint32_t erase_size_ = 0;
};

} // namespace envtest
