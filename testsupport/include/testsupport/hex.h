// Bytes written as spaced hex pairs ("0D 06 00"), both ways, so wire
// fixtures in tests read like the dumps they were taken from.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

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

} // namespace testsupport
