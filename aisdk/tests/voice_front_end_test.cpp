// The speech front end: gating, pre-roll and utterance with a scripted
// detector, and the exported functions over the real detector and encoder.
// Fixture: see voice_codec_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "voice/codec/qspeex.h"
#include "voice/online/circle_buffer.h"
#include "voice/online/dynamic_array.h"
#include "voice/online/voice_manager.h"

namespace {

// Checks the path from audio chunks to a finished utterance: VoiceManager asks a VadCore about
// each chunk, keeps a short pre-roll while it waits, collects the speech and hands it over at the
// end. Within a session a feed returns -1 while waiting, 0 during speech and 1 when the utterance
// has ended; after that it returns 0 until the next start. Some tests script the detector's
// answers through the FrontEnd fixture, others check the two buffers alone or run the exported
// Voice functions over the real detector and encoder.
std::string readFixture()
{
    std::ifstream in(std::string(VOICE_FIXTURES) + "/what_time_is_it_16k.raw", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Answers each chunk with the next scripted value.
class ScriptedVad : public VadCore {
  public:
    ScriptedVad() : VadCore(kRate) {}
    int start(int) override
    {
        ++starts;
        return failStart ? -1 : 0;
    }
    int inputVoiceData(void *, int) override
    {
        ++fed;
        // A script that has run out answers -1, as front() on an empty deque would be undefined.
        if (answers.empty()) {
            return -1;
        }
        const int r = answers.front();
        answers.pop_front();
        return r;
    }
    void release() override { ++releases; }

    static constexpr unsigned int kRate = 16000;
    std::deque<int> answers;
    bool failStart = false;
    int starts = 0;
    int fed = 0;
    int releases = 0;
};

// A chunk whose bytes tell where they came from.
std::string chunkOf(int length, int seed)
{
    // Byte i is (seed * 131 + i * 7) modulo 256, so seed 1 gives 131, 138, 145. The pattern
    // repeats after 256 bytes, so a shift by a few bytes shows up in a comparison.
    std::string s(length, '\0');
    for (int i = 0; i < length; ++i) {
        s[i] = static_cast<char>((seed * 131 + i * 7) & 0xff);
    }
    return s;
}

// Puts a VoiceManager over a ScriptedVad that the test still shares, so answers and counters can
// be reached while a session runs. SetUp starts the first session.
class FrontEnd : public ::testing::Test {
  protected:
    void SetUp() override
    {
        vad = std::make_shared<ScriptedVad>();
        manager.reset(new VoiceManager(vad));
        ASSERT_EQ(0, manager->start(500));
    }
    // Feeds one chunk with its scripted answer; returns the result.
    int feed(const std::string &chunk, int answer)
    {
        // The answer is queued before the call. If the manager does not ask the detector, it stays
        // queued and would be taken by a later feed.
        vad->answers.push_back(answer);
        std::string copy = chunk;
        return manager->inputVoiceData(&copy[0], static_cast<int>(copy.size()), &out, &outLen);
    }
    // Meant for use after a feed has returned 1: the block then belongs to the caller and is freed
    // with delete[], unlike encoded blocks, which need free.
    std::string takeOut()
    {
        std::string s(out, outLen);
        delete[] out;
        out = nullptr;
        return s;
    }

    std::shared_ptr<ScriptedVad> vad;
    std::unique_ptr<VoiceManager> manager;
    char *out = nullptr;
    // -7 is a value no call is expected to write, so finding it again shows that the length was
    // left alone.
    int outLen = -7;
};

} // namespace

// The two answers of 3 after the speech end each round without adding to the utterance. {3000,
// 3000} is 6000 bytes heard, of which the first 1904 fall away; a single chunk of 10000 likewise
// keeps its last 4096.
TEST_F(FrontEnd, PreRollHoldsAtMostTheLastFourKilobytesOldestFirst)
{
    struct Case {
        std::vector<int> before; // chunk lengths heard before speech
    } cases[] = {{{}},     {{1000}}, {{4096}}, {{3000, 1096}}, {{3000, 3000}}, {{2000, 2000, 2001}},
                 {{10000}}};
    int seed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before.size());
        ASSERT_EQ(0, manager->start(500));
        std::string heard;
        for (int len : c.before) {
            const std::string chunk = chunkOf(len, ++seed);
            heard += chunk;
            EXPECT_EQ(-1, feed(chunk, 3));
        }
        const std::string speech = chunkOf(3200, ++seed);
        EXPECT_EQ(0, feed(speech, 2));
        EXPECT_EQ(0, feed(chunkOf(3200, ++seed), 3));
        EXPECT_EQ(1, feed(chunkOf(3200, ++seed), 3));
        const std::string preRoll = heard.size() > 4096 ? heard.substr(heard.size() - 4096) : heard;
        EXPECT_EQ(preRoll + speech, takeOut());
    }
}

