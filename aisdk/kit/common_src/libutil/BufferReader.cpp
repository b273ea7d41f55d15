#include "util/BufferReader.h"

#include "util/BexException.h"

#include <cstring>

namespace qif {

// Every bound is checked as "n > total - pos" so it cannot wrap with a
// 32-bit size_t.

void BufferReader::readBuf(void *dst, size_t n)
{
    if (n > _total || !hasBytes(n))
        throw BexDecodeException(
            bexFormat("buffer overflow when skip, over %u.", static_cast<unsigned>(_total)));
    if (n)
        memcpy(dst, _data + _pos, n);
    _pos += n;
}

void BufferReader::peekBuf(void *dst, size_t n, size_t offset) const
{
    if (offset > _total || !(_pos <= _total - offset) || n > _total - _pos - offset)
        throw BexDecodeException(
            bexFormat("buffer overflow when peekBuf, over %u.", static_cast<unsigned>(_total)));
    if (n)
        memcpy(dst, _data + _pos + offset, n);
}

void BufferReader::skip(size_t n)
{
    if (!hasBytes(n))
        throw BexDecodeException(
            bexFormat("buffer overflow when peekBuf, over %u.", static_cast<unsigned>(_total)));
    _pos += n;
}

} // namespace qif
