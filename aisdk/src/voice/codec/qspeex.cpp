/*
 * Wraps a Speex encoder and decoder behind integer handles and lets callers pass chunks of
 * whatever size. An Init call creates the codec state, Encode or Decode joins the new bytes to
 * those carried over from the last call and works through the complete pieces, and a Release call
 * frees it all. Output comes back in a malloc block that the caller must free. Calls on one handle
 * must come in stream order and not overlap, since they share codec state and carried bytes
 * without a lock.
 */
#include "voice/codec/qspeex.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

#include <speex/speex.h>

#include "voice/codec/object_handle.h"

namespace {

const int kQuality = 9;

// pending keeps a fixed size of one frame in bytes; pendingCount tells how many of them are valid
// and stays below a full frame between calls.
struct Encoder {
    void *state = nullptr;
    SpeexBits bits;
    int quality = kQuality;
    int frameSize = 0;
    std::vector<char> pending;
    int pendingCount = 0;

    // Needs a state and initialised bits. EncodeInit ensures this by creating the object only
    // after the state exists and initialising bits right after.
    ~Encoder()
    {
        speex_bits_destroy(&bits);
        speex_encoder_destroy(state);
    }
};

// pending is sized for one PCM frame, 640 bytes in wideband, which is more than the longest unit
// of 1 + 255 bytes, so a cut-off unit fits.
struct Decoder {
    void *state = nullptr;
    SpeexBits bits;
    int frameSize = 0;
    std::vector<char> pending;
    int pendingCount = 0;

    ~Decoder()
    {
        speex_bits_destroy(&bits);
        speex_decoder_destroy(state);
    }
};

// A block from malloc holding the bytes; at least one byte so the caller
// always gets a pointer it can free.
char *mallocCopy(const std::vector<char> &bytes)
{
    char *block = static_cast<char *>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (block != nullptr && !bytes.empty()) {
        std::memcpy(block, bytes.data(), bytes.size());
    }
    return block;
}

// Joins the carried-over bytes and the new ones.
std::vector<char> joinPending(std::vector<char> &pending, int &pendingCount, const char *data,
                              int len)
{
    std::vector<char> joined(pending.begin(), pending.begin() + pendingCount);
    joined.insert(joined.end(), data, data + len);
    // Only the count is cleared, pending keeps its size. The caller must store its own leftover
    // again; Decode does so only when a unit is cut off, so it relies on this zero.
    pendingCount = 0;
    return joined;
}

} // namespace

namespace qspeex {

bool appendUnit(std::vector<char> &out, const char *frame, int n)
{
    if (n < 0 || n > kMaxUnitBytes) {
        return false;
    }
    // The length goes through unsigned char so that 128 to 255 survive: 200 may be stored as a
    // negative char, and Decode reads it back as 200 with the same cast.
    out.push_back(static_cast<char>(static_cast<unsigned char>(n)));
    out.insert(out.end(), frame, frame + n);
    return true;
}

} // namespace qspeex

