// Which command each function issues, with which record, and how the node
// is opened.
#include "venc_fixture.h"

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>

using namespace venctest;

namespace {

// A nonzero channel, so a record whose first word was left at zero cannot pass the channel check.
constexpr ZU_VENC_CHN kChn = 7;

// One row of the command table: the name shown on failure, a callable that returns 0 on the
// expected outcome, and the command word its first request must carry.
struct CommandCase {
    const char *function;
    std::function<ZU_S32()> call;
    // The low byte is the command number, the next byte the type, then the record size, with the
    // direction in the top two bits. 0x404C6902 is therefore a write of 0x4C = 76 bytes with
    // number 2.
    ZU_U32 word; // the board's command word
};

// Parameters for every call; their contents do not matter here.
struct Params {
    ZU_VENC_ModParam_t mod{};
    ZU_VENC_ChnAttr_t attr{};
    ZU_VENC_RecvPicParam_t recv{};
    ZU_VENC_ChnStat_t stat{};
    ZU_VENC_Pack_t pack{};
    ZU_VENC_Stream_t stream{};
    // Four bytes to match the length of 4 that the InsertUserData case passes.
    ZU_U8 data[4] = {1, 2, 3, 4};
    ZU_VENC_H264IdrPicIdCfg_t idr{};
    ZU_VENC_RoiCfg_t roi{};
    ZU_VENC_RoiBgFrameRate_t bg{};
    ZU_VENC_ParamH264SliceSplit_t s264{};
    ZU_VENC_ParamH264InterPred_t inter264{};
    ZU_VENC_ParamH264IntraPred_t intra264{};
    // Must stay zeroed: the transform setters refuse nonzero modes before issuing a command, which
    // would fail their table rows.
    ZU_VENC_ParamH264Trans_t trans264{};
    ZU_VENC_ParamH264Entropy_t entropy{};
    ZU_VENC_ParamH264Dblk_t dblk264{};
    ZU_VENC_ParamH264Vui_t vui264{};
    ZU_VENC_ParamH265SliceSplit_t s265{};
    ZU_VENC_ParamH265InterPred_t inter265{};
    ZU_VENC_ParamH265IntraPred_t intra265{};
    ZU_VENC_ParamH265Trans_t trans265{};
    ZU_VENC_ParamH265Dblk_t dblk265{};
    ZU_VENC_ParamH265Vui_t vui265{};
    ZU_VENC_ParamJpeg_t jpeg{};
    ZU_VENC_RcParam_t rc{};
    ZU_VENC_ParamRef_t ref{};
    ZU_VENC_CropCfg_t crop{};
    ZU_VENC_ParamFrameLost_t lost{};
    ZU_VENC_SuperFrameCfg_t super{};
    ZU_VENC_RcPriority_e prio = E_ZU_VENC_RC_PRIORITY_BITRATE_FIRST;
    ZU_U32 dev = 0;
};

// Builds the table that drives the command test. The lambdas hold references into `p`, so the
// Params object must outlive the returned vector, and calls that fill a structure write into that
// shared object.
std::vector<CommandCase> command_cases(Params &p)
{
    // GetStream needs somewhere to put packs, so the stream points at the single pack in the same
    // object. Copying Params would leave the copy's stream pointing at the original's pack.
    p.stream.pstPack = &p.pack;
    p.stream.u32PackCount = 1;
    // Sizes count the leading channel word as well as the structure: SetCrop's 0x18 is 4 + 20
    // bytes. GetRoiCfg is 0x24 = 36 against 32 for SetRoiCfg, because the request also carries the
    // region index in a word of its own.
    return {
        {"SetModParam", [&] { return ZU_VENC_SetModParam(&p.mod); }, 0x40046900},
        {"GetModParam", [&] { return ZU_VENC_GetModParam(&p.mod); }, 0xC0046901},
        {"CreateChn", [&] { return ZU_VENC_CreateChn(kChn, &p.attr); }, 0x404C6902},
        {"DestroyChn", [&] { return ZU_VENC_DestroyChn(kChn); }, 0x40046903},
        {"ResetChn", [&] { return ZU_VENC_ResetChn(kChn); }, 0x40046904},
        {"StartRecvPic", [&] { return ZU_VENC_StartRecvPic(kChn); }, 0x40046905},
        {"StartRecvPicEx", [&] { return ZU_VENC_StartRecvPicEx(kChn, &p.recv); }, 0x40086906},
        {"StopRecvPic", [&] { return ZU_VENC_StopRecvPic(kChn); }, 0x40046907},
        {"Query", [&] { return ZU_VENC_Query(kChn, &p.stat); }, 0xC01C6908},
        {"SetChnAttr", [&] { return ZU_VENC_SetChnAttr(kChn, &p.attr); }, 0x404C6909},
        {"GetChnAttr", [&] { return ZU_VENC_GetChnAttr(kChn, &p.attr); }, 0xC04C690A},
        {"GetStream",
         [&] {
             // With no stream scripted, the expected outcome is the NOBUF code rather than 0. The
             // lambda maps that code to 0 and anything else to -1, so the loop can treat this row
             // like the others.
             return ZU_VENC_GetStream(kChn, &p.stream, 0) ==
                            ZU_ERROR_CODE(E_ZU_MODULE_ID_VENC, E_ZU_ERR_NOBUF)
                        ? 0
                        : -1;
         },
         0xC04C690B},
        {"InsertUserData", [&] { return ZU_VENC_InsertUserData(kChn, p.data, 4); }, 0x400C690D},
        {"RequestIdr", [&] { return ZU_VENC_RequestIdr(kChn, 1); }, 0x40086910},
        {"EnableIdr", [&] { return ZU_VENC_EnableIdr(kChn, 1); }, 0x40086911},
        {"SetH264IdrPicId", [&] { return ZU_VENC_SetH264IdrPicId(kChn, &p.idr); }, 0x400C6912},
        {"GetH264IdrPicId", [&] { return ZU_VENC_GetH264IdrPicId(kChn, &p.idr); }, 0xC00C6913},
        {"SetRoiCfg", [&] { return ZU_VENC_SetRoiCfg(kChn, &p.roi); }, 0x40206916},
        {"GetRoiCfg", [&] { return ZU_VENC_GetRoiCfg(kChn, 1, &p.roi); }, 0xC0246917},
        {"SetRoiBgFrameRate", [&] { return ZU_VENC_SetRoiBgFrameRate(kChn, &p.bg); }, 0x400C6918},
        {"GetRoiBgFrameRate", [&] { return ZU_VENC_GetRoiBgFrameRate(kChn, &p.bg); }, 0xC00C6919},
        {"SetH264SliceSplit", [&] { return ZU_VENC_SetH264SliceSplit(kChn, &p.s264); }, 0x400C691A},
        {"GetH264SliceSplit", [&] { return ZU_VENC_GetH264SliceSplit(kChn, &p.s264); }, 0xC00C691B},
        {"SetH264InterPred", [&] { return ZU_VENC_SetH264InterPred(kChn, &p.inter264); },
         0x4014691C},
        {"GetH264InterPred", [&] { return ZU_VENC_GetH264InterPred(kChn, &p.inter264); },
         0xC014691D},
        {"SetH264IntraPred", [&] { return ZU_VENC_SetH264IntraPred(kChn, &p.intra264); },
         0x401C691E},
        {"GetH264IntraPred", [&] { return ZU_VENC_GetH264IntraPred(kChn, &p.intra264); },
         0xC01C691F},
        {"SetH264Trans", [&] { return ZU_VENC_SetH264Trans(kChn, &p.trans264); }, 0x40106920},
        {"GetH264Trans", [&] { return ZU_VENC_GetH264Trans(kChn, &p.trans264); }, 0xC0106921},
        {"SetH264Entropy", [&] { return ZU_VENC_SetH264Entropy(kChn, &p.entropy); }, 0x400C6922},
        {"GetH264Entropy", [&] { return ZU_VENC_GetH264Entropy(kChn, &p.entropy); }, 0xC00C6923},
        {"SetH264Dblk", [&] { return ZU_VENC_SetH264Dblk(kChn, &p.dblk264); }, 0x40106924},
        {"GetH264Dblk", [&] { return ZU_VENC_GetH264Dblk(kChn, &p.dblk264); }, 0xC0106925},
        {"SetH264Vui", [&] { return ZU_VENC_SetH264Vui(kChn, &p.vui264); }, 0x40206926},
        {"GetH264Vui", [&] { return ZU_VENC_GetH264Vui(kChn, &p.vui264); }, 0xC0206927},
        {"SetH265SliceSplit", [&] { return ZU_VENC_SetH265SliceSplit(kChn, &p.s265); }, 0x400C6928},
        {"GetH265SliceSplit", [&] { return ZU_VENC_GetH265SliceSplit(kChn, &p.s265); }, 0xC00C6929},
        {"SetH265InterPred", [&] { return ZU_VENC_SetH265InterPred(kChn, &p.inter265); },
         0x4014692A},
        {"GetH265InterPred", [&] { return ZU_VENC_GetH265InterPred(kChn, &p.inter265); },
         0xC014692B},
        {"SetH265IntraPred", [&] { return ZU_VENC_SetH265IntraPred(kChn, &p.intra265); },
         0x4010692C},
        {"GetH265IntraPred", [&] { return ZU_VENC_GetH265IntraPred(kChn, &p.intra265); },
         0xC010692D},
        {"SetH265Trans", [&] { return ZU_VENC_SetH265Trans(kChn, &p.trans265); }, 0x4010692E},
        {"GetH265Trans", [&] { return ZU_VENC_GetH265Trans(kChn, &p.trans265); }, 0xC010692F},
        {"SetH265Dblk", [&] { return ZU_VENC_SetH265Dblk(kChn, &p.dblk265); }, 0x40106930},
        {"GetH265Dblk", [&] { return ZU_VENC_GetH265Dblk(kChn, &p.dblk265); }, 0xC0106931},
        {"SetH265Vui", [&] { return ZU_VENC_SetH265Vui(kChn, &p.vui265); }, 0x40106932},
        {"GetH265Vui", [&] { return ZU_VENC_GetH265Vui(kChn, &p.vui265); }, 0xC0106933},
        {"SetJpegParam", [&] { return ZU_VENC_SetJpegParam(kChn, &p.jpeg); }, 0x408C6934},
        {"GetJpegParam", [&] { return ZU_VENC_GetJpegParam(kChn, &p.jpeg); }, 0xC08C6935},
        {"SetRcParam", [&] { return ZU_VENC_SetRcParam(kChn, &p.rc); }, 0x40306936},
        {"GetRcParam", [&] { return ZU_VENC_GetRcParam(kChn, &p.rc); }, 0xC0306937},
        {"SetRefParam", [&] { return ZU_VENC_SetRefParam(kChn, &p.ref); }, 0x40106938},
        {"GetRefParam", [&] { return ZU_VENC_GetRefParam(kChn, &p.ref); }, 0xC0106939},
        {"GetCrop", [&] { return ZU_VENC_GetCrop(kChn, &p.crop); }, 0xC018693A},
        {"SetCrop", [&] { return ZU_VENC_SetCrop(kChn, &p.crop); }, 0x4018693B},
        {"SetFrameLostStrategy", [&] { return ZU_VENC_SetFrameLostStrategy(kChn, &p.lost); },
         0x4014693C},
        {"GetFrameLostStrategy", [&] { return ZU_VENC_GetFrameLostStrategy(kChn, &p.lost); },
         0xC014693D},
        {"SetSuperFrameCfg", [&] { return ZU_VENC_SetSuperFrameCfg(kChn, &p.super); }, 0x4014693E},
        {"GetSuperFrameCfg", [&] { return ZU_VENC_GetSuperFrameCfg(kChn, &p.super); }, 0xC014693F},
        {"SetRcPriority", [&] { return ZU_VENC_SetRcPriority(kChn, &p.prio); }, 0x40086940},
        {"GetRcPriority", [&] { return ZU_VENC_GetRcPriority(kChn, &p.prio); }, 0xC0086941},
        {"GetChnDevid", [&] { return ZU_VENC_GetChnDevid(kChn, &p.dev); }, 0xC0086942},
    };
}

// Checks the word macros against literal values, independently of the library. In 0x40186906 the
// pieces are direction 01 (write), size 0x18 = 24, type 0x69 and number 6; the read-write form
// sets both direction bits, which gives the leading 0xC.
TEST(VencCommandWord, EncodesTypeDirectionSizeAndNumber)
{
    EXPECT_EQ(ZU_IOW(6, 24), 0x40186906u);
    EXPECT_EQ(ZU_IOWR(7, 24), 0xC0186907u);
    // Taking a word apart again: 0x4C in the size field is 76 and the low byte 0x0B is 11. The
    // table test relies on these two extractors.
    EXPECT_EQ(ZU_IOC_SIZE_OF(0xC04C690Bu), 76u);
    EXPECT_EQ(ZU_IOC_NR_OF(0xC04C690Bu), 11u);
    EXPECT_EQ(ZU_IOC_DIR_OF(0x40186906u), ZU_IOC_DIR_WRITE);
}

// Runs the whole table against the scripted unit, checking the first request of each function,
// then uses the collected numbers to prove that the table covers the command range.
TEST_F(VencTest, EachFunctionIssuesItsCommandWithTheChannelFirst)
{
    Params params;
    std::set<ZU_U32> issued;
    for (const CommandCase &c : command_cases(params)) {
        // The assertions below are shared by all rows, so the trace is what tells which function
        // failed.
        SCOPED_TRACE(c.function);
        // Drops the calls of the previous row; otherwise front() would keep returning the first
        // row's request.
        unit.clear_calls();
        EXPECT_EQ(c.call(), 0);
        const auto calls = unit.calls();
        // Ends the test here if nothing was issued, since front() on an empty list is undefined.
        ASSERT_FALSE(calls.empty());
        // Just the first request is compared, because a function may issue further commands after
        // its own.
        EXPECT_EQ(calls.front().cmd, c.word) << std::hex << calls.front().cmd;
        // Fatal on purpose: word_at copies four bytes without a bounds check, so the length has to
        // be right before the record is read.
        ASSERT_EQ(calls.front().record.size(), ZU_IOC_SIZE_OF(c.word));
        // Numbers 0 and 1 set and get the module parameters, which belong to no channel, so their
        // records do not start with one.
        if (ZU_IOC_NR_OF(c.word) > E_ZU_VENC_CMD_GET_MOD_PARAM) {
            EXPECT_EQ(word_at(calls.front().record, 0), static_cast<ZU_U32>(kChn));
        }
        // Follow-up commands count too, so a function that wrongly issued one of the excluded
        // numbers would be caught below.
        for (const auto &call : calls)
            issued.insert(ZU_IOC_NR_OF(call.cmd));
    }
    // Every number but the five whose functions work through the base library.
    for (ZU_U32 nr = 0; nr < E_ZU_VENC_CMD_MAX; ++nr) {
        // The check works both ways. These five must not have been seen at all, and any other
        // number below the maximum must have been, so adding a command without a table row fails
        // here.
        const bool never = nr == 12 || nr == 14 || nr == 15 || nr == 20 || nr == 21;
        EXPECT_EQ(issued.count(nr), never ? 0u : 1u) << "command " << nr;
    }
}

// Return values are ignored, as the subject is the traffic to the unit and not whether the calls
// succeed on a channel that was never created.
TEST_F(VencTest, StreamCountAndDescriptorFunctionsIssueNoCommandOfTheirOwn)
{
    ZU_VENC_Stream_t stream{};
    ZU_U32 count = 0;
    ZU_VENC_ReleaseStream(kChn, &stream);
    ZU_VENC_SetMaxStreamCnt(kChn, 4);
    ZU_VENC_GetMaxStreamCnt(kChn, &count);
    ZU_VENC_GetFd(kChn);
    ZU_VENC_CloseFd(kChn);
    // Looking up the device id is the one command tolerated. An empty list passes as well, so the
    // lookup is allowed but not required.
    for (ZU_U32 nr : numbers())
        EXPECT_EQ(nr, static_cast<ZU_U32>(E_ZU_VENC_CMD_GET_CHN_DEVID));
}

// The record for both module commands is one word, the module type. The rest of the structure
// stays on the caller's side, and the get does not copy the driver's answer back.
TEST_F(VencTest, ModuleParametersCarryFourBytesAndNothingComesBack)
{
    ZU_VENC_ModParam_t set{};
    set.eVencModType = E_ZU_VENC_MODTYPE_H265E;
    // A value outside the four bytes sent; the size check below shows that it does not travel with
    // the request.
    set.stH265eModParam.u32OneStreamBuffer = 9;
    ASSERT_EQ(ZU_VENC_SetModParam(&set), 0);
    const auto sent = unit.calls().at(0).record;
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(word_at(sent, 0), static_cast<ZU_U32>(E_ZU_VENC_MODTYPE_H265E));

    // The unit succeeds and answers with a different type from the one the caller holds, so a
    // copy-back would show up as JPEGE in the last check.
    unit.on(E_ZU_VENC_CMD_GET_MOD_PARAM, [](ZU_U32, std::vector<uint8_t> &r) {
        put_word(r, 0, E_ZU_VENC_MODTYPE_JPEGE);
        return 0;
    });
    ZU_VENC_ModParam_t got{};
    got.eVencModType = E_ZU_VENC_MODTYPE_H264E;
    ASSERT_EQ(ZU_VENC_GetModParam(&got), 0);
    EXPECT_EQ(got.eVencModType, E_ZU_VENC_MODTYPE_H264E);
}

// A selection of setters, getters and stream calls, all of which must return the same null-pointer
// code.
TEST_F(VencTest, NullParametersAreRefusedWithoutACall)
{
    const ZU_S32 kNull = static_cast<ZU_S32>(0xA0022006);
    // InsertUserData passes a length of 4, so it is the null pointer and not an empty buffer that
    // gets refused.
    const std::vector<std::pair<const char *, std::function<ZU_S32()>>> cases = {
        {"SetModParam", [] { return ZU_VENC_SetModParam(nullptr); }},
        {"GetModParam", [] { return ZU_VENC_GetModParam(nullptr); }},
        {"CreateChn", [] { return ZU_VENC_CreateChn(0, nullptr); }},
        {"GetChnAttr", [] { return ZU_VENC_GetChnAttr(0, nullptr); }},
        {"GetStream", [] { return ZU_VENC_GetStream(0, nullptr, 0); }},
        {"InsertUserData", [] { return ZU_VENC_InsertUserData(0, nullptr, 4); }},
        {"GetRoiCfg", [] { return ZU_VENC_GetRoiCfg(0, 0, nullptr); }},
        {"SetH264Trans", [] { return ZU_VENC_SetH264Trans(0, nullptr); }},
        {"GetRcParam", [] { return ZU_VENC_GetRcParam(0, nullptr); }},
        {"SetRcParam", [] { return ZU_VENC_SetRcParam(0, nullptr); }},
        {"GetCrop", [] { return ZU_VENC_GetCrop(0, nullptr); }},
        {"GetChnDevid", [] { return ZU_VENC_GetChnDevid(0, nullptr); }},
        {"GetMaxStreamCnt", [] { return ZU_VENC_GetMaxStreamCnt(0, nullptr); }},
    };
    for (const auto &[name, call] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(), kNull);
    }
    // One check after the loop is enough: the unit is new for this test, so a single request from
    // any case would leave the list non-empty.
    EXPECT_TRUE(unit.calls().empty());
}

