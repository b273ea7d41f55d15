/*
 * Exercises the flash calls against a simulated device and checks the results, errno and the bytes
 * left in the file. The fixture builds a fresh four-block device for each test and opens it
 * through mtdflash, so requests take the same path as in real use. Faults, bad blocks and power
 * cuts are set through the sim functions. Because that state belongs to the process, it is cleared
 * before and after each test.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <mtd/mtd-user.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "mtdflash/flash_sim.h"
#include "mtdflash/mtdflash.h"
#include "testsupport/tempdir.h"

namespace sim = mtdflash::sim;
using testsupport::TempDir;

namespace {

// Differs from the default erase size, so a device that lost its own geometry would show up in the
// checks.
constexpr uint32_t kBlock = 0x4000;

#if defined(__arm__)
// The board's kernel interface: 32-bit ARM EABI layouts.
static_assert(sizeof(mtd_info_user) == 32, "mtd_info_user");
// The one-byte type is padded to 4 and flags takes the next 4, which puts size at 8.
static_assert(offsetof(mtd_info_user, size) == 8, "mtd_info_user.size");
static_assert(offsetof(mtd_info_user, erasesize) == 12, "mtd_info_user.erasesize");
static_assert(offsetof(mtd_info_user, padding) == 24, "mtd_info_user.padding");
static_assert(sizeof(erase_info_user) == 8, "erase_info_user");
static_assert(sizeof(loff_t) == 8, "loff_t");
static_assert(sizeof(mtd_ecc_stats) == 16, "mtd_ecc_stats");
#endif

TEST(MtdFlashAbi, RequestNumbersAreTheKernels)
{
    // A request number packs direction, record size, the letter 'M' (0x4D) and a command number.
    // Here 0x20 is the 32-byte mtd_info_user and 01 the command, so a changed record layout
    // changes the number too.
    EXPECT_EQ(MEMGETINFO, 0x80204D01u);
    EXPECT_EQ(MEMERASE, 0x40084D02u);
    EXPECT_EQ(MEMGETBADBLOCK, 0x40084D0Bu);
    EXPECT_EQ(MEMSETBADBLOCK, 0x40084D0Cu);
    EXPECT_EQ(ECCGETSTATS, 0x80104D12u);
}

class MtdFlash : public ::testing::Test {
  protected:
    void SetUp() override
    {
        sim::reset();
        path_ = dir_.file("mtd0");
        // Must precede the open, which passes no O_CREAT and attaches only a regular file that
        // exists.
        sim::create_device(path_, 4 * kBlock, kBlock, 512);
        fd_ = mtdflash::open(path_.c_str(), O_RDWR);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override
    {
        // Closing also detaches the descriptor, which sim::reset does not do.
        mtdflash::close(fd_);
        sim::reset();
    }

    // Looks at the backing file without using fd_, so the descriptor's position stays put and the
    // check works during a power cut.
    std::string at(uint32_t offset, size_t n) { return dir_.read("mtd0").substr(offset, n); }

    int erase(uint32_t start, uint32_t length)
    {
        erase_info_user e{start, length};
        return mtdflash::ioctl(fd_, MEMERASE, &e);
    }

    ssize_t write_at(off_t pos, const std::string &bytes)
    {
        mtdflash::lseek(fd_, pos, SEEK_SET);
        return mtdflash::write(fd_, bytes.data(), bytes.size());
    }

    TempDir dir_;
    std::string path_;
    int fd_ = -1;
};

TEST_F(MtdFlash, ReportsGeometryAndSeeksToItsEnd)
{
    mtd_info_user info{};
    ASSERT_EQ(mtdflash::ioctl(fd_, MEMGETINFO, &info), 0);
    EXPECT_EQ(info.type, MTD_NANDFLASH);
    EXPECT_EQ(info.size, 4 * kBlock);
    EXPECT_EQ(info.erasesize, kBlock);
    EXPECT_EQ(info.writesize, 512u);
    EXPECT_EQ(mtdflash::lseek(fd_, 0, SEEK_END), static_cast<off_t>(4 * kBlock));
    // The end itself is a valid position, one byte beyond is not.
    EXPECT_EQ(mtdflash::lseek(fd_, 1, SEEK_END), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(MtdFlash, WritesOnlyClearBitsAndEraseSetsTheWholeBlock)
{
    ASSERT_EQ(write_at(10, std::string("\xF0\x0F\xAA", 3)), 3);
    ASSERT_EQ(write_at(10, std::string("\x3C\xFF\x0F", 3)), 3);
    // Byte by byte: F0 & 3C = 30, 0F & FF = 0F, AA & 0F = 0A.
    EXPECT_EQ(at(10, 3), std::string("\x30\x0F\x0A", 3));
    EXPECT_EQ(mtdflash::lseek(fd_, 0, SEEK_CUR), 13);

    // Data in the neighbouring block shows that the erase stops at the boundary.
    ASSERT_EQ(write_at(kBlock, "next block"), 10);
    ASSERT_EQ(erase(0, kBlock), 0);
    EXPECT_EQ(at(0, kBlock), std::string(kBlock, '\xFF'));
    EXPECT_EQ(at(kBlock, 10), "next block");

    EXPECT_EQ(erase(1, kBlock), -1) << "start off a block boundary";
    EXPECT_EQ(errno, EINVAL);
    // Blocks 3 and 4 are asked for, but the last one is 3.
    EXPECT_EQ(erase(3 * kBlock, 2 * kBlock), -1) << "past the end";
    EXPECT_EQ(errno, EINVAL);

    mtdflash::lseek(fd_, 4 * kBlock, SEEK_SET);
    EXPECT_EQ(mtdflash::write(fd_, "x", 1), -1);
    EXPECT_EQ(errno, ENOSPC);
}

TEST_F(MtdFlash, ReadOnlyDescriptorCannotChangeTheFlash)
{
    // A second descriptor on the same file shares the device but has its own access mode, which is
    // what gets refused.
    int ro = mtdflash::open(path_.c_str(), O_RDONLY);
    ASSERT_GE(ro, 0);
    EXPECT_EQ(mtdflash::write(ro, "x", 1), -1);
    erase_info_user e{0, kBlock};
    EXPECT_EQ(mtdflash::ioctl(ro, MEMERASE, &e), -1);
    mtdflash::close(ro);
}

TEST_F(MtdFlash, BadBlocksAnswerTheRequestsAndRefuseErase)
{
    loff_t second = kBlock;
    EXPECT_EQ(mtdflash::ioctl(fd_, MEMGETBADBLOCK, &second), 0);
    ASSERT_EQ(mtdflash::ioctl(fd_, MEMSETBADBLOCK, &second), 0);
    // An offset within the block must give the same answer as its start.
    loff_t inside = kBlock + 100;
    EXPECT_EQ(mtdflash::ioctl(fd_, MEMGETBADBLOCK, &inside), 1);
    EXPECT_TRUE(sim::is_bad_block(path_, kBlock));
    loff_t beyond = 4 * kBlock;
    EXPECT_EQ(mtdflash::ioctl(fd_, MEMGETBADBLOCK, &beyond), -1);
    EXPECT_EQ(errno, EINVAL);

    EXPECT_EQ(erase(kBlock, kBlock), -1);
    EXPECT_EQ(errno, EIO);
    mtd_ecc_stats stats{};
    ASSERT_EQ(mtdflash::ioctl(fd_, ECCGETSTATS, &stats), 0);
    EXPECT_EQ(stats.badblocks, 1u);
}

TEST_F(MtdFlash, InjectedFaultsHitTheirBlockForTheirCount)
{
    sim::inject(path_, sim::Fault::Erase, kBlock, 2);
    EXPECT_EQ(erase(0, kBlock), 0) << "other block";
    EXPECT_EQ(erase(kBlock, kBlock), -1);
    EXPECT_EQ(erase(kBlock, kBlock), -1);
    EXPECT_EQ(erase(kBlock, kBlock), 0);

    sim::inject(path_, sim::Fault::Write, 2 * kBlock);
    // Starts two bytes before the faulty block, so the failure is found in the second block the
    // write touches.
    EXPECT_EQ(write_at(2 * kBlock - 2, "abcd"), -1) << "a write reaching into the block";
    // The two bytes ahead of the faulty block must be untouched as well.
    EXPECT_EQ(at(2 * kBlock - 2, 4), std::string(4, '\xFF'));
    EXPECT_EQ(write_at(2 * kBlock - 2, "abcd"), 4);

    char buf[4];
    // A negative count never runs out, hence the repeated attempts.
    sim::inject(path_, sim::Fault::Read, 0, -1);
    for (int i = 0; i < 3; ++i) {
        mtdflash::lseek(fd_, 0, SEEK_SET);
        EXPECT_EQ(mtdflash::read(fd_, buf, sizeof buf), -1);
        EXPECT_EQ(errno, EIO);
    }

    // The lasting read fault on block 0 does not interfere, since this read stays in block 3.
    sim::inject(path_, sim::Fault::Ecc, 3 * kBlock);
    mtdflash::lseek(fd_, 3 * kBlock, SEEK_SET);
    EXPECT_EQ(mtdflash::read(fd_, buf, sizeof buf), 4);
    mtd_ecc_stats stats{};
    ASSERT_EQ(mtdflash::ioctl(fd_, ECCGETSTATS, &stats), 0);
    EXPECT_EQ(stats.failed, 1u);
}

TEST_F(MtdFlash, PowerCutStopsEveryLaterOperationUntilRestored)
{
    sim::cut_power_after(2);
    // This write and the erase below use up the two operations; both still succeed, and the cut
    // applies from the third.
    EXPECT_EQ(write_at(0, "one"), 3);
    EXPECT_EQ(erase(kBlock, kBlock), 0);
    EXPECT_EQ(write_at(0, "two"), -1);
    EXPECT_EQ(erase(0, kBlock), -1);
    char buf[3];
    // Seeking still works without power; it is the read that fails.
    mtdflash::lseek(fd_, 0, SEEK_SET);
    EXPECT_EQ(mtdflash::read(fd_, buf, sizeof buf), -1);
    EXPECT_EQ(at(0, 3), "one");

    sim::restore_power();
    mtdflash::lseek(fd_, 0, SEEK_SET);
    EXPECT_EQ(mtdflash::read(fd_, buf, sizeof buf), 3);
}

TEST_F(MtdFlash, CountsTheWorkDone)
{
    sim::reset_counters();
    // One request over two blocks counts as two erases.
    ASSERT_EQ(erase(0, 2 * kBlock), 0);
    ASSERT_EQ(write_at(0, "abc"), 3);
    sim::Counters c = sim::counters();
    EXPECT_EQ(c.erases, 2u);
    EXPECT_EQ(c.writes, 1u);
    EXPECT_EQ(c.bytes_written, 3u);
}

TEST(MtdFlashSettings, DefaultsAreTheBoardsAndCanBeMoved)
{
    EXPECT_EQ(mtdflash::proc_mtd_path(), "/proc/mtd");
    EXPECT_EQ(mtdflash::device_path(9), "/dev/mtd/mtd9");
    mtdflash::set_device_prefix("/tmp/x/mtd");
    EXPECT_EQ(mtdflash::device_path(3), "/tmp/x/mtd3");
    // The prefix is shared by the whole process, so it is put back for tests that run later.
    mtdflash::set_device_prefix("/dev/mtd/mtd");
}

} // namespace
