// libzu_vpe against a scripted unit standing for the outside driver: the
// command word and the record bytes of each function, what comes back, and
// the region-luminance request's bounds.
#include "vpe_api.h"

#include "library_test.h"
#include "testsupport/scripted_unit.h"
#include "zu_dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Runs the library's exported calls against a ScriptedUnit that plays the driver and records each
// command word and record it receives. The dispatch ops below are installed as the library's
// device ops, so a call passes through the real DeviceNode and ends in the unit instead of a
// kernel driver. The tests then compare the recorded bytes with hand-written ones and check what
// reaches the caller's structures for a zero and a nonzero result. The node under test is one
// object shared by the whole process, so it has to be closed between tests, while the ops that
// opened it are still installed.
const zu::DeviceOps kDispatchOps{zu_dispatch_open, zu_dispatch_ioctl, zu_dispatch_close};
// The error codes are written out as numbers instead of taken from the library's macros, so a
// changed macro value makes a test fail. The cast is needed because these values exceed the
// positive range of a 32-bit signed result and come out negative.
constexpr ZU_S32 kIllegal = static_cast<ZU_S32>(0xA0072003);
constexpr ZU_S32 kNullPtr = static_cast<ZU_S32>(0xA0072006);
constexpr int kRefused = static_cast<int>(0xA0072007); // a result of the driver

using Bytes = std::vector<uint8_t>;

// Fixture that gives each test a fresh unit and a closed node. gtest constructs the members before
// SetUp and destroys them after TearDown, so `unit` still exists while the node is being closed.
class VpeLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The ops go in before the node is closed, so a descriptor left from earlier code is not
        // carried into this test and the first call has to open the node again.
        zu::set_device_ops(&kDispatchOps);
        close_node();
    }
    void TearDown() override
    {
        // Closing comes before the ops are removed; in the other order the node would be closed
        // without the ops it was opened with.
        close_node();
        zu::set_device_ops(nullptr);
    }
    static void close_node() { libtest::close_node(zu::vpe_device()); }

    // The driver answers `nr` by writing `bytes` at `offset` of the record.
    void reply_with(ZU_U32 nr, int result, size_t offset, const Bytes &bytes)
    {
        // Captures by value because the handler runs long after this function returns, and callers
        // pass temporaries such as {1, 0, 0, 0}. Nothing checks the copy: `offset` plus the size
        // of `bytes` must fit in the record of that command.
        unit.on(nr, [=](ZU_U32, std::vector<uint8_t> &record) {
            std::memcpy(record.data() + offset, bytes.data(), bytes.size());
            return result;
        });
    }

    zvtest::ScriptedUnit unit{"vpe", E_ZU_VPE_CMD_MAX};
};

// The attribute, parameter and crop the get calls send out, and their bytes
// as the board lays them out.
const ZU_VPE_ChannelAttr_t kAttr{1920, 1080, E_ZU_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420, 1, 0, 1,
                                 0,    1};
// Little-endian: 1920 is 0x0780 and gives 0x80, 0x07; 1080 is 0x0438 and gives 0x38, 0x04. The
// pixel format takes four bytes, the five flags one byte each, and the last three zeros are the
// tail that no member fills.
const Bytes kAttrBytes{0x80, 0x07, 0x38, 0x04, 0x09, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0};
const ZU_VPE_ChannelPara_t kPara{1, 2, 3, 4, 5, 6, 7, 8, 9, {10, 11, 12, 13, 14, 15}, 16};
// Sixteen different values in member order, so two swapped members or a shifted array would show
// up in the comparison.
const Bytes kParaBytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const ZU_SYS_WindowRect_t kCrop{10, 20, 640, 480};
// Four 16-bit values, low byte first: 640 is 0x0280 and gives 0x80, 0x02; 480 is 0x01E0 and gives
// 0xE0, 0x01.
const Bytes kCropBytes{10, 0, 20, 0, 0x80, 0x02, 0xE0, 0x01};