// The two structures break the rule in different places, the first field for H.264 and the second
// for H.265, so a check of one field alone would not pass.
TEST_F(VencTest, TransformModesOtherThanZeroAreRefused)
{
    const ZU_S32 kIllegal = static_cast<ZU_S32>(0xA0022003);
    ZU_VENC_ParamH264Trans_t h264{1, 0, 0};
    ZU_VENC_ParamH265Trans_t h265{0, 2, 0};
    EXPECT_EQ(ZU_VENC_SetH264Trans(0, &h264), kIllegal);
    EXPECT_EQ(ZU_VENC_SetH265Trans(0, &h265), kIllegal);
    // Has to come before the accepted call below, which does reach the unit.
    EXPECT_TRUE(unit.calls().empty());
    // The third field is not a mode: with the first two at zero, even a negative value such as -3
    // is accepted.
    h264 = {0, 0, -3};
    EXPECT_EQ(ZU_VENC_SetH264Trans(0, &h264), 0);
}

// The caller's structures are filled with one pattern and the driver's record with another before
// it fails, so any byte copied back on the error path becomes visible.
TEST_F(VencTest, AFailingGetLeavesTheCallersStructureUntouched)
{
    const ZU_S32 kDriverError = static_cast<ZU_S32>(0xA0022010);
    // Scripts every number, so the test does not depend on which command a getter uses.
    for (ZU_U32 nr = 0; nr < E_ZU_VENC_CMD_MAX; ++nr)
        unit.on(nr, [=](ZU_U32, std::vector<uint8_t> &r) {
            // Dirties the record before failing. Without this, a getter that copied the record
            // back regardless of the result might go unnoticed.
            std::fill(r.begin(), r.end(), 0x5A);
            return kDriverError;
        });
    ZU_VENC_ChnAttr_t attr;
    ZU_VENC_RcParam_t rc;
    ZU_VENC_CropCfg_t crop;
    ZU_VENC_RoiCfg_t roi;
    ZU_VENC_ParamH264Vui_t vui;
    // memset rather than member assignment, so that padding bytes hold the pattern too and the
    // byte-wise comparison can cover the whole structure.
    std::memset(&attr, 0x11, sizeof attr);
    std::memset(&rc, 0x11, sizeof rc);
    std::memset(&crop, 0x11, sizeof crop);
    std::memset(&roi, 0x11, sizeof roi);
    std::memset(&vui, 0x11, sizeof vui);
    const auto untouched = [](const void *p, size_t n) {
        const auto *b = static_cast<const uint8_t *>(p);
        return std::all_of(b, b + n, [](uint8_t v) { return v == 0x11; });
    };
    EXPECT_EQ(ZU_VENC_GetChnAttr(1, &attr), kDriverError);
    EXPECT_TRUE(untouched(&attr, sizeof attr));
    EXPECT_EQ(ZU_VENC_GetRcParam(1, &rc), kDriverError);
    EXPECT_TRUE(untouched(&rc, sizeof rc));
    EXPECT_EQ(ZU_VENC_GetCrop(1, &crop), kDriverError);
    EXPECT_TRUE(untouched(&crop, sizeof crop));
    EXPECT_EQ(ZU_VENC_GetRoiCfg(1, 2, &roi), kDriverError);
    EXPECT_TRUE(untouched(&roi, sizeof roi));
    EXPECT_EQ(ZU_VENC_GetH264Vui(1, &vui), kDriverError);
    EXPECT_TRUE(untouched(&vui, sizeof vui));

    // The device id alone is reset first, so a failed lookup never looks valid.
    ZU_U32 dev = 4;
    // Starts from 4 so that the reset is observable: the result must be neither the old 4 nor the
    // 0x5A5A5A5A left in the record.
    EXPECT_EQ(ZU_VENC_GetChnDevid(1, &dev), kDriverError);
    EXPECT_EQ(dev, 0xFFFFFFFFu);
}

