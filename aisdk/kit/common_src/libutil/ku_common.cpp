/*
 * Stateless helpers for splitting and trimming text, formatting numbers and times, converting hex,
 * matching dotted patterns and parsing sizes, plus two that set up the process. The larger helpers
 * rest on the small ones: time text ends in strftime through tm2str, hex decoding uses x2c, and
 * toSize checks its input by formatting the parsed number back with tostr. Text results are
 * returned by value and the inputs are left unchanged. ignorePipe and daemon differ in that they
 * change state of the whole process.
 */
#include "util/ku_common.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qif {

namespace {

// Formats one value; fmt must match T exactly, because snprintf trusts the format when it reads
// its arguments. A formatting error gives an empty string.
template <typename T> std::string format_number(const char *fmt, T t)
{
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, fmt, t);
    if (n < 0) {
        return std::string();
    }
    if (static_cast<size_t>(n) < sizeof buf) {
        return std::string(buf, static_cast<size_t>(n));
    }
    // Large floating values need more than the small buffer.
    std::vector<char> big(static_cast<size_t>(n) + 1);
    // snprintf returned the full length even though it cut the text, so the second pass has
    // exactly the room it needs, including the terminator.
    std::snprintf(big.data(), big.size(), fmt, t);
    return std::string(big.data(), static_cast<size_t>(n));
}

// "%.5f" with trailing zeros removed, and the point when nothing is left after it.
std::string trim_fraction(std::string s)
{
    std::string::size_type dot = s.find('.');
    // Without a point the zeros are significant: "100" must not become "1", and "inf" passes
    // through.
    if (dot == std::string::npos) {
        return s;
    }
    // "1.50000" ends at the 5 and becomes "1.5"; in "2.00000" the last character that is not a
    // zero is the point, so the point goes too and "2" remains.
    std::string::size_type last = s.find_last_not_of('0');
    if (last == dot) {
        s.erase(dot);
    } else {
        s.erase(last + 1);
    }
    return s;
}

} // namespace

// sSep is a set of single-character separators, not one string. With withEmpty, "a||b" split at
// "|" gives "a", "" and "b"; without it the middle piece is dropped. An empty input gives one
// empty piece or none, by the same flag.
std::vector<std::string> KU_Common::sepstr(const std::string &sStr, const std::string &sSep,
                                           bool withEmpty)
{
    std::vector<std::string> out;
    std::string::size_type pos = 0;
    for (;;) {
        std::string::size_type hit = sStr.find_first_of(sSep, pos);
        std::string piece =
            sStr.substr(pos, hit == std::string::npos ? std::string::npos : hit - pos);
        if (withEmpty || !piece.empty()) {
            out.push_back(piece);
        }
        if (hit == std::string::npos) {
            break;
        }
        pos = hit + 1;
    }
    return out;
}

std::string KU_Common::tostr(bool t)
{
    return t ? "1" : "0";
}
std::string KU_Common::tostr(char t)
{
    return std::string(1, t);
}
// Gives the character itself, not its number: 65 becomes "A".
std::string KU_Common::tostr(unsigned char t)
{
    return std::string(1, static_cast<char>(t));
}
std::string KU_Common::tostr(short t)
{
    return format_number("%d", static_cast<int>(t));
}
std::string KU_Common::tostr(unsigned short t)
{
    return format_number("%u", static_cast<unsigned int>(t));
}
std::string KU_Common::tostr(int t)
{
    return format_number("%d", t);
}
std::string KU_Common::tostr(unsigned int t)
{
    return format_number("%u", t);
}
std::string KU_Common::tostr(long t)
{
    return format_number("%ld", t);
}
std::string KU_Common::tostr(unsigned long t)
{
    return format_number("%lu", t);
}
std::string KU_Common::tostr(long long t)
{
    return format_number("%lld", t);
}
std::string KU_Common::tostr(float t)
{
    return trim_fraction(format_number("%.5f", static_cast<double>(t)));
}
std::string KU_Common::tostr(double t)
{
    return trim_fraction(format_number("%.5f", t));
}
// Uses the default six decimals, where float and double are cut to five.
std::string KU_Common::tostr(long double t)
{
    return trim_fraction(format_number("%Lf", t));
}