// Traced: the second chunk, answered 0, does not join the pre-roll, as pre appears once in the
// result. A 2 after a 3 starts the count afresh, and a 3 followed by -1 does not end the
// utterance; the last two answers of 3 do.
TEST_F(FrontEnd, TwoNoSpeechAnswersInARowEndTheUtteranceAndOnlySpeechChunksAreKept)
{
    const std::string pre = chunkOf(100, 1);
    const std::string a = chunkOf(640, 2);
    const std::string b = chunkOf(641, 3);
    const std::string c = chunkOf(10, 4);
    struct Step {
        const std::string &chunk;
        int answer;
        int result;
    } steps[] = {{pre, 3, -1}, {pre, 0, -1}, {a, 2, 0}, {pre, 3, 0}, {b, 2, 0},
                 {pre, 3, 0},  {pre, -1, 0}, {c, 2, 0}, {pre, 3, 0}, {pre, 3, 1}};
    for (const Step &s : steps) {
        EXPECT_EQ(s.result, feed(s.chunk, s.answer));
    }
    EXPECT_EQ(pre + a + b + c, takeOut());
    EXPECT_EQ(1, vad->releases - 1); // once at start, once at the end

    // After the end nothing reaches the detector until the next start.
    const int fed = vad->fed;
    outLen = -7;
    EXPECT_EQ(0, feed(a, 2));
    EXPECT_EQ(fed, vad->fed);
    EXPECT_EQ(-7, outLen);
    // The feed after the end left its answer 2 in the queue; it has to go, or the next session
    // would take it as its first answer.
    vad->answers.clear();
    ASSERT_EQ(0, manager->start(500));
    EXPECT_EQ(-1, feed(a, 3));
}

TEST_F(FrontEnd, TheUtteranceGrowsPastItsFirstCapacityWithoutLosingBytes)
{
    std::string expected;
    EXPECT_EQ(0, feed(expected = chunkOf(1000, 0), 2));
    for (int i = 1; i < 80; ++i) { // 80000 bytes: two doublings
        const std::string chunk = chunkOf(1000 + i, i);
        expected += chunk;
        EXPECT_EQ(0, feed(chunk, 2));
    }
    EXPECT_EQ(0, feed(chunkOf(5, 0), 3));
    EXPECT_EQ(1, feed(chunkOf(5, 0), 3));
    EXPECT_EQ(static_cast<int>(expected.size()), outLen);
    EXPECT_EQ(expected, takeOut());
}

