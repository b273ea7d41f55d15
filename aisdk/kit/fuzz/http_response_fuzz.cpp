// Feeds arbitrary bytes to the HTTP response decoder, whole and in pieces,
// as a peer on the network could send them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/ku_http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    qif::KU_HttpResponse whole;
    whole.decode(bytes, size);

    // The first byte picks the piece size of an incremental decode.
    if (size > 0) {
        size_t piece = static_cast<size_t>(data[0] % 64) + 1;
        qif::KU_HttpResponse rsp;
        std::string buffer;
        for (size_t at = 1; at < size; at += piece) {
            buffer.append(bytes + at, std::min(piece, size - at));
            if (rsp.incrementDecode(buffer)) {
                break;
            }
        }
        rsp.getContent();
    }

    qif::KU_HttpRequest req;
    try {
        req.decode(bytes, size);
    } catch (const std::exception &) {
        // Malformed requests are reported by exception.
    }
    return 0;
}
