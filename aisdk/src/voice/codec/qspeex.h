// Wideband Speex over a byte stream: each 640 bytes of 16 kHz PCM become one
// self-delimiting unit (a length byte, then one frame coded on its own).
#ifndef AISDK_VOICE_CODEC_QSPEEX_H
#define AISDK_VOICE_CODEC_QSPEEX_H

#include <cstdint>
#include <vector>

namespace qspeex {

// The one-byte length cannot carry a longer frame; such a unit is refused.
const int kMaxUnitBytes = 255;

// Appends one unit; false (nothing appended) when the frame is too long.
bool appendUnit(std::vector<char> &out, const char *frame, int n);

} // namespace qspeex

extern "C" {
int64_t QSpeex_EncodeInit(void);
int QSpeex_Encode(int64_t handle, const char *pcm, int len, char **out);
int QSpeex_EncodeRelease(int64_t handle);
int64_t QSpeex_DecodeInit(void);
int QSpeex_Decode(int64_t handle, const char *data, int len, char **out);
int QSpeex_DecodeRelease(int64_t handle);
}

#endif
