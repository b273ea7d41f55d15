// The virtual sound card: what loading sets up, the module parameters and
// models, the period timer in virtual time, the copy callback between
// applications and the SDK's ports, the mixer controls and suspend.
#include "uac_fixture.h"

#include <atomic>

using namespace uactest;

namespace {

// Adds nothing to the fixture, so a test starts with the module already loaded with empty
// arguments and the clock held. A test that needs other parameters calls unload() first and then
// load() with its own string; TearDown takes down whatever is loaded last.
class UacCardTest : public UacTest {};

TEST_F(UacCardTest, LoadingSetsUpOneCardWithItsPcmAndMixer)
{
    EXPECT_TRUE(ksim_platform_driver_registered("snd_uac"));
    EXPECT_EQ(ksim_platform_device_bound("snd_uac"), 1);
    snd_card *card = ksim_snd_card(0);
    ASSERT_NE(card, nullptr);
    EXPECT_STREQ(card->driver, "Dummy Uac");
    EXPECT_STREQ(card->shortname, "Dummy Uac");
    EXPECT_STREQ(card->longname, "Dummy Uac 1");
    EXPECT_STREQ(card->mixername, "Dummy Uac Mixer");
    ASSERT_EQ(ksim_snd_pcm_count(card), 1);
    snd_pcm *p = pcm(0);
    EXPECT_STREQ(p->name, "Dummy Uac PCM");
    EXPECT_EQ(p->info_flags, 0u);
    EXPECT_EQ(p->streams[0].substream_count, 8u);
    EXPECT_EQ(p->streams[1].substream_count, 8u);
    EXPECT_EQ(ksim_snd_pcm_preallocated(p), 0u); // fake buffers: nothing to preallocate

    snd_pcm_substream *s = nullptr;
    ASSERT_EQ(ksim_snd_pcm_open(p, SNDRV_PCM_STREAM_CAPTURE, &s), 0);
    // Opened directly rather than through open_stream(), so the limits below are read before any
    // hw_params call has narrowed the runtime. Pushing the stream into open_ leaves its close to
    // unload().
    open_.push_back(s);
    const snd_pcm_hardware &hw = s->runtime->hw;
    EXPECT_EQ(hw.info, 0x40103u);
    EXPECT_EQ(hw.formats, SNDRV_PCM_FMTBIT_U8 | SNDRV_PCM_FMTBIT_S16_LE);
    EXPECT_EQ(hw.rates, SNDRV_PCM_RATE_CONTINUOUS | SNDRV_PCM_RATE_8000_48000);
    EXPECT_EQ(hw.rate_min, 5500u);
    EXPECT_EQ(hw.rate_max, 48000u);
    EXPECT_EQ(hw.channels_min, 1u);
    EXPECT_EQ(hw.channels_max, 2u);
    EXPECT_EQ(hw.buffer_bytes_max, 65536u);
    EXPECT_EQ(hw.period_bytes_min, 64u);
    EXPECT_EQ(hw.period_bytes_max, 65536u);
    EXPECT_EQ(hw.periods_min, 1u);
    EXPECT_EQ(hw.periods_max, 1024u);
    EXPECT_EQ(hw.fifo_size, 0u);
    // The fake page of the direction, whatever the offset.
    struct page *page = ksim_snd_pcm_page(s, 0);
    EXPECT_NE(page, nullptr);
    // Offset 123456 lies beyond the 65536-byte buffer maximum, so an equal result shows that the
    // offset plays no part in choosing the page.
    EXPECT_EQ(ksim_snd_pcm_page(s, 123456), page);
}

// Out-of-range parameters are clamped, not refused: six devices become 4, no substreams become 1,
// and 200 become 128. The load itself succeeds in each case.
TEST_F(UacCardTest, ModuleParametersShapeTheCards)
{
    unload();
    // A row gives the load string, the slot where the card must appear, and the PCM and substream
    // counts after clamping. With pcm_devs=0 the inner loop has nothing to visit, so that row's
    // substream count goes unchecked.
    struct Case {
        const char *args;
        int card;
        int pcms;
        unsigned int substreams;
        const char *id;
    } cases[] = {
        {"pcm_devs=6", 0, 4, 8, "Dummy Uac"},
        {"pcm_devs=0", 0, 0, 0, "Dummy Uac"},
        {"pcm_substreams=0", 0, 1, 1, "Dummy Uac"},
        {"pcm_substreams=200", 0, 1, 128, "Dummy Uac"},
        {"index=5 id=bedside", 5, 1, 8, "bedside"},
        // The only card takes the first free slot, whatever its entry.
        {"enable=0,1 pcm_devs=1,2", 0, 2, 8, "Dummy Uac"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        ASSERT_TRUE(load(c.args));
        snd_card *card = ksim_snd_card(c.card);
        ASSERT_NE(card, nullptr);
        EXPECT_STREQ(card->id, c.id);
        EXPECT_EQ(ksim_snd_pcm_count(card), c.pcms);
        // Both directions must get the same substream count; index 0 is playback and 1 is capture.
        for (int d = 0; d < c.pcms; ++d) {
            EXPECT_EQ(ksim_snd_pcm(card, d)->streams[0].substream_count, c.substreams);
            EXPECT_EQ(ksim_snd_pcm(card, d)->streams[1].substream_count, c.substreams);
        }
        // Each row needs a fresh load, because the parameters are handed over at load time and a
        // card left in slot 0 would disturb the next row.
        unload();
    }
    // Two enabled entries give two cards. The number in the long name is one more than the slot,
    // so slot 1 reads "Dummy Uac 2" just as slot 0 read "Dummy Uac 1" above.
    ASSERT_TRUE(load("enable=1,1"));
    EXPECT_STREQ(ksim_snd_card(1)->longname, "Dummy Uac 2");
    EXPECT_EQ(ksim_snd_card_count(), 2);
}

TEST_F(UacCardTest, OddDevicesAreNonInterleavedAndBitOneTakesMmapAway)
{
    unload();
    ASSERT_TRUE(load("pcm_devs=4"));
    const unsigned int kInterleaved = SNDRV_PCM_INFO_INTERLEAVED;
    const unsigned int kNon = SNDRV_PCM_INFO_NONINTERLEAVED;
    const unsigned int kMmap = SNDRV_PCM_INFO_MMAP | SNDRV_PCM_INFO_MMAP_VALID;
    // Indexed by device number. Bit 0 selects non-interleaved access and bit 1 removes both mmap
    // flags: device 1 (01) is non-interleaved with mmap, device 2 (10) interleaved without, device
    // 3 (11) non-interleaved without.
    const unsigned int want[4] = {kInterleaved | kMmap, kNon | kMmap, kInterleaved, kNon};
    for (int d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        snd_pcm_substream *s = nullptr;
        ASSERT_EQ(ksim_snd_pcm_open(pcm(d), SNDRV_PCM_STREAM_PLAYBACK, &s), 0);
        // The mask leaves out the info bits that do not depend on the device number, so a row
        // states just the access mode and mmap flags.
        EXPECT_EQ(s->runtime->hw.info & (kInterleaved | kNon | kMmap), want[d]);
        // Closed by hand because this stream was not put into open_; unload() would not find it.
        ksim_snd_pcm_close(s);
    }
}

TEST_F(UacCardTest, ModelsNarrowTheHardware)
{
    unload();
    // A row pairs a model with one request. The flag tells whether loading must log the model as
    // in use, and rc is what open_stream() must report. An unknown model is not an error: the load
    // succeeds, nothing is logged, and the default limits apply, down to a single 64-byte period.
    struct Case {
        const char *args;
        bool logged;
        ksim_pcm_request req;
        int rc;
    } cases[] = {
        {"model=ac97", true, pcm_s16(48000, 2, 1024, 4096), 0},
        {"model=ac97", true, pcm_s16(44100, 2, 1024, 4096), -EINVAL},
        {"model=ac97", true, pcm_s16(48000, 1, 1024, 4096), -EINVAL},
        {"model=ac97", true,
         ksim_pcm_request{SNDRV_PCM_ACCESS_RW_INTERLEAVED, SNDRV_PCM_FORMAT_U8, 48000, 2, 1024,
                          4096},
         -EINVAL},
        {"model=nosuch", false, pcm_s16(44100, 1, 1024, 4096), 0},
        {"model=nosuch", false,
         ksim_pcm_request{SNDRV_PCM_ACCESS_RW_INTERLEAVED, SNDRV_PCM_FORMAT_U8, 8000, 1, 64, 64},
         0},
        {"model=ca0106", true, pcm_s16(96000, 2, 1024, 4096), 0},
        {"model=ca0106", true, pcm_s16(88200, 2, 1024, 4096), -EINVAL},
        {"model=uda1341", true, pcm_s16(44100, 2, 1024, 4096), -EINVAL}, // 16380 bytes at most
        {"model=uda1341", true, pcm_s16(44100, 2, 1023, 4092), 0},
        {"model=emu10k1", true, pcm_s16(44100, 2, 1000, 2500), -EINVAL}, // whole periods only
        {"model=emu10k1", true, pcm_s16(44100, 2, 1000, 3000), 0},
        {"model=emu10k1", true, pcm_s16(44100, 1, 32, 32), -EINVAL}, // 64 bytes, below 256
    };
    // Sizes are judged in bytes, requests are in frames. For stereo S16, 4096 frames are 16384
    // bytes, over the 16380 limit of uda1341, while 4092 frames are 16368 and pass. For emu10k1,
    // 2500 / 1000 is two and a half periods and is refused, 3000 / 1000 is three.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        // The log must be emptied per row, or the model line from an earlier load would satisfy
        // the check for this one.
        ksim_log_clear();
        ASSERT_TRUE(load(c.args));
        // Skips the six characters of "model=", so "model=ac97" leaves "ac97".
        const std::string model = std::string(c.args).substr(6);
        EXPECT_EQ(ksim_log_contains(("snd-uac: Using model '" + model + "' for card 0").c_str()),
                  c.logged);
        // Starts at a value that no row expects, so a result that was not written back would show.
        int rc = 1;
        snd_pcm_substream *s = open_stream(0, SNDRV_PCM_STREAM_PLAYBACK, c.req, &rc);
        EXPECT_EQ(rc, c.rc);
        if (s != nullptr)
            close_stream(s);
        unload();
    }
}

// The order of the constraints matters here: the integer rule on periods is added first, the
// 256-byte minimum on the buffer second. Capture on the same model must carry neither.
TEST_F(UacCardTest, OnlyPlaybackCarriesTheEmu10k1Constraints)
{
    unload();
    ASSERT_TRUE(load("model=emu10k1"));
    ksim_pcm_constraint got[4];
    snd_pcm_substream *s = nullptr;
    ASSERT_EQ(ksim_snd_pcm_open(pcm(0), SNDRV_PCM_STREAM_PLAYBACK, &s), 0);
    ASSERT_EQ(ksim_snd_pcm_constraints(s, got, 4), 2);
    EXPECT_EQ(got[0].var, SNDRV_PCM_HW_PARAM_PERIODS);
    EXPECT_EQ(got[0].integer, 1);
    EXPECT_EQ(got[1].var, SNDRV_PCM_HW_PARAM_BUFFER_BYTES);
    EXPECT_EQ(got[1].min, 256u);
    EXPECT_EQ(got[1].max, 0xFFFFFFFFu);
    ksim_snd_pcm_close(s);
    ASSERT_EQ(ksim_snd_pcm_open(pcm(0), SNDRV_PCM_STREAM_CAPTURE, &s), 0);
    EXPECT_EQ(ksim_snd_pcm_constraints(s, got, 4), 0);
    ksim_snd_pcm_close(s);

    // A refused constraint fails the open and leaves nothing behind.
    for (unsigned long step : {1ul, 2ul}) {
        // Step 1 arms the second fallible step and step 2 the third, which are the two
        // constraints. The timer state has been allocated by then, so an unchanged allocation
        // count shows that the failed open gave it back.
        const long before = ksim_kmalloc_outstanding();
        ksim_fault_arm(step + 1); // the timer state's allocation comes first
        EXPECT_EQ(ksim_snd_pcm_open(pcm(0), SNDRV_PCM_STREAM_PLAYBACK, &s), -ENOMEM);
        EXPECT_EQ(ksim_kmalloc_outstanding(), before);
    }
    // The first fallible step is the timer state's own allocation, so here the open fails before
    // any constraint is added.
    ksim_fault_arm(1);
    EXPECT_EQ(ksim_snd_pcm_open(pcm(0), SNDRV_PCM_STREAM_PLAYBACK, &s), -ENOMEM);
}

// Checks the position and the period interrupts against exact arithmetic at 100 jiffies a second.
// 1024 frames do not fill a whole number of jiffies, so the gaps between periods alternate between
// two and three, and a rounding error would build up and show within the 40 steps.
TEST_F(UacCardTest, PeriodsOf1024FramesAt44100HzFollowTheJiffies)
{
    const snd_pcm_uframes_t kBuffer = 4096;
    snd_pcm_substream *s =
        open_stream(0, SNDRV_PCM_STREAM_PLAYBACK, pcm_s16(44100, 2, 1024, kBuffer));
    ASSERT_NE(s, nullptr);
    // Period times come back as absolute jiffies, so the start is recorded just before the trigger
    // and subtracted later.
    const unsigned long base = ksim_jiffies();
    ASSERT_EQ(ksim_snd_pcm_trigger(s, SNDRV_PCM_TRIGGER_START), 0);
    // A jiffy is 10 ms and carries 441 frames. After n = 10 the stream has moved 4410 frames,
    // which wraps in the 4096-frame buffer to position 314.
    for (unsigned long n = 1; n <= 40; ++n) {
        ksim_advance_ms(10);
        ksim_timers_settle();
        ASSERT_EQ(ksim_snd_pcm_pointer(s), (44100 * n / 100) % kBuffer) << n;
    }
    // Room for 32 entries although 17 are expected, so surplus periods would raise the count
    // instead of being cut off.
    unsigned long at[32];
    snd_pcm_uframes_t pos[32];
    const int periods = ksim_snd_pcm_periods(s, at, pos, 32);
    // (1024 x 100 + 44099) / 44100 = 3 jiffies to the first, then as the
    // rest of each period gives.
    const unsigned long want[] = {3, 5, 7, 10, 12, 14, 17, 19, 21, 24, 26, 28, 31, 33, 35, 38, 40};
    // Period k is reported at the first jiffy where 441 frames per jiffy reach k x 1024. The 17th
    // needs 17408 frames, which is 39.5 jiffies and so 40; the 18th would fall on jiffy 42, after
    // the loop has ended.
    ASSERT_EQ(periods, static_cast<int>(sizeof want / sizeof want[0]));
    for (int i = 0; i < periods; ++i) {
        EXPECT_EQ(at[i] - base, want[i]) << i;
        // The position is that of the jiffy, not of the period boundary: the first period is
        // reported at 441 x 3 = 1323 frames, not at 1024.
        EXPECT_EQ(pos[i], (44100 * want[i] / 100) % kBuffer) << i;
    }
    ASSERT_EQ(ksim_snd_pcm_trigger(s, SNDRV_PCM_TRIGGER_STOP), 0);
    // Ten more jiffies would bring at least four further periods if the timer were still armed
    // after the stop.
    ksim_advance_ms(100);
    ksim_timers_settle();
    EXPECT_EQ(ksim_snd_pcm_periods(s, nullptr, nullptr, 0), periods);
    // Pausing is not among the commands the trigger accepts, so it must be refused rather than
    // ignored.
    EXPECT_EQ(ksim_snd_pcm_trigger(s, SNDRV_PCM_TRIGGER_PAUSE_PUSH), -EINVAL);
}

// A lock that a timer takes in softirq context must be taken with softirqs off in process context,
// or the timer could interrupt the holder on the same CPU and wait for it for good. The kernel's
// lock checker reports such mixed use as "inconsistent lock state".
TEST_F(UacCardTest, ThePeriodTimersLockIsTakenWithSoftirqsOffBesideTheTimer)
{
    snd_pcm_substream *s =
        open_stream(0, SNDRV_PCM_STREAM_CAPTURE, pcm_s16(48000, 2, 480, 1920)); // prepared
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ksim_snd_pcm_trigger(s, SNDRV_PCM_TRIGGER_START), 0);
    ksim_advance_ms(50);
    ksim_timers_settle();
    // The timer callback must really have run, otherwise the lock was used from process context
    // alone and the checker had nothing to compare.
    ASSERT_GT(ksim_snd_pcm_periods(s, nullptr, nullptr, 0), 0); // the timer ran
    ASSERT_EQ(ksim_snd_pcm_trigger(s, SNDRV_PCM_TRIGGER_STOP), 0);
    // Prepare and start are repeated after the timer has run, so the lock is taken from process
    // context both before and after its use in the callback.
    ASSERT_EQ(ksim_snd_pcm_prepare(s), 0);
    ASSERT_EQ(ksim_snd_pcm_trigger(s, SNDRV_PCM_TRIGGER_START), 0);
    ksim_advance_ms(50);
    ksim_timers_settle();
    EXPECT_FALSE(ksim_log_contains("inconsistent lock state"));
    close_stream(s);
}