// With bChar, s is a set of characters and all leading ones in the set go; otherwise s is a whole
// prefix, removed at most once. Trimming "aab" by "a" gives "b" in the first mode and "ab" in the
// second.
std::string KU_Common::trimleft(const std::string &sStr, const std::string &s, bool bChar)
{
    if (sStr.empty()) {
        return sStr;
    }
    if (!bChar) {
        if (!s.empty() && sStr.compare(0, s.size(), s) == 0) {
            return sStr.substr(s.size());
        }
        return sStr;
    }
    std::string::size_type pos = sStr.find_first_not_of(s);
    return pos == std::string::npos ? std::string() : sStr.substr(pos);
}

std::string KU_Common::trimright(const std::string &sStr, const std::string &s, bool bChar)
{
    if (sStr.empty()) {
        return sStr;
    }
    if (!bChar) {
        // The length test comes first, since the subtraction in the compare would wrap when s is
        // longer than sStr.
        if (!s.empty() && sStr.size() >= s.size() &&
            sStr.compare(sStr.size() - s.size(), s.size(), s) == 0) {
            return sStr.substr(0, sStr.size() - s.size());
        }
        return sStr;
    }
    std::string::size_type pos = sStr.find_last_not_of(s);
    return pos == std::string::npos ? std::string() : sStr.substr(0, pos + 1);
}

std::string KU_Common::trim(const std::string &sStr, const std::string &s, bool bChar)
{
    return trimright(trimleft(sStr, s, bChar), s, bChar);
}

