#include "util/KU_Exception.h"

#include <cstring>

namespace qif {

namespace {

std::string error_text(int err)
{
    char buf[256];
    // The GNU form may return a static text instead of filling buf.
    return ::strerror_r(err, buf, sizeof buf);
}

} // namespace

KU_Exception::KU_Exception(const std::string &text) : _buffer(text), _code(0) {}

KU_Exception::KU_Exception(const std::string &text, int err)
    : _buffer(text + " :" + error_text(err)), _code(err)
{
}

KU_Exception::~KU_Exception() noexcept {}

const char *KU_Exception::what() const noexcept
{
    return _buffer.c_str();
}

} // namespace qif