// Audio goes from an application buffer through the playback copy to the SDK's output port, is
// queued by hand on the capture port, and comes back through the capture copy. 256 stereo S16
// frames are 1024 bytes, exactly one period.
TEST_F(UacCardTest, RoundTripThroughTheSdkPortsByteForByte)
{
    start_playback();
    start_capture();
    snd_pcm_substream *out =
        open_stream(0, SNDRV_PCM_STREAM_PLAYBACK, pcm_s16(48000, 2, 256, 1024));
    snd_pcm_substream *in = open_stream(0, SNDRV_PCM_STREAM_CAPTURE, pcm_s16(48000, 2, 256, 1024));
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    const Bytes sent = pattern(256 * 4, 11);
    // The transfer takes a writable pointer, so a copy is passed and the original stays fit for
    // the comparison.
    Bytes copy = sent;
    ASSERT_EQ(ksim_snd_pcm_transfer(out, copy.data(), 256), 0);
    const std::vector<Bytes> frames = played();
    // One transfer must become one SDK frame, neither split nor merged with another.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], sent);

    queue_capture(frames[0]);
    Bytes got(256 * 4, 0);
    ASSERT_EQ(ksim_snd_pcm_transfer(in, got.data(), 256), 0);
    EXPECT_EQ(got, sent);
}