// The two handlers act as a small driver that remembers the crop, which tests that set and get
// agree on the layout of the record.
TEST_F(VencTest, CropComesBackAsTheDriverKeepsIt)
{
    // Holds the structure without the channel word: 24 record bytes less 4 leaves the 20 of the
    // crop structure. The copies below have no bounds checks and depend on these sizes matching.
    std::vector<uint8_t> stored(sizeof(ZU_VENC_CropCfg_t));
    unit.on(E_ZU_VENC_CMD_SET_CROP, [&](ZU_U32, std::vector<uint8_t> &r) {
        std::copy(r.begin() + 4, r.end(), stored.begin());
        return 0;
    });
    unit.on(E_ZU_VENC_CMD_GET_CROP, [&](ZU_U32, std::vector<uint8_t> &r) {
        // Leaves the first four bytes alone, so the channel sent in the request stays in the
        // answer.
        std::copy(stored.begin(), stored.end(), r.begin() + 4);
        return 0;
    });
    const ZU_VENC_CropCfg_t set{1, {16, 8, 640, 360}};
    ASSERT_EQ(ZU_VENC_SetCrop(2, &set), 0);
    ZU_VENC_CropCfg_t got{};
    ASSERT_EQ(ZU_VENC_GetCrop(2, &got), 0);
    EXPECT_EQ(std::memcmp(&got, &set, sizeof got), 0);
    // A second read into a fresh structure shows that reading does not consume or alter what the
    // driver keeps.
    ZU_VENC_CropCfg_t again{};
    ASSERT_EQ(ZU_VENC_GetCrop(2, &again), 0);
    EXPECT_EQ(std::memcmp(&again, &set, sizeof again), 0);
}

