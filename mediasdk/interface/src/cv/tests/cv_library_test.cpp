// libzu_cv against a scripted cv unit: the command each function issues with
// its record, the id checks made before any command, and the mapping of the
// DSP's configuration memory handed to the caller.
#include "cv_api.h"

#include "library_test.h"
#include "testsupport/scripted_unit.h"
#include "zu_dispatch.h"
#include "zu_sys_sim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Sends the library's open, ioctl and close to the dispatcher, where the scripted unit answers
// instead of a real node.
const zu::DeviceOps kDispatchOps{zu_dispatch_open, zu_dispatch_ioctl, zu_dispatch_close};
constexpr ZU_S32 kOk = ZU_CV_SUCCESS;
// Written as numbers rather than the library's names, so that a changed error value makes the
// tests fail.
constexpr ZU_S32 kFailed = static_cast<ZU_S32>(0xA016201D);
constexpr ZU_S32 kIllegal = static_cast<ZU_S32>(0xA0162003);

// Gives each test a reset system simulation, a scripted cv unit and a library whose node is
// closed.
class CvLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        zu::set_device_ops(&kDispatchOps);
        zu_sys_sim_reset();
        // The library's node outlives a single test, so a descriptor left in it would make the
        // next test skip the open.
        close_node();
    }
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the descriptor is closed while the
        // unit still exists.
        close_node();
        zu::set_device_ops(nullptr);
    }

    static void close_node() { libtest::close_node(zu::cv_device()); }

    // Views a record as 32-bit words for comparison. memcpy avoids reading the byte buffer through
    // a wrongly typed pointer, and bytes after the last whole word are dropped.
    static std::vector<ZU_U32> words_of(const std::vector<uint8_t> &record)
    {
        std::vector<ZU_U32> w(record.size() / 4);
        std::memcpy(w.data(), record.data(), w.size() * 4);
        return w;
    }

    // gtest builds a new fixture for each test, so recorded calls and scripted answers do not
    // carry over.
    zvtest::ScriptedUnit unit{"cv", E_ZU_CV_CMD_MAX};
};

