// The zu_uac module loaded on the kernel substitute: its in-kernel API, its
// node, its sound card as applications use it through the ALSA core, and
// the SDK's ports on the other side.
#pragma once

#include "zu_uac.h"

#include "ksim.h"
#include "unit_module_test.h"
#include "ksim_sound.h"
#include <linux/jiffies.h>
#include <sound/tlv.h>
#include "zu_common.h"
#include "zu_dispatch.h"
#include "zu_sys.h"
#include "zu_sys_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace uactest {

using Bytes = std::vector<unsigned char>;

// The second member is the device number, the same one that start_capture() and start_playback()
// pass to OpenDevice and StartDev: 0 is capture, 1 is playback.
constexpr ZU_SYS_ChnPort_t kCapturePort{E_ZU_MODULE_ID_UAC, 0, 0, 0};
constexpr ZU_SYS_ChnPort_t kPlaybackPort{E_ZU_MODULE_ID_UAC, 1, 0, 0};
// The unit whose audio the capture device receives.
constexpr ZU_SYS_ChnPort_t kFeeder{E_ZU_MODULE_ID_AI, 0, 0, 0};
// The unit the playback device's audio goes to.
constexpr ZU_SYS_ChnPort_t kSink{E_ZU_MODULE_ID_AO, 0, 0, 0};

using unittest::code;

// The module's exported functions, looked up by name as another module would.
struct UacApi {
    // Filled in by load() and valid while that module stays loaded. After a reload the addresses
    // are looked up again, so a test must go through api_ and not keep copies.
    ZU_S32 (*Init)(void);
    ZU_S32 (*Exit)(void);
    ZU_S32 (*OpenDevice)(ZU_UAC_DEV);
    ZU_S32 (*CloseDevice)(ZU_UAC_DEV);
    ZU_S32 (*StartDev)(ZU_UAC_DEV);
    ZU_S32 (*StopDev)(ZU_UAC_DEV);
    ZU_S32 (*GetCapturePortAttr)(ZU_UAC_DEV, ZU_UAC_CHN, ZU_U32 *);
    ZU_S32 (*GetPlaybackPortAttr)(ZU_UAC_DEV, ZU_UAC_CHN, ZU_U32 *);
    int (*capture)(void *, int);
    int (*playback)(const void *, int);
};

// Runs fn on a thread of its own. A lock left taken by an earlier call
// blocks it for good, and everything after it: the run ends there.
inline void expect_returns(const std::function<void()> &fn, const std::string &what)
{
    // Shared with the detached thread, so the promise stays alive whichever side finishes first.
    // The thread also holds its own copy of fn.
    auto done = std::make_shared<std::promise<void>>();
    auto returned = done->get_future();
    std::thread([fn, done] {
        fn();
        done->set_value();
    }).detach();
    // The wait is in real time, not in the simulated clock, which is held during the tests.
    if (returned.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "%s: a lock was left taken\n", what.c_str());
        // A thread blocked in the module cannot be ended from outside, and later tests would block
        // on the same lock, so the whole run is given up.
        std::abort();
    }
}

// Brings the module up and down around each test and checks that nothing outlives it. Tests set up
// streams through open_stream() and SDK devices through start_capture() and start_playback();
// unload() undoes both, whatever state the test left, so a failed assertion needs no clean-up of
// its own.
class UacTest : public unittest::UnitModuleTest {
  protected:
    void SetUp() override
    {
        open_accounts();
        // From here to TearDown time moves when a test advances it, which is what makes exact
        // period counts possible.
        ksim_clock_hold(1);
        if (load_on_setup_) {
            ASSERT_TRUE(load(load_args_));
        }
    }

    void TearDown() override
    {
        // Has to come before the checks: they compare against a state in which the module, its
        // card and its open streams are gone.
        unload();
        expect_accounts_closed();
        EXPECT_EQ(ksim_snd_card_count(), 0);
        EXPECT_EQ(ksim_snd_ctl_alive(), 0);
        EXPECT_EQ(ksim_platform_device_count("snd_uac"), 0);
        EXPECT_FALSE(ksim_platform_driver_registered("snd_uac"));
        EXPECT_EQ(zu_sys_sim_kernel_buffers(), 0u);
        // Faults and the held clock are global to the simulation, so both are put back for the
        // next test.
        ksim_fault_reset();
        ksim_clock_hold(0);
    }

