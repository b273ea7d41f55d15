// Local speech detection plus wideband Speex encoding (quality 9) over the
// spoken fixture, as the recognition thread runs them, beside Debian's
// speexenc encoding the same audio. The "rtf" counter is seconds of audio
// handled per second of wall time (real-time factor).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <streambuf>
#include <string>
#include <vector>

#include "speex_raw_encode.h"
#include "voice/codec/qspeex.h"
#include "voice/codec/qvad.h"

namespace {

const int kBytesPerSecond = 32000; // 16 kHz, 16-bit mono
const int kChunk = 3200;           // the recognition thread's packet size
const int kRepeats = 20;           // about 54 s of audio

// The fixture repeated, so process start-up does not dominate speexenc.
const std::string &audio()
{
    static const std::string pcm = [] {
        std::ifstream in(VOICE_FIXTURE, std::ios::binary);
        const std::string once((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        std::string all;
        for (int i = 0; i < kRepeats; ++i) {
            all += once;
        }
        return all;
    }();
    return pcm;
}

// The same audio as a file for speexenc, removed at exit.
struct AudioFile {
    AudioFile() : path("/tmp/voice_codec_bench_" + std::to_string(getpid()) + ".raw")
    {
        std::ofstream(path, std::ios::binary) << audio();
    }
    ~AudioFile() { std::remove(path.c_str()); }
    std::string path;
};

const std::string &audioFile()
{
    static const AudioFile file;
    return file.path;
}

void setRtf(benchmark::State &state)
{
    const double seconds = static_cast<double>(audio().size()) / kBytesPerSecond;
    state.counters["rtf"] =
        benchmark::Counter(seconds * state.iterations(), benchmark::Counter::kIsRate);
}

// The detector prints its diagnostics to std::cout, which the benchmark's
// own report also uses: they are discarded only while measuring.
class QuietCout {
  public:
    QuietCout() : _saved(std::cout.rdbuf(&_null)) {}
    ~QuietCout() { std::cout.rdbuf(_saved); }

  private:
    struct NullBuf : std::streambuf {
        int overflow(int c) override { return c; }
    } _null;
    std::streambuf *_saved;
};

void BM_DetectAndEncode(benchmark::State &state)
{
    QuietCout quiet;
    std::string pcm = audio();
    for (auto _ : state) {
        const int64_t vad = QVad_init(16000, 500, 10000, 1.1f);
        const int64_t enc = QSpeex_EncodeInit();
        long long bytes = 0;
        for (size_t pos = 0; pos < pcm.size(); pos += kChunk) {
            const int n = static_cast<int>(std::min<size_t>(kChunk, pcm.size() - pos));
            benchmark::DoNotOptimize(QVad_addData(vad, &pcm[pos], n));
            char *out = nullptr;
            const int got = QSpeex_Encode(enc, &pcm[pos], n, &out);
            if (got > 0) {
                bytes += got;
                std::free(out);
            }
        }
        benchmark::DoNotOptimize(bytes);
        QSpeex_EncodeRelease(enc);
        QVad_release(vad);
    }
    setRtf(state);
}
BENCHMARK(BM_DetectAndEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DetectOnly(benchmark::State &state)
{
    QuietCout quiet;
    std::string pcm = audio();
    for (auto _ : state) {
        const int64_t vad = QVad_init(16000, 500, 10000, 1.1f);
        for (size_t pos = 0; pos < pcm.size(); pos += kChunk) {
            const int n = static_cast<int>(std::min<size_t>(kChunk, pcm.size() - pos));
            benchmark::DoNotOptimize(QVad_addData(vad, &pcm[pos], n));
        }
        QVad_release(vad);
    }
    setRtf(state);
}
BENCHMARK(BM_DetectOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library alone with the wrapper's settings: the ceiling of the
// encoding part.
void BM_EncodeRawLibspeex(benchmark::State &state)
{
    const std::string &pcm = audio();
    for (auto _ : state) {
        benchmark::DoNotOptimize(speexEncodeRaw(pcm));
    }
    setRtf(state);
}
BENCHMARK(BM_EncodeRawLibspeex)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpeexencSameAudio(benchmark::State &state)
{
    const std::string cmd = "speexenc -w --quality 9 --rate 16000 --16bit --le " + audioFile() +
                            " /dev/null > /dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("speexenc failed");
            break;
        }
    }
    setRtf(state);
}
BENCHMARK(BM_SpeexencSameAudio)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
