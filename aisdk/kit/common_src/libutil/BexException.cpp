#include "util/BexException.h"

#include <cstdarg>
#include <cstdio>

namespace qif {

// Out of line so each class has one home for its vtable.
BexException::~BexException() = default;
BexDecodeException::~BexDecodeException() = default;
BexDecodeMismatch::~BexDecodeMismatch() = default;
BexDecodeRequireNotExist::~BexDecodeRequireNotExist() = default;
BexDecodeInvalidValue::~BexDecodeInvalidValue() = default;

std::string bexFormat(const char *fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    if (n < 0)
        return std::string();
    return std::string(buf, static_cast<size_t>(n) < sizeof(buf) ? n : sizeof(buf) - 1);
}

} // namespace qif
