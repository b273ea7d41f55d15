// Text functions of the SDK core that know UTF-8.
#ifndef AISDK_UTILS_STRING_UTIL_H
#define AISDK_UTILS_STRING_UTIL_H

#include <string>
#include <vector>

namespace AISDK {

class StringUtil {
  public:
    // Every occurrence of from replaced by to, searching on after each
    // inserted text; an empty from leaves the text as it is.
    static std::string replaceAll(const std::string &text, const std::string &from,
                                  const std::string &to);
    // Characters [start, start + length) of a UTF-8 text into out (length of
    // all bits set: to the end). True when the piece reaches the end of the
    // text; an invalid text gives "" and true.
    static bool utf8_substr(const std::string &text, unsigned int start, unsigned int length,
                            std::string &out);
    // Cuts at most maximum - 1 times; empty pieces stay. Returns the count.
    static unsigned int split(std::vector<std::string> &out, const std::string &text,
                              char separator, unsigned int maximum);
};

} // namespace AISDK

#endif