// Neither device is started here. Applications still see success, so a player or recorder keeps
// running: playback data is thrown away and capture buffers are filled with 0xFF.
TEST_F(UacCardTest, WithoutTheSdkCaptureReadsFFAndPlaybackIsDropped)
{
    snd_pcm_substream *out = open_stream(0, SNDRV_PCM_STREAM_PLAYBACK, pcm_s16(16000, 1, 64, 256));
    snd_pcm_substream *in = open_stream(0, SNDRV_PCM_STREAM_CAPTURE, pcm_s16(16000, 1, 64, 256));
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    // 64 mono S16 frames are 128 bytes. The 0x11 filling differs from 0xFF, so the later
    // comparison shows that capture wrote the whole buffer.
    Bytes buf(128, 0x11);
    EXPECT_EQ(ksim_snd_pcm_transfer(out, buf.data(), 64), 0);
    EXPECT_TRUE(played().empty());
    EXPECT_EQ(ksim_snd_pcm_transfer(in, buf.data(), 64), 0);
    EXPECT_EQ(buf, Bytes(128, 0xFF));

    // The fill goes through the user copy too: a fault is reported.
    ksim_fault_arm(1);
    EXPECT_EQ(ksim_snd_pcm_transfer(in, buf.data(), 64), -EFAULT);
    // So does a faulting application buffer on a ready device.
    start_playback();
    // Armed after start_playback(), so that the first fallible step is the one in the transfer and
    // not one in setting up the device.
    ksim_fault_arm(1);
    EXPECT_EQ(ksim_snd_pcm_transfer(out, buf.data(), 64), -EFAULT);
    // A failed copy must not leave a partly filled frame on the output port.
    EXPECT_TRUE(played().empty());
}

