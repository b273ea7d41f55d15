/*
 * Encrypts and decrypts byte buffers with the 16-round TEA block cipher, chained over 8-byte
 * blocks, and also holds a separate cipher for 4-byte frames. On encryption a message is padded to
 * whole blocks with random bytes in front and zeros behind, then each block is chained and
 * enciphered. Decryption reverses the chain, then checks the zeros and cuts the message out. The C
 * functions leave buffer sizes and keys to the caller, while the ZQTeaHelper methods check their
 * arguments, allocate a work area and assign the output only on success.
 */
#include "util/ku_tea.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// kDelta, kRounds and kDecryptSum change together: 16 x 0x9E3779B9 is 0x9E3779B90, whose low 32
// bits are the sum on which encryption ends and decryption starts.
const uint32_t kDelta = 0x9E3779B9u;
const uint32_t kDecryptSum = 0xE3779B90u; // 16 x delta
const int kRounds = 16;
const int kWorkArea = 10240;

// Reading byte by byte gives the same value on every host and needs no alignment. The casts come
// before the shifts because a byte shifted left by 24 as a signed int could overflow.
uint32_t get_be32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

void put_be32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Gives 0 to 7, so it fits in three bits, and makes n + pad + 10 a multiple of 8. For n = 5, 15 %
// 8 is 7 and the pad is 1, total 16; for n = 6 the outer % 8 turns 8 into 0.
int pad_length(int n)
{
    return (8 - (n + 10) % 8) % 8;
}

// 16-bit frame arithmetic: wrap-around in unsigned, right shift keeping the sign.
uint16_t k16(short k)
{
    return static_cast<uint16_t>(k);
}

// The sign is copied in from the left: 0x8000 becomes 0xFC00, where an unsigned shift would give
// 0x0400.
uint16_t sar5(uint16_t x)
{
    return static_cast<uint16_t>(static_cast<int16_t>(x) >> 5);
}

unsigned char random_byte()
{
    return static_cast<unsigned char>(std::rand() & 0xff);
}

// The filled plaintext: header byte with the pad in its low bits, pad + 2
// random bytes, the message, seven zero bytes.
std::vector<unsigned char> fill_plaintext(const unsigned char *in, int n)
{
    int pad = pad_length(n);
    // Zero-filling supplies the seven closing zeros, which nothing below overwrites.
    std::vector<unsigned char> text(static_cast<size_t>(n + pad + 10), 0);
    text[0] = static_cast<unsigned char>((random_byte() & 0xf8) | pad);
    for (int i = 1; i < 3 + pad; ++i) {
        text[static_cast<size_t>(i)] = random_byte();
    }
    if (n > 0) {
        std::memcpy(&text[static_cast<size_t>(3 + pad)], in, static_cast<size_t>(n));
    }
    return text;
}

void xor8(unsigned char *out, const unsigned char *a, const unsigned char *b)
{
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<unsigned char>(a[i] ^ b[i]);
    }
}

// Shared decryption of both chained modes; plaintext blocks into text.
bool unfill(const std::vector<unsigned char> &text, int len, unsigned char *out, int *outLen)
{
    // The ten fixed bytes are the header, two random bytes and seven zeros. A 16-byte text with
    // pad 1 thus holds 5 message bytes, while pad 7 would give -1 and is refused.
    int pad = text[0] & 0x07;
    int n = len - pad - 10;
    // outLen holds the capacity of out on entry and the message length on success. On failure
    // neither is changed.
    if (n < 0 || n > *outLen) {
        return false;
    }
    // These zeros are the only sign of a wrong key or damaged data. The highest index read is len
    // - 1.
    for (int i = 0; i < 7; ++i) {
        if (text[static_cast<size_t>(3 + pad + n + i)] != 0) {
            return false;
        }
    }
    if (n > 0) {
        std::memcpy(out, &text[static_cast<size_t>(3 + pad)], static_cast<size_t>(n));
    }
    *outLen = n;
    return true;
}

} // namespace

