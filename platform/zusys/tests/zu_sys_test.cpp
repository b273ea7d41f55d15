// The host base library: the arena standing for physical memory and the
// port model.
#include "zu_sys_sim.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Exercises the library through its public calls: arena memory, output and input queues, poll
// descriptors, debug levels and injected failures. The tests share the one process-wide library
// instance, so the fixture resets it before and after each of them; otherwise a held buffer, a
// port depth or an unused injected failure would leak into the next test. A test usually plays
// both sides, queueing as the producer with a zu_sys_sim call and then taking and giving back as
// the application with the ZU_SYS calls.
class ZuSysTest : public ::testing::Test {
  protected:
    void SetUp() override { zu_sys_sim_reset(); }
    void TearDown() override { zu_sys_sim_reset(); }
};

// Spelled out as a number so that a change to the header's own definition shows up in a test. The
// cast is needed because the literal is above the signed 32-bit maximum; as a ZU_S32 it is
// negative, which keeps result codes apart from buffer handles, which are above 0.
const ZU_S32 kNoBuf = static_cast<ZU_S32>(0xA009200D);

TEST_F(ZuSysTest, NoBufferCodeIsTheSysModulesNoBuffer)
{
    EXPECT_EQ(ZU_SYS_ERR_NOBUF, kNoBuf);
}

// Follows two blocks through allocation, mapping, sharing and release, and checks that the
// physical address alone is enough to reach the same bytes.
TEST_F(ZuSysTest, ContiguousMemoryIsSharedThroughItsPhysicalAddress)
{
    ZU_PHY a = 0, b = 0;
    ASSERT_EQ(ZU_SYS_MMA_Alloc("mma_heap_name0", 156, &a), 0);
    ASSERT_EQ(ZU_SYS_MMA_Alloc("mma_heap_name0", 4096, &b), 0);
    EXPECT_GE(a, ZU_SYS_SIM_PHYS_BASE);
    // Both blocks are live, so the second must start at or after the end of the first, 156 bytes
    // on.
    EXPECT_GE(b, a + 156);

    void *user = nullptr;
    ASSERT_EQ(ZU_SYS_Mmap(a, 156, &user, 0), 0);
    EXPECT_EQ(zu_sys_sim_user_mappings(), 1u);
    std::memset(user, 0x3C, 156);
    // What a kernel-side unit maps from the same physical address.
    auto *kernel = static_cast<uint8_t *>(zu_sys_sim_phys_to_virt(a, 156));
    // Mapping only translates the address, so both sides get the identical pointer and no copy or
    // flush is needed to see the other's writes.
    ASSERT_EQ(kernel, user);
    EXPECT_EQ(kernel[155], 0x3C);
    EXPECT_EQ(zu_sys_sim_virt_to_phys(kernel + 10), a + 10);
    EXPECT_EQ(ZU_SYS_Munmap(user, 156), 0);
    EXPECT_EQ(zu_sys_sim_user_mappings(), 0u);

    EXPECT_EQ(ZU_SYS_MMA_Free(a), 0);
    EXPECT_NE(ZU_SYS_MMA_Free(a), 0); // freed already
    // An address inside or beside a block does not release it; the start address that the
    // allocation returned is required.
    EXPECT_NE(ZU_SYS_MMA_Free(b + 1), 0);
    ZU_PHY c = 0;
    ASSERT_EQ(ZU_SYS_MMA_Alloc("mma_heap_name0", 100, &c), 0);
    // The request of 100 bytes fits the 156-byte hole left at a, so it lands there and not behind
    // b.
    EXPECT_EQ(c, a); // the freed block is reused first
}

TEST_F(ZuSysTest, BadMemoryRequestsFail)
{
    ZU_PHY phy = 0;
    void *p = nullptr;
    // One byte more than the whole arena, so it fails however empty the arena is.
    EXPECT_NE(ZU_SYS_MMA_Alloc("mma_heap_name0", ZU_SYS_SIM_ARENA_SIZE + 1, &phy), 0);
    EXPECT_NE(ZU_SYS_MMA_Alloc("mma_heap_name0", 0, &phy), 0);
    EXPECT_NE(ZU_SYS_MMA_Alloc("mma_heap_name0", 16, nullptr), 0);
    EXPECT_NE(ZU_SYS_Mmap(0x1000, 16, &p, 0), 0);
    // Starts 8 bytes before the arena's end and asks for 16, so the start is valid but the last 8
    // bytes are outside; the whole range has to be checked, not just its first byte.
    EXPECT_NE(ZU_SYS_Mmap(ZU_SYS_SIM_PHYS_BASE + ZU_SYS_SIM_ARENA_SIZE - 8, 16, &p, 0), 0);
    // A stack variable stands for a pointer the library never mapped.
    int outside = 0;
    EXPECT_NE(ZU_SYS_FlushInvCache(&outside, sizeof outside), 0);
    EXPECT_NE(ZU_SYS_Munmap(&outside, sizeof outside), 0);
}