// Each transfer asks for 100 bytes, while the SDK frame holds 60, 100 or 150. A short frame is
// padded, a long one is cut to the first 100 bytes. The last two rows need no padding, so their
// silence value has no effect.
TEST_F(UacCardTest, ShortCaptureFramesEndInTheFormatsSilence)
{
    start_capture();
    struct Case {
        snd_pcm_format_t format;
        size_t frame;
        unsigned char silence;
    } cases[] = {
        {SNDRV_PCM_FORMAT_U8, 60, 0x80},
        {SNDRV_PCM_FORMAT_S16_LE, 60, 0x00},
        {SNDRV_PCM_FORMAT_U8, 150, 0},
        {SNDRV_PCM_FORMAT_S16_LE, 100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.frame));
        // The streams are mono, so a frame is one sample: 100 frames of U8 or 50 of S16 both make
        // the 100-byte period.
        const unsigned int bytes_per_frame = c.format == SNDRV_PCM_FORMAT_U8 ? 1 : 2;
        const ksim_pcm_request req{SNDRV_PCM_ACCESS_RW_INTERLEAVED,
                                   c.format,
                                   8000,
                                   1,
                                   100 / bytes_per_frame,
                                   400 / bytes_per_frame};
        snd_pcm_substream *s = open_stream(0, SNDRV_PCM_STREAM_CAPTURE, req);
        ASSERT_NE(s, nullptr);
        // The bytes dropped from the 150-byte frame would start at 40 + 100 x 7 = 740, that is 228
        // modulo 256. The next row expects a first byte of 40, so a leftover carried into the next
        // stream would be noticed.
        const Bytes sent = pattern(c.frame, 40);
        queue_capture(sent);
        // Prefilled with a value that is neither format's silence, so bytes left unwritten fail
        // the comparison.
        Bytes got(100, 0xAA);
        ASSERT_EQ(ksim_snd_pcm_transfer(s, got.data(), 100 / bytes_per_frame), 0);
        Bytes want(100, c.silence);
        std::memcpy(want.data(), sent.data(), std::min<size_t>(100, c.frame));
        EXPECT_EQ(got, want);
        close_stream(s);
    }
}