// CreateChn for channel 1: H.264 1920x1080 (max) at 1280x720, CBR.
TEST_F(VencTest, CreateChnRecordBytes)
{
    ZU_VENC_ChnAttr_t attr;
    // Clears padding and the unused part of the rate-control union as well. Leftover stack bytes
    // there would reach the record and make the comparison with the expected bytes unpredictable.
    std::memset(&attr, 0, sizeof attr);
    attr.stVeAttr.eType = E_ZU_VENC_MODTYPE_H264E;
    // Field by field: the record carries the caller's padding bytes as they are.
    ZU_VENC_AttrH264_t &h264 = attr.stVeAttr.stAttrH264e;
    h264.u32MaxPicWidth = 1920;
    h264.u32MaxPicHeight = 1080;
    h264.u32BufSize = 0x100000;
    h264.u32Profile = 1;
    h264.bByFrame = 1;
    h264.u32PicWidth = 1280;
    h264.u32PicHeight = 720;
    h264.u32RefNum = 1;
    attr.stRcAttr.eRcMode = E_ZU_VENC_RC_MODE_H264CBR;
    ZU_VENC_AttrH264Cbr_t &cbr = attr.stRcAttr.stAttrH264Cbr;
    cbr.u32Gop = 30;
    cbr.u32StatTime = 1;
    cbr.u32SrcFrmRate = 25;
    cbr.u32BitRate = 2048;
    cbr.u32FluctuateLevel = 2;
    ASSERT_EQ(ZU_VENC_CreateChn(1, &attr), 0);
    // Little-endian words, 76 bytes in all, which agrees with the 0x4C in the CreateChn command
    // word. For example 1920 = 0x780 is stored as 80 07 00 00, and 0x100000 as 00 00 10 00.
    const std::vector<uint8_t> golden = {
        0x01, 0x00, 0x00, 0x00,                         // channel
        0x02, 0x00, 0x00, 0x00,                         // eType H.264
        0x80, 0x07, 0x00, 0x00, 0x38, 0x04, 0x00, 0x00, // max 1920 x 1080
        0x00, 0x00, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00, // buffer 1 MiB, profile 1
        0x01, 0x00, 0x00, 0x00,                         // by frame (one byte, padded)
        0x00, 0x05, 0x00, 0x00, 0xD0, 0x02, 0x00, 0x00, // 1280 x 720
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // no B frames, 1 reference
        0x01, 0x00, 0x00, 0x00,                         // rate control: H.264 CBR
        0x1E, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // GOP 30, statistics 1 s
        0x19, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, // 25 fps, 2048 kbit/s
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // fluctuation 2, rest of the union
        0x00, 0x00, 0x00, 0x00,                         // pRcAttr
    };
    // Vector equality compares the length too, so a record that is too short or too long also
    // fails.
    EXPECT_EQ(unit.calls().at(0).record, golden);
}