// Output leaves a port in the order it was queued, and a buffer stays counted as held from the get
// until its handle is put back.
TEST_F(ZuSysTest, OutputBuffersAreHandedOutInOrderAndGivenBack)
{
    ZU_SYS_ChnPort_t port{E_ZU_MODULE_ID_VENC, 0, 3, 0};
    ZU_SYS_ChnPort_t other{E_ZU_MODULE_ID_VENC, 0, 4, 0};
    const uint8_t first[] = {1, 2, 3};
    const uint8_t second[] = {4, 5};
    const ZU_SYS_BUF_HANDLE h1 = zu_sys_sim_queue_raw(&port, first, 3, 16, 10, 1, 0);
    const ZU_SYS_BUF_HANDLE h2 = zu_sys_sim_queue_raw(&port, second, 2, 16, 20, 2, 1);
    ASSERT_GT(h1, 0);
    ASSERT_GT(h2, h1);

    ZU_SYS_BufInfo_t info{};
    ZU_SYS_BUF_HANDLE h = 0;
    // Channel 4 has nothing queued; a get there must not hand out channel 3's buffers, since the
    // channel is part of the port's key.
    EXPECT_EQ(ZU_SYS_ChnOutputPortGetBuf(&other, &info, &h), kNoBuf);
    ASSERT_EQ(ZU_SYS_ChnOutputPortGetBuf(&port, &info, &h), 0);
    EXPECT_EQ(h, h1);
    EXPECT_EQ(info.u64Pts, 10u);
    // The content size is the 3 bytes of data, while the buffer size stays at the 16 bytes
    // allocated.
    EXPECT_EQ(info.stRawData.u32ContentSize, 3u);
    EXPECT_EQ(info.stRawData.u32BufSize, 16u);
    EXPECT_EQ(std::memcmp(info.stRawData.pVirAddr, first, 3), 0);
    EXPECT_EQ(info.stRawData.phyAddr, zu_sys_sim_virt_to_phys(info.stRawData.pVirAddr));
    EXPECT_EQ(ZU_SYS_FlushInvCache(info.stRawData.pVirAddr, 3), 0);

    ASSERT_EQ(ZU_SYS_ChnOutputPortGetBuf(&port, &info, &h), 0);
    EXPECT_EQ(h, h2);
    EXPECT_EQ(info.bEndOfStream, 1);
    EXPECT_EQ(ZU_SYS_ChnOutputPortGetBuf(&port, &info, &h), kNoBuf);
    // Both buffers are out and neither is back; the failed third get adds nothing to the count.
    EXPECT_EQ(zu_sys_sim_held_buffers(), 2u);
    EXPECT_EQ(ZU_SYS_ChnOutputPortPutBuf(h1), 0);
    EXPECT_EQ(ZU_SYS_ChnOutputPortPutBuf(h2), 0);
    // A handle is good for one put: the first removes it from the held table, so the second finds
    // nothing.
    EXPECT_NE(ZU_SYS_ChnOutputPortPutBuf(h2), 0);
    EXPECT_EQ(zu_sys_sim_held_buffers(), 0u);
}

TEST_F(ZuSysTest, APortKeepsNoMoreThanItsDepth)
{
    ZU_SYS_ChnPort_t port{E_ZU_MODULE_ID_VENC, 1, 0, 0};
    // The first number is the user depth and the second the queue depth. With 5 and 2 the third
    // buffer is refused, so it is the queue depth that limits what waits at the port.
    ASSERT_EQ(ZU_SYS_SetChnOutputPortDepth(&port, 5, 2), 0);
    const uint8_t b = 0;
    EXPECT_GT(zu_sys_sim_queue_raw(&port, &b, 1, 8, 0, 0, 0), 0);
    EXPECT_GT(zu_sys_sim_queue_raw(&port, &b, 1, 8, 0, 0, 0), 0);
    EXPECT_EQ(zu_sys_sim_queue_raw(&port, &b, 1, 8, 0, 0, 0), static_cast<ZU_S32>(0xA009200F));
    EXPECT_EQ(zu_sys_sim_queued_output(&port), 2u);
}

