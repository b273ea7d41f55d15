/*
 * Checks the identity store against a simulated flash device whose bytes live in a file of a
 * temporary directory. The fixture makes an erased device for each test; the tests then drive the
 * store and compare its return codes, the raw bytes left on flash and what a later read gives.
 * Faults, bad blocks and power cuts are set through the simulator before the call they should hit.
 * Simulator state and the device prefix are shared by the whole process, so the fixture sets both
 * up before a test and puts them back after it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>
#include <vector>

#include "MTD_Manage.h"
#include "mtdflash/flash_sim.h"
#include "mtdflash/mtdflash.h"
#include "testsupport/tempdir.h"

namespace sim = mtdflash::sim;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Four blocks of 16 KiB: the store's area is the first two.
constexpr uint32_t kBlock = 0x4000;
constexpr uint32_t kDevice = 4 * kBlock;
// 4 * 0x4000 gives a device of 65536 bytes, so the area is the first 32768.
constexpr uint32_t kArea = kDevice / 2;
// The marker is fixed text. It stays the same although the fixture moves the device into a
// temporary directory, so it cannot be built from device().
const std::string kMarker = "/dev/mtd/mtd9";

class MtdManage : public ::testing::Test {
  protected:
    void SetUp() override
    {
        sim::reset();
        mtdflash::set_device_prefix(dir_.file("mtd"));
        sim::create_device(device(), kDevice, kBlock);
    }
    // The prefix outlives the fixture, so it goes back to the usual path; otherwise later code in
    // this process would look in a directory that belonged to this test.
    void TearDown() override
    {
        sim::reset();
        mtdflash::set_device_prefix("/dev/mtd/mtd");
    }

    std::string device() const { return dir_.file("mtd9"); }
    std::string flash() const { return dir_.read("mtd9"); }
    std::string area() const { return flash().substr(0, kArea); }

    // An area holding `text`, zero-filled after it, as the store writes it.
    static std::string area_of(const std::string &text)
    {
        // The text must not be longer than kArea: the subtraction is unsigned and would wrap to a
        // huge count.
        return text + std::string(kArea - text.size(), '\0');
    }

    // Folds result and value into one string, so a single comparison covers both: the value on
    // success, "error -6" and the like on failure. The default of 1025 holds the longest value,
    // 1024 characters, and its terminator.
    std::string read(const char *key, int len = 1025)
    {
        // Filled with '#' rather than zeros, so the string can only end at a terminator the store
        // itself wrote.
        std::vector<char> buf(len, '#');
        int rc = store_.Read(key, buf.data(), len);
        return rc == 0 ? std::string(buf.data()) : "error " + std::to_string(rc);
    }

    testsupport::TempDir dir_;
    MTD_Manage store_;
};

TEST_F(MtdManage, ErasedDeviceThenWriteGivesMarkerAndRecord)
{
    EXPECT_EQ(read("Serial_Number"), "error -6");
    ASSERT_EQ(store_.Write("Serial_Number", "a0f63c00"), 0);
    // Write lays down the marker by itself here; no Verify call has to come first. Comparing
    // inside EXPECT_TRUE keeps a failure from printing two strings of 32 KiB.
    EXPECT_TRUE(area() == area_of("/dev/mtd/mtd9<Serial_Number>a0f63c00</Serial_Number>"));
    EXPECT_EQ(flash().substr(kArea), std::string(kDevice - kArea, '\xFF'))
        << "the second half stays erased";
    EXPECT_EQ(read("Serial_Number"), "a0f63c00");
}

TEST_F(MtdManage, WritingAKeyAgainKeepsOneRecordAtTheEnd)
{
    ASSERT_EQ(store_.Write("Serial_Number", "a0f63c00"), 0);
    ASSERT_EQ(store_.Write("PCB_Version_Number", "VR5T8_A0_001_V21_1"), 0);
    // The old record is cut out and the new one appended, so the serial number moves behind the
    // PCB version instead of being replaced in place.
    ASSERT_EQ(store_.Write("Serial_Number", "a0ffffff"), 0);
    EXPECT_TRUE(area() ==
                area_of(kMarker + "<PCB_Version_Number>VR5T8_A0_001_V21_1</PCB_Version_Number>"
                                  "<Serial_Number>a0ffffff</Serial_Number>"));
    EXPECT_EQ(read("Serial_Number"), "a0ffffff");
    EXPECT_EQ(read("PCB_Version_Number", 65), "VR5T8_A0_001_V21_1");

    ASSERT_EQ(store_.Remove("PCB_Version_Number"), 0);
    EXPECT_TRUE(area() == area_of(kMarker + "<Serial_Number>a0ffffff</Serial_Number>"));
    // A second removal finds no open tag, so removing an absent key is an error and not a silent
    // success.
    EXPECT_EQ(store_.Remove("PCB_Version_Number"), -5);
}

TEST_F(MtdManage, ArgumentAndLengthLimits)
{
    const std::string k1024(1024, 'k'), k1025(1025, 'k');
    const std::string v1024(1024, 'v'), v1025(1025, 'v');
    ASSERT_EQ(store_.Write("short", "12345"), 0);
    ASSERT_EQ(store_.Write("empty", ""), 0);
    char buf[8];

    // The calls run while the table is being built, from top to bottom, so the loop below only
    // compares results already taken. Their order matters where a row changes the store: the
    // 1024-character record is written here and read back after the loop.
    struct Case {
        const char *what;
        int got;
        int want;
    } cases[] = {
        {"read null key", store_.Read(nullptr, buf, 8), -1},
        {"read null buffer", store_.Read("short", nullptr, 8), -2},
        {"read key of 1025", store_.Read(k1025.c_str(), buf, 8), -3},
        {"read missing key", store_.Read("nothere", buf, 8), -6},
        {"read empty value", store_.Read("empty", buf, 8), -8},
        {"value one shorter than the buffer", store_.Read("short", buf, 6), 0},
        {"value as long as the buffer", store_.Read("short", buf, 5), -9},
        {"write null key", store_.Write(nullptr, "v"), -1},
        {"write null value", store_.Write("k", nullptr), -2},
        {"write key of 1025", store_.Write(k1025.c_str(), "v"), -3},
        {"write value of 1025", store_.Write("k", v1025.c_str()), -4},
        {"write key and value of 1024", store_.Write(k1024.c_str(), v1024.c_str()), 0},
        {"remove null key", store_.Remove(nullptr), -1},
        {"remove key of 1025", store_.Remove(k1025.c_str()), -2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    // This record takes 1026 + 1024 + 1027 = 3077 bytes: both tags carry the full key, with two
    // and three characters of brackets and slash.
    EXPECT_EQ(read(k1024.c_str()), v1024) << "a key at the limit keeps whole tags";
}

TEST_F(MtdManage, MissingDeviceIsReported)
{
    // No device was made under this prefix, so opening fails. The same failure has a different
    // code in each method, which callers must not mix up.
    mtdflash::set_device_prefix(dir_.file("none"));
    char buf[8];
    EXPECT_EQ(store_.Read("k", buf, 8), -4);
    EXPECT_EQ(store_.Write("k", "v"), -5);
    EXPECT_EQ(store_.Remove("k"), -3);
    EXPECT_EQ(store_.Verify(), -5);
}

TEST_F(MtdManage, FiveFailedErasesMarkTheBlockBad)
{
    // The erase fault sits on block 0 only. The write must still return 0, because the store gives
    // that block up and goes on with the next one.
    sim::inject(device(), sim::Fault::Erase, 0, -1);
    CaptureStderr();
    ASSERT_EQ(store_.Write("Serial_Number", "a0f63c00"), 0);
    std::string err = GetCapturedStderr();
    // Tries count from 0, so retry=4 is the fifth. The message is matched literally, including the
    // number in brackets and the newline.
    EXPECT_NE(err.find("SecurityWrite [337],retry=4,offset=0\n"), std::string::npos) << err;
    EXPECT_TRUE(sim::is_bad_block(device(), 0));

    // The text went to the next good block and is read back from there.
    EXPECT_EQ(flash().substr(kBlock, kMarker.size()), kMarker);
    EXPECT_EQ(read("Serial_Number"), "a0f63c00");
}

TEST_F(MtdManage, ReadErrorNeverWipesTheStore)
{
    ASSERT_EQ(store_.Write("Serial_Number", "a0f63c00"), 0);
    ASSERT_EQ(store_.Write("PCB_Version_Number", "V21"), 0);
    const std::string before = flash();

    // The table holds functions rather than results, because a new fault has to be injected just
    // before each call.
    struct Case {
        const char *what;
        int (*call)(MTD_Manage &);
        int want;
    } cases[] = {
        {"verify", [](MTD_Manage &m) { return m.Verify(); }, -6},
        {"write", [](MTD_Manage &m) { return m.Write("Serial_Number", "a0ffffff"); }, -6},
        {"remove", [](MTD_Manage &m) { return m.Remove("Serial_Number"); }, -4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fault hits the second block of the area, while the records lie in the first. A store
        // that went on with the part it could read would erase and rewrite the device, so the
        // calls must fail before touching the flash.
        sim::inject(device(), sim::Fault::Read, kBlock, 1);
        EXPECT_EQ(c.call(store_), c.want);
        EXPECT_TRUE(flash() == before);
    }
    EXPECT_EQ(read("Serial_Number"), "a0f63c00");
}

TEST_F(MtdManage, VerifyInitialisesOnlyABlankArea)
{
    // Text without the marker is left as it is.
    {
        // Written through the flash layer, since the store's own Write would add the marker. The
        // inner scope closes the descriptor before the store opens the device.
        int fd = mtdflash::open(device().c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        const std::string foreign = "<Serial_Number>12345678</Serial_Number>";
        ASSERT_EQ(mtdflash::write(fd, foreign.data(), foreign.size()),
                  static_cast<ssize_t>(foreign.size()));
        mtdflash::close(fd);
    }
    const std::string before = flash();
    // Verify returns 0 both here and on the blank device below, so only the bytes show whether it
    // wrote. The read that follows also shows that a record is found without a marker before it.
    EXPECT_EQ(store_.Verify(), 0);
    EXPECT_TRUE(flash() == before);
    EXPECT_EQ(read("Serial_Number"), "12345678");

    sim::create_device(device(), kDevice, kBlock);
    EXPECT_EQ(store_.Verify(), 0);
    EXPECT_TRUE(area() == area_of(kMarker));
}

TEST_F(MtdManage, FailedWriteIsNotReportedAsSuccess)
{
    ASSERT_EQ(store_.Write("Serial_Number", "a0f63c00"), 0);
    sim::inject(device(), sim::Fault::Write, 0, -1);
    // Remove tells a failed rewrite (-7) from a failed read (-4), whereas Write below has -6 for
    // both.
    EXPECT_EQ(store_.Remove("Serial_Number"), -7);
    // The device was erased before the failed rewrite, as for a power loss
    // at that point: the store is gone and cannot be laid down again either.
    EXPECT_EQ(store_.Write("PCB_Version_Number", "V21"), -6);
}

// A write erases the whole device (four blocks here), then erases and
// programs the area block by block. Power lost after the first erase and
// before the area's first block is programmed loses every record; once that
// block holds the new text (a short store fits in it) the store is whole.
TEST_F(MtdManage, PowerCutDuringWrite)
{
    enum Survivor { Old, None, New };
    struct Case {
        long operations;
        Survivor survivor;
    } cases[] = {{0, Old}, {1, None}, {4, None}, {5, None}, {6, New}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operations);
        sim::create_device(device(), kDevice, kBlock);
        ASSERT_EQ(store_.Write("Serial_Number", "a0f63c00"), 0);
        sim::cut_power_after(c.operations);
        // The result is ignored: what counts is the flash left behind, read once power is back.
        store_.Write("PCB_Version_Number", "V21");
        sim::restore_power();
        switch (c.survivor) {
        case Old:
            EXPECT_EQ(read("Serial_Number"), "a0f63c00");
            EXPECT_EQ(read("PCB_Version_Number"), "error -6");
            break;
        case None:
            EXPECT_EQ(read("Serial_Number"), "error -6");
            break;
        case New:
            EXPECT_EQ(read("Serial_Number"), "a0f63c00");
            EXPECT_EQ(read("PCB_Version_Number"), "V21");
            break;
        }
    }
}

TEST_F(MtdManage, FlashLayerReadsAroundBadBlocks)
{
    int fd = mtdflash::open(device().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    std::string data = std::string(kBlock, 'a') + std::string(kBlock, 'b');
    // With block 0 bad, the 'a' half lands in block 1, and the 'b' half would need block 2, past
    // the 32768 bytes asked for.
    sim::set_bad_block(device(), 0);
    EXPECT_EQ(store_.SecurityWrite(fd, data.data(), static_cast<int>(data.size())),
              static_cast<int>(data.size()));
    std::string back(data.size(), '\0');
    EXPECT_EQ(store_.SecurityRead(fd, &back[0], static_cast<int>(back.size())),
              static_cast<int>(back.size()));
    // Only block 1 lies below the length: one block of the data fits.
    EXPECT_EQ(back, std::string(kBlock, 'a') + std::string(kBlock, '\0'));

    char *text = nullptr;
    int len = -1;
    // The integer first argument selects the overload that hands out the whole text. Nothing is
    // freed afterwards, so a bad descriptor must fail before allocating.
    EXPECT_EQ(store_.Read(-1, &text, &len), -1);
    mtdflash::close(fd);
}

} // namespace
