/*
 * Checks the TEA block cipher, the chained mode built for whole messages, and a small cipher over
 * two 16-bit halves. The block cipher is held against fixed answers and against a separate
 * implementation written here, which is itself checked first. The chained mode puts random filler
 * in each message, so its tests decrypt a fixed ciphertext or make round trips instead of
 * comparing encrypted output. The remaining tests cover refusals: damaged or cut input, a wrong or
 * short key, and an output area that is too small.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/ku_common.h"
#include "util/ku_tea.h"

using qif::KU_Common;

namespace {

// Reference TEA written from the published algorithm, with the round count
// as a parameter so it can be checked against the classic 32-round vector.
std::string ref_tea(const std::string &block, const std::string &key, int rounds)
{
    // Reads four bytes, most significant first. The cast to uint8_t matters where char is signed:
    // a byte of ff would otherwise widen to ffffffff and overwrite the bits already gathered.
    auto be = [](const std::string &s, size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) {
            v = v << 8 | static_cast<uint8_t>(s[at + i]);
        }
        return v;
    };
    uint32_t y = be(block, 0), z = be(block, 4);
    uint32_t k[4] = {be(key, 0), be(key, 4), be(key, 8), be(key, 12)};
    uint32_t sum = 0;
    for (int i = 0; i < rounds; ++i) {
        // The sum grows before it is used, so the first round already mixes in the constant.
        // Wrapping modulo 2^32 is part of the algorithm.
        sum += 0x9E3779B9u;
        y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
        // Uses the y just computed above; swapping the two lines would give a different cipher.
        z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
    }
    std::string out(8, '\0');
    for (int i = 0; i < 4; ++i) {
        // Shifts of 24, 16, 8 and 0 write the words back in the byte order they were read in.
        out[static_cast<size_t>(i)] = static_cast<char>(y >> (24 - 8 * i));
        out[static_cast<size_t>(4 + i)] = static_cast<char>(z >> (24 - 8 * i));
    }
    return out;
}

std::string hex(const std::string &s)
{
    return KU_Common::bin2str(s);
}
std::string unhex(const std::string &s)
{
    return KU_Common::str2bin(s);
}

const std::string kKey = unhex("00112233445566778899aabbccddeeff");

// Works on exactly one block. Block must hold 8 bytes and key 16, since the call receives bare
// pointers without lengths.
std::string ecb(const std::string &block, const std::string &key)
{
    std::string out(8, '\0');
    TeaEncryptECB(reinterpret_cast<const unsigned char *>(block.data()),
                  reinterpret_cast<const unsigned char *>(key.data()),
                  reinterpret_cast<unsigned char *>(&out[0]));
    return out;
}

TEST(Tea, BlockCipherKnownAnswers)
{
    // Pins the reference at 32 rounds before it serves as the yardstick for the library's 16.
    ASSERT_EQ("41ea3a0a94baa940", hex(ref_tea(std::string(8, '\0'), std::string(16, '\0'), 32)));
    struct Case {
        const char *plain, *cipher;
    } cases[] = {
        {"0000000000000000", "90810bea30f54016"},
        {"0123456789abcdef", "7cf6c0032c4af316"},
        {"ffffffffffffffff", "64912d448159d8ab"},
    };
    for (const Case &c : cases) {
        std::string block = unhex(c.plain);
        EXPECT_EQ(c.cipher, hex(ecb(block, kKey))) << c.plain;
        EXPECT_EQ(ref_tea(block, kKey, 16), ecb(block, kKey));
        std::string back(8, '\0');
        std::string enc = ecb(block, kKey);
        TeaDecryptECB(reinterpret_cast<const unsigned char *>(enc.data()),
                      reinterpret_cast<const unsigned char *>(kKey.data()),
                      reinterpret_cast<unsigned char *>(&back[0]));
        EXPECT_EQ(block, back);
    }
}

TEST(Tea, ChainedModeKnownCiphertextDecrypts)
{
    // "hello" filled with header a9 (pad 1), filler 11 22 33 and seven zeros.
    std::string cipher = unhex("3a8dab7353d9a5225ada2bcb5e181e1a");
    // The old text must be replaced, not appended to.
    std::string out = "untouched";
    // One header byte, three of filler, five of message and seven zeros make 16 bytes, which is
    // two blocks.
    ASSERT_TRUE(ZQTeaHelper::TeaDecrypt(kKey, cipher.data(), static_cast<int>(cipher.size()), out));
    EXPECT_EQ("hello", out);
}

TEST(Tea, LengthsAndRoundTrips)
{
    struct Case {
        // Overhead is at least 10 bytes (header, two filler bytes, seven zeros), and the total is
        // rounded up to a multiple of 8. So 6 gives 16, 7 gives 17 and hence 24, and 3000 gives
        // 3010 and hence 3016.
        int n, len;
    } cases[] = {{0, 16}, {5, 16}, {6, 16}, {7, 24}, {14, 24}, {15, 32}, {3000, 3016}};
    for (const Case &c : cases) {
        EXPECT_EQ(c.len, ux_symmetry_encrypt2_len(c.n)) << c.n;
        EXPECT_EQ(c.len, zq_symmetry_encrypt3_len(c.n)) << c.n;
        std::string msg(static_cast<size_t>(c.n), 'm');
        for (size_t i = 0; i < msg.size(); ++i) {
            // Runs through all byte values in the long case, zero included, so a length taken from
            // a terminator would fail.
            msg[i] = static_cast<char>(i * 7);
        }
        std::string enc;
        ASSERT_EQ(1, ZQTeaHelper::TeaEncrypt(kKey, msg.data(), c.n, enc));
        EXPECT_EQ(static_cast<size_t>(c.len), enc.size());
        std::vector<char> dec;
        ASSERT_TRUE(ZQTeaHelper::TeaDecrypt(kKey, enc.data(), static_cast<int>(enc.size()), dec));
        EXPECT_EQ(msg, std::string(dec.begin(), dec.end()));

        std::vector<unsigned char> plainOut(static_cast<size_t>(c.len));
        int outLen = 0;
        ux_symmetry_encrypt(reinterpret_cast<const unsigned char *>(msg.data()), c.n,
                            reinterpret_cast<const unsigned char *>(kKey.data()), plainOut.data(),
                            &outLen);
        EXPECT_EQ(c.len, outLen);
        std::vector<unsigned char> back(static_cast<size_t>(c.len));
        // Goes in as the capacity of back and comes out as the message length.
        int backLen = c.len;
        ASSERT_TRUE(ux_symmetry_decrypt(plainOut.data(), outLen,
                                        reinterpret_cast<const unsigned char *>(kKey.data()),
                                        back.data(), &backLen));
        EXPECT_EQ(msg, std::string(back.begin(), back.begin() + backLen));
    }
}

TEST(Tea, RandomFillerAndInPlaceUse)
{
    std::string a, b;
    ZQTeaHelper::TeaEncrypt(kKey, "same", 4, a);
    ZQTeaHelper::TeaEncrypt(kKey, "same", 4, b);
    // Equal key and text still differ in the random filler.
    EXPECT_NE(a, b);
    std::string text = "in place text";
    // The input points into the string that also receives the result, so the input must be fully
    // used before that string is changed.
    ASSERT_EQ(1, ZQTeaHelper::TeaEncrypt(kKey, text.data(), static_cast<int>(text.size()), text));
    ASSERT_TRUE(ZQTeaHelper::TeaDecrypt(kKey, text.data(), static_cast<int>(text.size()), text));
    EXPECT_EQ("in place text", text);
}

TEST(Tea, TamperedTruncatedAndWrongKeyFail)
{
    std::string enc;
    ZQTeaHelper::TeaEncrypt(kKey, "some secret message", 19, enc);
    const std::string otherKey = unhex("ffeeddccbbaa99887766554433221100");
    std::vector<std::string> bad;
    // 19 message bytes encrypt to 32, so this flips one bit in each of bytes 24 to 31 in turn.
    // That last block carries the closing zeros, where decryption can notice the damage.
    for (size_t i = enc.size() - 8; i < enc.size(); ++i) {
        std::string t = enc;
        t[i] = static_cast<char>(t[i] ^ 0x01);
        bad.push_back(t);
    }
    // 15 and 33 bytes are not whole blocks; 8 bytes is one, but below the 16-byte minimum.
    bad.push_back(enc.substr(0, 15));
    bad.push_back(enc + "x");
    bad.push_back(enc.substr(0, 8));
    for (const std::string &t : bad) {
        std::string out = "kept";
        EXPECT_FALSE(ZQTeaHelper::TeaDecrypt(kKey, t.data(), static_cast<int>(t.size()), out));
        // A failed call must leave the caller's output as it was.
        EXPECT_EQ("kept", out);
    }
    std::string out = "kept";
    EXPECT_FALSE(ZQTeaHelper::TeaDecrypt(otherKey, enc.data(), static_cast<int>(enc.size()), out));
    EXPECT_EQ("kept", out);
    // A message longer than the caller's area is refused.
    std::vector<unsigned char> small(4);
    // Offers room for 4 bytes where the message needs 19.
    int len = 4;
    EXPECT_FALSE(ux_symmetry_decrypt2(
        reinterpret_cast<const unsigned char *>(enc.data()), static_cast<int>(enc.size()),
        reinterpret_cast<const unsigned char *>(kKey.data()), small.data(), &len));
}

TEST(Tea, ShortKeyIsRefused)
{
    std::string out = "kept";
    EXPECT_EQ(0, ZQTeaHelper::TeaEncrypt("short key", "abc", 3, out));
    EXPECT_EQ("kept", out);
    // The key is one byte short, while the 16-byte input has an acceptable length and so is not
    // itself a reason to refuse.
    EXPECT_FALSE(ZQTeaHelper::TeaDecrypt(std::string(15, 'k'), "0123456789abcdef", 16, out));
    EXPECT_EQ("kept", out);
}

TEST(Tea, FourByteFrameRoundTrip)
{
    short key[4] = {0x1234, -2, 0x7fff, -32768};
    for (short l : {0, 1, -1, 12345, -32768}) {
        // The halves always differ: 0 is paired with 0x5a5a. The values include both signs and the
        // smallest short, where shifts and sign extension could go wrong.
        short frame[2] = {l, static_cast<short>(l ^ 0x5a5a)};
        short orig[2] = {frame[0], frame[1]};
        _4bytesEncryptAFrame(frame, key);
        // One half may happen to stay the same, but not both.
        EXPECT_FALSE(frame[0] == orig[0] && frame[1] == orig[1]);
        _4bytesDecryptAFrame(frame, key);
        EXPECT_EQ(orig[0], frame[0]);
        EXPECT_EQ(orig[1], frame[1]);
    }
}

} // namespace