// GetRoiCfg for channel 5, region 3: the request, then the answer.
TEST_F(VencTest, GetRoiCfgRecordBytes)
{
    // The two flags are single bytes followed by two of padding: 01 00 is enabled and not
    // absolute. The QP is signed, so -3 appears as FD FF FF FF.
    const std::vector<uint8_t> answer = {
        0x05, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, // channel, index
        0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, // region 3, enabled, relative QP
        0xFD, 0xFF, 0xFF, 0xFF,                         // QP -3
        0x10, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, // left 16, top 32
        0x40, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, // 64 x 48
    };
    unit.on(E_ZU_VENC_CMD_GET_ROI_CFG, [&](ZU_U32, std::vector<uint8_t> &r) {
        // Replaces the whole record; the answer has the same 36 bytes as the request, so the size
        // the command word promises still holds.
        r = answer;
        return 0;
    });
    ZU_VENC_RoiCfg_t roi{};
    ASSERT_EQ(ZU_VENC_GetRoiCfg(5, 3, &roi), 0);
    // Apart from channel 5 at offset 0 and region 3 at offset 4, the request is zero. The
    // comparison relies on the unit keeping the record as it was sent, not as the handler rewrote
    // it.
    std::vector<uint8_t> request(36, 0);
    request[0] = 5;
    request[4] = 3;
    EXPECT_EQ(unit.calls().at(0).record, request);
    EXPECT_EQ(roi.u32Index, 3u);
    EXPECT_EQ(roi.bEnable, 1);
    EXPECT_EQ(roi.bAbsQp, 0);
    EXPECT_EQ(roi.s32Qp, -3);
    EXPECT_EQ(roi.stRect.u32Left, 16u);
    EXPECT_EQ(roi.stRect.u32Top, 32u);
    EXPECT_EQ(roi.stRect.u32Width, 64u);
    EXPECT_EQ(roi.stRect.u32Height, 48u);
}

