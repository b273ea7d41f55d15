// Tagged binary codec: wire bytes, shortest integer forms, tag matching,
// skipping, bounds on hostile input and the printer.
#include "util/BexRecord.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using qif::BexDecodeException;
using qif::BexDecodeInvalidValue;
using qif::BexDecodeMismatch;
using qif::BexDecodeRequireNotExist;
using Out = qif::BexOutputStream<qif::BufferWriter>;
using In = qif::BexInputStream<qif::BufferReader>;

namespace {

// Turns space-separated hex pairs into bytes, so "0A FF" gives two bytes and an empty text gives
// an empty vector. A token that is not hex makes std::stoul throw.
std::vector<char> hex(const std::string &text)
{
    std::vector<char> out;
    std::istringstream is(text);
    std::string byte;
    while (is >> byte)
        out.push_back(static_cast<char>(std::stoul(byte, nullptr, 16)));
    return out;
}

std::string toHex(const char *p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // Without the unsigned cast a byte such as 0xFE could be negative as a char, and the shift
        // below would then give a negative index into digits.
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (i)
            s += ' ';
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

std::string toHex(const Out &os)
{
    return toHex(os.getBuffer(), os.getLength());
}
std::string toHex(const std::vector<char> &v)
{
    return toHex(v.data(), v.size());
}

template <typename T> std::string encode(const T &v, uint8_t tag)
{
    Out os;
    os.write(v, tag);
    return toHex(os);
}

// Reads one required field. The start value is what the target holds beforehand, so a test can
// tell a value that was really written from one that was left untouched.
template <typename T> T decode(const std::vector<char> &bytes, uint8_t tag, T start = T())
{
    In is;
    is.setBuffer(bytes);
    T v = start;
    is.read(v, tag, true);
    return v;
}

// Expects the call to throw exactly E with exactly this message.
template <typename E, typename F> void expectThrow(F f, const std::string &msg)
{
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << msg;
    } catch (const E &e) {
        EXPECT_EQ(msg, e.what());
    } catch (const std::exception &e) {
        // An exception of another type is reported with its own text, so a failing test shows
        // which error replaced the expected one.
        ADD_FAILURE() << "other exception: " << e.what() << ", expected: " << msg;
    }
}

using IntMap = std::map<int, int>;
using StrMap = std::map<std::string, std::string>;

// Each row gives the tag, type, member name, field kind and default value. The tags are part of
// the wire bytes the tests compare, so changing one breaks the expected strings.
#define SAMPLE_FIELDS(F)                                                                           \
    F(0, int, num, qif::BEX_OPT, 0)                                                                \
    F(1, std::string, text, qif::BEX_OPT, "")
BEX_RECORD(test, Sample, SAMPLE_FIELDS)

#define REQ_SAMPLE_FIELDS(F)                                                                       \
    F(0, int, num, qif::BEX_REQ, 7)                                                                \
    F(2, std::string, key, qif::BEX_SECRET, "")                                                    \
    F(3, std::vector<int>, list, qif::BEX_OPT, {})                                                 \
    F(4, IntMap, map, qif::BEX_OPT, {})                                                            \
    F(5, Sample, inner, qif::BEX_OPT, {})                                                          \
    F(6, bool, flag, qif::BEX_OPT, true)                                                           \
    F(7, std::vector<char>, bytes, qif::BEX_OPT, {})
BEX_RECORD(test, ReqSample, REQ_SAMPLE_FIELDS)

} // namespace

