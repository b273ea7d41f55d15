// Helpers of the record and packet tests: hex text, exception checks and a
// filler that sets every field of a record to a non-default value, walking
// the record's own field table.
#ifndef LINUXSDK_TESTS_RECORD_TEST_UTIL_H
#define LINUXSDK_TESTS_RECORD_TEST_UTIL_H

#include "util/BexRecord.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace rectest {

using Out = qif::BexOutputStream<qif::BufferWriter>;
using In = qif::BexInputStream<qif::BufferReader>;

// Splits the text on white space and parses each piece as base 16, so "0A 0C" gives two bytes and
// an empty text none. A piece that does not start as a number makes stoul throw.
inline std::vector<char> hex(const std::string &text)
{
    std::vector<char> out;
    std::istringstream is(text);
    std::string byte;
    while (is >> byte)
        out.push_back(static_cast<char>(std::stoul(byte, nullptr, 16)));
    return out;
}

inline std::string toHex(const char *p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // Without the unsigned step a byte such as FC could be negative where char is signed, and
        // c >> 4 would index before the table.
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (i)
            s += ' ';
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}
inline std::string toHex(const std::vector<char> &v)
{
    return toHex(v.data(), v.size());
}
inline std::string toHex(const std::string &v)
{
    return toHex(v.data(), v.size());
}
inline std::string toHex(const Out &os)
{
    return toHex(os.getBuffer(), os.getLength());
}

inline std::vector<char> bytesOf(const Out &os)
{
    return std::vector<char>(os.getBuffer(), os.getBuffer() + os.getLength());
}

template <typename T> std::vector<char> encodeAt(const T &t, uint8_t tag)
{
    Out os;
    os.write(t, tag);
    return bytesOf(os);
}

// Reads the tag as required, so bytes without it throw instead of returning a default T.
template <typename T> T decodeAt(const std::vector<char> &bytes, uint8_t tag)
{
    In is;
    is.setBuffer(bytes);
    T t;
    is.read(t, tag, true);
    return t;
}

// Expects an exception of class E (or derived) whose message contains the text.
template <typename E, typename F> void expectThrow(F f, const std::string &text)
{
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const std::exception &e) {
        // Catching the base class and testing the type here turns a wrong exception into a failure
        // that shows its message.
        EXPECT_NE(nullptr, dynamic_cast<const E *>(&e)) << "other exception: " << e.what();
        EXPECT_NE(std::string::npos, std::string(e.what()).find(text))
            << "message: " << e.what() << ", expected: " << text;
    }
}

// --- filler: every field different from its default ---
inline void fill(bool &v, int)
{
    // Flips what is there, so the field must still hold its default when it is filled.
    v = !v;
}
inline void fill(char &v, int s)
{
    v = static_cast<char>('a' + s % 26);
}
inline void fill(short &v, int s)
{
    // Starts above the range of one byte; the int and long long fillers likewise start above 16
    // and 32 bits.
    v = static_cast<short>(300 + s);
}
inline void fill(int &v, int s)
{
    v = 70000 + s;
}
inline void fill(long long &v, int s)
{
    v = 5000000000LL + s;
}
inline void fill(float &v, int s)
{
    v = 1.5f + static_cast<float>(s);
}
inline void fill(double &v, int s)
{
    v = 2.25 + s;
}
inline void fill(std::string &v, int s)
{
    v = "s" + std::to_string(s);
}
inline void fill(std::vector<char> &v, int s)
{
    // The zero at the end is part of the data and must survive the trip.
    v = {static_cast<char>(s), 'x', 0};
}
// Declared ahead of the bodies because nested fields have std or record types: argument-dependent
// lookup at instantiation would not search this namespace.
template <typename T> void fill(std::vector<T> &v, int s);
template <typename K, typename V> void fill(std::map<K, V> &m, int s);
template <typename R, typename std::enable_if<qif::BexIsRecord<R>::value, int>::type = 0>
void fill(R &r, int s);

template <typename T> void fill(std::vector<T> &v, int s)
{
    v.assign(2, T());
    fill(v[0], s + 1);
    fill(v[1], s + 2);
}
template <typename K, typename V> void fill(std::map<K, V> &m, int s)
{
    // The braces matter for bool and number types, which would otherwise be flipped or left from
    // an indeterminate value.
    K k1{}, k2{};
    V v{};
    fill(k1, s + 1);
    fill(k2, s + 2);
    fill(v, s + 3);
    m.clear();
    m[k1] = v;
    m[k2] = v;
}

// Visitor for bexVisit that mixes the tag into the seed, so neighbouring fields of one type get
// different values and a swap shows.
struct Filler {
    int seed;
    template <typename T> void operator()(int tag, const char *, T &field, unsigned)
    {
        fill(field, seed + tag);
    }
};

// The default template argument stands only in the declaration above; repeating it is an error.
// With s = 1 the seed is 4, so a nested record at tag 2 is filled with s = 6 and gets seed 19.
template <typename R, typename std::enable_if<qif::BexIsRecord<R>::value, int>::type>
void fill(R &r, int s)
{
    Filler f{s * 3 + 1};
    r.bexVisit(f);
}

template <typename R> R filled()
{
    R r;
    fill(r, 1);
    return r;
}

// Visitor that writes each field under its own tag except the skipped one.
struct OmittingWriter {
    Out &os;
    int skip;
    template <typename T> void operator()(int tag, const char *, const T &f, unsigned)
    {
        if (tag != skip)
            os.write(f, static_cast<uint8_t>(tag));
    }
};

// Writes every field except one tag: the record as a struct at tag 0.
template <typename R> std::vector<char> encodeWithout(const R &r, int skipTag)
{
    Out os;
    os.writeHead(qif::BEX_STRUCT_BEGIN, 0);
    OmittingWriter w{os, skipTag};
    r.bexVisit(w);
    os.writeHead(qif::BEX_STRUCT_END, 0);
    return bytesOf(os);
}

struct TagCollector {
    bool requiredOnly;
    std::vector<int> tags;
    template <typename T> void operator()(int tag, const char *, const T &, unsigned flags)
    {
        if (!requiredOnly || (flags & qif::BEX_REQ))
            tags.push_back(tag);
    }
};

// Tags come in the order bexVisit walks the fields, which the comparisons in the tests depend on.
template <typename R> std::vector<int> requiredTags()
{
    TagCollector c{true, {}};
    const R r;
    r.bexVisit(c);
    return c.tags;
}

template <typename R> std::vector<int> allTags()
{
    TagCollector c{false, {}};
    const R r;
    r.bexVisit(c);
    return c.tags;
}

} // namespace rectest

#endif
