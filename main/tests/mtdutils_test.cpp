/*
 * Runs the MTD partition code on simulated flash. A test prepares the flash by writing a partition
 * table, programming bytes, injecting faults or marking bad blocks, then checks return values,
 * errno, captured output and the bytes left behind. Lookups answer from the table the last scan
 * built, so a scan has to come first, which env() does for the tests that need just the ENV
 * partition. The 0x10000 erase block is the unit behind the offsets below.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "env_flash.h"
#include "mtdutils.h"

namespace sim = mtdflash::sim;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

class MtdUtils : public envtest::EnvFlash {
  protected:
    const MtdPartition &env()
    {
        EXPECT_GT(mtd_scan_partitions(), 0);
        const MtdPartition *p = mtd_find_partition_by_name("ENV");
        EXPECT_NE(p, nullptr);
        return *p;
    }
};

TEST_F(MtdUtils, ScanReadsTheTableAndSkipsWhatItCannotUse)
{
    // Five rows go in and three count: mtd40 and the row without an erase size are dropped. The
    // sizes are hexadecimal, so 00080000 has to come back as 0x80000.
    dir_.write("proc_mtd", "dev:    size   erasesize  name\n"
                           "mtd0: 00040000 00010000 \"uboot\"\n"
                           "mtd40: 00040000 00010000 \"far\"\n"
                           "mtd2: 00040000 \"short\"\n"
                           "mtd3: 00080000 00010000 \"ENV\"\n"
                           "mtd5: 00020000 00010000 \"ENV\"\n");
    EXPECT_EQ(mtd_scan_partitions(), 3);
    const MtdPartition *env = mtd_find_partition_by_name("ENV");
    ASSERT_NE(env, nullptr);
    // mtd3 and mtd5 share a name but differ in size, so the size check below also shows which of
    // them was found.
    EXPECT_EQ(env->device_index, 3) << "the first in index order";
    EXPECT_EQ(env->size, 0x80000u);
    EXPECT_EQ(env->erase_size, 0x10000u);
    EXPECT_EQ(mtd_find_partition_by_name("far"), nullptr);
    EXPECT_EQ(mtd_find_partition_by_name("short"), nullptr);
    ASSERT_NE(mtd_find_partition_by_index(0), nullptr);
    EXPECT_EQ(mtd_find_partition_by_index(0)->name, "uboot");
    // A gap in the numbering gives null, not a neighbouring entry.
    EXPECT_EQ(mtd_find_partition_by_index(1), nullptr);

    // A rescan forgets what is gone.
    dir_.write("proc_mtd", "dev:    size   erasesize  name\n");
    EXPECT_EQ(mtd_scan_partitions(), 0);
    EXPECT_EQ(mtd_find_partition_by_name("ENV"), nullptr);
}

TEST_F(MtdUtils, PartitionInfoAsksTheDevice)
{
    size_t total = 0, erase = 0, write = 0;
    ASSERT_EQ(mtd_partition_info(&env(), &total, &erase, &write), 0);
    EXPECT_EQ(total, 0x80000u);
    EXPECT_EQ(erase, 0x10000u);
    EXPECT_EQ(write, sim::kDefaultWriteSize);
}

TEST_F(MtdUtils, ReadPassesOverBlocksItCannotTrust)
{
    // Each block has its own letter, so the result shows which one was left out. The fault sits on
    // the second block in each case; reading two blocks must then give A and C.
    program(0, std::string(0x10000, 'A') + std::string(0x10000, 'B') + std::string(0x10000, 'C'));
    struct Case {
        const char *what;
        void (*arrange)(const std::string &flash);
        const char *message;
        bool on_stderr;
    } cases[] = {
        {"read error", [](const std::string &f) { sim::inject(f, sim::Fault::Read, 0x10000); },
         "mtd: read error at 0x00010000 (", false},
        {"ECC failure", [](const std::string &f) { sim::inject(f, sim::Fault::Ecc, 0x10000); },
         "mtd: ECC errors (0 soft, 1 hard) at 0x00010000\n", false},
        {"bad block", [](const std::string &f) { sim::set_bad_block(f, 0x10000); },
         "mtd: MEMGETBADBLOCK returned 1 at 0x00010000 (errno=", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases use the same flash. Clearing the mark first keeps a case from depending on its
        // place in the table.
        sim::set_bad_block(flash_path(), 0x10000, false);
        c.arrange(flash_path());
        auto in = MtdReadContext::open(env());
        ASSERT_NE(in, nullptr);
        // Short reads go through the block buffer, whole blocks straight.
        std::string got(0x20000, '\0');
        CaptureStdout();
        CaptureStderr();
        EXPECT_EQ(in->read(&got[0], 100), 100);
        // Of these 130972 bytes, 65436 finish the first block and the other 65536 are exactly one
        // block, which has to come from 0x20000.
        EXPECT_EQ(in->read(&got[100], 0x20000 - 100), 0x20000 - 100);
        std::string err = GetCapturedStderr();
        std::string out = GetCapturedStdout();
        EXPECT_NE((c.on_stderr ? err : out).find(c.message), std::string::npos) << out << err;
        // Compared inside EXPECT_TRUE, so a mismatch does not print 128 KiB of data twice.
        EXPECT_TRUE(got == std::string(0x10000, 'A') + std::string(0x10000, 'C'));
    }
}

TEST_F(MtdUtils, ReadingPastTheEndFails)
{
    auto in = MtdReadContext::open(env());
    ASSERT_NE(in, nullptr);
    // One block more than the partition's 0x80000 bytes. The call has to fail as a whole rather
    // than return a short count.
    std::vector<char> all(0x90000);
    EXPECT_EQ(in->read(all.data(), all.size()), -1);
    EXPECT_EQ(errno, ENOSPC);
}

TEST_F(MtdUtils, WriterRemembersSkippedBlocks)
{
    sim::set_bad_block(flash_path(), 0x10000);
    auto out = MtdWriteContext::open(env());
    ASSERT_NE(out, nullptr);
    // One and a half blocks: the first 0x10000 bytes fill block 0, 0x10000 is bad, and the last
    // 0x8000 bytes land at 0x20000.
    std::string data(0x18000, 'w');
    CaptureStdout();
    CaptureStderr();
    // Results are kept and checked only after the capture ends, so a failure message is not
    // swallowed by it.
    ssize_t wrote = out->write(data.data(), data.size());
    int closed = out->close();
    GetCapturedStderr();
    GetCapturedStdout();
    EXPECT_EQ(wrote, static_cast<ssize_t>(data.size()));
    EXPECT_EQ(closed, 0) << "the partial block is written, zero-padded";
    // An offset on the skipped block moves to the next block. A later offset stays where it is:
    // the skip does not shift everything after it.
    EXPECT_EQ(out->find_write_start(0x10000), 0x20000);
    EXPECT_EQ(out->find_write_start(0x30000), 0x30000);
    std::string all = flash();
    EXPECT_EQ(all.substr(0x20000, 0x10000), std::string(0x8000, 'w') + std::string(0x8000, '\0'));
}

TEST_F(MtdUtils, EraseBlocksStaysInsideThePartition)
{
    program(0, std::string(0x80000, 'x'));
    auto out = MtdWriteContext::open(env());
    ASSERT_NE(out, nullptr);
    // The partition has 0x80000 / 0x10000 = 8 blocks, so 9 cannot fit. The next call still starts
    // at offset 0, which shows that the refused request moved nothing.
    EXPECT_EQ(out->erase_blocks(9), -1);
    EXPECT_EQ(errno, ENOSPC);
    // The return value is the position after the erased blocks, 2 * 0x10000. The byte at that
    // position must still be the programmed 'x'.
    EXPECT_EQ(out->erase_blocks(2), 0x20000);
    EXPECT_EQ(flash().substr(0, 0x20000), std::string(0x20000, '\xFF'));
    EXPECT_EQ(flash()[0x20000], 'x');
    EXPECT_EQ(out->close(), 0);
}

TEST_F(MtdUtils, FailedMountSaysWhy)
{
    CaptureStdout();
    EXPECT_EQ(mtd_mount_partition(&env(), dir_.path().c_str(), "yaffs2", 1), -1);
    // rfind with position 0 matches only at the very start. The reason after the colon is left
    // open, since its text depends on the system.
    EXPECT_EQ(GetCapturedStdout().rfind(
                  "Failed to mount /dev/block/mtdblock3 on " + dir_.path() + ": ", 0),
              0u);
}

} // namespace
