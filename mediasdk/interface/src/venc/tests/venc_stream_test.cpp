// Fetching and releasing encoded frames, the output port's depth and
// descriptor, and channels the library cannot track.
#include "venc_fixture.h"

#include <poll.h>

#include <functional>
#include <string>

using namespace venctest;

namespace {

// Channel and device differ from each other and from 0, so exchanging them in a port would miss
// the queued frame.
constexpr ZU_VENC_CHN kChn = 1;
constexpr ZU_U32 kDev = 2;
// Where the driver's answer to GET_STREAM puts the stream information.
constexpr size_t kInfoOffset = 4 + 12;
// Byte 60 of the record. ZU_VENC_GetStream copies the information block as a whole, and the NAL
// scan then picks the encoder type out of eRefType at this place.
constexpr size_t kEncoderTypeOffset = kInfoOffset + 44;

// Has to equal the port the library builds for this channel: same module, device and channel, port
// number 0.
const ZU_SYS_ChnPort_t kPort{E_ZU_MODULE_ID_VENC, kDev, kChn, 0};

ZU_S32 venc_code(ZU_ErrCode_e e)
{
    return ZU_ERROR_CODE(E_ZU_MODULE_ID_VENC, e);
}

// Scripts a driver that answers both commands ZU_VENC_GetStream issues, the stream information and
// the channel's device id. Tests queue a frame on kPort for the buffer half of the call, or
// replace one of the answers to make it fail.
class VencStreamTest : public VencTest {
  protected:
    void SetUp() override
    {
        VencTest::SetUp();
        unit.on(E_ZU_VENC_CMD_GET_CHN_DEVID, [](ZU_U32, std::vector<uint8_t> &r) {
            // The device id follows the four-byte channel number in the record.
            put_word(r, 4, kDev);
            return 0;
        });
        unit.on(E_ZU_VENC_CMD_GET_STREAM, [](ZU_U32, std::vector<uint8_t> &r) {
            put_word(r, kInfoOffset, 4321); // picture bytes
            put_word(r, kEncoderTypeOffset, E_ZU_VENC_MODTYPE_H264E);
            return 0;
        });
        stream.pstPack = packs;
        // Two packs are offered, so the library setting the count to 1 is visible.
        stream.u32PackCount = 2;
    }

