/*
 * Replaces, cuts and splits text without keeping any state. Only utf8_substr counts characters;
 * the other two work on bytes. It walks the text from the start on each call and turns character
 * positions into byte offsets, and its return value tells a caller that cuts piece by piece when
 * to stop.
 */
#include "utils/StringUtil.h"

#include <cstdint>

#include "util/LogUtil.h"

namespace AISDK {

namespace {

// Bytes of the character that starts with lead, 0 for a byte that cannot
// start one.
size_t utf8CharBytes(unsigned char lead)
{
    // Only the lead byte's high bits are tested: 0xE4 gives 3, while a continuation byte such as
    // 0x80 gives 0.
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    return 0;
}

} // namespace

std::string StringUtil::replaceAll(const std::string &text, const std::string &from,
                                   const std::string &to)
{
    std::string result = text;
    // An empty search text matches everywhere, so the loop might never end.
    if (from.empty()) {
        return result;
    }
    size_t pos = 0;
    while ((pos = result.find(from, pos)) != std::string::npos) {
        result.replace(pos, from.size(), to);
        // Without this step, replacing "a" by "aa" would never finish.
        pos += to.size();
    }
    return result;
}

bool StringUtil::utf8_substr(const std::string &text, unsigned int start, unsigned int length,
                             std::string &out)
{
    if (length == 0) {
        out.clear();
        return true;
    }
    const bool toEnd = length == UINT32_MAX;
    // 64 bits, as start + length can exceed 32.
    const uint64_t stop = static_cast<uint64_t>(start) + length;
    size_t startByte = std::string::npos;
    size_t stopByte = std::string::npos;
    uint64_t chars = 0;
    size_t i = 0;
    // The walk goes on past stop, so an invalid byte behind the piece also empties the result.
    while (i < text.size()) {
        if (chars == start) {
            startByte = i;
        }
        if (!toEnd && chars == stop) {
            stopByte = i;
        }
        const size_t n = utf8CharBytes(static_cast<unsigned char>(text[i]));
        if (n == 0) {
            QIF_LOG_DEBUG << "utf8_substr invalid lead byte at " << i << std::endl;
            out.clear();
            return true;
        }
        if (i + n > text.size()) {
            // The last character is cut short: all or nothing.
            ++chars;
            out = chars > length ? std::string() : text;
            QIF_LOG_DEBUG << "utf8_substr truncated last character, chars: " << chars
                          << ", out bytes: " << out.size() << std::endl;
            return true;
        }
        i += n;
        ++chars;
    }
    QIF_LOG_DEBUG << "utf8_substr chars: " << chars << ", start: " << start
                  << ", length: " << length << std::endl;
    if (startByte == std::string::npos) {
        out.clear();
        return true;
    }
    // stopByte is set only when a character begins at stop, so a text ending exactly there counts
    // as finished.
    if (stopByte == std::string::npos) {
        out = text.substr(startByte);
        return true;
    }
    out = text.substr(startByte, stopByte - startByte);
    return false;
}

unsigned int StringUtil::split(std::vector<std::string> &out, const std::string &text,
                               char separator, unsigned int maximum)
{
    out.clear();
    size_t from = 0;
    // The last piece takes the rest: "a,b,c" with maximum 2 gives "a" and "b,c". Zero means no
    // limit, and empty text gives one empty piece.
    while (out.size() + 1 < static_cast<size_t>(maximum) || maximum == 0) {
        const size_t at = text.find(separator, from);
        if (at == std::string::npos) {
            break;
        }
        out.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    out.push_back(text.substr(from));
    return static_cast<unsigned int>(out.size());
}

} // namespace AISDK