// Device 1 is used because odd devices are the non-interleaved ones. A count of 64 then means 64
// samples of a single channel, 128 bytes, although the stream has two channels and an interleaved
// copy would move 256.
TEST_F(UacCardTest, NonInterleavedCopiesAreOneChannelOfSamples)
{
    unload();
    ASSERT_TRUE(load("pcm_devs=2"));
    start_playback();
    start_capture();
    const auto req = pcm_s16(44100, 2, 64, 256, SNDRV_PCM_ACCESS_RW_NONINTERLEAVED);
    snd_pcm_substream *out = open_stream(1, SNDRV_PCM_STREAM_PLAYBACK, req);
    snd_pcm_substream *in = open_stream(1, SNDRV_PCM_STREAM_CAPTURE, req);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    // Exactly one channel's samples each: a frame's worth would read past them.
    auto left = std::make_unique<unsigned char[]>(128);
    auto right = std::make_unique<unsigned char[]>(128);
    const Bytes l = pattern(128, 1);
    const Bytes r = pattern(128, 2);
    std::memcpy(left.get(), l.data(), 128);
    std::memcpy(right.get(), r.data(), 128);
    void *bufs[2] = {left.get(), right.get()};
    ASSERT_EQ(ksim_snd_pcm_transfer_channels(out, bufs, 64), 0);
    // Each channel reaches the SDK as a frame of its own, left before right.
    EXPECT_EQ(played(), (std::vector<Bytes>{l, r}));

    // Queued in reverse, right first. Each buffer must therefore end up with the other channel's
    // data, which proves that capture wrote both and that the frames are taken in queue order.
    queue_capture(r);
    queue_capture(l);
    ASSERT_EQ(ksim_snd_pcm_transfer_channels(in, bufs, 64), 0);
    EXPECT_EQ(Bytes(left.get(), left.get() + 128), r);
    EXPECT_EQ(Bytes(right.get(), right.get() + 128), l);
}

// With real buffers the audio stays in the stream's DMA area and does not pass through the copy
// callback, so the SDK receives nothing.
TEST_F(UacCardTest, WithoutFakeBuffersStreamsRunFromPreallocatedPages)
{
    unload();
    ASSERT_TRUE(load("fake_buffer=0"));
    EXPECT_EQ(ksim_snd_pcm_preallocated(pcm(0)), 65536u);
    // Playback is started on purpose: the empty result of played() further down then comes from
    // the buffer mode and not from an idle device.
    start_playback();
    snd_pcm_substream *s = open_stream(0, SNDRV_PCM_STREAM_PLAYBACK, pcm_s16(48000, 2, 256, 1024));
    ASSERT_NE(s, nullptr);
    // 1024 frames of 4 bytes each.
    EXPECT_EQ(s->runtime->dma_bytes, 4096u);
    ASSERT_NE(s->runtime->dma_area, nullptr);
    const Bytes sent = pattern(1024, 5);
    Bytes copy = sent;
    ASSERT_EQ(ksim_snd_pcm_transfer(s, copy.data(), 256), 0);
    EXPECT_EQ(Bytes(s->runtime->dma_area, s->runtime->dma_area + 1024), sent);
    EXPECT_TRUE(played().empty());
    // The shared page exists for fake buffers alone; here the driver supplies none.
    EXPECT_EQ(ksim_snd_pcm_page(s, 0), nullptr);
}