    // Returns false when the module refuses to load or one of the three key symbols is missing.
    // After a refused load module_ is null, so unload() does nothing and the pointers in api_ must
    // not be called.
    bool load(const char *args)
    {
        int rc = 1;
        module_ = ksim_module_load(ZU_UAC_MODULE, args, &rc);
        if (module_ == nullptr) {
            return false;
        }
        api_.Init = symbol<decltype(api_.Init)>("ZU_UAC_Init");
        api_.Exit = symbol<decltype(api_.Exit)>("ZU_UAC_Exit");
        api_.OpenDevice = symbol<decltype(api_.OpenDevice)>("ZU_UAC_OpenDevice");
        api_.CloseDevice = symbol<decltype(api_.CloseDevice)>("ZU_UAC_CloseDevice");
        api_.StartDev = symbol<decltype(api_.StartDev)>("ZU_UAC_StartDev");
        api_.StopDev = symbol<decltype(api_.StopDev)>("ZU_UAC_StopDev");
        api_.GetCapturePortAttr =
            symbol<decltype(api_.GetCapturePortAttr)>("ZU_UAC_GetCapturePortAttr");
        api_.GetPlaybackPortAttr =
            symbol<decltype(api_.GetPlaybackPortAttr)>("ZU_UAC_GetPlaybackPortAttr");
        api_.capture = symbol<decltype(api_.capture)>("zu_uac_capture");
        api_.playback = symbol<decltype(api_.playback)>("zu_uac_playback");
        return api_.Init != nullptr && api_.capture != nullptr && api_.playback != nullptr;
    }

    // Closes what a test left open, then unloads.
    void unload()
    {
        // Makes a second call harmless: a test may unload by itself and TearDown will still call
        // this.
        if (module_ == nullptr)
            return;
        // Closes directly instead of through close_stream(), which erases from open_ and would
        // invalidate this loop's iterator. Streams go first, while the module behind them is still
        // loaded.
        for (snd_pcm_substream *s : open_)
            ksim_snd_pcm_close(s);
        open_.clear();
        if (api_.Init != nullptr) {
            expect_returns(
                [this] {
                    // The test may not have initialised the unit, so this is done first to let the
                    // calls below run on an initialised one. Repeating it is fine, as
                    // start_playback() and start_capture() each call it too. Results are ignored,
                    // since a device may not have been open.
                    api_.Init();
                    zu_sys_sim_unbind(&kFeeder, &kCapturePort);
                    for (ZU_UAC_DEV dev : {0u, 1u}) {
                        api_.StopDev(dev);
                        api_.CloseDevice(dev);
                    }
                    api_.Exit();
                },
                "taking the unit down");
        }
        EXPECT_EQ(ksim_module_unload(module_), 0);
        module_ = nullptr;
    }

    template <typename Fn> Fn symbol(const char *name)
    {
        // The cast is unchecked: the name must belong to a function with exactly the signature of
        // the member it is stored in.
        return reinterpret_cast<Fn>(ksim_module_symbol(module_, name));
    }

    // The capture device opened, fed by kFeeder, started.
    void start_capture()
    {
        ASSERT_EQ(api_.Init(), 0);
        ASSERT_EQ(api_.OpenDevice(0), 0);
        // Bound before the device starts, so the feeder is in place when capture begins.
        ASSERT_EQ(zu_sys_sim_bind(&kFeeder, &kCapturePort), 0);
        ASSERT_EQ(api_.StartDev(0), 0);
    }

    void start_playback()
    {
        ASSERT_EQ(api_.Init(), 0);
        ASSERT_EQ(api_.OpenDevice(1), 0);
        ASSERT_EQ(api_.StartDev(1), 0);
    }