// Builds an expected record: a four-byte little-endian channel, then `tail`. Only the low byte of
// the channel is filled, which is enough for numbers up to 255. With channel 2 and kCropBytes the
// result is 2, 0, 0, 0, 10, 0, 20, 0 and so on, 12 bytes in all.
Bytes with_channel(uint8_t chn, const Bytes &tail)
{
    Bytes b(4 + tail.size(), 0);
    b[0] = chn;
    std::copy(tail.begin(), tail.end(), b.begin() + 4);
    return b;
}

// The bytes of a record that no member defines: the attribute's tail after
// its last flag. A structure copied by assignment may carry anything there.
struct Span {
    // Half-open range of byte offsets: `begin` is included, `end` is not.
    size_t begin;
    size_t end;
};
// The attribute starts at offset 4 of the record and its last flag is byte 12 of the attribute, so
// the range is 17 up to 20: three bytes. It is derived with offsetof so that it follows the
// structure if a member is added.
constexpr Span kAttrRecordPadding{offsetof(ZU_VPE_ChannelAttrRec_t, stAttr) +
                                      offsetof(ZU_VPE_ChannelAttr_t, bUvInvert) + sizeof(ZU_BOOL),
                                  sizeof(ZU_VPE_ChannelAttrRec_t)};
static_assert(kAttrRecordPadding.begin < kAttrRecordPadding.end, "the attribute has a tail");

// `record` with its undefined bytes zeroed.
Bytes defined_bytes(Bytes record, const std::vector<Span> &padding)
{
    // The second bound keeps a record that came out too short from being overrun. Its length stays
    // as it was, so the later comparison still reports the difference.
    for (const Span &s : padding)
        for (size_t i = s.begin; i < s.end && i < record.size(); ++i)
            record[i] = 0;
    return record;
}

// Gathers the named members for comparison, since memcmp on the whole structure would also compare
// the tail bytes, which may differ between equal attributes.
auto attr_fields(const ZU_VPE_ChannelAttr_t &a)
{
    return std::make_tuple(a.u16MaxW, a.u16MaxH, a.ePixFmt, a.bNrEn, a.bEdgeEn, a.bEsEn,
                           a.bContrastEn, a.bUvInvert);
}