// Three different functions share one descriptor: the first call opens the node and the later ones
// reuse it, giving one open for three commands.
TEST_F(VencTest, TheNodeIsOpenedOnceForAllCalls)
{
    ZU_VENC_DestroyChn(0);
    ZU_VENC_ResetChn(0);
    ZU_VENC_StartRecvPic(0);
    EXPECT_EQ(unit.opens(), 1);
    EXPECT_EQ(unit.calls().size(), 3u);
}

// Several threads make the first call at once, so more than one may open the node. The losers must
// close theirs, and every thread's call must still succeed.
TEST_F(VencTest, RacingFirstCallsKeepOneDescriptorAndCloseTheOthers)
{
    constexpr int kRounds = 20;
    constexpr int kThreads = 6;
    for (int round = 0; round < kRounds; ++round) {
        // Closes the descriptor kept from the previous round, so that each round races on the
        // first open again.
        reset_library();
        std::atomic<int> ready{0};
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                // A spinning start gate: no thread goes on until all six have arrived, which makes
                // overlapping opens likely.
                ++ready;
                while (ready.load() < kThreads) {
                }
                if (ZU_VENC_StopRecvPic(0) != 0)
                    ++failures;
            });
        for (auto &t : threads)
            t.join();
        EXPECT_EQ(failures.load(), 0);
        // One descriptor stays open for the library; every other one was closed.
        EXPECT_EQ(unit.opens() - unit.releases(), 1);
    }
}