    ZU_VENC_Pack_t packs[2]{};
    ZU_VENC_Stream_t stream{};
};

TEST_F(VencStreamTest, AFrameIsFetchedAnnotatedAndReleased)
{
    // SPS at 0..7, PPS at 8..13, and an IDR slice with a three-byte start code at 14..20.
    const uint8_t frame[] = {0, 0,    0,    1, 0x67, 0x42, 0x00, 0x1F, 0,    0,   0,
                             1, 0x68, 0xCE, 0, 0,    1,    0x65, 0x88, 0x80, 0x40};
    // The sequence number is wider than 32 bits; u32Seq keeps the low half, 7. The final 1 marks
    // the end of the stream.
    ASSERT_GT(zu_sys_sim_queue_raw(&kPort, frame, sizeof frame, 4096, 90000, 0x100000007ull, 1), 0);

    ASSERT_EQ(ZU_VENC_GetStream(kChn, &stream, 40), 0);
    // The record told the driver the caller's time-out.
    const auto calls = unit.calls();
    // The stream information is asked for before the device id, so it is the first call recorded.
    ASSERT_EQ(ZU_IOC_NR_OF(calls.at(0).cmd), static_cast<ZU_U32>(E_ZU_VENC_CMD_GET_STREAM));
    EXPECT_EQ(word_at(calls.at(0).record, 0), static_cast<ZU_U32>(kChn));
    // The time-out comes after the stream information, at byte 72 of the record.
    EXPECT_EQ(word_at(calls.at(0).record, 72), 40u);

    EXPECT_EQ(stream.u32PackCount, 1u);
    EXPECT_EQ(stream.u32Seq, 7u);
    EXPECT_EQ(stream.stH264Info.u32PicBytesNum, 4321u);
    // The driver's answer had the encoder type in this field; the scan replaced it with the
    // slice's reference type.
    EXPECT_EQ(stream.stH264Info.eRefType, E_ZU_VENC_BASE_IDR);
    const ZU_VENC_Pack_t &pack = packs[0];
    ASSERT_NE(pack.pu8Addr, nullptr);
    EXPECT_EQ(std::memcmp(pack.pu8Addr, frame, sizeof frame), 0);
    // The caller gets the queued buffer itself, not a copy, so both addresses name the same
    // memory.
    EXPECT_EQ(pack.phyAddr, zu_sys_sim_virt_to_phys(pack.pu8Addr));
    EXPECT_EQ(pack.u32Len, sizeof frame);
    EXPECT_EQ(pack.u64PTS, 90000u);
    EXPECT_EQ(pack.bFrameEnd, 3); // end of stream
    EXPECT_EQ(pack.stDataType.eH264EType, E_ZU_VENC_H264E_NALU_SPS);
    // Three units were found; the first is described by stDataType and the other two by the table.
    EXPECT_EQ(pack.u32DataNum, 2u);
    EXPECT_EQ(_astUsrChnInfo[kChn].u32DevId, kDev);
    void *flushed = nullptr;
    ZU_U32 flushed_size = 0;
    zu_sys_sim_last_flush(&flushed, &flushed_size);
    // The cache call covers exactly the content, 21 bytes here, not the 4096-byte buffer.
    EXPECT_EQ(flushed, pack.pu8Addr);
    EXPECT_EQ(flushed_size, sizeof frame);

    EXPECT_EQ(zu_sys_sim_held_buffers(), 1u);
    EXPECT_EQ(ZU_VENC_ReleaseStream(kChn, &stream), 0);
    EXPECT_EQ(zu_sys_sim_held_buffers(), 0u);
    // The first release cleared the handle, so there is nothing left to give back.
    EXPECT_EQ(ZU_VENC_ReleaseStream(kChn, &stream), venc_code(E_ZU_ERR_NULL_PTR));
}

TEST_F(VencStreamTest, AFrameWithoutEndOfStreamEndsOnlyTheFrame)
{
    const uint8_t frame[] = {0, 0, 0, 1, 0x41, 0x9A};
    ASSERT_GT(zu_sys_sim_queue_raw(&kPort, frame, sizeof frame, 64, 1, 2, 0), 0);
    // -1 is the lowest time-out accepted.
    ASSERT_EQ(ZU_VENC_GetStream(kChn, &stream, -1), 0);
    EXPECT_EQ(packs[0].bFrameEnd, 1);
    EXPECT_EQ(stream.stH264Info.eRefType, E_ZU_VENC_BASE_P_REFBYBASE);
}

TEST_F(VencStreamTest, ArgumentsAreCheckedBeforeAnyCall)
{
    EXPECT_EQ(ZU_VENC_GetStream(kChn, &stream, -2), venc_code(E_ZU_ERR_ILLEGAL_PARAM));
    EXPECT_EQ(ZU_VENC_GetStream(kChn, nullptr, 0), venc_code(E_ZU_ERR_NULL_PTR));
    // Both refusals come before the first command, so the driver has recorded nothing.
    EXPECT_TRUE(unit.calls().empty());
}

TEST_F(VencStreamTest, ACallerWithoutPacksIsRefusedAfterTheDriverCalls)
{
    // The pack check follows both driver calls but precedes the buffer request, so a refusal here
    // leaves no buffer held.
    stream.pstPack = nullptr;
    EXPECT_EQ(ZU_VENC_GetStream(kChn, &stream, 0), venc_code(E_ZU_ERR_ILLEGAL_PARAM));
    stream.pstPack = packs;
    stream.u32PackCount = 0;
    EXPECT_EQ(ZU_VENC_GetStream(kChn, &stream, 0), venc_code(E_ZU_ERR_ILLEGAL_PARAM));
}

TEST_F(VencStreamTest, DriverFailuresAreReturnedUnchanged)
{
    const ZU_S32 code = venc_code(E_ZU_ERR_CHN_NOT_STARTED);
    unit.answer(E_ZU_VENC_CMD_GET_STREAM, code);
    EXPECT_EQ(ZU_VENC_GetStream(kChn, &stream, 0), code);
    // Makes the first command succeed again, so that the device lookup is reached.
    unit.on(E_ZU_VENC_CMD_GET_STREAM, [](ZU_U32, std::vector<uint8_t> &) { return 0; });
    unit.answer(E_ZU_VENC_CMD_GET_CHN_DEVID, venc_code(E_ZU_ERR_UNEXIST));
    EXPECT_EQ(ZU_VENC_GetStream(kChn, &stream, 0), venc_code(E_ZU_ERR_UNEXIST));
    // The lookup writes this marker straight into the channel's table entry before it asks the
    // driver, and a failure leaves it there.
    EXPECT_EQ(_astUsrChnInfo[kChn].u32DevId, 0xFFFFFFFFu);
}

// What the base library answers, and what the caller gets.
struct BufferCase {
    const char *what;
    ZU_S32 sys_result;
    // Zero means no buffer, even when sys_result reports success.
    ZU_SYS_BUF_HANDLE handle;
    // Matters for the no-buffer answer alone: 0 turns it into this module's code, other values
    // pass the base library's code through.
    ZU_S32 timeout;
    ZU_S32 expected;
};

TEST_F(VencStreamTest, BaseLibraryAnswersAreTranslated)
{
    // The base library's own no-buffer code. It differs from the 0xA002200D expected when polling
    // in the module part, 09 against 02.
    const ZU_S32 nobuf = static_cast<ZU_S32>(0xA009200D);
    const BufferCase cases[] = {
        {"no buffer, polling", nobuf, 0, 0, static_cast<ZU_S32>(0xA002200D)},
        {"no buffer, waiting", nobuf, 0, 100, nobuf},
        {"no buffer, waiting forever", nobuf, 0, -1, nobuf},
        {"other failure", static_cast<ZU_S32>(0xA0092003), 0, 0, static_cast<ZU_S32>(0xA002200E)},
        {"other failure, waiting", -1, 0, 100, static_cast<ZU_S32>(0xA002200E)},
        {"buffer without a handle", 0, 0, 0, static_cast<ZU_S32>(0xA002200E)},
    };
    for (const BufferCase &c : cases) {
        SCOPED_TRACE(c.what);
        ZU_SYS_BufInfo_t info{};
        zu_sys_sim_inject_output_get(c.sys_result, c.handle, &info);
        EXPECT_EQ(ZU_VENC_GetStream(kChn, &stream, c.timeout), c.expected);
        // After each failure the entry must look empty, or a later release would put back a buffer
        // that was not obtained.
        EXPECT_EQ(_astUsrChnInfo[kChn].hHandle, 0);
    }
}

TEST_F(VencStreamTest, AnUnusableBufferIsGivenBackBeforeTheError)
{
    struct Case {
        const char *what;
        // Breaks one property of an otherwise usable buffer, so the code returned can be traced to
        // that property.
        std::function<void(ZU_SYS_RawData_t &)> spoil;
        ZU_S32 expected;
    };
    const Case cases[] = {
        {"no address", [](ZU_SYS_RawData_t &raw) { raw.pVirAddr = nullptr; },
         static_cast<ZU_S32>(0xA0022011)},
        {"content fills the buffer",
         [](ZU_SYS_RawData_t &raw) { raw.u32ContentSize = raw.u32BufSize; },
         static_cast<ZU_S32>(0xA002200F)},
        {"content beyond the buffer",
         [](ZU_SYS_RawData_t &raw) { raw.u32ContentSize = raw.u32BufSize + 1; },
         static_cast<ZU_S32>(0xA002200F)},
    };
    uint8_t bytes[64] = {};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZU_SYS_BufInfo_t info{};
        info.eBufType = E_ZU_SYS_BUFDATA_RAW;
        info.stRawData.pVirAddr = bytes;
        info.stRawData.u32BufSize = sizeof bytes;
        // 8 bytes in a 64-byte buffer is acceptable; content has to stay strictly below the buffer
        // size, so 64 of 64 is refused as well as 65.
        info.stRawData.u32ContentSize = 8;
        c.spoil(info.stRawData);
        ASSERT_GT(zu_sys_sim_queue_output(&kPort, &info), 0);
        EXPECT_EQ(ZU_VENC_GetStream(kChn, &stream, 0), c.expected);
        // The library has already returned the buffer, and the cleared handle keeps the release
        // below from returning it twice.
        EXPECT_EQ(zu_sys_sim_held_buffers(), 0u);
        EXPECT_EQ(_astUsrChnInfo[kChn].hHandle, 0);
        EXPECT_EQ(ZU_VENC_ReleaseStream(kChn, &stream), venc_code(E_ZU_ERR_NULL_PTR));
    }
}