extern "C" {

// Takes 8 bytes of input and 16 of key. The input is loaded before anything is written, so both
// buffers may be the same.
void TeaEncryptECB(const unsigned char *pInBuf, const unsigned char *pKey, unsigned char *pOutBuf)
{
    uint32_t y = get_be32(pInBuf);
    uint32_t z = get_be32(pInBuf + 4);
    uint32_t k0 = get_be32(pKey), k1 = get_be32(pKey + 4);
    uint32_t k2 = get_be32(pKey + 8), k3 = get_be32(pKey + 12);
    uint32_t sum = 0;
    for (int i = 0; i < kRounds; ++i) {
        sum += kDelta;
        y += ((z << 4) + k0) ^ (z + sum) ^ ((z >> 5) + k1);
        z += ((y << 4) + k2) ^ (y + sum) ^ ((y >> 5) + k3);
    }
    put_be32(pOutBuf, y);
    put_be32(pOutBuf + 4, z);
}

// Undoes the rounds backwards: z before y, and sum lowered only after both have used it. Any other
// order would not invert TeaEncryptECB.
void TeaDecryptECB(const unsigned char *pInBuf, const unsigned char *pKey, unsigned char *pOutBuf)
{
    uint32_t y = get_be32(pInBuf);
    uint32_t z = get_be32(pInBuf + 4);
    uint32_t k0 = get_be32(pKey), k1 = get_be32(pKey + 4);
    uint32_t k2 = get_be32(pKey + 8), k3 = get_be32(pKey + 12);
    uint32_t sum = kDecryptSum;
    for (int i = 0; i < kRounds; ++i) {
        z -= ((y << 4) + k2) ^ (y + sum) ^ ((y >> 5) + k3);
        y -= ((z << 4) + k0) ^ (z + sum) ^ ((z >> 5) + k1);
        sum -= kDelta;
    }
    put_be32(pOutBuf, y);
    put_be32(pOutBuf + 4, z);
}

// Has to match the size fill_plaintext builds, since callers size their output with it. 5 gives 23
// - 7 = 16, 6 gives 16, and 7 gives 25 - 1 = 24.
int ux_symmetry_encrypt2_len(int nInBufLen)
{
    int rest = (nInBufLen + 10) % 8;
    return rest == 0 ? nInBufLen + 10 : nInBufLen + 18 - rest;
}

int zq_symmetry_encrypt3_len(int nInBufLen)
{
    return ux_symmetry_encrypt2_len(nInBufLen);
}

// Each block is XORed with the previous ciphertext before the cipher and with the previous cipher
// input after it. pOutBuf needs ux_symmetry_encrypt2_len bytes; pOutBufLen is only written, not
// read as a capacity.
void ux_symmetry_encrypt2(const unsigned char *pInBuf, int nInBufLen, const unsigned char *pKey,
                          unsigned char *pOutBuf, int *pOutBufLen)
{
    std::vector<unsigned char> text = fill_plaintext(pInBuf, nInBufLen);
    unsigned char prevB[8] = {0};
    unsigned char prevX[8] = {0};
    for (size_t at = 0; at < text.size(); at += 8) {
        unsigned char x[8];
        unsigned char e[8];
        xor8(x, &text[at], prevB);
        TeaEncryptECB(x, pKey, e);
        xor8(pOutBuf + at, e, prevX);
        std::memcpy(prevB, pOutBuf + at, 8);
        std::memcpy(prevX, x, 8);
    }
    *pOutBufLen = static_cast<int>(text.size());
}

// Set *pOutBufLen to the capacity of pOutBuf before the call. Plaintext gathers in text first, so
// pOutBuf stays untouched on failure and may be the input buffer.
bool ux_symmetry_decrypt2(const unsigned char *pInBuf, int nInBufLen, const unsigned char *pKey,
                          unsigned char *pOutBuf, int *pOutBufLen)
{
    // Even an empty message fills 16 bytes: 10 fixed and 6 of padding.
    if (nInBufLen < 16 || nInBufLen % 8 != 0) {
        return false;
    }
    std::vector<unsigned char> text(static_cast<size_t>(nInBufLen));
    unsigned char prevX[8] = {0};
    const unsigned char zero[8] = {0};
    for (int at = 0; at < nInBufLen; at += 8) {
        unsigned char in[8];
        unsigned char x[8];
        xor8(in, pInBuf + at, prevX);
        TeaDecryptECB(in, pKey, x);
        // The first block has no predecessor; zeros stand in, matching prevB at the start of
        // encryption.
        xor8(&text[static_cast<size_t>(at)], x, at == 0 ? zero : pInBuf + at - 8);
        std::memcpy(prevX, x, 8);
    }
    return unfill(text, nInBufLen, pOutBuf, pOutBufLen);
}

// Chains through the previous ciphertext only. From the second block on, the output differs from
// ux_symmetry_encrypt2's, so each needs its own decryptor.
void ux_symmetry_encrypt(const unsigned char *pInBuf, int nInBufLen, const unsigned char *pKey,
                         unsigned char *pOutBuf, int *pOutBufLen)
{
    std::vector<unsigned char> text = fill_plaintext(pInBuf, nInBufLen);
    unsigned char prevB[8] = {0};
    for (size_t at = 0; at < text.size(); at += 8) {
        unsigned char x[8];
        xor8(x, &text[at], prevB);
        TeaEncryptECB(x, pKey, pOutBuf + at);
        std::memcpy(prevB, pOutBuf + at, 8);
    }
    *pOutBufLen = static_cast<int>(text.size());
}

bool ux_symmetry_decrypt(const unsigned char *pInBuf, int nInBufLen, const unsigned char *pKey,
                         unsigned char *pOutBuf, int *pOutBufLen)
{
    if (nInBufLen < 16 || nInBufLen % 8 != 0) {
        return false;
    }
    std::vector<unsigned char> text(static_cast<size_t>(nInBufLen));
    const unsigned char zero[8] = {0};
    for (int at = 0; at < nInBufLen; at += 8) {
        unsigned char d[8];
        TeaDecryptECB(pInBuf + at, pKey, d);
        xor8(&text[static_cast<size_t>(at)], d, at == 0 ? zero : pInBuf + at - 8);
    }
    return unfill(text, nInBufLen, pOutBuf, pOutBufLen);
}

// Changes v[0] and v[1] in place under four key shorts, taken in host byte order. The casts cut
// every step to 16 bits, which lets the decryptor subtract exactly what was added.
void _4bytesEncryptAFrame(short *v, short *k)
{
    uint16_t left = static_cast<uint16_t>(v[0]);
    uint16_t right = static_cast<uint16_t>(v[1]);
    uint16_t sum = 0;
    for (int i = 0; i < 32; ++i) {
        sum = static_cast<uint16_t>(sum + 12895);
        left = static_cast<uint16_t>(
            left + ((right + sum) ^ ((right << 4) + k16(k[0])) ^ (sar5(right) + k16(k[1]))));
        right = static_cast<uint16_t>(
            right + (((left << 4) + k16(k[2])) ^ (left + sum) ^ (sar5(left) + k16(k[3]))));
    }
    v[0] = static_cast<short>(left);
    v[1] = static_cast<short>(right);
}

// Runs the 32 rounds in reverse, right half first, starting from the sum the encryptor ended on.
void _4bytesDecryptAFrame(short *v, short *k)
{
    uint16_t left = static_cast<uint16_t>(v[0]);
    uint16_t right = static_cast<uint16_t>(v[1]);
    uint16_t sum = 19424; // 32 x 12895 mod 65536
    for (int i = 0; i < 32; ++i) {
        right = static_cast<uint16_t>(
            right - ((((left << 4) + k16(k[2])) ^ (left + sum) ^ (sar5(left) + k16(k[3])))));
        left = static_cast<uint16_t>(
            left - (((right + sum) ^ ((right << 4) + k16(k[0])) ^ (sar5(right) + k16(k[1])))));
        sum = static_cast<uint16_t>(sum - 12895);
    }
    v[0] = static_cast<short>(left);
    v[1] = static_cast<short>(right);
}

} // extern "C"

