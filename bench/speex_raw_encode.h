// Wideband Speex encoding straight through libspeex with the settings of the
// QSpeex wrapper (quality 9), for comparing the wrapper with the library.
#ifndef BENCH_SPEEX_RAW_ENCODE_H
#define BENCH_SPEEX_RAW_ENCODE_H

#include <cstring>
#include <string>
#include <vector>

#include <speex/speex.h>

// Encodes every whole frame of pcm (16-bit mono); returns the bytes the
// wrapper would produce: each frame plus its one-byte length.
inline long long speexEncodeRaw(const std::string &pcm)
{
    void *state = speex_encoder_init(&speex_wb_mode);
    int quality = 9;
    int frameSize = 0;
    speex_encoder_ctl(state, SPEEX_SET_QUALITY, &quality);
    speex_encoder_ctl(state, SPEEX_GET_FRAME_SIZE, &frameSize);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<short> samples(frameSize);
    char frame[256];
    const size_t frameBytes = frameSize * 2;
    long long bytes = 0;
    for (size_t pos = 0; pos + frameBytes <= pcm.size(); pos += frameBytes) {
        std::memcpy(samples.data(), pcm.data() + pos, frameBytes);
        speex_bits_reset(&bits);
        speex_encode_int(state, samples.data(), &bits);
        bytes += 1 + speex_bits_write(&bits, frame, sizeof frame);
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(state);
    return bytes;
}

#endif