extern "C" {

int64_t QSpeex_EncodeInit(void)
{
    void *state = speex_encoder_init(&speex_wb_mode);
    if (state == nullptr) {
        return 0;
    }
    Encoder *e = new Encoder;
    e->state = state;
    speex_bits_init(&e->bits);
    speex_encoder_ctl(state, SPEEX_SET_QUALITY, &e->quality);
    speex_encoder_ctl(state, SPEEX_GET_FRAME_SIZE, &e->frameSize);
    e->pending.resize(e->frameSize * 2);
    return toHandle(e);
}

// Returns the byte count placed in *out; on 0, *out is untouched and there is nothing to free.
// With 640-byte frames, 1000 bytes give one unit and carry 360; 300 more make 660, giving another
// unit and carrying 20.
int QSpeex_Encode(int64_t handle, const char *pcm, int len, char **out)
{
    if (handle == 0 || pcm == nullptr || len <= 0) {
        return 0;
    }
    Encoder *e = fromHandle<Encoder>(handle);
    const int frameBytes = e->frameSize * 2;
    if (e->pendingCount + len < frameBytes) {
        std::memcpy(e->pending.data() + e->pendingCount, pcm, len);
        e->pendingCount += len;
        return 0;
    }
    const std::vector<char> joined = joinPending(e->pending, e->pendingCount, pcm, len);
    const int total = static_cast<int>(joined.size());
    std::vector<char> output;
    std::vector<short> samples(e->frameSize);
    char frame[qspeex::kMaxUnitBytes + 1];
    int pos = 0;
    for (; pos + frameBytes <= total; pos += frameBytes) {
        std::memcpy(samples.data(), joined.data() + pos, frameBytes);
        // Emptying the bits makes the byte count and the written unit cover this frame alone. The
        // encoder state itself runs on from frame to frame.
        speex_bits_reset(&e->bits);
        speex_encode_int(e->state, samples.data(), &e->bits);
        const int n = speex_bits_nbytes(&e->bits);
        // Checked before writing, so frame is never overrun. The loop step still moves on, and the
        // dropped frame's samples are not carried over.
        if (n > qspeex::kMaxUnitBytes) {
            std::cout << "speex frame of " << n << " bytes does not fit a unit, dropped"
                      << std::endl;
            continue;
        }
        speex_bits_write(&e->bits, frame, n);
        qspeex::appendUnit(output, frame, n);
    }
    std::memcpy(e->pending.data(), joined.data() + pos, total - pos);
    e->pendingCount = total - pos;
    if (output.empty()) {
        return 0;
    }
    *out = mallocCopy(output);
    return static_cast<int>(output.size());
}

// A carried partial frame is discarded, not encoded. Handle 0 becomes a null pointer, whose
// deletion does nothing.
int QSpeex_EncodeRelease(int64_t handle)
{
    delete fromHandle<Encoder>(handle);
    return 0;
}

int64_t QSpeex_DecodeInit(void)
{
    void *state = speex_decoder_init(&speex_wb_mode);
    if (state == nullptr) {
        return 0;
    }
    Decoder *d = new Decoder;
    d->state = state;
    speex_bits_init(&d->bits);
    speex_decoder_ctl(state, SPEEX_GET_FRAME_SIZE, &d->frameSize);
    int enhance = 1;
    speex_decoder_ctl(state, SPEEX_SET_ENH, &enhance);
    d->pending.resize(d->frameSize * 2);
    return toHandle(d);
}

// Unlike Encode, this sets *out even when no unit was complete: the result is then 0, yet the
// block must be freed. Bad arguments also give 0 but leave *out alone, so a caller should set it
// to null beforehand.
int QSpeex_Decode(int64_t handle, const char *data, int len, char **out)
{
    if (handle == 0 || data == nullptr || len <= 0) {
        return 0;
    }
    Decoder *d = fromHandle<Decoder>(handle);
    const std::vector<char> joined = joinPending(d->pending, d->pendingCount, data, len);
    const int total = static_cast<int>(joined.size());
    std::vector<char> output;
    std::vector<short> samples(d->frameSize);
    int pos = 0;
    while (pos < total) {
        const int n = static_cast<unsigned char>(joined[pos]);
        // The unit's last byte is at pos + n. With 10 bytes and pos 0, a length of 9 is complete
        // and a length of 10 waits.
        if (pos + n >= total) {
            // An incomplete unit (at most 256 bytes) waits for the rest.
            std::memcpy(d->pending.data(), joined.data() + pos, total - pos);
            d->pendingCount = total - pos;
            break;
        }
        speex_bits_read_from(&d->bits, const_cast<char *>(joined.data() + pos + 1), n);
        // A refused unit leaves the sample buffer as it was: it adds nothing.
        const int rc = speex_decode_int(d->state, &d->bits, samples.data());
        if (rc == 0) {
            const char *bytes = reinterpret_cast<const char *>(samples.data());
            output.insert(output.end(), bytes, bytes + samples.size() * sizeof(short));
        } else {
            std::cout << "speex unit of " << n << " bytes refused by the decoder (" << rc
                      << "), no samples" << std::endl;
        }
        // Moves past refused units too, which keeps the next read on a length byte; a unit of
        // length 0 advances by 1.
        pos += 1 + n;
    }
    *out = mallocCopy(output);
    return static_cast<int>(output.size());
}

int QSpeex_DecodeRelease(int64_t handle)
{
    delete fromHandle<Decoder>(handle);
    return 0;
}
}