TEST_F(VpeLibraryTest, EachFunctionIssuesItsCommandWithItsRecord)
{
    ZU_VPE_ChannelAttr_t attr = kAttr;
    ZU_VPE_ChannelPara_t para = kPara;
    ZU_SYS_WindowRect_t crop = kCrop;
    // Starts at a value other than 0, so the expected zero bytes in the rotation record prove that
    // the caller's value was not sent.
    ZU_SYS_Rotate_e rotation = E_ZU_SYS_ROTATE_180;
    const ZU_VPE_PortMode_t mode{1280, 720, E_ZU_SYS_PIXEL_FRAME_YUV422_YUYV,
                                 E_ZU_SYS_COMPRESS_MODE_LINE};
    // Starts out filled for the same purpose: GetPortMode must send twelve zero bytes in place of
    // the mode, and must leave this copy untouched when refused.
    ZU_VPE_PortMode_t mode_out = mode;
    // 1280 is 0x0500 and gives 0, 0x05; 720 is 0x02D0 and gives 0xD0, 0x02. Two four-byte
    // enumerations follow, 0 for the pixel format and 2 for the compression mode.
    const Bytes mode_bytes{0, 0x05, 0xD0, 0x02, 0, 0, 0, 0, 2, 0, 0, 0};
    const Bytes zero12(12, 0);
    struct Case {
        const char *name;
        std::function<ZU_S32()> call;
        ZU_U32 word; // the board's command word
        Bytes record;
        std::vector<Span> padding = {}; // bytes of the record that nothing defines
    } cases[] = {
        {"CreateChannel",
         [&] { return ZU_VPE_CreateChannel(1, &attr); },
         0x40146900,
         with_channel(1, kAttrBytes),
         {kAttrRecordPadding}},
        {"DestroyChannel", [] { return ZU_VPE_DestroyChannel(2); }, 0x40046901, {2, 0, 0, 0}},
        // The attribute, parameter and crop gets send the caller's structure out first.
        {"GetChannelAttr",
         [&] { return ZU_VPE_GetChannelAttr(3, &attr); },
         0xC0146902,
         with_channel(3, kAttrBytes),
         {kAttrRecordPadding}},
        {"SetChannelAttr",
         [&] { return ZU_VPE_SetChannelAttr(0, &attr); },
         0x40146903,
         with_channel(0, kAttrBytes),
         {kAttrRecordPadding}},
        {"StartChannel", [] { return ZU_VPE_StartChannel(4); }, 0x40046904, {4, 0, 0, 0}},
        {"StopChannel", [] { return ZU_VPE_StopChannel(5); }, 0x40046905, {5, 0, 0, 0}},
        {"SetChannelParam", [&] { return ZU_VPE_SetChannelParam(1, &para); }, 0x40146906,
         with_channel(1, kParaBytes)},
        {"GetChannelParam", [&] { return ZU_VPE_GetChannelParam(1, &para); }, 0xC0146907,
         with_channel(1, kParaBytes)},
        {"SetChannelCrop", [&] { return ZU_VPE_SetChannelCrop(2, &crop); }, 0x400C6908,
         with_channel(2, kCropBytes)},
        {"GetChannelCrop", [&] { return ZU_VPE_GetChannelCrop(2, &crop); }, 0xC00C6909,
         with_channel(2, kCropBytes)},
        {"SetChannelRotation",
         [] { return ZU_VPE_SetChannelRotation(3, E_ZU_SYS_ROTATE_270); },
         0x4008690B,
         {3, 0, 0, 0, 3, 0, 0, 0}},
        // The rotation get sends nothing but the channel.
        {"GetChannelRotation",
         [&] { return ZU_VPE_GetChannelRotation(3, &rotation); },
         0xC008690C,
         {3, 0, 0, 0, 0, 0, 0, 0}},
        {"EnablePort",
         [] { return ZU_VPE_EnablePort(1, 2); },
         0x4008690D,
         {1, 0, 0, 0, 2, 0, 0, 0}},
        {"DisablePort",
         [] { return ZU_VPE_DisablePort(1, 3); },
         0x4008690E,
         {1, 0, 0, 0, 3, 0, 0, 0}},
        {"SetPortMode", [&] { return ZU_VPE_SetPortMode(2, 1, &mode); }, 0x4014690F,
         with_channel(2,
                      [&] {
                          // The port number takes four bytes between the channel and the mode, so
                          // the mode starts at offset 8 of the record.
                          Bytes b{1, 0, 0, 0};
                          b.insert(b.end(), mode_bytes.begin(), mode_bytes.end());
                          return b;
                      }())},
        {"GetPortMode", [&] { return ZU_VPE_GetPortMode(2, 1, &mode_out); }, 0xC0146910,
         with_channel(2,
                      [&] {
                          Bytes b{1, 0, 0, 0};
                          b.insert(b.end(), zero12.begin(), zero12.end());
                          return b;
                      }())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the previous case's command, so the count of one below belongs to this call
        // alone.
        unit.clear_calls();
        // The unit is scripted by command number, which is taken out of the full word here. Having
        // the driver refuse lets one run check both that the result passes through and that the
        // get calls write nothing back.
        unit.answer(ZU_IOC_NR_OF(c.word), kRefused);
        EXPECT_EQ(c.call(), kRefused); // the driver's result, unchanged
        ASSERT_EQ(unit.calls().size(), 1u);
        EXPECT_EQ(unit.calls()[0].cmd, c.word);
        // The same spans are zeroed on both sides, so stray tail bytes cannot fail the test while
        // a difference in a defined byte still does.
        EXPECT_EQ(defined_bytes(unit.calls()[0].record, c.padding),
                  defined_bytes(c.record, c.padding));
    }
    // Refused gets left every structure as it was (the others have no padding).
    EXPECT_EQ(attr_fields(attr), attr_fields(kAttr));
    EXPECT_EQ(std::memcmp(&para, &kPara, sizeof para), 0);
    EXPECT_EQ(std::memcmp(&crop, &kCrop, sizeof crop), 0);
    EXPECT_EQ(rotation, E_ZU_SYS_ROTATE_180);
    EXPECT_EQ(std::memcmp(&mode_out, &mode, sizeof mode), 0);
}

TEST_F(VpeLibraryTest, GetCallsCopyBackOnlyOnZero)
{
    // The 1 is there because success means exactly zero: a library that tested only for negative
    // results would copy in that round and fail.
    for (const int result : {0, kRefused, 1}) {
        SCOPED_TRACE(result);
        const bool copied = result == 0;
        // The handlers write their bytes into the record whatever the result is, so in the failing
        // rounds there is data that a careless copy would expose. Offset 4 is just behind the
        // channel.
        reply_with(E_ZU_VPE_CMD_GET_CHANNEL_ATTR, result, 4, kAttrBytes);
        reply_with(E_ZU_VPE_CMD_GET_CHANNEL_PARAM, result, 4, kParaBytes);
        reply_with(E_ZU_VPE_CMD_GET_CHANNEL_CROP, result, 4, kCropBytes);
        reply_with(E_ZU_VPE_CMD_GET_CHANNEL_ROTATION, result, 4, {1, 0, 0, 0});
        // Offset 8 skips both channel and port. The bytes read as width 0x0140 = 320, height
        // 0x00F0 = 240 and pixel format 3, which is RGB565 below; the compression mode is left at
        // zero.
        reply_with(E_ZU_VPE_CMD_GET_PORT_MODE, result, 8, {0x40, 1, 0xF0, 0, 3, 0, 0, 0});

        ZU_VPE_ChannelAttr_t attr{};
        ZU_VPE_ChannelPara_t para{};
        ZU_SYS_WindowRect_t crop{};
        ZU_SYS_Rotate_e rotation = E_ZU_SYS_ROTATE_270;
        ZU_VPE_PortMode_t mode{};
        EXPECT_EQ(ZU_VPE_GetChannelAttr(0, &attr), result);
        EXPECT_EQ(ZU_VPE_GetChannelParam(0, &para), result);
        EXPECT_EQ(ZU_VPE_GetChannelCrop(0, &crop), result);
        EXPECT_EQ(ZU_VPE_GetChannelRotation(0, &rotation), result);
        EXPECT_EQ(ZU_VPE_GetPortMode(0, 0, &mode), result);

        // Checking the first and the last member shows that the structure was copied whole. The
        // outputs began zeroed, so 0 means untouched.
        EXPECT_EQ(attr.u16MaxW, copied ? 1920 : 0);
        EXPECT_EQ(attr.bUvInvert, copied ? 1 : 0);
        EXPECT_EQ(para.u8Contrast, copied ? 16 : 0);
        EXPECT_EQ(para.u8EdgeGain[5], copied ? 15 : 0);
        EXPECT_EQ(crop.u16Height, copied ? 480 : 0);
        EXPECT_EQ(rotation, copied ? E_ZU_SYS_ROTATE_90 : E_ZU_SYS_ROTATE_270);
        EXPECT_EQ(mode.u16Width, copied ? 320 : 0);
        EXPECT_EQ(mode.ePixelFormat,
                  copied ? E_ZU_SYS_PIXEL_FRAME_RGB565 : E_ZU_SYS_PIXEL_FRAME_YUV422_YUYV);
    }
}

TEST_F(VpeLibraryTest, RegionLuminanceCarriesUpToSixRegions)
{
    // The driver answers each region with 100 + its index.
    unit.on(E_ZU_VPE_CMD_GET_CHANNEL_REGION_LUMA, [](ZU_U32, std::vector<uint8_t> &record) {
        ZU_VPE_GetChannelRegionLuma_t rec;
        std::memcpy(&rec, record.data(), sizeof rec);
        // Fills all six slots no matter how many regions were asked for. Any limit on what reaches
        // the caller's array must therefore come from the library.
        for (ZU_U32 i = 0; i < ZU_VPE_MAX_REGION_NUM; ++i)
            rec.au32LumaData[i] = 100 + i;
        std::memcpy(record.data(), &rec, sizeof rec);
        return 0;
    });
    // Seven entries, one above the limit, each with a different position: rects[3] is {3, 6, 16,
    // 8}. An entry copied to the wrong slot would not match.
    ZU_SYS_WindowRect_t rects[7];
    for (ZU_U16 i = 0; i < 7; ++i)
        rects[i] = {static_cast<ZU_U16>(i), static_cast<ZU_U16>(2 * i), 16, 8};

    // Covers the limit, one region, none, one too many, and the largest count. Zero regions is a
    // valid request that still issues its command, while a count above six is refused before any
    // command goes out.
    struct Case {
        ZU_U32 regions;
        ZU_S32 rc;
        size_t commands;
        int copied; // luminance values written to the caller's array
    } cases[] = {{6, 0, 1, 6},
                 {1, 0, 1, 1},
                 {0, 0, 1, 0},
                 {7, kIllegal, 0, 0},
                 {0xFFFFFFFF, kIllegal, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.regions);
        unit.clear_calls();
        const ZU_VPE_RegionInfo_t info{rects, c.regions};
        // Two elements longer than the six a record can return, and prefilled with a marker, so a
        // write past the requested count is seen. For one region, luma[0] becomes 100 and the
        // other seven keep 0xDEAD.
        ZU_U32 luma[8];
        std::fill(std::begin(luma), std::end(luma), 0xDEADu);
        EXPECT_EQ(ZU_VPE_GetChannelRegionLuma(2, &info, luma, 40), c.rc);
        ASSERT_EQ(unit.calls().size(), c.commands);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(luma[i], i < c.copied ? 100u + i : 0xDEADu) << i;
        // A refused request left no recorded call to inspect.
        if (c.commands == 0)
            continue;
        // Held in a local so that the reference taken next stays valid for the rest of the loop
        // body.
        const auto calls = unit.calls();
        const auto &call = calls[0];
        EXPECT_EQ(call.cmd, 0xC054690Au);
        ZU_VPE_GetChannelRegionLuma_t sent;
        // Must stop the test on a mismatch, since the memcpy below reads a full structure from the
        // record.
        ASSERT_EQ(call.record.size(), sizeof sent);
        std::memcpy(&sent, call.record.data(), sizeof sent);
        EXPECT_EQ(sent.VpeCh, 2u);
        EXPECT_EQ(sent.u32RegionNum, c.regions);
        EXPECT_EQ(sent.s32MilliSec, 40);
        for (ZU_U32 i = 0; i < ZU_VPE_MAX_REGION_NUM; ++i) {
            // Slots past the requested count must go out zeroed. With one region, slot 0 equals
            // rects[0] and slots 1 to 5 are empty rectangles.
            const ZU_SYS_WindowRect_t want = i < c.regions ? rects[i] : ZU_SYS_WindowRect_t{};
            EXPECT_EQ(std::memcmp(&sent.astWinRect[i], &want, sizeof want), 0) << i;
            EXPECT_EQ(sent.au32LumaData[i], 0u);
        }
    }

    // A refused request copies nothing back.
    unit.answer(E_ZU_VPE_CMD_GET_CHANNEL_REGION_LUMA, kRefused);
    const ZU_VPE_RegionInfo_t six{rects, 6};
    ZU_U32 luma[6] = {};
    EXPECT_EQ(ZU_VPE_GetChannelRegionLuma(0, &six, luma, 0), kRefused);
    EXPECT_EQ(luma[0], 0u);
}

TEST_F(VpeLibraryTest, NullPointersAreRefusedWithoutACommand)
{
    ZU_SYS_WindowRect_t rect{};
    ZU_U32 luma[1];
    // Asks for one region without giving its rectangle; the count is valid, so only the pointer
    // check can refuse it.
    const ZU_VPE_RegionInfo_t no_rects{nullptr, 1};
    const ZU_VPE_RegionInfo_t one{&rect, 1};
    struct Case {
        const char *name;
        std::function<ZU_S32()> call;
    } cases[] = {
        {"CreateChannel", [] { return ZU_VPE_CreateChannel(0, nullptr); }},
        {"GetChannelAttr", [] { return ZU_VPE_GetChannelAttr(0, nullptr); }},
        {"SetChannelAttr", [] { return ZU_VPE_SetChannelAttr(0, nullptr); }},
        {"SetChannelParam", [] { return ZU_VPE_SetChannelParam(0, nullptr); }},
        {"GetChannelParam", [] { return ZU_VPE_GetChannelParam(0, nullptr); }},
        {"SetChannelCrop", [] { return ZU_VPE_SetChannelCrop(0, nullptr); }},
        {"GetChannelCrop", [] { return ZU_VPE_GetChannelCrop(0, nullptr); }},
        {"GetChannelRotation", [] { return ZU_VPE_GetChannelRotation(0, nullptr); }},
        {"SetPortMode", [] { return ZU_VPE_SetPortMode(0, 0, nullptr); }},
        {"GetPortMode", [] { return ZU_VPE_GetPortMode(0, 0, nullptr); }},
        {"region info", [&] { return ZU_VPE_GetChannelRegionLuma(0, nullptr, luma, 0); }},
        {"rectangles", [&] { return ZU_VPE_GetChannelRegionLuma(0, &no_rects, luma, 0); }},
        {"luminance", [&] { return ZU_VPE_GetChannelRegionLuma(0, &one, nullptr, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), kNullPtr);
    }
    // Checked once after the loop: none of the refused calls may have reached the driver.
    EXPECT_TRUE(unit.calls().empty());
    // No region asks for no array.
    const ZU_VPE_RegionInfo_t none{nullptr, 0};
    // With a count of zero the library looks at neither array, so both may be null and the command
    // still succeeds.
    EXPECT_EQ(ZU_VPE_GetChannelRegionLuma(0, &none, nullptr, 0), 0);
}

TEST_F(VpeLibraryTest, TheNodeOpensOnce)
{
    EXPECT_EQ(ZU_VPE_StartChannel(0), 0);
    EXPECT_EQ(ZU_VPE_StopChannel(0), 0);
    // Both calls go through the same open node. The count starts from the closed node that SetUp
    // left.
    EXPECT_EQ(unit.opens(), 1);
}

// Uses no fixture, so no unit is there to serve the path and opening fails. The call then returns
// -1 instead of a driver code.
TEST(VpeLibraryNode, AMissingNodeFailsEveryCall)
{
    zu::set_device_ops(&kDispatchOps); // nothing serves "/dev/zu_vpe"
    // The second round shows that a failed open is tried and reported again on the next call.
    // Output is captured per round, so messages from the first cannot satisfy the second.
    for (int i = 0; i < 2; ++i) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(ZU_VPE_StartChannel(0), -1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("[vpe] failed to open /dev/zu_vpe!("), std::string::npos) << out;
        EXPECT_NE(out.find("[vpe] failed to ioctl 0x40046904!("), std::string::npos) << out;
    }
    zu::set_device_ops(nullptr);
}

} // namespace