namespace {

// Returns 1, or 0 with out untouched. Null data is accepted with len 0 and yields 16 bytes. The
// cipher reads 16 key bytes, so a longer key's tail has no effect.
template <typename Out> int tea_encrypt(const std::string &key, const char *data, int len, Out &out)
{
    if (key.size() < ZQTeaHelper::kKeyLength || len < 0 || (data == nullptr && len > 0)) {
        return 0;
    }
    int need = ux_symmetry_encrypt2_len(len);
    std::vector<unsigned char> area(static_cast<size_t>(need > kWorkArea ? 2 * need : kWorkArea));
    int outLen = 0;
    ux_symmetry_encrypt2(reinterpret_cast<const unsigned char *>(data), len,
                         reinterpret_cast<const unsigned char *>(key.data()), area.data(), &outLen);
    out.assign(reinterpret_cast<const char *>(area.data()),
               reinterpret_cast<const char *>(area.data()) + outLen);
    return 1;
}

template <typename Out>
bool tea_decrypt(const std::string &key, const char *data, int len, Out &out)
{
    if (key.size() < ZQTeaHelper::kKeyLength || len < 0 || (data == nullptr && len > 0)) {
        return false;
    }
    // The message is at least 10 bytes shorter than the input, so up to len 10250 it fits in 10240
    // bytes; from 10251 on the area grows with len.
    int areaSize = len >= kWorkArea + 11 ? 2 * len : kWorkArea;
    std::vector<unsigned char> area(static_cast<size_t>(areaSize));
    int outLen = areaSize;
    if (!ux_symmetry_decrypt2(reinterpret_cast<const unsigned char *>(data), len,
                              reinterpret_cast<const unsigned char *>(key.data()), area.data(),
                              &outLen)) {
        return false;
    }
    out.assign(reinterpret_cast<const char *>(area.data()),
               reinterpret_cast<const char *>(area.data()) + outLen);
    return true;
}

} // namespace

// Space counts as printable. Bytes from 0x80 up fail whether char is signed or not: as negatives
// they are below 0x20, otherwise above 0x7e.
bool ZQTeaHelper::isPrintableKey(const std::string &key)
{
    if (key.size() != kKeyLength) {
        return false;
    }
    for (char c : key) {
        if (c < 0x20 || c > 0x7e) {
            return false;
        }
    }
    return true;
}

int ZQTeaHelper::TeaEncrypt(const std::string &key, const char *data, int len, std::string &out)
{
    return tea_encrypt(key, data, len, out);
}

int ZQTeaHelper::TeaEncrypt(const std::string &key, const char *data, int len,
                            std::vector<char> &out)
{
    return tea_encrypt(key, data, len, out);
}

bool ZQTeaHelper::TeaDecrypt(const std::string &key, const char *data, int len, std::string &out)
{
    return tea_decrypt(key, data, len, out);
}

bool ZQTeaHelper::TeaDecrypt(const std::string &key, const char *data, int len,
                             std::vector<char> &out)
{
    return tea_decrypt(key, data, len, out);
}