// Running totals are 1, 0x6000, 0x6001, 0x16001 and 0x36001. An exactly full array does not grow,
// and the last step needs two doublings in one call, from 0x18000 past 0x30000 to 0x60000. Reading
// the bytes out empties the array and restores its first capacity.
TEST(DynamicArrayGrowth, CapacityDoublesUntilTheBytesFitAndResetReturnsToTheStart)
{
    DynamicArray array(0x6000);
    std::string all;
    struct Step {
        int add;
        int capacity;
    } steps[] = {
        {1, 0x6000}, {0x5fff, 0x6000}, {1, 0xc000}, {0x10000, 0x18000}, {0x20000, 0x60000}};
    for (const Step &s : steps) {
        std::string bytes = chunkOf(s.add, s.add);
        all += bytes;
        array.add(&bytes[0], s.add);
        EXPECT_EQ(s.capacity, array.capacity());
        EXPECT_EQ(static_cast<int>(all.size()), array.size());
    }
    std::string got(all.size(), '\0');
    array.get(&got[0], static_cast<int>(got.size()));
    EXPECT_EQ(all, got);
    EXPECT_EQ(0, array.size());
    EXPECT_EQ(0x6000, array.capacity());
}

// Ten bytes into a ring of eight push out the oldest two and leave 23456789. A destination shorter
// than that wrapped content gets -1 and nothing is consumed; after the ring has been emptied, a
// short read of 2 out of 3 works.
TEST(CircleBufferRead, AWrappedRingRefusesAShortReadAndKeepsItsBytes)
{
    CircleBuffer ring(8);
    std::string bytes = "0123456789";
    ring.WriteBuffer(&bytes[0], 10);
    EXPECT_EQ(8, ring.Bufferlength());
    char dest[16] = {};
    EXPECT_EQ(-1, ring.Readbuffer(dest, 7));
    EXPECT_EQ(8, ring.Bufferlength());
    EXPECT_EQ(8, ring.Readbuffer(dest, 16));
    EXPECT_EQ("23456789", std::string(dest, 8));
    EXPECT_EQ(0, ring.Bufferlength());
    ring.WriteBuffer(&bytes[0], 3);
    EXPECT_EQ(2, ring.Readbuffer(dest, 2));
    EXPECT_EQ("01", std::string(dest, 2));
}

// After a cancel the state is -2 and a feed returns 0 whatever the script holds. When the detector
// fails to start, start returns -1 and the state stays at -2.
TEST_F(FrontEnd, CancelEndsTheSessionAndAFailedStartLeavesTheStateAlone)
{
    EXPECT_EQ(-1, feed(chunkOf(10, 1), 3));
    manager->cancel();
    EXPECT_EQ(-2, manager->state());
    EXPECT_EQ(0, feed(chunkOf(10, 1), 2));
    vad->failStart = true;
    EXPECT_EQ(-1, manager->start(500));
    EXPECT_EQ(-2, manager->state());
}

TEST(VoiceExported, HandleZeroAnswersWithoutEffect)
{
    char data[4] = {};
    char *out = nullptr;
    int outLen = -7;
    EXPECT_EQ(0, Voice_start(0, 500));
    EXPECT_EQ(-1, Voice_charInputVoiceData(0, data, 4, &out, &outLen));
    EXPECT_EQ(-1, Voice_encodeVoiceData(0, data, 4, &out, &outLen));
    EXPECT_EQ(0, Voice_cancel(0));
    EXPECT_EQ(0, Voice_delete(0));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(-7, outLen);
}