// Applications may address controls by position, so the order is checked along with the names.
// Even positions are volumes, odd ones capture switches, and position 10 is the I/O box selector.
TEST_F(UacCardTest, MixerControlsInTheirOrder)
{
    snd_card *card = ksim_snd_card(0);
    const char *names[] = {"Master Volume",        "Master Capture Switch", "Synth Volume",
                           "Synth Capture Switch", "Line Volume",           "Line Capture Switch",
                           "Mic Volume",           "Mic Capture Switch",    "CD Volume",
                           "CD Capture Switch",    "External I/O Box"};
    ASSERT_EQ(ksim_snd_ctl_count(card), 11);
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(names[i]);
        snd_kcontrol *k = ksim_snd_ctl_at(card, i);
        EXPECT_STREQ(k->id.name, names[i]);
        EXPECT_EQ(k->id.iface, SNDRV_CTL_ELEM_IFACE_MIXER);
        snd_ctl_elem_info info{};
        ASSERT_EQ(k->info(k, &info), 0);
        if (i == 10) {
            EXPECT_EQ(info.type, SNDRV_CTL_ELEM_TYPE_ENUMERATED);
            EXPECT_EQ(info.count, 1u);
            EXPECT_EQ(info.value.enumerated.items, 2u);
            EXPECT_STREQ(info.value.enumerated.name, "None");
            // The info callback names the item asked for in this field. The zeroed structure asked
            // for item 0 before, so the second call has to set 1 to get the other name.
            info.value.enumerated.item = 1;
            k->info(k, &info);
            EXPECT_STREQ(info.value.enumerated.name, "CD Player");
        } else if (i % 2 == 0) {
            EXPECT_EQ(info.type, SNDRV_CTL_ELEM_TYPE_INTEGER);
            EXPECT_EQ(info.count, 2u);
            EXPECT_EQ(info.value.integer.min, -50);
            EXPECT_EQ(info.value.integer.max, 100);
            EXPECT_EQ(k->vd[0].access,
                      SNDRV_CTL_ELEM_ACCESS_READWRITE | SNDRV_CTL_ELEM_ACCESS_TLV_READ);
            // -45.00 dB in steps of 0.30 dB, mute not flagged.
            ASSERT_NE(k->tlv.p, nullptr);
            const unsigned int want[] = {SNDRV_CTL_TLVT_DB_SCALE, 8, static_cast<unsigned>(-4500),
                                         30};
            // The range from -50 to 100 has 150 steps, so the scale runs from -45.00 dB to -45.00
            // + 150 x 0.30 = 0.00 dB. The second word, 8, is the length in bytes of the two values
            // after it.
            EXPECT_EQ(std::memcmp(k->tlv.p, want, sizeof want), 0);
        } else {
            EXPECT_EQ(info.type, SNDRV_CTL_ELEM_TYPE_BOOLEAN);
            EXPECT_EQ(info.count, 2u);
            EXPECT_EQ(info.value.integer.max, 1);
        }
    }
    // Source index of each pair: master 0, synth 3, line 1, mic 2, CD 4.
    const unsigned long sources[] = {0, 3, 1, 2, 4};
    // A volume and its switch sit at positions 2i and 2i + 1 and must carry the same source index.
    // The index differs from the position: Synth is the second pair but source 3.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ksim_snd_ctl_at(card, 2 * i)->private_value, sources[i]);
        EXPECT_EQ(ksim_snd_ctl_at(card, 2 * i + 1)->private_value, sources[i]);
    }
}

// Volumes are clamped to -50..100 and switches reduced to bit 0 before they are compared with the
// stored pair. A put returns 1 when either channel differs afterwards.
TEST_F(UacCardTest, VolumesClampAndSwitchesChangeByEitherChannel)
{
    snd_card *card = ksim_snd_card(0);
    snd_kcontrol *vol = ksim_snd_ctl_find(card, "Mic Volume");
    snd_kcontrol *sw = ksim_snd_ctl_find(card, "Mic Capture Switch");
    snd_kcontrol *other = ksim_snd_ctl_find(card, "Line Volume");
    // The rows build on one another, so their order matters. After {-100, 200} is stored as {-50,
    // 100}, writing {-51, 101} clamps to the same pair and reports no change; {-50, 99} then
    // reports one because of the right channel alone.
    struct Case {
        snd_kcontrol *k;
        long left, right;
        int changed;
        long got_left, got_right;
    } cases[] = {
        {vol, 10, 20, 1, 10, 20},     {vol, 10, 20, 0, 10, 20},   {vol, -100, 200, 1, -50, 100},
        {vol, -51, 101, 0, -50, 100}, {vol, -50, 99, 1, -50, 99}, {sw, 1, 1, 1, 1, 1},
        {sw, 1, 1, 0, 1, 1},          {sw, 0, 1, 1, 0, 1},        {sw, 0, 0, 1, 0, 0},
        {sw, 2, 3, 1, 0, 1}, // bit 0 only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.k->id.name) + " " + std::to_string(c.left) + "," +
                     std::to_string(c.right));
        snd_ctl_elem_value v{};
        v.value.integer.value[0] = c.left;
        v.value.integer.value[1] = c.right;
        EXPECT_EQ(ksim_snd_ctl_put(c.k, &v), c.changed);
        snd_ctl_elem_value got{};
        c.k->get(c.k, &got);
        EXPECT_EQ(got.value.integer.value[0], c.got_left);
        EXPECT_EQ(got.value.integer.value[1], c.got_right);
    }
    // Line has its own storage, so all the writes to Mic must leave it at zero.
    snd_ctl_elem_value untouched{};
    other->get(other, &untouched);
    EXPECT_EQ(untouched.value.integer.value[0], 0);
}