// The descriptor's readiness has to track the queue, including what was queued before the
// descriptor existed.
TEST_F(ZuSysTest, PortDescriptorsPollReadableWhileOutputWaits)
{
    ZU_SYS_ChnPort_t port{E_ZU_MODULE_ID_VENC, 0, 0, 0};
    const uint8_t b = 7;
    ASSERT_GT(zu_sys_sim_queue_raw(&port, &b, 1, 8, 0, 0, 0), 0);
    ZU_S32 fd = -1;
    ASSERT_EQ(ZU_SYS_GetFd(&port, &fd), 0);
    // The polls below use a time-out of 0, so they report the state at once and never block the
    // test.
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1); // queued before the descriptor was taken
    ZU_SYS_BufInfo_t info{};
    ZU_SYS_BUF_HANDLE h = 0;
    ASSERT_EQ(ZU_SYS_ChnOutputPortGetBuf(&port, &info, &h), 0);
    // The one waiting buffer was taken, so the descriptor must have stopped being readable without
    // the application reading from it.
    EXPECT_EQ(poll(&p, 1, 0), 0);
    EXPECT_EQ(ZU_SYS_CloseFd(fd), 0);
    EXPECT_NE(ZU_SYS_CloseFd(fd), 0);
    EXPECT_NE(ZU_SYS_CloseFd(0), 0); // never handed out
}

TEST_F(ZuSysTest, InputBuffersArriveWithinTheWaitOrNotAtAll)
{
    ZU_SYS_ChnPort_t port{E_ZU_MODULE_ID_CEVA, 0, 0, 0};
    ZU_SYS_BufConf_t conf{};
    ZU_SYS_BufInfo_t info{};
    ZU_SYS_BUF_HANDLE h = 0;
    EXPECT_EQ(zu_sys_sim_input_misses(&port), 0u);
    // Nothing is queued, so the call gives up after about 20 ms and counts one miss.
    EXPECT_NE(ZU_SYS_ChnInputPortGetBuf(&port, &conf, &info, &h, 20), 0);
    EXPECT_EQ(zu_sys_sim_input_misses(&port), 1u);

    ZU_SYS_BufInfo_t frame{};
    frame.eBufType = E_ZU_SYS_BUFDATA_FRAME;
    frame.stFrameData.u16Width = 640;
    // The frame may be queued before the get starts or while it is waiting; both orders must
    // succeed. The 5000 ms is an upper bound, as the arrival ends the wait early.
    std::thread producer([&] { zu_sys_sim_queue_input(&port, &frame); });
    ASSERT_EQ(ZU_SYS_ChnInputPortGetBuf(&port, &conf, &info, &h, 5000), 0);
    producer.join();
    EXPECT_EQ(info.stFrameData.u16Width, 640);
    EXPECT_EQ(zu_sys_sim_input_misses(&port), 1u); // a frame that came is no miss
    EXPECT_EQ(ZU_SYS_ChnInputPortPutBuf(h, &info, 1), 0);
    // The first put dropped the handle from the held table, so it cannot be given back again.
    EXPECT_NE(ZU_SYS_ChnInputPortPutBuf(h, &info, 1), 0);
}

