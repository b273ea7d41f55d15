// The in-process device nodes: what the ioctl path checks and copies.
#include "zu_dispatch.h"

#include "zu_defs.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>

#include <cstring>

namespace {

// A unit that answers the first word of the record as its result, after
// adding 1 to every byte.
struct EchoUnit {
    int opened = 0;
    int released = 0;
    unsigned int last_len = 0;

    static int ioctl(void *self, unsigned int, void *record, unsigned int len)
    {
        static_cast<EchoUnit *>(self)->last_len = len;
        auto *bytes = static_cast<unsigned char *>(record);
        int result = 0;
        // The result is taken before the bytes change, so it shows what the caller sent. A record
        // under 4 bytes gives 0.
        if (len >= 4)
            std::memcpy(&result, bytes, 4);
        for (unsigned int i = 0; i < len; ++i)
            ++bytes[i];
        return result;
    }
    static int open(void *self, int)
    {
        ++static_cast<EchoUnit *>(self)->opened;
        return 0;
    }
    static void release(void *self, int) { ++static_cast<EchoUnit *>(self)->released; }
};

const zu_dispatch_unit_ops kEchoOps{EchoUnit::ioctl, EchoUnit::open, EchoUnit::release};

// Each test gets a fresh unit registered as "echo" with commands 0 to 3 and one open descriptor.
class DispatchTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(zu_dispatch_register("echo", 4, &kEchoOps, &unit), 0);
        fd = zu_dispatch_open("/dev/zu_echo", O_RDWR);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override
    {
        // Closed before the unit is withdrawn, since release is only called while the unit is
        // registered.
        zu_dispatch_close(fd);
        zu_dispatch_unregister("echo");
    }

    // Builds the wrapper the ioctl path expects: it receives the address of this length and
    // pointer pair, not of the record. The length is separate from the command so that tests can
    // make them disagree.
    int call(ZU_U32 cmd, ZU_S32 len, void *record)
    {
        _ZU_WRAPPER_Arg_t arg{};
        arg.__len = len;
        arg.__ptr = static_cast<ZU_U64>(reinterpret_cast<intptr_t>(record));
        return zu_dispatch_ioctl(fd, cmd, &arg);
    }

    EchoUnit unit;
    int fd = -1;
};

TEST_F(DispatchTest, ReadWriteCommandsCopyTheRecordBackWriteCommandsDoNot)
{
    ZU_S32 record[2] = {5, 9};
    // The unit has raised its bytes here too, but a write-only command leaves the caller's record
    // as it was.
    EXPECT_EQ(call(ZU_IOW(1, 8), 8, record), 5);
    EXPECT_EQ(record[0], 5);
    EXPECT_EQ(call(ZU_IOWR(1, 8), 8, record), 5);
    // The little-endian bytes 05 00 00 00 become 06 01 01 01, which reads as 0x01010106.
    EXPECT_EQ(record[0], 0x01010106); // every byte one up
    EXPECT_EQ(record[1], 0x0101010A);
    EXPECT_EQ(unit.opened, 1);
}

TEST_F(DispatchTest, OnlyTheCommandsSizeIsCopied)
{
    unsigned char record[12] = {};
    EXPECT_EQ(call(ZU_IOWR(0, 4), 4, record), 0);
    EXPECT_EQ(unit.last_len, 4u);
    // Byte 3 is the last of the 4 bytes copied and comes back as 1; byte 4 lies beyond them and
    // stays 0.
    EXPECT_EQ(record[3], 1);
    EXPECT_EQ(record[4], 0);
}

TEST_F(DispatchTest, MalformedCallsFailWithErrno)
{
    struct Case {
        const char *what;
        ZU_U32 cmd;
        ZU_S32 len;
        int error;
    };
    ZU_S32 record[2] = {};
    // Each case breaks one check and keeps the others valid, so the errno shows which check
    // refused it. Number 4 is the first one past the 4 registered commands.
    const Case cases[] = {
        {"type other than 'i'", ZU_IOW(1, 8) ^ 0x0100, 8, ENOTTY},
        {"number beyond the handlers", ZU_IOW(4, 8), 8, ENOTTY},
        {"length other than the command's", ZU_IOW(1, 8), 4, EINVAL},
        {"negative length", ZU_IOW(1, 8), -8, EINVAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        errno = 0;
        EXPECT_EQ(call(c.cmd, c.len, record), -1);
        EXPECT_EQ(errno, c.error);
    }
    errno = 0;
    // The wrapper itself is missing here, so the call fails before a length or record is looked
    // at.
    EXPECT_EQ(zu_dispatch_ioctl(fd, ZU_IOW(1, 8), nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(zu_dispatch_ioctl(fd + 1000, ZU_IOW(1, 8), record), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(DispatchTest, SmallNegativeResultsBecomeErrnoOthersPassUnchanged)
{
    // The unit echoes the first word, so the record chooses the result: -22 lies in -4095..-1 and
    // becomes errno 22, EINVAL.
    ZU_S32 record[1] = {-22};
    errno = 0;
    EXPECT_EQ(call(ZU_IOW(2, 4), 4, record), -1);
    EXPECT_EQ(errno, EINVAL);
    // Negative as a 32-bit value too, but far below -4095, so the SDK's result code arrives whole
    // and errno is not used.
    record[0] = static_cast<ZU_S32>(0xA0152003);
    EXPECT_EQ(call(ZU_IOW(2, 4), 4, record), static_cast<ZU_S32>(0xA0152003));
}

TEST_F(DispatchTest, NodesComeAndGoWithTheirUnits)
{
    errno = 0;
    EXPECT_EQ(zu_dispatch_open("/dev/zu_none", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(zu_dispatch_register("echo", 4, &kEchoOps, &unit), -EEXIST);
    ASSERT_EQ(zu_dispatch_unregister("echo"), 0);
    ZU_S32 record[1] = {0};
    errno = 0;
    EXPECT_EQ(call(ZU_IOW(0, 4), 4, record), -1); // the unit left under the open descriptor
    EXPECT_EQ(errno, EBADF);
    // The name is free again once withdrawn. The old descriptor stays tied to the unit it opened
    // and does not move to this one.
    ASSERT_EQ(zu_dispatch_register("echo", 4, &kEchoOps, &unit), 0);
}

TEST_F(DispatchTest, ClosingTellsTheUnit)
{
    const int second = zu_dispatch_open("/dev/zu_echo", O_RDWR);
    ASSERT_GE(second, 0);
    EXPECT_NE(second, fd);
    EXPECT_EQ(zu_dispatch_close(second), 0);
    EXPECT_EQ(unit.released, 1);
    // The first close removed the descriptor's entry, so the second fails and the unit is not told
    // again.
    EXPECT_EQ(zu_dispatch_close(second), -1);
}

} // namespace