// Choosing "None" marks both CD controls inactive and "CD Player" makes them active again.
// Listeners are told through an info event, which must be sent on a real change and not on a
// repeated or refused write.
TEST_F(UacCardTest, TheIoBoxGreysTheCdControls)
{
    snd_card *card = ksim_snd_card(0);
    snd_kcontrol *box = ksim_snd_ctl_find(card, "External I/O Box");
    snd_kcontrol *cd_vol = ksim_snd_ctl_find(card, "CD Volume");
    snd_kcontrol *cd_sw = ksim_snd_ctl_find(card, "CD Capture Switch");
    auto inactive = [](snd_kcontrol *k) {
        return (k->vd[0].access & SNDRV_CTL_ELEM_ACCESS_INACTIVE) != 0;
    };
    auto put = [box](unsigned int item) {
        snd_ctl_elem_value v{};
        v.value.enumerated.item[0] = item;
        return ksim_snd_ctl_put(box, &v);
    };
    snd_ctl_elem_value got{};
    box->get(box, &got);
    EXPECT_EQ(got.value.enumerated.item[0], 1u); // "CD Player"
    // Writing the value already selected reports no change and must send no event; the count taken
    // after put(0) relies on that.
    EXPECT_EQ(put(1), 0);
    EXPECT_EQ(put(0), 1);
    EXPECT_TRUE(inactive(cd_vol));
    EXPECT_TRUE(inactive(cd_sw));
    EXPECT_EQ(ksim_snd_ctl_notified(cd_vol, SNDRV_CTL_EVENT_MASK_INFO) +
                  ksim_snd_ctl_notified(cd_sw, SNDRV_CTL_EVENT_MASK_INFO),
              2);
    EXPECT_EQ(put(0), 0);
    // Items run from 0 to 1, so 2 is refused, and the read that follows shows that the earlier
    // choice was kept.
    EXPECT_EQ(put(2), -EINVAL);
    box->get(box, &got);
    EXPECT_EQ(got.value.enumerated.item[0], 0u);
    EXPECT_EQ(put(1), 1);
    EXPECT_FALSE(inactive(cd_vol));
    EXPECT_FALSE(inactive(cd_sw));
    // Two events per control in total: one when it was greyed, one when it came back. The repeated
    // put(0) and the refused put(2) added none.
    EXPECT_EQ(ksim_snd_ctl_notified(cd_vol, SNDRV_CTL_EVENT_MASK_INFO), 2);
    EXPECT_EQ(ksim_snd_ctl_notified(cd_sw, SNDRV_CTL_EVENT_MASK_INFO), 2);
}

// One stream runs on each of the two PCM devices, so handling device 0 alone would leave the
// second one running. The three pairs are sleep, the hibernation snapshot, and power-off with
// restore; all must behave alike.
TEST_F(UacCardTest, SuspendReachesTheStreamsOfEveryPcmDevice)
{
    unload();
    ASSERT_TRUE(load("pcm_devs=2"));
    snd_card *card = ksim_snd_card(0);
    struct Case {
        ksim_pm_event down;
        ksim_pm_event up;
    } cases[] = {{KSIM_PM_SUSPEND, KSIM_PM_RESUME},
                 {KSIM_PM_FREEZE, KSIM_PM_THAW},
                 {KSIM_PM_POWEROFF, KSIM_PM_RESTORE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.down);
        snd_pcm_substream *first =
            open_stream(0, SNDRV_PCM_STREAM_PLAYBACK, pcm_s16(48000, 2, 480, 1920));
        // Device 1 takes non-interleaved access, so its request has to name it or hw_params would
        // be refused.
        snd_pcm_substream *second =
            open_stream(1, SNDRV_PCM_STREAM_CAPTURE,
                        pcm_s16(48000, 2, 480, 1920, SNDRV_PCM_ACCESS_RW_NONINTERLEAVED));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(ksim_snd_pcm_trigger(first, SNDRV_PCM_TRIGGER_START), 0);
        ASSERT_EQ(ksim_snd_pcm_trigger(second, SNDRV_PCM_TRIGGER_START), 0);
        EXPECT_EQ(ksim_platform_pm("snd_uac", 0, c.down), 0);
        EXPECT_EQ(card->power_state, static_cast<unsigned int>(SNDRV_CTL_POWER_D3hot));
        EXPECT_EQ(ksim_snd_pcm_state(first), KSIM_PCM_SUSPENDED);
        EXPECT_EQ(ksim_snd_pcm_state(second), KSIM_PCM_SUSPENDED);
        // Counted after the suspend. A period is 480 / 48000 s = 10 ms, so a timer still running
        // would add about twenty during the 200 ms that follow.
        const int periods = ksim_snd_pcm_periods(second, nullptr, nullptr, 0);
        ksim_advance_ms(200);
        ksim_timers_settle();
        EXPECT_EQ(ksim_snd_pcm_periods(second, nullptr, nullptr, 0), periods);
        EXPECT_EQ(ksim_platform_pm("snd_uac", 0, c.up), 0);
        EXPECT_EQ(card->power_state, static_cast<unsigned int>(SNDRV_CTL_POWER_D0));
        // The power event brings the card back to D0, but the stream starts moving again through
        // its own resume trigger, as an application would issue it.
        ASSERT_EQ(ksim_snd_pcm_trigger(second, SNDRV_PCM_TRIGGER_RESUME), 0);
        ksim_advance_ms(100);
        ksim_timers_settle();
        EXPECT_GT(ksim_snd_pcm_periods(second, nullptr, nullptr, 0), periods);
        close_stream(first);
        close_stream(second);
    }
}

