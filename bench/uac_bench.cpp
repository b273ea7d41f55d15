// The audio bridge on the kernel substitute: bytes per second through
// zu_uac_playback and zu_uac_capture, one period per call, with the SDK's
// side of the port model taking or giving each frame; and the same periods
// through the sound card's copy callback as an application's write and read.
#include "zu_uac.h"

#include "ksim.h"
#include "ksim_sound.h"
#include "zu_common.h"
#include "zu_sys.h"
#include "zu_sys_sim.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Device 0 is the capture side and device 1 the playback side; the same numbers are passed to the
// open, start, stop and close calls in UacUnit.
constexpr ZU_SYS_ChnPort_t kCapturePort{E_ZU_MODULE_ID_UAC, 0, 0, 0};
constexpr ZU_SYS_ChnPort_t kPlaybackPort{E_ZU_MODULE_ID_UAC, 1, 0, 0};
constexpr ZU_SYS_ChnPort_t kFeeder{E_ZU_MODULE_ID_AI, 0, 0, 0};

// The module loaded with both devices opened, the capture one bound, started.
class UacUnit {
  public:
    // Loads the module and brings both devices up in order: init, open both, bind the feeder to
    // the capture port, start both. The chain stops at the first step that does not return 0, and
    // ok_ then stays false. If the load itself fails, capture and playback stay null, so a
    // benchmark has to check ok() before calling either.
    UacUnit()
    {
        zu_sys_sim_reset();
        ZU_DEVICE_GetProcModuleDir();
        module_ = ksim_module_load(ZU_UAC_MODULE, "debug_level=0", nullptr);
        if (module_ == nullptr)
            return;
        // Both entry points are looked up once here, so the timed loops call through a plain
        // pointer and do not pay for a symbol search.
        capture = sym<int (*)(void *, int)>("zu_uac_capture");
        playback = sym<int (*)(const void *, int)>("zu_uac_playback");
        auto call = [this](const char *name, ZU_UAC_DEV dev) {
            return sym<ZU_S32 (*)(ZU_UAC_DEV)>(name)(dev);
        };
        ok_ = sym<ZU_S32 (*)(void)>("ZU_UAC_Init")() == 0 && call("ZU_UAC_OpenDevice", 0) == 0 &&
              call("ZU_UAC_OpenDevice", 1) == 0 && zu_sys_sim_bind(&kFeeder, &kCapturePort) == 0 &&
              call("ZU_UAC_StartDev", 0) == 0 && call("ZU_UAC_StartDev", 1) == 0;
    }
    // Undoes the constructor while the module is still loaded, since every call here is a symbol
    // inside it. Only module_ is checked, not ok_, so the same teardown also runs after a start
    // that got only part of the way.
    ~UacUnit()
    {
        if (module_ == nullptr)
            return;
        for (ZU_UAC_DEV dev : {0u, 1u}) {
            sym<ZU_S32 (*)(ZU_UAC_DEV)>("ZU_UAC_StopDev")(dev);
            // Only the capture device was bound, so only device 0 is unbound, after it has stopped
            // and before it is closed.
            if (dev == 0)
                zu_sys_sim_unbind(&kFeeder, &kCapturePort);
            sym<ZU_S32 (*)(ZU_UAC_DEV)>("ZU_UAC_CloseDevice")(dev);
        }
        sym<ZU_S32 (*)(void)>("ZU_UAC_Exit")();
        ksim_module_unload(module_);
    }
    bool ok() const { return ok_; }

    template <typename Fn> Fn sym(const char *name)
    {
        // The cast is unchecked: Fn has to match the real signature of the named function, because
        // neither the compiler nor the lookup compares them.
        return reinterpret_cast<Fn>(ksim_module_symbol(module_, name));
    }

    // These point into the loaded module, so they can be called only while this object lives.
    int (*capture)(void *, int) = nullptr;
    int (*playback)(const void *, int) = nullptr;

  private:
    ksim_module *module_ = nullptr;
    bool ok_ = false;
};

// The SDK's unit takes the frame the playback device handed on.
void drain_playback()
{
    ZU_SYS_ChnPort_t port = kPlaybackPort;
    ZU_SYS_BufInfo_t info{};
    ZU_SYS_BUF_HANDLE handle = 0;
    // Takes frames until the port has none left to give and hands each buffer straight back, so
    // output from one pass does not pile up into the next.
    while (ZU_SYS_ChnOutputPortGetBuf(&port, &info, &handle) == 0)
        ZU_SYS_ChnOutputPortPutBuf(handle);
}

