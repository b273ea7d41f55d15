// Encodes the fixture once, either through QSpeex_Encode or straight through
// libspeex with the same settings, so callgrind can count the wrapper's
// instructions over the library's (see voice_codec_callgrind.sh).
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "speex_raw_encode.h"
#include "voice/codec/qspeex.h"

int main(int argc, char **argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "wrapper") != 0 && std::strcmp(argv[1], "raw") != 0)) {
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string pcm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int chunk = 3200;
    long long bytes = 0;
    if (std::strcmp(argv[1], "wrapper") == 0) {
        const int64_t enc = QSpeex_EncodeInit();
        for (size_t pos = 0; pos < pcm.size(); pos += chunk) {
            const int n = static_cast<int>(std::min<size_t>(chunk, pcm.size() - pos));
            char *out = nullptr;
            const int got = QSpeex_Encode(enc, pcm.data() + pos, n, &out);
            if (got > 0) {
                bytes += got;
                std::free(out);
            }
        }
        QSpeex_EncodeRelease(enc);
    } else {
        bytes = speexEncodeRaw(pcm);
    }
    return bytes > 0 ? 0 : 1;
}