TEST_F(VencStreamTest, ChannelsBeyondTheTableNeverTouchIt)
{
    // One below the table, the first index past its end, and one far outside.
    const ZU_VENC_CHN outside[] = {-1, 64, 1000};
    for (ZU_VENC_CHN chn : outside) {
        SCOPED_TRACE(chn);
        unit.clear_calls();
        EXPECT_EQ(ZU_VENC_GetStream(chn, &stream, 0), venc_code(E_ZU_ERR_INVALID_CHNID));
        EXPECT_EQ(ZU_VENC_ReleaseStream(chn, &stream), venc_code(E_ZU_ERR_INVALID_CHNID));
        EXPECT_EQ(ZU_VENC_SetMaxStreamCnt(chn, 4), venc_code(E_ZU_ERR_INVALID_CHNID));
        ZU_U32 count = 99;
        // This function answers with the general failure code where its neighbours give the
        // invalid-channel code.
        EXPECT_EQ(ZU_VENC_GetMaxStreamCnt(chn, &count), venc_code(E_ZU_ERR_FAILED));
        EXPECT_EQ(count, 99u);
        EXPECT_EQ(ZU_VENC_GetFd(chn), -1);
        EXPECT_EQ(ZU_VENC_CloseFd(chn), -1);
        EXPECT_TRUE(unit.calls().empty());
        // The driver decides about the channel; the library only keeps no entry for it.
        ZU_VENC_ChnAttr_t attr{};
        EXPECT_EQ(ZU_VENC_CreateChn(chn, &attr), 0);
        EXPECT_EQ(unit.calls().size(), 1u);
    }
}