// The SDK's unit gives the capture device one frame.
void feed_capture(std::vector<unsigned char> &frame)
{
    // The descriptor carries the address and size of the caller's bytes, not a copy of them. The
    // benchmarks keep one vector for the whole run and queue it again on each pass.
    ZU_SYS_BufInfo_t info{};
    info.eBufType = E_ZU_SYS_BUFDATA_RAW;
    info.stRawData.pVirAddr = frame.data();
    info.stRawData.u32BufSize = static_cast<ZU_U32>(frame.size());
    zu_sys_sim_queue_input(&kCapturePort, &info);
}

// Each pass plays one period of range(0) bytes and then drains the port. The drain is inside the
// timed loop, so its cost is part of the result.
void BM_UacPlaybackPerPeriod(benchmark::State &state)
{
    UacUnit unit;
    if (!unit.ok()) {
        state.SkipWithError("uac unit did not come up");
        return;
    }
    const int bytes = static_cast<int>(state.range(0));
    std::vector<unsigned char> period(static_cast<size_t>(bytes), 0x5A);
    for (auto _ : state) {
        benchmark::DoNotOptimize(unit.playback(period.data(), bytes));
        drain_playback();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_UacPlaybackPerPeriod)->Arg(256)->Arg(1024)->Arg(4096)->Arg(16384);

// The frame is queued before the capture call, and is exactly as long as the period asked for, so
// each call has one full frame waiting. Queuing it is timed as well.
void BM_UacCapturePerPeriod(benchmark::State &state)
{
    UacUnit unit;
    if (!unit.ok()) {
        state.SkipWithError("uac unit did not come up");
        return;
    }
    const int bytes = static_cast<int>(state.range(0));
    std::vector<unsigned char> frame(static_cast<size_t>(bytes), 0xA5);
    std::vector<unsigned char> period(static_cast<size_t>(bytes));
    for (auto _ : state) {
        feed_capture(frame);
        benchmark::DoNotOptimize(unit.capture(period.data(), bytes));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_UacCapturePerPeriod)->Arg(256)->Arg(1024)->Arg(4096)->Arg(16384);

// One period of 16-bit stereo through the card's copy callback.
void BM_UacCardPeriod(benchmark::State &state)
{
    UacUnit unit;
    if (!unit.ok()) {
        state.SkipWithError("uac unit did not come up");
        return;
    }
    // The first argument picks the direction and the second the period length in frames, which
    // lets one body serve both registrations below.
    const int stream = static_cast<int>(state.range(0));
    const snd_pcm_uframes_t frames = static_cast<snd_pcm_uframes_t>(state.range(1));
    snd_pcm_substream *s = nullptr;
    const ksim_pcm_request req{
        SNDRV_PCM_ACCESS_RW_INTERLEAVED, SNDRV_PCM_FORMAT_S16_LE, 48000, 2, frames, frames * 4};
    // The order matters: the later calls use the substream that the open filled in, and the
    // short-circuit keeps them from running when the open fails.
    if (ksim_snd_pcm_open(ksim_snd_pcm(ksim_snd_card(0), 0), stream, &s) != 0 ||
        ksim_snd_pcm_hw_params(s, &req) != 0 || ksim_snd_pcm_prepare(s) != 0) {
        state.SkipWithError("stream did not open");
        return;
    }
    // A frame is 2 channels of 2 bytes, hence the factor 4: 1024 frames make a period of 4096
    // bytes.
    std::vector<unsigned char> period(frames * 4, 0x3C);
    for (auto _ : state) {
        // Capture needs its data queued before the transfer, while playback has output to collect
        // only after it, so the two helpers sit on opposite sides of the call.
        if (stream == SNDRV_PCM_STREAM_CAPTURE)
            feed_capture(period);
        benchmark::DoNotOptimize(ksim_snd_pcm_transfer(s, period.data(), frames));
        if (stream == SNDRV_PCM_STREAM_PLAYBACK)
            drain_playback();
    }
    // The stream is closed by hand here because unit unloads the module when it goes out of scope
    // at the end of the function.
    ksim_snd_pcm_close(s);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frames) * 4);
}
BENCHMARK(BM_UacCardPeriod)
    ->Args({SNDRV_PCM_STREAM_PLAYBACK, 1024})
    ->Args({SNDRV_PCM_STREAM_CAPTURE, 1024});

} // namespace