// A missing card is not fatal: the module stays loaded and its device API works. The second half
// fails each step of a load in turn and checks that both outcomes, a refused load and a load
// without a card, leave nothing behind.
TEST_F(UacCardTest, AFailedCardSetUpIsLoggedAndLoadingGoesOn)
{
    unload();
    ksim_log_clear();
    ASSERT_TRUE(load("enable=0"));
    EXPECT_TRUE(ksim_log_contains("Dummy Uac soundcard not found or device busy"));
    // 19 is ENODEV: with its one entry disabled, no card was found.
    EXPECT_TRUE(ksim_log_contains("uac soundcard set-up failed: -19"));
    EXPECT_EQ(ksim_snd_card_count(), 0);
    EXPECT_FALSE(ksim_platform_driver_registered("snd_uac"));
    EXPECT_EQ(api_.Init(), 0);
    EXPECT_EQ(api_.OpenDevice(0), 0);
    unload();

    // Every fallible step of a load in turn: the unit's own steps fail the
    // load, the card's leave the unit serving without a card; nothing leaks.
    ksim_fault_reset();
    ASSERT_TRUE(load(""));
    // A clean load, started from a reset counter, tells how many fallible steps there are, so the
    // loop follows the module when steps are added or removed.
    const unsigned long steps = ksim_fault_steps();
    unload();
    ASSERT_GT(steps, 20u);
    int without_card = 0;
    for (unsigned long step = 1; step <= steps; ++step) {
        SCOPED_TRACE(step);
        ksim_log_clear();
        ksim_fault_arm(step);
        const bool loaded = load("");
        // Disarmed before anything else is called, so a fault that was not used up cannot hit the
        // API calls or the unload below.
        ksim_fault_reset();
        if (loaded) {
            // A load can survive its fault with the card present or absent. The failure must be
            // logged when it is absent, and the device API has to work either way.
            if (ksim_snd_card_count() == 0) {
                ++without_card;
                EXPECT_TRUE(ksim_log_contains("uac soundcard set-up failed"));
            }
            EXPECT_EQ(api_.Init(), 0);
            EXPECT_EQ(api_.OpenDevice(1), 0);
            unload();
        }
        // These checks run after a refused load as well as after a load and unload, against the
        // counts recorded before the module was first loaded.
        EXPECT_EQ(ksim_snd_card_count(), 0);
        EXPECT_EQ(ksim_snd_ctl_alive(), 0);
        EXPECT_EQ(ksim_platform_device_count("snd_uac"), 0);
        EXPECT_FALSE(ksim_platform_driver_registered("snd_uac"));
        EXPECT_EQ(ksim_kmalloc_outstanding(), allocations_);
        EXPECT_EQ(ksim_proc_count(), entries_);
    }
    // Guards the loop itself: without this, a run in which each failure refused the whole load
    // would pass and leave the cardless path untried.
    EXPECT_GT(without_card, 10);
}

// Races closing against the period timer. One thread keeps moving the clock while the other opens,
// starts, uses and closes streams, so a timer callback can be due at the very moment its stream's
// state is released.
TEST_F(UacCardTest, StreamsCloseWhileTheirTimersRun)
{
    start_playback();
    std::atomic<bool> stop{false};
    std::thread clock([&] {
        while (!stop) {
            ksim_advance_ms(10);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 100; ++i) {
        // A period of 48 frames at 48000 Hz lasts 1 ms, so each 10 ms tick spans ten periods and
        // the timer is due on nearly any advance.
        snd_pcm_substream *s =
            open_stream(0, SNDRV_PCM_STREAM_PLAYBACK, pcm_s16(48000, 2, 48, 192));
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(ksim_snd_pcm_trigger(s, SNDRV_PCM_TRIGGER_START), 0);
        Bytes b(192, 1);
        ksim_snd_pcm_transfer(s, b.data(), 48);
        ksim_snd_pcm_pointer(s);
        // Even rounds stop first and then close; odd rounds close a stream that is still running.
        if (i % 2 == 0) {
            ASSERT_EQ(ksim_snd_pcm_trigger(s, SNDRV_PCM_TRIGGER_STOP), 0);
        }
        close_stream(s); // a running stream's close stops its timer too
    }
    // The clock thread has to be told to stop before the join, or the join would wait for good.
    stop = true;
    clock.join();
    // Drains the output port and hands each buffer back before the fixture takes the module down.
    played();
}

} // namespace