TEST_F(VencStreamTest, MaxStreamCountIsThreeAfterCreationAndSetsThePortDepth)
{
    ZU_VENC_ChnAttr_t attr{};
    ZU_U32 count = 0;
    ASSERT_EQ(ZU_VENC_CreateChn(kChn, &attr), 0);
    ASSERT_EQ(ZU_VENC_GetMaxStreamCnt(kChn, &count), 0);
    // Creation records 3 in the library's table; the count is read from there, not from the
    // driver.
    EXPECT_EQ(count, 3u);

    ASSERT_EQ(ZU_VENC_SetMaxStreamCnt(kChn, 6), 0);
    ZU_U32 user = 0, queue = 0;
    ASSERT_EQ(zu_sys_sim_port_depth(&kPort, &user, &queue), 0);
    // The user depth is a fixed 5; the requested count sets the queue depth alone.
    EXPECT_EQ(user, 5u);
    EXPECT_EQ(queue, 6u);
    ASSERT_EQ(ZU_VENC_GetMaxStreamCnt(kChn, &count), 0);
    EXPECT_EQ(count, 6u);

    const ZU_S32 sys_failure = static_cast<ZU_S32>(0xA0092003);
    zu_sys_sim_fail_next(ZU_SYS_SIM_SET_DEPTH, sys_failure);
    EXPECT_EQ(ZU_VENC_SetMaxStreamCnt(kChn, 9), sys_failure);
    ASSERT_EQ(ZU_VENC_GetMaxStreamCnt(kChn, &count), 0);
    // The count is stored only after the port accepted the new depth, so the refused 9 leaves 6 in
    // place.
    EXPECT_EQ(count, 6u);

    const ZU_S32 no_device = venc_code(E_ZU_ERR_UNEXIST);
    unit.answer(E_ZU_VENC_CMD_GET_CHN_DEVID, no_device);
    // The device id is needed to name the port, so a failed lookup ends the call before any depth
    // is set.
    EXPECT_EQ(ZU_VENC_SetMaxStreamCnt(kChn, 9), no_device);
}

TEST_F(VencStreamTest, TheDescriptorPollsReadableWhileAFrameWaits)
{
    EXPECT_EQ(ZU_VENC_CloseFd(kChn), -1); // none taken yet
    const ZU_S32 fd = ZU_VENC_GetFd(kChn);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(_astUsrChnInfo[kChn].s32Fd, fd);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
    const uint8_t frame[] = {0, 0, 1, 0x41};
    ASSERT_GT(zu_sys_sim_queue_raw(&kPort, frame, sizeof frame, 64, 0, 0, 0), 0);
    EXPECT_EQ(poll(&p, 1, 0), 1);
    ASSERT_EQ(ZU_VENC_GetStream(kChn, &stream, 0), 0);
    // Fetching empties the queue, so the descriptor goes quiet although the buffer is still held
    // until the release below.
    EXPECT_EQ(poll(&p, 1, 0), 0);
    EXPECT_EQ(ZU_VENC_ReleaseStream(kChn, &stream), 0);

    EXPECT_EQ(ZU_VENC_CloseFd(kChn), 0);
    EXPECT_EQ(_astUsrChnInfo[kChn].s32Fd, -1);
    // Closing resets the stored descriptor to -1, so a second close finds none.
    EXPECT_EQ(ZU_VENC_CloseFd(kChn), -1);
}

TEST_F(VencStreamTest, DescriptorFailuresGiveMinusOneOrMinusTwo)
{
    zu_sys_sim_fail_next(ZU_SYS_SIM_GET_FD, static_cast<ZU_S32>(0xA009201D));
    // -2 means the port was known but the base library gave no descriptor; -1 below means the
    // device lookup failed before it was asked.
    EXPECT_EQ(ZU_VENC_GetFd(kChn), -2);
    unit.answer(E_ZU_VENC_CMD_GET_CHN_DEVID, venc_code(E_ZU_ERR_UNEXIST));
    EXPECT_EQ(ZU_VENC_GetFd(kChn), -1);
}

} // namespace
