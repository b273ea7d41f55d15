// The detector and the Speex unit codec on a short spoken fixture.
// Fixture: espeak-ng -v en -s 150 "what time is it", converted with
// sox -r 16000 -c 1 -b 16 -e signed-integer -L -t raw ... pad 0.6 0.8
// (16 kHz mono little-endian PCM, 0.6 s of silence before, 0.8 s after).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "voice/codec/qspeex.h"
#include "voice/codec/qvad.h"

namespace {

// Feeds PCM through the speech detector and the Speex codec by their handle-based C functions and
// checks what comes back for whole, split and refused input. Both keep unfinished input between
// calls, so many tests cut the same bytes in different ways and expect the same outcome. An
// encoded stream is a row of units, each a length byte followed by that many bytes, and one good
// unit stands for 640 bytes of PCM, which is 20 ms. The helpers runVad, encodeInPieces and
// decodeInPieces do the cutting.
const int kBytesPerMs = 32; // 16 kHz, 16-bit mono

std::string readFixture()
{
    std::ifstream in(std::string(VOICE_FIXTURES) + "/what_time_is_it_16k.raw", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Owns a malloc'd block handed out by the codec.
struct Block {
    char *p = nullptr;
    ~Block() { std::free(p); }
};

// Feeds PCM in chunks; returns the byte offsets (end of chunk) where the
// detector's answer changed to 2 and back to 3.
struct VadRun {
    std::vector<int> starts;
    std::vector<int> ends;
};

// The handle is not reset, so a second run continues from the first one's state. With chunks of
// 3200 bytes, a first answer 2 for the chunk at 19200 is recorded as 22400. An answer such as 0
// also replaces the last one, so 2, 0, 3 records no end.
VadRun runVad(int64_t vad, const std::string &pcm, int chunk)
{
    VadRun run;
    int last = 3;
    for (size_t pos = 0; pos < pcm.size(); pos += chunk) {
        const int n = static_cast<int>(std::min<size_t>(chunk, pcm.size() - pos));
        const int r = QVad_addData(vad, pcm.data() + pos, n);
        if (r == 2 && last != 2) {
            run.starts.push_back(static_cast<int>(pos) + n);
        } else if (r == 3 && last == 2) {
            run.ends.push_back(static_cast<int>(pos) + n);
        }
        last = r;
    }
    return run;
}

// Uses a fresh encoder and repeats the piece list until the PCM is used up: {639, 1, 641} sends
// 639, 1, 641, 639 bytes and so on. The list must not be empty, and its sizes must be above zero.
// A tail shorter than 640 bytes is not part of the result.
std::string encodeInPieces(const std::string &pcm, const std::vector<int> &pieces)
{
    const int64_t enc = QSpeex_EncodeInit();
    EXPECT_NE(0, enc);
    std::string out;
    size_t pos = 0;
    for (size_t i = 0; pos < pcm.size(); ++i) {
        const int n =
            static_cast<int>(std::min<size_t>(pieces[i % pieces.size()], pcm.size() - pos));
        Block b;
        const int got = QSpeex_Encode(enc, pcm.data() + pos, n, &b.p);
        if (got > 0) {
            out.append(b.p, got);
        }
        pos += n;
    }
    QSpeex_EncodeRelease(enc);
    return out;
}

// The cuts are offsets from the start of the stream, ascending and within it, since each call gets
// the bytes from the last cut to the next. Cuts {3, 50} on a 200 byte stream make calls of 3, 47
// and 150 bytes.
std::string decodeInPieces(const std::string &units, const std::vector<size_t> &cuts)
{
    const int64_t dec = QSpeex_DecodeInit();
    EXPECT_NE(0, dec);
    std::string out;
    size_t pos = 0;
    std::vector<size_t> bounds = cuts;
    bounds.push_back(units.size());
    for (size_t end : bounds) {
        Block b;
        const int got = QSpeex_Decode(dec, units.data() + pos, static_cast<int>(end - pos), &b.p);
        // A call that completes no unit still hands out a block, with 0 bytes in it. The encoder
        // differs: it leaves the pointer null when nothing is produced.
        EXPECT_NE(nullptr, b.p);
        out.append(b.p, got);
        pos = end;
    }
    QSpeex_DecodeRelease(dec);
    return out;
}

// Unit lengths of an encoded stream, walking the length bytes.
std::vector<int> unitLengths(const std::string &units)
{
    std::vector<int> lengths;
    // Without the unsigned cast a length above 127 would turn negative where char is signed, and
    // the walk would go wrong. The bytes 2 a b 1 c give the lengths 2 and 1.
    for (size_t p = 0; p < units.size(); p += 1 + static_cast<unsigned char>(units[p])) {
        lengths.push_back(static_cast<unsigned char>(units[p]));
    }
    return lengths;
}

} // namespace

// The expected length is the largest power of two that fits in 16 ms. 16000 Hz has 256 samples
// there, 48000 Hz has 768 and falls to 512. 125 Hz just reaches 2; 124 Hz gives 1.98, which leaves
// 1, and init answers 0.
TEST(QVadFrames, FrameLengthIsThePowerOfTwoBelowSixteenMillisecondsAndTinyRatesAreRefused)
{
    struct Case {
        int rate;
        int frameLen; // 0: refused
    } cases[] = {{16000, 256}, {8000, 128}, {48000, 512}, {32000, 512},
                 {125, 2},     {124, 0},    {0, 0},       {-16000, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        const int64_t h = QVad_init(c.rate, 800, 10000, 1.1f);
        if (c.frameLen == 0) {
            EXPECT_EQ(0, h);
            continue;
        }
        ASSERT_NE(0, h);
        std::unique_ptr<QVad> vad(QVad::create(c.rate, 800, 10000, 1.1f));
        EXPECT_EQ(c.frameLen, vad->frameLength());
        // The samples of a whole frame less one wait; one more completes it.
        std::vector<short> quiet(c.frameLen, 0);
        EXPECT_EQ(3, QVad_addData(h, quiet.data(), (c.frameLen - 1) * 2));
        EXPECT_EQ(3, QVad_addData(h, quiet.data(), 2));
        QVad_release(h);
    }
}

// The return values differ by function: a null handle gives 0 from addData but 1 from reset and
// release, while a live handle gives 0 from reset and again 1 from release.
TEST(QVadHandles, NullHandlesAndEmptyInputAnswerWithoutEffect)
{
    short s[4] = {1, 2, 3, 4};
    EXPECT_EQ(0, QVad_addData(0, s, 8));
    EXPECT_EQ(1, QVad_reset(0));
    EXPECT_EQ(1, QVad_release(0));
    EXPECT_EQ(20171213, QVad_version());
    const int64_t h = QVad_init(16000, 800, 10000, 1.1f);
    EXPECT_EQ(0, QVad_addData(h, nullptr, 8));
    EXPECT_EQ(0, QVad_addData(h, s, 0));
    EXPECT_EQ(0, QVad_addData(h, s, 1)); // half a sample is no sample
    EXPECT_EQ(0, QVad_reset(h));
    EXPECT_EQ(1, QVad_release(h));
}

TEST(QVadSpeech, ZerosNeverStartSpeech)
{
    const int64_t h = QVad_init(16000, 500, 10000, 1.1f);
    const std::string zeros(10 * 1000 * kBytesPerMs, '\0');
    // One handle hears all three runs, 30 s of zeros in total. As 17 is odd, every other one of
    // the 17 byte chunks ends inside a sample.
    for (int chunk : {3200, 640, 17}) {
        SCOPED_TRACE(chunk);
        const VadRun run = runVad(h, zeros, chunk);
        EXPECT_TRUE(run.starts.empty());
    }
    QVad_release(h);
}

TEST(QVadSpeech, SpeechStartAndEndAreFoundAroundTheSpokenPart)
{
    const std::string pcm = readFixture();
    ASSERT_EQ(86544u, pcm.size());
    // Chunk sizes of the recognition thread, odd ones and one that is not
    // a whole number of samples apart from the frame hop.
    for (int chunk : {3200, 6400, 1000, 642}) {
        SCOPED_TRACE(chunk);
        const int64_t h = QVad_init(16000, 500, 10000, 1.1f);
        const VadRun run = runVad(h, pcm, chunk);
        ASSERT_EQ(1u, run.starts.size());
        ASSERT_EQ(1u, run.ends.size());
        // Speech is heard from 0.6 s on and lasts about 1.3 s; then 500 ms
        // of silence end it inside the 0.8 s tail.
        EXPECT_GE(run.starts[0], 600 * kBytesPerMs);
        EXPECT_LE(run.starts[0], 1000 * kBytesPerMs);
        EXPECT_GE(run.ends[0], run.starts[0] + 500 * kBytesPerMs);
        EXPECT_LE(run.ends[0], static_cast<int>(pcm.size()));
        QVad_release(h);
    }
}

TEST(QVadSpeech, AHighRatioHearsNothingAndResetCalibratesAfresh)
{
    const std::string pcm = readFixture();
    const int64_t deaf = QVad_init(16000, 500, 10000, 100.0f);
    EXPECT_TRUE(runVad(deaf, pcm, 3200).starts.empty());
    QVad_release(deaf);

    // The same detector hears the phrase twice when reset in between.
    const int64_t h = QVad_init(16000, 500, 10000, 1.1f);
    EXPECT_EQ(1u, runVad(h, pcm, 3200).starts.size());
    EXPECT_EQ(0, QVad_reset(h));
    EXPECT_EQ(1u, runVad(h, pcm, 3200).starts.size());
    QVad_release(h);
}

TEST(QVadSpeech, MaximumSpeechTimeEndsAnEndlessUtterance)
{
    const std::string pcm = readFixture();
    const std::string speech = pcm.substr(600 * kBytesPerMs, 1200 * kBytesPerMs);
    std::string stream = pcm.substr(0, 600 * kBytesPerMs);
    for (int i = 0; i < 12; ++i) {
        stream += speech; // speech without a pause
    }
    // A silence limit of 100 s is longer than the 15 s stream, so the 2000 ms speech limit has to
    // end the utterance. The detector may start again afterwards, which is why the first start and
    // end are measured.
    const int64_t h = QVad_init(16000, 100000, 2000, 1.1f);
    const VadRun run = runVad(h, stream, 3200);
    ASSERT_GE(run.starts.size(), 1u);
    ASSERT_GE(run.ends.size(), 1u);
    // 2000 ms is 250 frames of 8 ms; a chunk of 1600 samples yields 11 or
    // 12 frames (the overlap across calls is not carried over), so speech
    // lasts 21 to 23 chunks.
    EXPECT_GE(run.ends[0] - run.starts[0], 20 * 3200);
    EXPECT_LE(run.ends[0] - run.starts[0], 23 * 3200);
    QVad_release(h);
}

TEST(QSpeexEncode, PartialFramesWaitAndFullFramesBecomeLengthPrefixedUnits)
{
    const std::string pcm = readFixture().substr(700 * kBytesPerMs);
    const int64_t enc = QSpeex_EncodeInit();
    ASSERT_NE(0, enc);
    struct Step {
        int bytes;
        // Traced: 639 bytes wait, 1 more makes a frame, 1600 give two and leave 320, the next 320
        // complete one, 3200 give five, and the last 100 wait again.
        int units; // produced by this call
    } steps[] = {{639, 0}, {1, 1}, {1600, 2}, {320, 1}, {640 * 5, 5}, {100, 0}};
    size_t pos = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.bytes);
        Block b;
        const int got = QSpeex_Encode(enc, pcm.data() + pos, s.bytes, &b.p);
        pos += s.bytes;
        if (s.units == 0) {
            EXPECT_EQ(0, got);
            EXPECT_EQ(nullptr, b.p);
            continue;
        }
        ASSERT_GT(got, 0);
        const std::vector<int> lengths = unitLengths(std::string(b.p, got));
        EXPECT_EQ(static_cast<size_t>(s.units), lengths.size());
        int sum = 0;
        for (int n : lengths) {
            EXPECT_GT(n, 0);
            EXPECT_LT(n, 256);
            sum += 1 + n;
        }
        EXPECT_EQ(got, sum);
    }
    QSpeex_EncodeRelease(enc);
}

TEST(QSpeexEncode, TheSameBytesComeOutWhetherFedAtOnceOrInOddPieces)
{
    const std::string pcm = readFixture();
    const std::string whole = encodeInPieces(pcm, {static_cast<int>(pcm.size())});
    // 86544 bytes are 135 whole frames; the 144 bytes left over produce no unit.
    ASSERT_EQ(pcm.size() / 640, unitLengths(whole).size());
    for (const std::vector<int> &pieces :
         std::vector<std::vector<int>>{{1}, {639, 1, 641}, {7, 3331, 13}, {3200}, {1279}}) {
        SCOPED_TRACE(pieces[0]);
        EXPECT_EQ(whole, encodeInPieces(pcm, pieces));
    }
}

// One byte can state at most 255, so 256 would read back as 0 and throw off a walk over the
// stream. A refused unit leaves the output untouched, and a length of 0 is accepted as a lone
// length byte.
TEST(QSpeexEncode, AUnitLongerThanItsLengthByteIsRefused)
{
    const std::string frame(300, 'x');
    struct Case {
        int n;
        bool accepted;
    } cases[] = {{0, true}, {106, true}, {255, true}, {256, false}, {300, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<char> out;
        EXPECT_EQ(c.accepted, qspeex::appendUnit(out, frame.data(), c.n));
        if (c.accepted) {
            ASSERT_EQ(static_cast<size_t>(c.n) + 1, out.size());
            EXPECT_EQ(c.n, static_cast<unsigned char>(out[0]));
        } else {
            EXPECT_TRUE(out.empty());
        }
    }
}

TEST(QSpeexDecode, AStreamSplitInsideAUnitDecodesAsTheWholeStream)
{
    const std::string pcm = readFixture();
    const std::string units = encodeInPieces(pcm, {3200});
    const size_t count = unitLengths(units).size();
    const std::string whole = decodeInPieces(units, {});
    ASSERT_EQ(count * 640, whole.size());

    const size_t firstLen = static_cast<unsigned char>(units[0]);
    struct Case {
        const char *name;
        std::vector<size_t> cuts;
        // What the call up to the first cut must return: 640 once the whole first unit is in,
        // otherwise 0.
        size_t firstCallBytes;
    } cases[] = {
        {"after the length byte", {1}, 0},
        {"inside the first unit", {1 + firstLen / 2}, 0},
        {"one byte short of the first unit", {firstLen}, 0},
        {"exactly after the first unit", {1 + firstLen}, 640},
        {"inside the second unit", {1 + firstLen + 5}, 640},
        {"many cuts", {3, 50, 51, 400, 401, 402, 1000}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(whole, decodeInPieces(units, c.cuts));
        // decodeInPieces joins all output, which hides the call it came from, so a second decoder
        // repeats the first call alone.
        const int64_t dec = QSpeex_DecodeInit();
        Block b;
        EXPECT_EQ(static_cast<int>(c.firstCallBytes),
                  QSpeex_Decode(dec, units.data(), static_cast<int>(c.cuts[0]), &b.p));
        QSpeex_DecodeRelease(dec);
    }
}

TEST(QSpeexDecode, UnitsTheDecoderRefusesAddNoSamples)
{
    const std::string units = encodeInPieces(readFixture().substr(700 * kBytesPerMs), {3200});
    std::vector<std::string> good;
    for (size_t p = 0; good.size() < 4; p += good.back().size()) {
        good.push_back(units.substr(p, 1 + static_cast<unsigned char>(units[p])));
    }
    // The good units decoded by themselves are the reference. Speex carries state from frame to
    // frame, so a refused unit that disturbed the decoder would change the samples after it.
    const std::string clean = good[0] + good[1] + good[2] + good[3];
    const std::string expected = decodeInPieces(clean, {});
    ASSERT_EQ(4u * 640, expected.size());

    // Each refused by the wideband decoder: no bits, a narrowband mode
    // above 8, the end-of-stream mode, an invalid wideband mode.
    const std::string empty(1, '\0');
    const std::string badMode = "\x01\x48";
    const std::string endOfStream = "\x01\x78";
    const std::string badWideband = "\x01\xFF";
    const std::string stream = empty + good[0] + badMode + good[1] + endOfStream + badWideband +
                               good[2] + empty + good[3] + badMode;
    std::vector<size_t> everyByte;
    for (size_t i = 1; i < stream.size(); ++i) {
        everyByte.push_back(i);
    }
    const struct {
        const char *name;
        std::vector<size_t> cuts;
    } cases[] = {
        {"in one call", {}},
        {"cut inside a good unit after refused ones", {stream.find(good[2]) + 3}},
        {"cut after a refused unit's length byte", {stream.find(badMode) + 1}},
        {"byte by byte", everyByte},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Refusals are reported on standard output. The capture has to be closed in the same turn,
        // as gtest allows one capture at a time.
        testing::internal::CaptureStdout();
        const std::string out = decodeInPieces(stream, c.cuts);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(expected.size(), out.size());
        EXPECT_TRUE(expected == out);
        size_t lines = 0;
        for (size_t p = printed.find("refused by the decoder"); p != std::string::npos;
             p = printed.find("refused by the decoder", p + 1)) {
            ++lines;
        }
        // The stream holds two empty units, two of badMode and one each of endOfStream and
        // badWideband. A refused unit is reported once, however the stream is cut.
        EXPECT_EQ(6u, lines) << printed;
    }
}

// The calls share one pointer, so its null at the end shows that none of them handed out a block.
// Releasing handle 0 answers 0 here, where the detector's release answers 1.
TEST(QSpeexHandles, NullHandlesAndEmptyInputProduceNothing)
{
    char data[640] = {};
    char *out = nullptr;
    EXPECT_EQ(0, QSpeex_Encode(0, data, 640, &out));
    EXPECT_EQ(0, QSpeex_Decode(0, data, 640, &out));
    EXPECT_EQ(0, QSpeex_EncodeRelease(0));
    EXPECT_EQ(0, QSpeex_DecodeRelease(0));
    const int64_t enc = QSpeex_EncodeInit();
    const int64_t dec = QSpeex_DecodeInit();
    EXPECT_EQ(0, QSpeex_Encode(enc, nullptr, 640, &out));
    EXPECT_EQ(0, QSpeex_Encode(enc, data, 0, &out));
    EXPECT_EQ(0, QSpeex_Decode(dec, nullptr, 10, &out));
    EXPECT_EQ(0, QSpeex_Decode(dec, data, -1, &out));
    EXPECT_EQ(nullptr, out);
    QSpeex_EncodeRelease(enc);
    QSpeex_DecodeRelease(dec);
}