    // A raw audio frame arriving at the capture device; the bytes stay the test's.
    void queue_capture(const Bytes &data)
    {
        // The SDK gets a pointer to these bytes, not a copy made here. A deque leaves existing
        // elements where they are when it grows, and nothing is removed during a test, so earlier
        // pointers stay valid.
        frames_.push_back(data);
        ZU_SYS_BufInfo_t info{};
        info.eBufType = E_ZU_SYS_BUFDATA_RAW;
        info.stRawData.pVirAddr = frames_.back().data();
        info.stRawData.u32BufSize = static_cast<ZU_U32>(data.size());
        info.stRawData.u32ContentSize = static_cast<ZU_U32>(data.size());
        ASSERT_GT(zu_sys_sim_queue_input(&kCapturePort, &info), 0);
    }

    // Every frame the playback device handed to the SDK so far.
    std::vector<Bytes> played()
    {
        std::vector<Bytes> out;
        ZU_SYS_ChnPort_t port = kPlaybackPort;
        ZU_SYS_BufInfo_t info{};
        ZU_SYS_BUF_HANDLE handle = 0;
        // Taking a frame consumes it, so a second call returns just what was played since the
        // first.
        while (ZU_SYS_ChnOutputPortGetBuf(&port, &info, &handle) == 0) {
            EXPECT_EQ(info.eBufType, E_ZU_SYS_BUFDATA_RAW);
            EXPECT_EQ(info.u64Pts, 100u);
            const auto *p = static_cast<const unsigned char *>(info.stRawData.pVirAddr);
            // Copied out before the buffer is handed back, as its memory belongs to the SDK again
            // after that.
            out.emplace_back(p, p + info.stRawData.u32BufSize);
            ZU_SYS_ChnOutputPortPutBuf(handle);
        }
        return out;
    }

    snd_pcm *pcm(int device, int card = 0) { return ksim_snd_pcm(ksim_snd_card(card), device); }

    // A substream of the card opened and set up as asked; nullptr when refused.
    snd_pcm_substream *open_stream(int device, int stream, const ksim_pcm_request &req,
                                   int *result = nullptr)
    {
        snd_pcm_substream *s = nullptr;
        // Opens on card 0. The steps follow the ALSA order of open, hw_params, prepare, and the
        // first failure becomes the reported result.
        int rc = ksim_snd_pcm_open(pcm(device), stream, &s);
        if (rc == 0) {
            rc = ksim_snd_pcm_hw_params(s, &req);
            if (rc == 0)
                rc = ksim_snd_pcm_prepare(s);
            if (rc != 0) {
                // A stream refused after a successful open is closed here, so it does not enter
                // open_ and the caller has nothing to release.
                ksim_snd_pcm_close(s);
                s = nullptr;
            }
        }
        if (s != nullptr)
            open_.push_back(s);
        if (result != nullptr)
            *result = rc;
        return s;
    }

    void close_stream(snd_pcm_substream *s)
    {
        // Taken off the list before closing, so that unload() does not close the same stream a
        // second time.
        for (auto it = open_.begin(); it != open_.end(); ++it)
            if (*it == s) {
                open_.erase(it);
                break;
            }
        ksim_snd_pcm_close(s);
    }

    // SetUp reads this and the flag below, so a derived fixture has to set them in its
    // constructor.
    const char *load_args_ = "";
    bool load_on_setup_ = true;
    ksim_module *module_ = nullptr;
    UacApi api_{};
    std::vector<snd_pcm_substream *> open_;
    std::deque<Bytes> frames_;
};

// Period and buffer are counted in frames, not bytes: with two channels a frame is 4 bytes, so a
// period of 256 is 1024 bytes.
inline ksim_pcm_request pcm_s16(unsigned int rate, unsigned int channels, snd_pcm_uframes_t period,
                                snd_pcm_uframes_t buffer,
                                snd_pcm_access_t access = SNDRV_PCM_ACCESS_RW_INTERLEAVED)
{
    return ksim_pcm_request{access, SNDRV_PCM_FORMAT_S16_LE, rate, channels, period, buffer};
}

// Bytes rise by 7 and wrap at 256, so seed 1 gives 1, 8, 15. As 7 is odd, the sequence repeats
// after 256 bytes, and two different seeds differ at each position, which tells swapped channels
// apart.
inline Bytes pattern(size_t n, unsigned char seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>(seed + i * 7);
    return b;
}

} // namespace uactest
