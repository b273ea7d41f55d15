/*
 * Runs the environment functions against a simulated flash and checks their return codes, the text
 * they print and the bytes they leave behind. Init loads the image into one working copy shared by
 * the whole process, set and get act on that copy, and a save that succeeds writes it out and
 * drops it, so another round has to begin with init. The fixture tests start from a factory image
 * on the flash; expected images are built by the helpers in env_flash.h, apart from the code under
 * test. Faults, bad blocks and power cuts are set up in the simulator before the call that is to
 * meet them.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "env_flash.h"
#include "envutils.h"
#include "testsupport/subprocess.h"

namespace sim = mtdflash::sim;
using envtest::entries_of;
using envtest::kEnvSize;
using envtest::make_image;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// Order matters: the expected images are compared byte for byte, and a newly set entry goes after
// these.
const std::vector<std::string> kFactory = {"bootdelay=3", "baudrate=115200",
                                           "bootcmd=run nandboot"};

// Puts the factory image on a fresh flash before each test and drops the working copy after it, so
// that no test sees entries loaded by another.
class Envutils : public envtest::EnvFlash {
  protected:
    void SetUp() override
    {
        // The base class creates the device file first; program() opens an existing file and would
        // write nothing without it.
        EnvFlash::SetUp();
        program(0, make_image(kFactory));
    }
    void TearDown() override
    {
        // An init that fails to find its partition drops the working copy. It runs before the base
        // TearDown, while the table path still points into the temporary folder and not at the
        // machine's own /proc/mtd.
        envutils_init("no such partition"); // leaves no working copy behind
        EnvFlash::TearDown();
    }

    // The image as the flash holds it from offset 0, bad blocks passed over.
    std::string image_on_flash()
    {
        std::string all = flash(), image;
        // Walks by erase block until a whole image is gathered. With 0x10000 blocks and block 1
        // bad it joins blocks 0 and 2; a block larger than the image gives too many bytes, which
        // the last substr cuts off. With too few good blocks, substr throws once `at` is past the
        // end.
        for (uint32_t at = 0; image.size() < kEnvSize; at += erase_size_) {
            if (!sim::is_bad_block(flash_path(), at))
                image += all.substr(at, erase_size_);
        }
        return image.substr(0, kEnvSize);
    }

    // Saves and returns what reached the flash. The save drops the working copy, so a caller needs
    // envutils_init before its next set or get.
    std::string saved_image()
    {
        EXPECT_EQ(envutils_save("ENV"), 0);
        return image_on_flash();
    }
};

TEST_F(Envutils, SavedImageIsTheGoldenOneAndTheBootLoadersReaderAgrees)
{
    ASSERT_EQ(envutils_init("ENV"), 0);
    ASSERT_EQ(envutils_set("ota_upgrade_status", "1"), 1);
    CaptureStdout();
    ASSERT_EQ(envutils_save("ENV"), 0);
    EXPECT_NE(GetCapturedStdout().find("write ENV data success!\n"), std::string::npos);

    std::vector<std::string> expected = kFactory;
    expected.push_back("ota_upgrade_status=1");
    std::string flash_bytes = flash();
    // Compared inside EXPECT_TRUE so that a mismatch does not print two 128 KiB binary strings.
    EXPECT_TRUE(flash_bytes.substr(0, kEnvSize) == make_image(expected));
    EXPECT_EQ(envtest::le32(flash_bytes, 0), envtest::crc_of(make_image(expected)));
    EXPECT_EQ(flash_bytes.substr(kEnvSize), std::string(0x80000 - kEnvSize, '\xFF'))
        << "the rest of the partition is left erased";

    // The fields are device, offset, environment size and sector size; the last two have to match
    // kEnvSize and the erase size given to make_flash.
    dir_.write("fw_env.config", flash_path() + " 0x0 0x20000 0x10000\n");
    testsupport::ProcessResult r =
        testsupport::run_host_tool("fw_printenv", {"-c", dir_.file("fw_env.config")});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // The reader lists the variables sorted by name.
    std::vector<std::string> sorted = expected;
    // Sorting whole entries gives the same order as sorting by name here, because no name in the
    // list is the beginning of another.
    std::sort(sorted.begin(), sorted.end());
    std::string listed;
    for (const std::string &e : sorted)
        listed += e + "\n";
    EXPECT_EQ(r.out, listed);
}

// The clock library looks the entry points up in the main program by their
// plain C names.
TEST(EnvutilsExports, EntryPointsResolveByName)
{
    // dlsym with RTLD_DEFAULT finds a function of the main program only if it has C linkage and is
    // in the dynamic symbol table, so this also depends on how the program is linked.
    for (const char *name :
         {"envutils_init", "envutils_set", "envutils_save", "envutils_get", "envutils_update"})
        EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
}

struct SetCase {
    const char *what;
    const char *name;
    const char *value;
    // What envutils_set returns: 1 when done, including a delete that found nothing, 0 on
    // overflow, -1 for a refused name.
    int result;
    // Entries expected on the flash after a save, in order.
    std::vector<std::string> after;
};

TEST_F(Envutils, SetTable)
{
    const std::vector<SetCase> cases = {
        {"replace moves the entry to the end",
         "bootdelay",
         "0",
         1,
         {"baudrate=115200", "bootcmd=run nandboot", "bootdelay=0"}},
        {"new name is appended",
         "ethaddr",
         "00:11:22:33:44:55",
         1,
         {"bootdelay=3", "baudrate=115200", "bootcmd=run nandboot", "ethaddr=00:11:22:33:44:55"}},
        {"null value deletes", "baudrate", nullptr, 1, {"bootdelay=3", "bootcmd=run nandboot"}},
        {"deleting the last entry", "bootcmd", nullptr, 1, {"bootdelay=3", "baudrate=115200"}},
        {"deleting a missing name changes nothing", "nothere", nullptr, 1, kFactory},
        {"a prefix of a name is another name",
         "boot",
         "x",
         1,
         {"bootdelay=3", "baudrate=115200", "bootcmd=run nandboot", "boot=x"}},
        {"empty value is kept",
         "bootdelay",
         "",
         1,
         {"baudrate=115200", "bootcmd=run nandboot", "bootdelay="}},
        {"name with =", "boot=delay", "1", -1, kFactory},
        {"null name", nullptr, "1", -1, kFactory},
    };
    for (const SetCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's save changed the flash and dropped the working copy, so both are set
        // up again.
        program(0, make_image(kFactory));
        ASSERT_EQ(envutils_init("ENV"), 0);
        CaptureStdout();
        EXPECT_EQ(envutils_set(c.name, c.value), c.result);
        std::string out = GetCapturedStdout();
        if (!c.name) {
            EXPECT_EQ(out, "the input ENV name is NULL!\n");
        }
        std::string image = saved_image();
        EXPECT_EQ(entries_of(image), c.after);
        // The CRC is computed afresh from the saved bytes, so an edit that left the old CRC in
        // place would show here even with the right entries.
        EXPECT_EQ(envtest::le32(image, 0), envtest::crc_of(image));
    }
}

// An environment whose free room is exactly `room` bytes of the append
// limit: the entry "fill=xxx..." takes the rest.
std::string image_with_room(size_t room)
{
    // The last byte of the area is kept for the NUL that ends the list. For room 20: 131068 - 1 -
    // 20 = 131047 bytes used, made of "fill=", 131041 times 'x' and one NUL.
    size_t used = envtest::kDataSize - 1 - room; // bytes before the append position
    std::string fill = "fill=" + std::string(used - 1 - std::strlen("fill="), 'x');
    return make_image({fill});
}

// Checks both sides of the size limit, first for a new entry and then for a replaced one.
TEST_F(Envutils, OverflowLeavesTheImageUnchangedAndKeepsTheOldValue)
{
    // "ab=" + value + two NULs: 20 bytes for a value of 15 characters.
    struct Case {
        size_t room;
        int result;
    } cases[] = {{20, 1}, {19, 0}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.room);
        program(0, image_with_room(c.room));
        ASSERT_EQ(envutils_init("ENV"), 0);
        CaptureStdout();
        EXPECT_EQ(envutils_set("ab", "123456789012345"), c.result);
        std::string out = GetCapturedStdout();
        std::string image = saved_image();
        if (c.result == 0) {
            EXPECT_EQ(out, "## Error: environment overflow, \"ab\" deleted\n");
            EXPECT_TRUE(image == image_with_room(c.room));
        } else {
            EXPECT_EQ(entries_of(image).back(), "ab=123456789012345");
        }
    }

    // Replacing an entry counts the room its old copy frees.
    std::string big = "big=" + std::string(envtest::kDataSize - 10, 'a');
    // The entry takes 131063 bytes with its NUL, which leaves 4 free, so a replacement can fit
    // only if the old copy is not counted.
    program(0, make_image({big}));
    ASSERT_EQ(envutils_init("ENV"), 0);
    // An exact fit: 4 for "big=", 131061 for the value and 2 NULs make 131067, the area less one
    // byte. The next call's value is one character longer and overflows.
    EXPECT_EQ(envutils_set("big", std::string(big.size() - 1, 'b').c_str()), 1)
        << "fits only in the room the old entry frees";
    EXPECT_EQ(envutils_set("big", std::string(big.size(), 'c').c_str()), 0);
    char got[8];
    EXPECT_EQ(envutils_get("big", got, sizeof got), 1);
    EXPECT_STREQ(got, "bbbbbbb") << "the old value survives the overflow";
}

TEST_F(Envutils, GetAlwaysTerminatesTheDestination)
{
    ASSERT_EQ(envutils_init("ENV"), 0);
    char dst[8];
    std::memset(dst, '#', sizeof dst);
    // A length of 4 holds three characters and the NUL; the cut value still returns 1, so the
    // result does not tell the caller about truncation.
    EXPECT_EQ(envutils_get("baudrate", dst, 4), 1);
    EXPECT_STREQ(dst, "115");
    EXPECT_EQ(dst[4], '#') << "nothing past the given length";
    EXPECT_EQ(envutils_get("baudrate", dst, 7), 1);
    EXPECT_STREQ(dst, "115200");
    // The beginning of a name does not match: 0 means not found, while -1 below means that the
    // arguments were refused, as a length of 0 has no room even for the NUL.
    EXPECT_EQ(envutils_get("baud", dst, sizeof dst), 0);
    EXPECT_EQ(envutils_get("baudrate", dst, 0), -1);
    CaptureStdout();
    EXPECT_EQ(envutils_get(nullptr, dst, sizeof dst), -1);
    EXPECT_EQ(GetCapturedStdout(), "the input ENV name is NULL!\n");
}

TEST_F(Envutils, DamagedListIsNeverReadPastTheArea)
{
    // A correct CRC over an area without a single NUL.
    std::string image = make_image({});
    // Overwrites each NUL in the data area, so neither an entry nor the list has an end. The CRC
    // is then redone, because init would otherwise reject the image before the list is looked at.
    std::fill(image.begin() + 4, image.end(), 'x');
    uint32_t crc = envtest::crc_of(image);
    for (int i = 0; i < 4; ++i)
        image[i] = static_cast<char>(crc >> (8 * i));
    program(0, image);
    ASSERT_EQ(envutils_init("ENV"), 0);
    char v[8];
    // A list without an end gives -1, unlike the 0 of a missing name.
    EXPECT_EQ(envutils_get("xx", v, sizeof v), -1);
    CaptureStdout();
    EXPECT_EQ(envutils_set("a", "b"), 0);
    GetCapturedStdout();
    EXPECT_TRUE(saved_image() == image);
}

TEST_F(Envutils, CrcMismatchLeavesNoWorkingCopy)
{
    std::string image = make_image(kFactory);
    // Byte 10 is offset 6 of the data area, the 'l' of "bootdelay"; flipping one bit leaves the
    // recorded CRC as it was, so it no longer matches.
    image[10] ^= 0x01;
    program(0, image);
    CaptureStdout();
    EXPECT_EQ(envutils_init("ENV"), -1);
    char line[96];
    // The computed CRC is printed first, the recorded one second.
    std::snprintf(line, sizeof line, "Calc the ENV CRC(0x%x) is not match the record(0x%x)\n",
                  envtest::crc_of(image), envtest::le32(image, 0));
    EXPECT_EQ(GetCapturedStdout(), line);

    CaptureStdout();
    EXPECT_EQ(envutils_set("a", "b"), -1);
    EXPECT_EQ(GetCapturedStdout(), "the ENV buffer is NULL, please call envutils_init() first!\n");
}

TEST_F(Envutils, SecondSaveWithoutInitFails)
{
    ASSERT_EQ(envutils_init("ENV"), 0);
    ASSERT_EQ(envutils_save("ENV"), 0);
    CaptureStdout();
    // The save before it succeeded and dropped the working copy, so this one has nothing to write.
    EXPECT_EQ(envutils_save("ENV"), -1);
    EXPECT_EQ(GetCapturedStdout(), "the ENV buffer is NULL, please call envutils_init() first!\n");
}

TEST_F(Envutils, PartitionOrTableMissing)
{
    CaptureStdout();
    EXPECT_EQ(envutils_init("BOOTENV"), -1);
    EXPECT_EQ(GetCapturedStdout(), "format_volume: no MTD partition \"BOOTENV\"\n");

    // With the table itself unreadable, init fails at the scan, before any partition name is
    // looked up, and prints another message.
    mtdflash::set_proc_mtd_path(dir_.file("missing"));
    CaptureStdout();
    EXPECT_EQ(envutils_init("ENV"), -1);
    EXPECT_EQ(GetCapturedStdout(), "envutils_init  scan mtd partition error!\n");
}

TEST_F(Envutils, BadBlockInsideTheImageIsPassedOverByReadAndWrite)
{
    // Block 1 is bad, so the image lies in blocks 0 and 2.
    std::string image = make_image(kFactory);
    // Clears blocks 0 to 2, since SetUp has put an unbroken image into blocks 0 and 1.
    program(0, std::string(0x30000, '\xFF'));
    program(0, image.substr(0, 0x10000));
    program(0x20000, image.substr(0x10000));
    // A filler that is neither erased flash nor image data, so an erase or a write of the bad
    // block would show in the comparison below.
    program(0x10000, std::string(0x10000, 'J'));
    sim::set_bad_block(flash_path(), 0x10000);

    ASSERT_EQ(envutils_init("ENV"), 0);
    ASSERT_EQ(envutils_set("ota_upgrade_status", "1"), 1);
    CaptureStderr();
    ASSERT_EQ(envutils_save("ENV"), 0);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("mtd: not erasing bad block at 0x00010000\n"), std::string::npos) << err;
    EXPECT_NE(err.find("mtd: not writing bad block at 0x00010000 (ret 1 errno"), std::string::npos)
        << err;

    std::vector<std::string> expected = kFactory;
    expected.push_back("ota_upgrade_status=1");
    std::string saved = make_image(expected), all = flash();
    EXPECT_TRUE(all.substr(0, 0x10000) == saved.substr(0, 0x10000));
    EXPECT_EQ(all.substr(0x10000, 0x10000), std::string(0x10000, 'J')) << "bad block untouched";
    EXPECT_TRUE(all.substr(0x20000, 0x10000) == saved.substr(0x10000));

    // The save dropped the working copy, so this init has to read the image back across the bad
    // block.
    ASSERT_EQ(envutils_init("ENV"), 0);
    char v[4];
    EXPECT_EQ(envutils_get("ota_upgrade_status", v, sizeof v), 1);
}

TEST_F(Envutils, VerifyFailingOnceIsRetried)
{
    ASSERT_EQ(envutils_init("ENV"), 0);
    // One failing write at the image's second block: the first attempt fails, the retry succeeds
    // and the block stays in use.
    sim::inject(flash_path(), sim::Fault::Write, 0x10000, 1);
    CaptureStdout();
    ASSERT_EQ(envutils_save("ENV"), 0);
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("mtd: write error at 0x00010000"), std::string::npos) << out;
    EXPECT_NE(out.find("mtd: verification error at 0x00010000"), std::string::npos) << out;
    EXPECT_NE(
        out.find("mtd: wrote block after 1 retries\nmtd: successfully wrote block at 10000\n"),
        std::string::npos)
        << out;
    EXPECT_TRUE(image_on_flash() == make_image(kFactory));
}

TEST_F(Envutils, BlockFailingTwiceIsMarkedBadAndTheImageMovesOn)
{
    ASSERT_EQ(envutils_init("ENV"), 0);
    ASSERT_EQ(envutils_set("ota_upgrade_status", "1"), 1);
    // Two failures use up both attempts at block 0, so the block is given up and the image goes
    // into blocks 1 and 2.
    sim::inject(flash_path(), sim::Fault::Write, 0, 2);
    CaptureStdout();
    ASSERT_EQ(envutils_save("ENV"), 0);
    std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("mtd: skipping write block at 0x00000000\n"), std::string::npos) << out;
    EXPECT_TRUE(sim::is_bad_block(flash_path(), 0));

    // The next boot finds the image in the blocks after it.
    ASSERT_EQ(envutils_init("ENV"), 0);
    char v[4];
    EXPECT_EQ(envutils_get("ota_upgrade_status", v, sizeof v), 1);
    EXPECT_STREQ(v, "1");
}

TEST_F(Envutils, FailedWriteAtCloseFailsTheSave)
{
    // Erase blocks larger than the image: the data reaches the flash only
    // when the write context is closed.
    make_flash(0x80000, 0x40000);
    program(0, make_image(kFactory));
    ASSERT_EQ(envutils_init("ENV"), 0);
    // The partition has just two blocks of 0x40000. Both are made to fail, since with one left
    // good the image would move there and the save could succeed.
    sim::inject(flash_path(), sim::Fault::Write, 0, -1);
    sim::inject(flash_path(), sim::Fault::Write, 0x40000, -1);
    CaptureStdout();
    EXPECT_EQ(envutils_save("ENV"), -1);
    EXPECT_NE(GetCapturedStdout().find("format_volume: can't close MTD \"ENV\"\n"),
              std::string::npos);
    // Unlike a save that succeeds, a failed one leaves the working copy in place, so get still
    // works without another init.
    char v[8];
    EXPECT_EQ(envutils_get("bootdelay", v, sizeof v), 1) << "the working copy is kept";
}

// A save erases the whole partition (8 blocks here), then erases and writes
// the image's two blocks. Power lost before the first erase keeps the old
// environment; lost anywhere after it, the partition holds no valid image
// until a save completes (the boot loader then falls back to its built-in
// environment); the image is whole once its last block is written, even
// though the save itself could not read it back any more.
TEST_F(Envutils, PowerCutDuringSave)
{
    enum Survivor { Old, None, New };
    struct Case {
        long operations;
        Survivor survivor;
    } cases[] = {{0, Old}, {1, None}, {8, None}, {9, None}, {10, None}, {11, None}, {12, New}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operations);
        program(0, make_image(kFactory));
        ASSERT_EQ(envutils_init("ENV"), 0);
        ASSERT_EQ(envutils_set("ota_upgrade_status", "1"), 1);
        sim::cut_power_after(c.operations);
        CaptureStdout();
        CaptureStderr();
        int saved = envutils_save("ENV");
        GetCapturedStderr();
        GetCapturedStdout();
        EXPECT_EQ(saved, -1) << "the read-back after the cut fails";
        // Power has to be back before the init below, which stands for the next boot and reads the
        // flash.
        sim::restore_power();

        CaptureStdout();
        // The failed save kept the edited working copy; loading again makes the get below answer
        // from the flash and not from memory.
        int loaded = envutils_init("ENV");
        GetCapturedStdout();
        char v[4] = "";
        switch (c.survivor) {
        case Old:
            EXPECT_EQ(loaded, 0);
            // 0 is the right answer here: the old image loads but does not have the new name.
            EXPECT_EQ(envutils_get("ota_upgrade_status", v, sizeof v), 0);
            break;
        case None:
            EXPECT_EQ(loaded, -1);
            break;
        case New:
            EXPECT_EQ(loaded, 0);
            EXPECT_EQ(envutils_get("ota_upgrade_status", v, sizeof v), 1);
            break;
        }
    }
}

TEST_F(Envutils, UpdateRunsInitSetAndSave)
{
    EXPECT_EQ(envutils_update("ENV", "ota_upgrade_status", "1"), 0);
    std::vector<std::string> expected = kFactory;
    expected.push_back("ota_upgrade_status=1");
    EXPECT_EQ(entries_of(image_on_flash()), expected);

    CaptureStdout();
    // The name contains '=', so set refuses it; the result is that of the save, and the refusal
    // shows only in the printed line.
    EXPECT_EQ(envutils_update("ENV", "a=b", "1"), 0) << "a refused set still saves";
    EXPECT_NE(GetCapturedStdout().find("do env set Error\n"), std::string::npos);

    CaptureStdout();
    EXPECT_EQ(envutils_update("NOPE", "a", "1"), -1);
    EXPECT_NE(GetCapturedStdout().find("do env initial Error\n"), std::string::npos);
}

} // namespace