// Uses the base fixture because no unit may be registered at first. The failed open does not stop
// the function: it still issues the ioctl on the bad descriptor, hence two messages and -1.
TEST_F(VencLibraryTest, AMissingNodePrintsBothMessagesAndIsTriedAgain)
{
    // The second pass must print both messages again, which shows that a failed open is not
    // remembered.
    for (int attempt = 0; attempt < 2; ++attempt) {
        testing::internal::CaptureStdout();
        const ZU_S32 rc = ZU_VENC_DestroyChn(0);
        // Pushes buffered output through before the capture is read.
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[venc] failed to open /dev/zu_venc!(No such file or directory)\n"
                  "[venc] failed to ioctl 0x40046903!(Bad file descriptor)\n");
        EXPECT_EQ(rc, -1);
    }
    // Once the node exists, the same process recovers without a reset: the next call opens it and
    // succeeds.
    zvtest::ScriptedUnit unit("venc", E_ZU_VENC_CMD_MAX);
    EXPECT_EQ(ZU_VENC_DestroyChn(0), 0);
    EXPECT_EQ(unit.opens(), 1);
}

// A small negative driver result is treated as an errno: -16 turns into -1 for the caller, and the
// cause survives just in the printed text.
TEST_F(VencTest, DriverErrnoFailuresReturnMinusOneWithTheMessage)
{
    unit.answer(E_ZU_VENC_CMD_RESET_CHN, -16); // EBUSY from the kernel side
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZU_VENC_ResetChn(3), -1);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[venc] failed to ioctl 0x40046904!(Device or resource busy)\n");
}

TEST_F(VencTest, DriverResultCodesReachTheCallerUnchanged)
{
    // Also negative as a signed value, but outside the errno range, so it must come back as it is
    // and not be turned into -1 like the -16 above.
    const ZU_S32 code = static_cast<ZU_S32>(0xA0022012);
    unit.answer(E_ZU_VENC_CMD_START_RECV_PIC, code);
    EXPECT_EQ(ZU_VENC_StartRecvPic(3), code);
}

} // namespace
