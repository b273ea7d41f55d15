// Arbitrary bytes as a stream of Speex units (a length byte, then a frame).
// Each complete unit adds 640 bytes or, when the decoder refuses it, none;
// the first byte picks a cut, and decoding the rest in two calls takes the
// same units as in one (an incomplete unit waits for the next call). Only
// the byte counts are compared: for some malformed frames libspeex reads
// uninitialised memory, so their samples differ from one decoder to the next.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "voice/codec/qspeex.h"

namespace {

const size_t kUnitPcmBytes = 640;

std::string decode(int64_t decoder, const char *data, size_t size)
{
    char *out = nullptr;
    const int n = QSpeex_Decode(decoder, data, static_cast<int>(size), &out);
    std::string bytes(out != nullptr ? out : "", n);
    std::free(out);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The decoder's line per refused unit would fill the run's log.
    static const bool quiet = [] {
        std::cout.setstate(std::ios::badbit);
        return true;
    }();
    (void)quiet;
    if (size < 2) {
        return 0;
    }
    const char *stream = reinterpret_cast<const char *>(data) + 1;
    const size_t length = size - 1;
    const size_t cut = data[0] % length;

    size_t complete = 0;
    for (size_t p = 0; p < length; p += 1 + static_cast<unsigned char>(stream[p])) {
        complete += p + static_cast<unsigned char>(stream[p]) < length;
    }

    const int64_t whole = QSpeex_DecodeInit();
    const int64_t split = QSpeex_DecodeInit();
    if (whole == 0 || split == 0) {
        __builtin_trap();
    }
    const std::string once = decode(whole, stream, length);
    std::string twice = cut > 0 ? decode(split, stream, cut) : std::string();
    twice += decode(split, stream + cut, length - cut);
    QSpeex_DecodeRelease(whole);
    QSpeex_DecodeRelease(split);

    if (once.size() % kUnitPcmBytes != 0 || once.size() > complete * kUnitPcmBytes ||
        once.size() != twice.size()) {
        __builtin_trap();
    }
    return 0;
}