TEST(BexCodec, ReferenceBytes)
{
    // The head byte carries the tag in its high four bits and the type in its low four: 16 is tag
    // 1, type 6, a string with a one-byte length. bexSerialize2() writes the bare fields, while
    // write() wraps them in the struct markers 0A and 0B.
    Sample s;
    s.num = 5;
    s.text = "abc";
    EXPECT_EQ("00 05 16 03 61 62 63", toHex(qif::bexSerialize2(s)));
    EXPECT_EQ("0A 00 05 16 03 61 62 63 0B", encode(s, 0));

    // Numbers are big-endian and signed, so 200 needs two bytes (00 C8). Tags up to 14 fit in the
    // head byte; from 15 on the high bits are F and the tag follows in its own byte, as in F0 14
    // for tag 20. An integer zero is the bare type 12, while a float zero is written in full.
    // Counts are integers at tag 0, and in a map the key has tag 0 and the value tag 1.
    struct Case {
        std::string got, want;
    } cases[] = {
        {encode(0, 0), "0C"},
        {encode(-2, 0), "00 FE"},
        {encode(200, 0), "01 00 C8"},
        {encode(70000, 0), "02 00 01 11 70"},
        {encode(5, 20), "F0 14 05"},
        {encode(IntMap(), 0), "08 0C"},
        {encode(std::vector<int>(), 0), "09 0C"},
        {encode(std::vector<char>(), 7), "7D 00 0C"},
        {encode(std::vector<char>{'A', 'B'}, 7), "7D 00 00 02 41 42"},
        {encode(IntMap{{1, 2}}, 0), "08 00 01 00 01 10 02"},
        {encode(std::vector<std::string>{"x"}, 0), "09 00 01 06 01 78"},
        {encode(true, 0), "00 01"},
        {encode(false, 0), "0C"},
        {encode(0.0f, 0), "04 00 00 00 00"},
        {encode(1.0, 0), "05 3F F0 00 00 00 00 00 00"},
        {encode(std::string("ab"), 14), "E6 02 61 62"},
        {encode(std::string("ab"), 15), "F6 0F 02 61 62"},
        {encode(1, 255), "F0 FF 01"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.want, c.got);
}

// The width on the wire depends on the value and not on the C++ type, so int, short and long long
// must produce the same bytes. The cases sit on both sides of each width limit, such as 127 and
// 128 or -128 and -129.
TEST(BexCodec, IntegersTakeShortestFormAndReadBack)
{
    struct Case {
        long long value;
        const char *bytes; // written as int when it fits, else as long long
    } cases[] = {
        {0, "0C"},
        {-128, "00 80"},
        {-1, "00 FF"},
        {127, "00 7F"},
        {128, "01 00 80"},
        {-129, "01 FF 7F"},
        {-32768, "01 80 00"},
        {32767, "01 7F FF"},
        {32768, "02 00 00 80 00"},
        {-32769, "02 FF FF 7F FF"},
        {INT_MIN, "02 80 00 00 00"},
        {INT_MAX, "02 7F FF FF FF"},
        {static_cast<long long>(INT_MAX) + 1, "03 00 00 00 00 80 00 00 00"},
        {static_cast<long long>(INT_MIN) - 1, "03 FF FF FF FF 7F FF FF FF"},
        {LLONG_MIN, "03 80 00 00 00 00 00 00 00"},
        {LLONG_MAX, "03 7F FF FF FF FF FF FF FF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.bytes, encode(c.value, 0));
        // The start value 99 is not among the cases, so a read that leaves its target alone fails
        // the comparison.
        EXPECT_EQ(c.value, decode<long long>(hex(c.bytes), 0, 99));
        // Narrower types are tried only when the value fits, since the cast would otherwise change
        // it before it is encoded.
        if (c.value >= INT_MIN && c.value <= INT_MAX) {
            EXPECT_EQ(c.bytes, encode(static_cast<int>(c.value), 0));
            EXPECT_EQ(c.value, decode<int>(hex(c.bytes), 0, 99));
        }
        if (c.value >= SHRT_MIN && c.value <= SHRT_MAX) {
            EXPECT_EQ(c.bytes, encode(static_cast<short>(c.value), 0));
            EXPECT_EQ(c.value, decode<short>(hex(c.bytes), 0, 99));
        }
    }
    // a sweep across the whole int range with a prime stride
    Out os;
    // The counter is a long long because the last step goes past INT_MAX, which would overflow an
    // int. The stride gives about 65,500 values.
    for (long long v = INT_MIN; v <= INT_MAX; v += 65521) {
        os.reset();
        os.write(static_cast<int>(v), 3);
        std::vector<char> bytes(os.getBuffer(), os.getBuffer() + os.getLength());
        // ASSERT stops at the first bad value instead of reporting thousands of them.
        ASSERT_EQ(v, decode<int>(bytes, 3)) << v;
        ASSERT_EQ(v, decode<long long>(bytes, 3)) << v;
    }
    // unsigned int keeps the low 32 bits of what was read as long long
    EXPECT_EQ(0xFFFFFFFFu, decode<unsigned int>(hex("00 FF"), 0));
    // a single widens into a double; a zero head reads as 0.0
    EXPECT_EQ(1.5, decode<double>(hex("04 3F C0 00 00"), 0));
    // The nonzero start values prove that a zero head assigns zero and does not count as a missing
    // field.
    EXPECT_EQ(0.0, decode<double>(hex("0C"), 0, 3.0));
    EXPECT_EQ(0.0f, decode<float>(hex("0C"), 0, 3.0f));
    // Any nonzero integer reads as true, not just the 1 that the writer emits.
    EXPECT_TRUE(decode<bool>(hex("00 05"), 0));
    EXPECT_FALSE(decode<bool>(hex("0C"), 0, true));
}

TEST(BexCodec, StringForms)
{
    // 255 is the longest text whose length fits in one byte. One more character switches to type 7
    // with a four-byte length, so the overhead grows from 2 to 5 bytes.
    std::string s255(255, 'x'), s256(256, 'y');
    Out os;
    os.write(s255, 1);
    ASSERT_EQ(2u + 255u, os.getLength());
    EXPECT_EQ("16 FF", toHex(os.getBuffer(), 2));
    os.reset();
    os.write(s256, 1);
    ASSERT_EQ(5u + 256u, os.getLength());
    EXPECT_EQ("17 00 00 01 00", toHex(os.getBuffer(), 5));
    std::vector<char> bytes(os.getBuffer(), os.getBuffer() + os.getLength());
    EXPECT_EQ(s256, decode<std::string>(bytes, 1));

    // The limit is 104857600 characters, so this string is the shortest one that must be refused.
    std::string tooLong(qif::BEX_MAX_STRING_LENGTH + 1, 'z');
    os.reset();
    expectThrow<BexDecodeInvalidValue>([&] { os.write(tooLong, 3); },
                                       "invalid string size, tag: 3, size: 104857601");
    // The size is checked before the head is written, so a refused string leaves no partial field
    // in the output.
    EXPECT_EQ(0u, os.getLength());
    // a long-string length above the limit is refused before anything is copied
    expectThrow<BexDecodeInvalidValue>([] { decode<std::string>(hex("07 06 40 00 01"), 0); },
                                       "invalid string size, tag: 0, size: 104857601");
}

TEST(BexCodec, AbsentFields)
{
    // field at tag 1 only
    std::vector<char> bytes = hex("10 05");
    // The messages are compared in full and differ by type: char and bool end with a full stop,
    // and int adds headType and headTag. Wrapping each read in a function lets readers of
    // different types share one table.
    struct Case {
        std::function<void(In &)> read;
        const char *msg;
    } cases[] = {
        {[](In &is) {
             char v;
             is.read(v, 0, true);
         },
         "require field not exist, tag: 0."},
        {[](In &is) {
             bool v;
             is.read(v, 0, true);
         },
         "require field not exist, tag: 0."},
        {[](In &is) {
             short v;
             is.read(v, 0, true);
         },
         "require field not exist, tag: 0"},
        {[](In &is) {
             int v;
             is.read(v, 0, true);
         },
         "require field not exist, tag: 0 headType: 1, headTag: 1"},
        {[](In &is) {
             long long v;
             is.read(v, 0, true);
         },
         "require field not exist, tag: 0"},
        {[](In &is) {
             float v;
             is.read(v, 0, true);
         },
         "require field not exist, tag: 0"},
        {[](In &is) {
             std::string v;
             is.read(v, 0, true);
         },
         "require field not exist, tag: 0"},
        {[](In &is) {
             Sample v;
             is.read(v, 0, true);
         },
         "require field not exist, tag: 0"},
        {[](In &is) {
             std::vector<int> v;
             is.read(v, 0, true);
         },
         "require field not exist, tag: 0"},
        {[](In &is) {
             std::vector<char> v;
             is.read(v, 0, true);
         },
         "require field not exist, tag: 0"},
        {[](In &is) {
             IntMap v;
             is.read(v, 0, true);
         },
         "require field not exist, tag: 0"},
        // tag 2 lies beyond the end
        {[](In &is) {
             int v;
             is.read(v, 2, true);
         },
         "require field not exist, tag: 2 headType: 1, headTag: 1"},
    };
    for (const auto &c : cases) {
        // Each case gets a fresh reader, so the position left by one failed read cannot affect the
        // next.
        In is;
        is.setBuffer(bytes);
        expectThrow<BexDecodeRequireNotExist>([&] { c.read(is); }, c.msg);
    }

    // optional: the target keeps its value and nothing is consumed
    In is;
    is.setBuffer(bytes);
    int v = 42;
    is.read(v, 0, false);
    EXPECT_EQ(42, v);
    // The head with tag 1 was looked at but not consumed, which is why the next read can still
    // find the field.
    EXPECT_EQ(0u, is.getPosition());
    is.read(v, 1, true);
    EXPECT_EQ(5, v);
    // asking for a lower tag after a higher one finds nothing
    v = 42;
    is.read(v, 0, false);
    EXPECT_EQ(42, v);
}

TEST(BexCodec, FieldAfterStructEndIsNotFound)
{
    // struct {tag 0 = 1} then tag 1 = 2 outside it
    std::vector<char> bytes = hex("0A 00 01 0B 10 02");
    In is;
    is.setBuffer(bytes);
    uint8_t type, tag;
    // Consumes the opening 0A by hand, so the reads below work inside the struct as a generated
    // reader would.
    is.readHead(type, tag);
    int a = 0, b = 9;
    is.read(a, 0, true);
    // The scan meets the end marker 0B and must stop there. If it went on, it would take the outer
    // 10 02 and set b to 2.
    is.read(b, 1, false);
    EXPECT_EQ(1, a);
    EXPECT_EQ(9, b);
    // Moves past the 0B, after which the same tag 1 is found in the outer scope.
    is.skipToStructEnd();
    is.read(b, 1, true);
    EXPECT_EQ(2, b);
}

TEST(BexCodec, UnknownFieldsAreSkipped)
{
    // A reader of {0 int, 1 string} meets fields it does not know: a nested
    // struct, a list of structs, a map, bytes, a double, and trailing ones.
    Out os;
    // The struct is assembled by hand because Sample knows only tags 0 and 1, and the extra fields
    // have to lie inside the same pair of markers.
    os.writeHead(qif::BEX_STRUCT_BEGIN, 0);
    os.write(5, 0);
    os.write(std::string("abc"), 1);
    Sample inner;
    inner.num = 1;
    os.write(inner, 2);
    os.write(std::vector<Sample>(3, inner), 3);
    os.write(StrMap{{"k", "v"}}, 4);
    os.write(std::vector<char>{1, 2, 3}, 5);
    os.write(2.5, 6);
    // Tag 200 needs the two-byte head and 300 characters need the long string form, so skipping
    // has to handle both at once.
    os.write(std::string(300, 'q'), 200);
    os.writeHead(qif::BEX_STRUCT_END, 0);
    // Reuses tag 1 outside the struct. It reads back as 77 only if the reader has skipped exactly
    // to the end marker, neither short of it nor past it.
    os.write(77, 1);
    std::vector<char> all(os.getBuffer(), os.getBuffer() + os.getLength());

    In is;
    is.setBuffer(all);
    Sample s;
    is.read(s, 0, true);
    EXPECT_EQ(5, s.num);
    EXPECT_EQ("abc", s.text);
    int after = 0;
    is.read(after, 1, true);
    EXPECT_EQ(77, after);
    // Nothing may be left over, which shows that the unknown fields were skipped with their exact
    // lengths.
    EXPECT_EQ(all.size(), is.getPosition());
}

// Sends a record with every field set away from its default through the codec, so a field lost on
// the way shows up as a difference.
TEST(BexCodec, ContainersRoundTrip)
{
    ReqSample r;
    r.num = 70000;
    // A secret field still travels on the wire unchanged; only the printer hides it.
    r.key = "secret";
    // The elements need one, one, two and four value bytes, so a single list mixes several integer
    // widths.
    r.list = {1, -1, 300, INT_MIN};
    r.map = {{3, 4}, {-5, 600}};
    r.inner.num = -2;
    r.inner.text = "in";
    r.flag = false;
    // The zero byte and 0xFF check that raw bytes are neither cut off at a terminator nor altered
    // by sign.
    r.bytes = {0, 'x', static_cast<char>(0xFF)};
    Out os;
    os.write(r, 9);
    std::vector<char> bytes(os.getBuffer(), os.getBuffer() + os.getLength());
    ReqSample back = decode<ReqSample>(bytes, 9);
    EXPECT_EQ(r.num, back.num);
    EXPECT_EQ(r.key, back.key);
    EXPECT_EQ(r.list, back.list);
    EXPECT_EQ(r.map, back.map);
    EXPECT_EQ(r.inner.num, back.inner.num);
    EXPECT_EQ(r.inner.text, back.inner.text);
    EXPECT_EQ(r.flag, back.flag);
    EXPECT_EQ(r.bytes, back.bytes);

    // byte list also accepted in the list-of-chars form
    EXPECT_EQ((std::vector<char>{'A', 0}), decode<std::vector<char>>(hex("09 00 02 00 41 0C"), 0));
    // a repeated map key keeps its first value
    EXPECT_EQ((IntMap{{1, 2}}), decode<IntMap>(hex("08 00 02 00 01 10 02 00 01 10 03"), 0));
}

TEST(BexCodec, ReaderResetsScalarsToDefaults)
{
    ReqSample r;
    // flag and key are given values that differ from their defaults, so stale content would be
    // noticed after the read.
    r.num = 1;
    r.flag = false;
    r.key = "old";
    // only tag 0 present: flag and key go back to their defaults
    std::vector<char> bytes = hex("0A 00 03 0B");
    In is;
    is.setBuffer(bytes);
    is.read(r, 0, true);
    EXPECT_EQ(3, r.num);
    EXPECT_TRUE(r.flag);
    EXPECT_EQ("", r.key);
}

// The input is a valid string at tag 0, so each reader finds the tag and fails on the type alone.
// This separates a mismatch from a missing field.
TEST(BexCodec, TypeMismatchMessages)
{
    struct Case {
        std::function<void(In &)> read;
        const char *msg;
    } cases[] = {
        {[](In &is) {
             char v;
             is.read(v, 0, true);
         },
         "read 'Char' type mismatch, tag: 0, get type: 6."},
        {[](In &is) {
             short v;
             is.read(v, 0, true);
         },
         "read 'Short' type mismatch, tag: 0, get type: 6."},
        {[](In &is) {
             int v;
             is.read(v, 0, true);
         },
         "read 'Int32' type mismatch, tag: 0, get type: 6."},
        {[](In &is) {
             long long v;
             is.read(v, 0, true);
         },
         "read 'Int64' type mismatch, tag: 0, get type: 6."},
        {[](In &is) {
             float v;
             is.read(v, 0, true);
         },
         "read 'Float' type mismatch, tag: 0, get type: 6."},
        {[](In &is) {
             double v;
             is.read(v, 0, true);
         },
         "read 'Double' type mismatch, tag: 0, get type: 6."},
        {[](In &is) {
             Sample v;
             is.read(v, 0, true);
         },
         "read 'struct' type mismatch, tag: 0, get type: 6."},
        {[](In &is) {
             std::vector<int> v;
             is.read(v, 0, true);
         },
         "read 'vector' type mismatch, tag: 0, get type: 6."},
        {[](In &is) {
             IntMap v;
             is.read(v, 0, true);
         },
         "read 'map' type mismatch, tag: 0, get type: 6."},
        {[](In &is) {
             std::vector<char> v;
             is.read(v, 0, true);
         },
         "type mismatch, tag: 0, type: 6"},
    };
    std::vector<char> bytes = hex("06 01 61");
    for (const auto &c : cases) {
        In is;
        is.setBuffer(bytes);
        expectThrow<BexDecodeMismatch>([&] { c.read(is); }, c.msg);
    }
    // A byte list has a second head that gives its element type, which must be type 0. Here it is
    // 6, and the message names both types.
    std::vector<char> wrongInner = hex("0D 06 00 01 41");
    In is;
    is.setBuffer(wrongInner);
    expectThrow<BexDecodeMismatch>(
        [&] {
            std::vector<char> v;
            is.read(v, 0, true);
        },
        "type mismatch, tag: 0, type: 13, 6");
}

TEST(BexCodec, SkipFieldErrors)
{
    // The low four bits of 0E give type 14, which skipField() does not accept. With no known
    // length for it, the reader cannot find the next field.
    std::vector<char> badType = hex("0E 00");
    In is;
    is.setBuffer(badType);
    expectThrow<BexDecodeMismatch>([&] { is.skipField(); },
                                   "skipField with invalid type, type value:14.");
    std::vector<char> badInner = hex("0D 02 00 00 00 01");
    // setBuffer() starts over at the beginning of the new input, so the same reader can be used
    // again after a throw.
    is.setBuffer(badInner);
    expectThrow<BexDecodeMismatch>([&] { is.skipField(); },
                                   "skipField with invalid type, type value: 13, 2.");
    // a struct without its end runs out of input
    std::vector<char> open = hex("0A 00 01");
    is.setBuffer(open);
    // The number in the message is the size of the whole input, here 3 bytes, not the position or
    // the amount requested.
    expectThrow<BexDecodeException>([&] { is.skipField(); },
                                    "buffer overflow when peekBuf, over 3.");
    // a negative count skips nothing
    std::vector<char> negative = hex("09 00 FF");
    is.setBuffer(negative);
    // The count is -1 (00 FF). Skipping accepts it and stops after the three bytes, whereas
    // reading a negative count into a vector is refused in the next test.
    is.skipField();
    EXPECT_EQ(3u, is.getPosition());
}

TEST(BexCodec, HostileCountsAndLengths)
{
    // Each count is checked against the input size before elements are read: 7F claims 127
    // elements in an input of three or four bytes. A negative count fails the same check.
    struct Case {
        const char *bytes;
        std::function<void(In &)> read;
        const char *msg;
    } invalid[] = {
        // count above the whole input
        {"09 00 7F 0C",
         [](In &is) {
             std::vector<int> v;
             is.read(v, 0, true);
         },
         "invalid size, tag: 0, type: 9, size: 127"},
        {"09 02 FF FF FF FF",
         [](In &is) {
             std::vector<std::string> v;
             is.read(v, 0, true);
         },
         "invalid size, tag: 0, type: 9, size: -1"},
        {"08 00 7F",
         [](In &is) {
             IntMap v;
             is.read(v, 0, true);
         },
         "invalid map, tag: 0, size: 127"},
        {"0D 00 00 7F",
         [](In &is) {
             std::vector<char> v;
             is.read(v, 0, true);
         },
         "invalid size, tag: 0, type: 13, 0, size: 127"},
        {"09 00 7F",
         [](In &is) {
             std::vector<char> v;
             is.read(v, 0, true);
         },
         "invalid size, tag: 0, type: 9, size: 127"},
    };
    for (const auto &c : invalid) {
        std::vector<char> bytes = hex(c.bytes);
        In is;
        is.setBuffer(bytes);
        expectThrow<BexDecodeInvalidValue>([&] { c.read(is); }, c.msg);
    }

    // Here the announced length passes the first checks but the data ends too early. In the last
    // case a count of 4 is below the input size of 5, yet only one byte is left, so the later
    // bounds check has to catch it.
    struct Overflow {
        const char *bytes;
        std::function<void(In &)> read;
        const char *msg;
    } overflow[] = {
        {"02 00 01",
         [](In &is) {
             int v;
             is.read(v, 0, true);
         },
         "buffer overflow when peekBuf, over 3."},
        {"06 05 61",
         [](In &is) {
             std::string v;
             is.read(v, 0, true);
         },
         "buffer overflow when peekBuf, over 3."},
        {"07 00 00 10 00 61",
         [](In &is) {
             std::string v;
             is.read(v, 0, true);
         },
         "buffer overflow when peekBuf, over 6."},
        {"0D 00 00 04 41",
         [](In &is) {
             std::vector<char> v;
             is.read(v, 0, true);
         },
         "buffer overflow when skip, over 5."},
    };
    for (const auto &c : overflow) {
        std::vector<char> bytes = hex(c.bytes);
        In is;
        is.setBuffer(bytes);
        expectThrow<BexDecodeException>([&] { c.read(is); }, c.msg);
    }

    // a count that fits the input but not the bytes left fails on the
    // first missing element
    std::vector<char> shortList = hex("09 00 05 00 01 00 02");
    In is;
    is.setBuffer(shortList);
    std::vector<int> v;
    expectThrow<BexDecodeRequireNotExist>(
        [&] { is.read(v, 0, true); }, "require field not exist, tag: 0 headType: 1, headTag: 1");
    // Elements decoded before the failure stay in the target, and the vector is not enlarged to
    // the announced 5. A caller that catches the exception must not take the contents for a
    // complete list.
    EXPECT_EQ((std::vector<int>{1, 2}), v);
}

TEST(BexCodec, SkipLengthThatWouldWrapEndsTheScan)
{
    // Tag 0 is a long string claiming 0xFFFFFFFC bytes; position + length
    // wraps a 32-bit size_t back into the buffer. The scan for tag 1 must
    // report it absent, not loop or read at a wrapped position.
#if defined(__arm__)
    static_assert(sizeof(size_t) == 4, "the board leg checks the bounds with a 32-bit size_t");
#endif
    // The length ends at position 5. Adding 0xFFFFFFFC in 32 bits gives 1, which points back into
    // the length bytes.
    std::vector<char> bytes = hex("07 FF FF FF FC 10 01");
    In is;
    is.setBuffer(bytes);
    int v = 9;
    // The field at tag 1 does exist in the bytes, but the broken length before it means it cannot
    // be reached, so v keeps its 9.
    is.read(v, 1, false);
    EXPECT_EQ(9, v);
    EXPECT_LE(is.getPosition(), bytes.size());

    // same with a byte list length
    std::vector<char> bytes2 = hex("0D 00 02 FF FF FF FC 10 01");
    // Here the length is a signed integer, so the same four bytes mean -4, and position 7 would
    // move back to 3.
    is.setBuffer(bytes2);
    is.read(v, 1, false);
    EXPECT_EQ(9, v);
}

TEST(BexCodec, NestingDepthIsCapped)
{
    // Builds the given number of structs inside one another, closes them all, and appends a field
    // at tag 1 that can be reached only by skipping the whole nest.
    auto nested = [](int depth) {
        std::vector<char> b;
        for (int i = 0; i < depth; ++i)
            b.push_back(0x0A); // struct at tag 0
        for (int i = 0; i < depth; ++i)
            b.push_back(0x0B);
        b.push_back(0x10); // tag 1 = 1 after it
        b.push_back(0x01);
        return b;
    };
    // 100 levels is the deepest nest still accepted, and 101 the first refused, so the two inputs
    // pin the limit from both sides.
    std::vector<char> ok = nested(100);
    In is;
    is.setBuffer(ok);
    int v = 0;
    is.read(v, 1, true);
    EXPECT_EQ(1, v);

    std::vector<char> deep = nested(101);
    is.setBuffer(deep);
    expectThrow<BexDecodeInvalidValue>([&] { is.skipField(); }, "invalid nesting, depth over 100.");
    // while scanning for a tag the same input just means "absent"
    is.setBuffer(deep);
    // v is reset to a value other than the 1 stored in the input, so finding the field by mistake
    // would show.
    v = 7;
    is.read(v, 1, false);
    EXPECT_EQ(7, v);

    // lists nest too
    std::vector<char> lists;
    // Each round opens a list with one element, which is the next list. The limit has to stop the
    // descent at level 101, long before the 15,000 bytes run out.
    for (int i = 0; i < 5000; ++i) {
        lists.push_back(0x09);
        lists.push_back(0x00);
        lists.push_back(0x01);
    }
    is.setBuffer(lists);
    expectThrow<BexDecodeInvalidValue>([&] { is.skipField(); }, "invalid nesting, depth over 100.");
}

TEST(BexCodec, Printer)
{
    ReqSample r;
    r.num = 3;
    r.key = "hidden";
    r.list = {1, 2};
    r.map = {{1, 10}, {2, 20}};
    r.inner.num = 4;
    r.inner.text = "t";
    r.bytes = {'A', 'B'};
    // Containers print their count and then the elements in braces: a list separates them with a
    // bar, a map puts a bar between key and value and a comma between pairs. Bytes appear as hex,
    // true as T, and the secret key leaves its place blank.
    EXPECT_EQ("3||2{1|2}|2{1|10,2|20}|{4|t}|T|2{4142}", qif::bexDisplaySimple(r));

    ReqSample empty;
    // The default of num is 7, so it is set to zero here to match the expected text.
    empty.num = 0;
    // empty containers print "0{}" and no separator
    EXPECT_EQ("0||0{}0{}{0|}|T|0{}", qif::bexDisplaySimple(empty));

    std::ostringstream os;
    Sample s;
    s.num = 5;
    s.text = "abc";
    // The second argument is the indent level: 1 puts one tab before the outer names, and the
    // members of the struct get two.
    qif::BexDisplayer d(os, 1);
    d.display(s, "rec");
    d.display('c', "ch");
    EXPECT_EQ("\trec: {\n\t\tnum: 5\n\t\ttext: abc\n\t}\n\tch: c\n", os.str());

    std::ostringstream full;
    r.display(full, 0);
    // The secret value must not appear anywhere, but its name is still printed, followed by
    // nothing.
    EXPECT_EQ(std::string::npos, full.str().find("hidden"));
    EXPECT_NE(std::string::npos, full.str().find("key: \n"));
}

TEST(BexCodec, WriterGrowsAndResets)
{
    Out os;
    // A new writer holds no buffer; the first write allocates it.
    EXPECT_EQ(0u, os.getCapacity());
    os.writeBuf("abc", 3);
    EXPECT_EQ(3u, os.getLength());
    EXPECT_EQ(6u, os.getCapacity()); // twice the needed length
    std::string big(1000, 'a');
    os.write(big, 1);
    // 3 bytes were already there, 5 are the head and four-byte length of the long string form, and
    // 1000 are the text.
    EXPECT_EQ(3u + 5u + 1000u, os.getLength());
    size_t cap = os.getCapacity();
    os.reset();
    EXPECT_EQ(0u, os.getLength());
    // reset() only empties the content and keeps the buffer, so a reused writer does not have to
    // grow again.
    EXPECT_EQ(cap, os.getCapacity());
    os.write(5, 0);
    // The copy must carry the bytes written so far, not just start as an empty writer.
    Out copy(os);
    EXPECT_EQ("00 05", toHex(copy));
}