std::string KU_Common::lower(const std::string &sString)
{
    std::string out(sString);
    for (char &c : out) {
        // tolower is only defined for unsigned char values and EOF, so a negative char must be
        // converted first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string KU_Common::upper(const std::string &sString)
{
    std::string out(sString);
    for (char &c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// True only for a non-empty run of ASCII digits; a sign, a blank or a point makes it false.
bool KU_Common::isdigit(const std::string &sInput)
{
    if (sInput.empty()) {
        return false;
    }
    for (char c : sInput) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Returns 0 when the format matched and -1 otherwise. stTm is not cleared here, so the caller
// should initialise it, and text left over after the match is not reported.
int KU_Common::str2tm(const std::string &sString, const std::string &sFormat, struct tm &stTm)
{
    const char *p = strptime(sString.c_str(), sFormat.c_str(), &stTm);
    return p != nullptr ? 0 : -1;
}

int KU_Common::strgmt2tm(const std::string &sString, struct tm &stTm)
{
    return str2tm(sString, "%a, %d %b %Y %H:%M:%S GMT", stTm);
}

std::string KU_Common::tm2str(const struct tm &stTm, const std::string &sFormat)
{
    char buf[255];
    // strftime returns 0 when the result does not fit, so text too long for the buffer comes back
    // empty instead of cut.
    size_t n = strftime(buf, sizeof buf, sFormat.c_str(), &stTm);
    return std::string(buf, n);
}

std::string KU_Common::tm2str(const time_t &t, const std::string &sFormat)
{
    struct tm tt;
    // The reentrant form fills a local struct, so threads do not share localtime's static result.
    localtime_r(&t, &tt);
    return tm2str(tt, sFormat);
}

std::string KU_Common::now2str(const std::string &sFormat)
{
    time_t t = time(nullptr);
    return tm2str(t, sFormat);
}

std::string KU_Common::tm2GMTstr(const time_t &t)
{
    struct tm tt;
    gmtime_r(&t, &tt);
    return tm2str(tt, "%a, %d %b %Y %H:%M:%S GMT");
}

std::string KU_Common::tm2GMTstr(const struct tm &stTm)
{
    return tm2str(stTm, "%a, %d %b %Y %H:%M:%S GMT");
}

std::string KU_Common::now2GMTstr()
{
    time_t t = time(nullptr);
    return tm2GMTstr(t);
}

std::string KU_Common::nowdate2str()
{
    return now2str("%Y%m%d");
}

std::string KU_Common::nowtime2str()
{
    return now2str("%H%M%S");
}

// Reads the wall clock, which can jump when the time is set, so differences between two calls are
// not reliable durations.
uint64_t KU_Common::now2ms()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000 + static_cast<uint64_t>(tv.tv_usec) / 1000;
}

uint64_t KU_Common::now2us()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000000 + static_cast<uint64_t>(tv.tv_usec);
}

// Writes two lower-case hex digits per byte, then sSep after each byte, the last included, and a
// newline after every lines bytes when lines is not 0. The bytes 01 and ab with a blank as
// separator give "01 ab ".
std::string KU_Common::bin2str(const void *buf, size_t len, const std::string &sSep, size_t lines)
{
    if (buf == nullptr || len == 0) {
        return std::string();
    }
    static const char digits[] = "0123456789abcdef";
    const unsigned char *p = static_cast<const unsigned char *>(buf);
    std::string out;
    out.reserve(len * (2 + sSep.size()) + (lines ? len / lines : 0));
    for (size_t i = 0; i < len; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 0x0f];
        out += sSep;
        if (lines != 0 && (i + 1) % lines == 0) {
            out += '\n';
        }
    }
    return out;
}

std::string KU_Common::bin2str(const std::string &sBinData, const std::string &sSep, size_t lines)
{
    return bin2str(sBinData.data(), sBinData.size(), sSep, lines);
}

// Reverses bin2str when given the same sSep and lines. Separators and line breaks are skipped by
// length without comparing them, so other settings would shift the pairs: "01 ab " with a
// one-character separator reads pairs at 0 and 3 and ends at 6.
std::string KU_Common::str2bin(const std::string &sBinData, const std::string &sSep, size_t lines)
{
    std::string out;
    size_t pos = 0;
    size_t count = 0;
    // Stops at the last whole pair; a line length of 0 means no line breaks.
    while (sBinData.size() - pos >= 2) {
        out += x2c(sBinData.substr(pos, 2));
        pos += 2;
        ++count;
        // The min keeps pos within the text; beyond it, the unsigned subtraction in the loop
        // condition would wrap and the loop would run on.
        pos += std::min(sSep.size(), sBinData.size() - pos);
        if (lines != 0 && count % lines == 0 && pos < sBinData.size()) {
            ++pos;
        }
    }
    return out;
}

// Decodes unseparated hex into the caller's buffer and returns the number of bytes written, at
// most iBinSize. An odd last digit is ignored, and no terminator is added.
int KU_Common::str2bin(const char *psAsciiData, unsigned char *sBinData, int iBinSize)
{
    if (psAsciiData == nullptr || sBinData == nullptr || iBinSize <= 0) {
        return 0;
    }
    int n = static_cast<int>(std::strlen(psAsciiData) / 2);
    if (n > iBinSize) {
        n = iBinSize;
    }
    for (int i = 0; i < n; ++i) {
        sBinData[i] = static_cast<unsigned char>(x2c(std::string(psAsciiData + 2 * i, 2)));
    }
    return n;
}

// Turns the first two hex digits into one byte: "7f" is 7 * 16 + 15 = 127. Characters that are not
// hex count as 0, so bad input cannot be told from real zeros.
char KU_Common::x2c(const std::string &sWhat)
{
    if (sWhat.size() < 2) {
        return 0;
    }
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return 0;
    };
    return static_cast<char>(hex(sWhat[0]) * 16 + hex(sWhat[1]));
}

std::string KU_Common::replace(const std::string &sString, const std::string &sSrc,
                               const std::string &sDest)
{
    // An empty search text would match at every position and the loop would never end.
    if (sSrc.empty()) {
        return sString;
    }
    std::string out = sString;
    std::string::size_type pos = 0;
    while ((pos = out.find(sSrc, pos)) != std::string::npos) {
        out.replace(pos, sSrc.size(), sDest);
        // Continues after the inserted text, so replacing "a" with "aa" does not match its own
        // output forever.
        pos += sDest.size();
    }
    return out;
}

// Applies the pairs one after another in key order, so a later pair also sees what earlier ones
// inserted: a to b and b to c turn "a" into "c".
std::string KU_Common::replace(const std::string &sString,
                               const std::map<std::string, std::string> &mSrcDest)
{
    std::string out = sString;
    for (const auto &kv : mSrcDest) {
        out = replace(out, kv.first, kv.second);
    }
    return out;
}

// Matches s against a pattern in which '*' stands for one or more characters up to the next '.' or
// the end: "a.*.c" matches "a.b.c" but not "a.b.d.c". An empty s never matches, while an empty
// pattern matches any other s.
bool KU_Common::matchPeriod(const std::string &s, const std::string &pat)
{
    if (s.empty()) {
        return false;
    }
    if (pat.empty()) {
        return true;
    }
    if (pat.find('*') == std::string::npos) {
        return s == pat;
    }
    size_t si = 0;
    size_t pi = 0;
    while (si < s.size() && pi < pat.size()) {
        if (pat[pi] == '*') {
            if (s[si] == '.') {
                return false;
            }
            while (si < s.size() && s[si] != '.') {
                ++si;
            }
            ++pi;
        } else {
            if (pat[pi] != s[si]) {
                return false;
            }
            ++si;
            ++pi;
        }
    }
    // Both must be used up; a rest on either side is a mismatch, so "a*" does not match "a".
    return si == s.size() && pi == pat.size();
}

bool KU_Common::matchPeriod(const std::string &s, const std::vector<std::string> &pat)
{
    for (const std::string &p : pat) {
        if (matchPeriod(s, p)) {
            return true;
        }
    }
    return false;
}

// Reads a plain number or one with a K, M or G suffix in powers of 1024: "1.5K" is 1.5 * 1024 =
// 1536. The parsed number is formatted again and must equal the trimmed input, because atof and
// strtoul stop quietly at the first bad character; anything else yields iDefaultSize.
size_t KU_Common::toSize(const std::string &s, size_t iDefaultSize)
{
    if (s.empty()) {
        return iDefaultSize;
    }
    char last = s[s.size() - 1];
    double factor = 0;
    if (last == 'K') {
        factor = 1024.0;
    } else if (last == 'M') {
        factor = 1048576.0;
    } else if (last == 'G') {
        factor = 1073741824.0;
    }
    if (factor != 0) {
        std::string number = s.substr(0, s.size() - 1);
        double value = std::atof(number.c_str());
        if (trim(number) == tostr(static_cast<float>(value))) {
            return static_cast<size_t>(value * factor);
        }
        return iDefaultSize;
    }
    unsigned long value = std::strtoul(s.c_str(), nullptr, 10);
    if (trim(s) == tostr(value)) {
        return static_cast<size_t>(value);
    }
    return iDefaultSize;
}

// With SIGPIPE ignored, writing to a closed pipe or socket fails with EPIPE instead of ending the
// process.
void KU_Common::ignorePipe()
{
    struct sigaction sig;
    std::memset(&sig, 0, sizeof sig);
    sig.sa_handler = SIG_IGN;
    sigemptyset(&sig.sa_mask);
    sigaction(SIGPIPE, &sig, nullptr);
}

// Only the final grandchild returns from this call. Call it before starting threads, since fork
// carries over just the calling one. The working directory and open descriptors stay as they were.
void KU_Common::daemon()
{
    pid_t pid = fork();
    if (pid != 0) {
        std::exit(0);
    }
    // setsid fails for a process group leader; the child of the first fork is not one, so it gets
    // a session without a terminal.
    setsid();
    // Set before the second fork, so the grandchild inherits it and survives a SIGHUP when the
    // session leader exits. SIGTERM is ignored as well until the program installs its own handler.
    for (int sig : {SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGTTOU, SIGTTIN, SIGCHLD, SIGTERM}) {
        signal(sig, SIG_IGN);
    }
    // The grandchild does not lead the session, so opening a terminal cannot make it the
    // controlling one.
    pid = fork();
    if (pid != 0) {
        std::exit(0);
    }
    umask(0);
}

} // namespace qif