// Runs each function once and compares the whole command word and the whole record with the table.
TEST_F(CvLibraryTest, EachFunctionIssuesItsCommandWithItsRecord)
{
    // Width and height are 16-bit fields sharing one record word, with the width in the low half:
    // 1280 and 720 are 0x500 and 0x2D0, which gives 0x02D00500.
    ZU_CV_InputPortAttr_t in{1280, 720, E_ZU_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420,
                             E_ZU_SYS_COMPRESS_MODE_NONE};
    ZU_CV_OutputPortAttr_t out{320, 240, E_ZU_SYS_PIXEL_FRAME_ARGB8888,
                               E_ZU_SYS_COMPRESS_MODE_LINE};
    struct Case {
        const char *name;
        std::function<ZU_S32()> call;
        // The word includes the record's size, so it has to agree with the list below: 0x40186906
        // holds 0x18, that is 24 bytes or six words.
        ZU_U32 word; // the board's command word
        // The get commands expect zeros after the three ids although `in` and `out` are filled,
        // because a read sends none of the caller's attributes.
        std::vector<ZU_U32> record;
    } cases[] = {
        {"CreateDev", [] { return ZU_CV_CreateDev(0); }, 0x40046902, {0}},
        {"DestroyDev", [] { return ZU_CV_DestroyDev(0); }, 0x40046903, {0}},
        {"CreateChn", [] { return ZU_CV_CreateChn(0, 63); }, 0x40086904, {0, 63}},
        {"DestroyChn", [] { return ZU_CV_DestroyChn(0, 7); }, 0x40086905, {0, 7}},
        {"SetInputPortAttr",
         [&] { return ZU_CV_SetInputPortAttr(0, 3, 0, &in); },
         0x40186906,
         {0, 3, 0, 1280 | 720u << 16, 9, 0}},
        {"GetInputPortAttr",
         [&] { return ZU_CV_GetInputPortAttr(0, 4, 0, &in); },
         0xC0186907,
         {0, 4, 0, 0, 0, 0}},
        {"SetOutputPortAttr", // each id in its own field
         [&] { return ZU_CV_SetOutputPortAttr(1, 2, 3, &out); },
         0x40186908,
         {1, 2, 3, 320 | 240u << 16, 1, 2}},
        {"GetOutputPortAttr",
         [&] { return ZU_CV_GetOutputPortAttr(0, 5, 1, &out); },
         0xC0186909,
         {0, 5, 1, 0, 0, 0}},
        {"GetCdnnCfgBuf",
         [] { return ZU_CV_GetCdnnCfgBuf(nullptr, 0x500000, nullptr); },
         0xC018690A,
         {0, 0, 0, 0, 0x500000, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the checks on calls()[0] would look at the first case's command every time.
        unit.clear_calls();
        const bool cdnn = ZU_IOC_NR_OF(c.word) == E_ZU_CV_GET_CDNN_CFG_BUF;
        // Not the library's success value, so the get calls leave `in` and `out` alone and the
        // buffer query stops before mapping anything.
        unit.answer(ZU_IOC_NR_OF(c.word), 0x12345);
        // The unit's result reaches the caller unchanged (the buffer query maps it to failed).
        EXPECT_EQ(c.call(), cdnn ? kFailed : 0x12345);
        // An assertion rather than an expectation, because the next lines index the first call.
        ASSERT_EQ(unit.calls().size(), 1u);
        EXPECT_EQ(unit.calls()[0].cmd, c.word);
        EXPECT_EQ(words_of(unit.calls()[0].record), c.record);
    }
}

// Covers the first id past each limit, the largest 32-bit id, and null attributes, which have an
// error code of their own.
TEST_F(CvLibraryTest, IdsOutOfRangeAreRefusedWithoutACommand)
{
    struct Case {
        const char *name;
        std::function<ZU_S32()> call;
        ZU_S32 expected;
    } cases[] = {
        {"CreateChn (0, 64)", [] { return ZU_CV_CreateChn(0, 64); }, kIllegal},
        {"CreateChn (1, 0)", [] { return ZU_CV_CreateChn(1, 0); }, kIllegal},
        {"DestroyChn (0, 64)", [] { return ZU_CV_DestroyChn(0, 64); }, kIllegal},
        {"DestroyChn (2, 1)", [] { return ZU_CV_DestroyChn(2, 1); }, kIllegal},
        {"CreateDev 1", [] { return ZU_CV_CreateDev(1); }, kIllegal},
        {"DestroyDev 0xFFFFFFFF", [] { return ZU_CV_DestroyDev(0xFFFFFFFFu); }, kIllegal},
        {"SetInputPortAttr null", [] { return ZU_CV_SetInputPortAttr(0, 0, 0, nullptr); },
         static_cast<ZU_S32>(0xA0162006)},
        {"GetOutputPortAttr null", [] { return ZU_CV_GetOutputPortAttr(0, 0, 0, nullptr); },
         static_cast<ZU_S32>(0xA0162006)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.expected);
    }
    // Checked once after the loop, so a command from any of the cases would show.
    EXPECT_TRUE(unit.calls().empty());
    EXPECT_EQ(unit.opens(), 0); // not even the node was opened
}

TEST_F(CvLibraryTest, GetCallsCopyTheAttributesBackOnlyOnSuccess)
{
    // Builds a handler that writes an attribute at byte 12, just after the three 4-byte ids, and
    // then answers `result`. It fills the record even for a failure, so only the library's own
    // check can keep the values from the caller.
    auto fill = [](int result) {
        return [result](ZU_U32, std::vector<uint8_t> &record) {
            const ZU_CV_InputPortAttr_t a{640, 480, E_ZU_SYS_PIXEL_FRAME_RGB565,
                                          E_ZU_SYS_COMPRESS_MODE_FRAME};
            std::memcpy(record.data() + 12, &a, sizeof a);
            return result;
        };
    };
    struct Case {
        const char *name;
        int result;
        bool copied;
    } cases[] = {{"success", kOk, true},
                 {"not inited", static_cast<int>(0xA0162007), false},
                 {"bare zero", 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unit.on(E_ZU_CV_GETINPUTPORTATTR, fill(c.result));
        unit.on(E_ZU_CV_GETOUTPUTPORTATTR, fill(c.result));
        // These starting values differ from the handler's in each field checked below, so a copy
        // and a missing copy can be told apart.
        ZU_CV_InputPortAttr_t in{1, 2, E_ZU_SYS_PIXEL_FRAME_I8, E_ZU_SYS_COMPRESS_MODE_SEG};
        ZU_CV_OutputPortAttr_t out{3, 4, E_ZU_SYS_PIXEL_FRAME_I4, E_ZU_SYS_COMPRESS_MODE_LINE};
        EXPECT_EQ(ZU_CV_GetInputPortAttr(0, 0, 0, &in), c.result);
        EXPECT_EQ(ZU_CV_GetOutputPortAttr(0, 0, 0, &out), c.result);
        EXPECT_EQ(in.u16Width, c.copied ? 640 : 1);
        EXPECT_EQ(in.eCompressMode,
                  c.copied ? E_ZU_SYS_COMPRESS_MODE_FRAME : E_ZU_SYS_COMPRESS_MODE_SEG);
        EXPECT_EQ(out.u16Height, c.copied ? 480 : 4);
        EXPECT_EQ(out.ePixelFormat,
                  c.copied ? E_ZU_SYS_PIXEL_FRAME_RGB565 : E_ZU_SYS_PIXEL_FRAME_I4);
    }
}

// Follows one mapping from the unit's answer to the caller's unmap, then checks that calls without
// an output pointer leave no mapping.
TEST_F(CvLibraryTest, TheCdnnBufferMappingReachesTheCallerWhoRemovesIt)
{
    ZU_PHY block = 0;
    // The block has to exist in the simulated memory, since the library maps whatever address the
    // unit answers.
    ASSERT_EQ(ZU_SYS_MMA_Alloc("mma_heap_name0", 0x500000, &block), 0);
    unit.on(E_ZU_CV_GET_CDNN_CFG_BUF, [block](ZU_U32, std::vector<uint8_t> &record) {
        // The physical address sits at byte 8 of the record, ahead of the size at byte 16.
        std::memcpy(record.data() + 8, &block, sizeof block);
        return kOk;
    });
    void *virt = nullptr;
    ZU_PHY phy = 0;
    ASSERT_EQ(ZU_CV_GetCdnnCfgBuf(&virt, 0x500000, &phy), kOk);
    EXPECT_EQ(phy, block);
    // Both pointers must be the same, which shows that the library mapped the block the unit
    // named.
    EXPECT_EQ(virt, zu_sys_sim_phys_to_virt(block, 0x500000));
    EXPECT_EQ(zu_sys_sim_user_mappings(), 1u);
    // The caller sees the bytes the DSP side sees.
    static_cast<unsigned char *>(virt)[0x4FFFFF] = 0x5A;
    // 0x4FFFFF is the last byte of a 0x500000-byte block, so the mapping has to reach its full
    // length.
    EXPECT_EQ(static_cast<unsigned char *>(zu_sys_sim_phys_to_virt(block, 0x500000))[0x4FFFFF],
              0x5A);
    EXPECT_EQ(ZU_SYS_Munmap(virt, 0x500000), 0);
    EXPECT_EQ(zu_sys_sim_user_mappings(), 0u);

    // Asked a hundred times without keeping the mapping: nothing is left mapped.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(ZU_CV_GetCdnnCfgBuf(nullptr, 0x500000, nullptr), kOk);
    // A mapping left behind by each call would make this 100.
    EXPECT_EQ(zu_sys_sim_user_mappings(), 0u);
}

// Fails the query at each stage, in the unit's answer and in the mapping, and expects the same
// error and cleared outputs.
TEST_F(CvLibraryTest, ACdnnBufferFailureClearsTheOutputs)
{
    ZU_PHY block = 0;
    ASSERT_EQ(ZU_SYS_MMA_Alloc("mma_heap_name0", 4096, &block), 0);
    struct Case {
        const char *name;
        int kernel_result;
        ZU_PHY handed;
        bool fail_mmap;
    } cases[] = {
        {"kernel failure", static_cast<int>(0xA016201D), block, false},
        {"kernel answers bare zero", 0, block, false},
        {"address outside memory", kOk, 0x1000, false},
        {"mapping refused", kOk, block, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unit.on(E_ZU_CV_GET_CDNN_CFG_BUF, [&c](ZU_U32, std::vector<uint8_t> &record) {
            std::memcpy(record.data() + 8, &c.handed, sizeof c.handed);
            return c.kernel_result;
        });
        // Armed just before the call, so that the library's own mapping is the one refused.
        if (c.fail_mmap)
            zu_sys_sim_fail_next(ZU_SYS_SIM_MMAP, -1);
        // Starts with a non-null pointer and a non-zero address, since otherwise the clearing
        // could not be seen.
        void *virt = &block;
        ZU_PHY phy = 77;
        EXPECT_EQ(ZU_CV_GetCdnnCfgBuf(&virt, 4096, &phy), kFailed);
        EXPECT_EQ(virt, nullptr);
        EXPECT_EQ(phy, 0u);
        EXPECT_EQ(zu_sys_sim_user_mappings(), 0u);
    }
}

// Checks that nothing is printed at the level the reset leaves, then that each sampled function
// prints both its traces at ZU_DBG_INFO.
TEST_F(CvLibraryTest, EveryFunctionTracesAtLevelThree)
{
    ZU_CV_InputPortAttr_t in{};
    testing::internal::CaptureStdout();
    ZU_CV_CreateChn(0, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    zu_sys_sim_set_debug_level("cv", ZU_DBG_INFO);
    struct Case {
        const char *name;
        std::function<void()> call;
    } cases[] = {
        {"ZU_CV_CreateChn", [] { ZU_CV_CreateChn(0, 1); }},
        {"ZU_CV_DestroyDev", [] { ZU_CV_DestroyDev(0); }},
        {"ZU_CV_GetInputPortAttr", [&] { ZU_CV_GetInputPortAttr(0, 0, 0, &in); }},
        {"ZU_CV_GetCdnnCfgBuf", [] { ZU_CV_GetCdnnCfgBuf(nullptr, 16, nullptr); }},
    };
    // The address must be one the simulation can map: a failed query returns before its "Exit"
    // trace.
    unit.on(E_ZU_CV_GET_CDNN_CFG_BUF, [](ZU_U32, std::vector<uint8_t> &record) {
        const ZU_PHY phy = ZU_SYS_SIM_PHYS_BASE;
        std::memcpy(record.data() + 8, &phy, sizeof phy);
        return kOk;
    });
    unit.answer(E_ZU_CV_GETINPUTPORTATTR, kOk);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        c.call();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string head = std::string("\33[1;32m[ZU INFO]:") + c.name + "[";
        // rfind with position 0 matches only at the start of the output. The head stops at the
        // bracket because the line number after it may change.
        EXPECT_EQ(out.rfind(head, 0), 0u) << out;
        // The message ends with its own newline, so the colour reset comes after it.
        EXPECT_NE(out.find(std::string(c.name) + " Function In\n\33[0m"), std::string::npos);
        EXPECT_NE(out.find(std::string(c.name) + " Function Exit\n\33[0m"), std::string::npos);
    }
}

// Uses no fixture, because the fixture's scripted unit would serve the node.
TEST(CvLibraryNode, AMissingNodeIsReportedAndRetried)
{
    zu::set_device_ops(&kDispatchOps); // nothing serves "/dev/zu_cv"
    // The second round shows that a failed open is not remembered: the open is tried, and
    // reported, again.
    for (int i = 0; i < 2; ++i) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(ZU_CV_CreateDev(0), -1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("[cv] failed to open /dev/zu_cv!("), std::string::npos) << out;
        // The ioctl is issued on descriptor -1 after the failed open, so the second message is
        // expected as well.
        EXPECT_NE(out.find("[cv] failed to ioctl 0x40046902!("), std::string::npos) << out;
    }
    // There is no TearDown here, so the system's calls are put back by hand.
    zu::set_device_ops(nullptr);
}

} // namespace