TEST_F(ZuSysTest, AHeldInputWaitLastsUntilReleased)
{
    const ZU_SYS_ChnPort_t port{E_ZU_MODULE_ID_CV, 0, 3, 0};
    zu_sys_sim_hold_input_wait(&port, 1);
    // Starts at 1 so that the main thread can tell a call still in progress from one that has
    // returned, which stores either 0 or an error code.
    std::atomic<ZU_S32> rc{1};
    std::thread fetcher([&] {
        ZU_SYS_ChnPort_t p = port;
        ZU_SYS_BufConf_t conf{};
        ZU_SYS_BufInfo_t info{};
        ZU_SYS_BUF_HANDLE h = 0;
        rc = ZU_SYS_ChnInputPortGetBuf(&p, &conf, &info, &h, 0);
    });
    // The call raises this count under the library's lock before it waits, so a value other than 0
    // proves that the fetcher is inside the call. No sleep of a guessed length is needed.
    while (zu_sys_sim_input_waits(&port) == 0)
        std::this_thread::yield();
    // Past its time-out of 0 ms the call is still waiting.
    EXPECT_EQ(rc.load(), 1);
    // A miss is counted when the call ends without a frame, not when its time-out passes.
    EXPECT_EQ(zu_sys_sim_input_misses(&port), 0u);
    zu_sys_sim_hold_input_wait(&port, 0);
    fetcher.join();
    // No frame came while the wait was held, so after the release the call ends with its time-out
    // error and one miss.
    EXPECT_NE(rc.load(), 0);
    EXPECT_EQ(zu_sys_sim_input_waits(&port), 0u);
    EXPECT_EQ(zu_sys_sim_input_misses(&port), 1u);
}

TEST_F(ZuSysTest, DebugLevelsArePerUnit)
{
    EXPECT_EQ(_ZU_PRINT_GetDebugLevel("warp"), ZU_DBG_ERR);
    zu_sys_sim_set_debug_level("warp", ZU_DBG_INFO);
    EXPECT_EQ(_ZU_PRINT_GetDebugLevel("warp"), ZU_DBG_INFO);
    // Setting the level of one unit leaves the default of the others in place.
    EXPECT_EQ(_ZU_PRINT_GetDebugLevel("cv"), ZU_DBG_ERR);
}

TEST_F(ZuSysTest, InjectedFailuresHitOneCall)
{
    ZU_SYS_ChnPort_t port{E_ZU_MODULE_ID_VENC, 0, 0, 0};
    // The injected result replaces one call's answer; the same call right after it goes through.
    zu_sys_sim_fail_next(ZU_SYS_SIM_SET_DEPTH, static_cast<ZU_S32>(0xA0092003));
    EXPECT_EQ(ZU_SYS_SetChnOutputPortDepth(&port, 5, 3), static_cast<ZU_S32>(0xA0092003));
    EXPECT_EQ(ZU_SYS_SetChnOutputPortDepth(&port, 5, 3), 0);

    // Releases that fail keep what they were to release.
    ZU_PHY phy = 0;
    void *user = nullptr;
    ASSERT_EQ(ZU_SYS_MMA_Alloc("mma_heap_name0", 64, &phy), 0);
    ASSERT_EQ(ZU_SYS_Mmap(phy, 64, &user, 0), 0);
    zu_sys_sim_fail_next(ZU_SYS_SIM_MUNMAP, -1);
    EXPECT_EQ(ZU_SYS_Munmap(user, 64), -1);
    EXPECT_EQ(zu_sys_sim_user_mappings(), 1u);
    EXPECT_EQ(ZU_SYS_Munmap(user, 64), 0);
    zu_sys_sim_fail_next(ZU_SYS_SIM_MMA_FREE, -1);
    EXPECT_EQ(ZU_SYS_MMA_Free(phy), -1);
    EXPECT_EQ(ZU_SYS_MMA_Free(phy), 0);

    ZU_SYS_BufInfo_t info{};
    ZU_SYS_BufConf_t conf{};
    ZU_SYS_BUF_HANDLE h = 0;
    // The port was used for output depth above, but input frames sit in a queue of their own under
    // the same key.
    ASSERT_GT(zu_sys_sim_queue_input(&port, &info), 0);
    ASSERT_EQ(ZU_SYS_ChnInputPortGetBuf(&port, &conf, &info, &h, 0), 0);
    zu_sys_sim_fail_next(ZU_SYS_SIM_INPUT_PUT_BUF, -1);
    EXPECT_EQ(ZU_SYS_ChnInputPortPutBuf(h, &info, 1), -1);
    // The failed put returns before the held table is touched, so the same handle still works for
    // the retry.
    EXPECT_EQ(zu_sys_sim_held_buffers(), 1u);
    EXPECT_EQ(ZU_SYS_ChnInputPortPutBuf(h, &info, 1), 0);
    EXPECT_EQ(zu_sys_sim_held_buffers(), 0u);
}

} // namespace
