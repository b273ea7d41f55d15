// Text, hex and time helpers of the kit; stateless.
#pragma once

#include <time.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qif {

// Every member is static and the class has no fields, so nothing is carried from one call to the
// next through it. Text goes in by const reference and comes back as a new string, which stays
// valid after the input is gone.
class KU_Common {
  public:
    static std::vector<std::string> sepstr(const std::string &sStr, const std::string &sSep,
                                           bool withEmpty = false);

    // The argument's exact type picks the overload: '7' goes to char, 7 to int. Wrap literal text
    // in std::string first, because a pointer converts to bool in preference to std::string. An
    // unsigned long long has no exact match and needs a cast.
    static std::string tostr(bool t);
    static std::string tostr(char t);
    static std::string tostr(unsigned char t);
    static std::string tostr(short t);
    static std::string tostr(unsigned short t);
    static std::string tostr(int t);
    static std::string tostr(unsigned int t);
    static std::string tostr(long t);
    static std::string tostr(unsigned long t);
    static std::string tostr(long long t);
    static std::string tostr(float t);
    static std::string tostr(double t);
    static std::string tostr(long double t);
    // Lets generic code call tostr on a value that is already text.
    static std::string tostr(const std::string &t) { return t; }

    static std::string trimleft(const std::string &sStr, const std::string &s = " \r\n\t",
                                bool bChar = true);
    static std::string trimright(const std::string &sStr, const std::string &s = " \r\n\t",
                                 bool bChar = true);
    static std::string trim(const std::string &sStr, const std::string &s = " \r\n\t",
                            bool bChar = true);
    static std::string lower(const std::string &sString);
    static std::string upper(const std::string &sString);
    // Inside members this name hides the C library's isdigit, which must be written ::isdigit
    // there.
    static bool isdigit(const std::string &sInput);

    static int str2tm(const std::string &sString, const std::string &sFormat, struct tm &stTm);
    static int strgmt2tm(const std::string &sString, struct tm &stTm);
    // Read as strftime conversions, the default format gives 14 digits for a four-digit year, so
    // such texts sort in time order.
    static std::string tm2str(const struct tm &stTm, const std::string &sFormat = "%Y%m%d%H%M%S");
    static std::string tm2str(const time_t &t, const std::string &sFormat = "%Y%m%d%H%M%S");
    static std::string now2str(const std::string &sFormat = "%Y%m%d%H%M%S");
    static std::string now2GMTstr();
    static std::string tm2GMTstr(const time_t &t);
    static std::string tm2GMTstr(const struct tm &stTm);
    static std::string nowdate2str();
    static std::string nowtime2str();
    // Keep the result in 64 bits: a 32-bit count of milliseconds wraps after about 49.7 days, one
    // of microseconds after about 71.6 minutes.
    static uint64_t now2ms();
    static uint64_t now2us();

    static std::string bin2str(const void *buf, size_t len, const std::string &sSep = "",
                               size_t lines = 0);
    static std::string bin2str(const std::string &sBinData, const std::string &sSep = "",
                               size_t lines = 0);
    static std::string str2bin(const std::string &sBinData, const std::string &sSep = "",
                               size_t lines = 0);
    // Output goes to memory the caller owns, so iBinSize must not exceed its real size.
    static int str2bin(const char *psAsciiData, unsigned char *sBinData, int iBinSize);
    static char x2c(const std::string &sWhat);

    static std::string replace(const std::string &sString, const std::string &sSrc,
                               const std::string &sDest);
    static std::string replace(const std::string &sString,
                               const std::map<std::string, std::string> &mSrcDest);

    static bool matchPeriod(const std::string &s, const std::string &pat);
    static bool matchPeriod(const std::string &s, const std::vector<std::string> &pat);
    static size_t toSize(const std::string &s, size_t iDefaultSize);

    static void ignorePipe();
    static void daemon();
};

} // namespace qif