TEST(VoiceExported, EncodingFewerThanAFrameReturnsMinusOneAndCarriesTheBytesOver)
{
    std::string pcm = readFixture().substr(32 * 700, 640 * 3);
    const int64_t h = Voice_create();
    ASSERT_NE(0, h);
    char *out = nullptr;
    int outLen = -7;
    EXPECT_EQ(-1, Voice_encodeVoiceData(h, &pcm[0], 600, &out, &outLen)); // no encoder yet
    ASSERT_EQ(0, Voice_start(h, 500));
    // The 600 bytes sent before the start were not kept: counting begins here, and 600, 39 and 1
    // make the 640 of one frame.
    EXPECT_EQ(-1, Voice_encodeVoiceData(h, &pcm[0], 600, &out, &outLen));
    EXPECT_EQ(-1, Voice_encodeVoiceData(h, &pcm[600], 39, &out, &outLen));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(-7, outLen);
    EXPECT_EQ(0, Voice_encodeVoiceData(h, &pcm[639], 1, &out, &outLen));
    ASSERT_NE(nullptr, out);
    const std::string carried(out, outLen);
    std::free(out);

    // The same frame encoded in one piece by a fresh encoder.
    const int64_t enc = QSpeex_EncodeInit();
    char *ref = nullptr;
    const int n = QSpeex_Encode(enc, &pcm[0], 640, &ref);
    EXPECT_EQ(std::string(ref, n), carried);
    std::free(ref);
    QSpeex_EncodeRelease(enc);

    // Cancel drops the encoder.
    EXPECT_EQ(0, Voice_cancel(h));
    out = nullptr;
    EXPECT_EQ(-1, Voice_encodeVoiceData(h, &pcm[0], 1280, &out, &outLen));
    EXPECT_EQ(0, Voice_delete(h));
}

namespace {

// endOutLen keeps its -7 when no chunk returned 1, which tells a session without an end from one
// that ended with an empty utterance.
struct ExportedRun {
    std::vector<int> results;
    int endOutLen = -7;
};

ExportedRun runExported(int64_t h, const std::string &pcm)
{
    ExportedRun run;
    for (size_t pos = 0; pos < pcm.size(); pos += 3200) {
        std::string chunk = pcm.substr(pos, 3200);
        char *out = nullptr;
        int outLen = -7;
        const int r =
            Voice_charInputVoiceData(h, &chunk[0], static_cast<int>(chunk.size()), &out, &outLen);
        run.results.push_back(r);
        if (r == 1) {
            EXPECT_NE(nullptr, out);
            run.endOutLen = outLen;
            delete[] out;
        }
    }
    return run;
}

} // namespace

// Both sessions use one handle, so the second also shows that a start clears what the first one
// left. The end hands out a block even though its length is 0.
TEST(VoiceExported, TheFixtureWaitsThenSpeaksThenEndsWithAnEmptyUtterance)
{
    const std::string pcm = readFixture();
    const int64_t h = Voice_create();
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        ASSERT_EQ(0, Voice_start(h, 500));
        const ExportedRun run = runExported(h, pcm);
        // -1 ... -1, 0 ... 0, 1, then 0 after the end.
        size_t i = 0;
        for (; i < run.results.size() && run.results[i] == -1; ++i) {
        }
        EXPECT_GE(i, 6u); // 0.6 s of silence is six chunks of 100 ms
        size_t speech = 0;
        for (; i < run.results.size() && run.results[i] == 0; ++i, ++speech) {
        }
        EXPECT_GE(speech, 10u);
        ASSERT_LT(i, run.results.size());
        EXPECT_EQ(1, run.results[i]);
        EXPECT_EQ(0, run.endOutLen);
        for (++i; i < run.results.size(); ++i) {
            EXPECT_EQ(0, run.results[i]);
        }
    }
    Voice_delete(h);
}

// The ratio is taken when a handle is created, not when it is started: both handles start after
// the value is back at 1.1, yet one of them hears nothing. The last setting also keeps the high
// ratio from reaching handles created later.
TEST(VoiceExported, ARatioSetAfterCreateOnlyReachesLaterHandles)
{
    const std::string pcm = readFixture();
    Set_vad_ration(1.1f);
    const int64_t before = Voice_create();
    EXPECT_EQ(100.0f, Set_vad_ration(100.0f));
    const int64_t after = Voice_create();
    Set_vad_ration(1.1f);
    ASSERT_EQ(0, Voice_start(before, 500));
    ASSERT_EQ(0, Voice_start(after, 500));
    EXPECT_EQ(-7, runExported(after, pcm).endOutLen); // never heard speech
    EXPECT_EQ(0, runExported(before, pcm).endOutLen);
    Voice_delete(before);
    Voice_delete(after);
}
