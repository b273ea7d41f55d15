/*
 * Manages the writer's storage: copies duplicate only the written bytes, moves hand over the
 * block, and growth goes through reserveFor, which leaves _len to its callers.
 */
#include "util/BufferWriter.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace qif {

BufferWriter::BufferWriter(const BufferWriter &other)
{
    if (other._len) {
        reserveFor(other._len);
        memcpy(_buf.get(), other._buf.get(), other._len);
        _len = other._len;
    }
}

BufferWriter &BufferWriter::operator=(const BufferWriter &other)
{
    if (this != &other) {
        // With _len at zero, a reallocation in reserveFor does not copy the bytes about to be
        // overwritten.
        _len = 0;
        if (other._len) {
            reserveFor(other._len);
            memcpy(_buf.get(), other._buf.get(), other._len);
            _len = other._len;
        }
    }
    return *this;
}

BufferWriter::BufferWriter(BufferWriter &&other) noexcept
    : _buf(std::move(other._buf)), _len(other._len), _cap(other._cap)
{
    // The block is gone from the source, so its length and capacity must drop to zero or its next
    // write would use a null buffer.
    other._len = 0;
    other._cap = 0;
}

BufferWriter &BufferWriter::operator=(BufferWriter &&other) noexcept
{
    if (this != &other) {
        _buf = std::move(other._buf);
        _len = other._len;
        _cap = other._cap;
        other._len = 0;
        other._cap = 0;
    }
    return *this;
}

void BufferWriter::reserveFor(size_t needed)
{
    if (needed <= _cap)
        return;
    // Twice the needed length, so a run of small writes reallocates rarely.
    if (needed > std::numeric_limits<size_t>::max() / 2)
        throw std::bad_alloc();
    // With _cap 60, a need of 100 allocates 200.
    size_t cap = needed * 2;
    std::unique_ptr<char[]> buf(new char[cap]);
    if (_len)
        memcpy(buf.get(), _buf.get(), _len);
    _buf = std::move(buf);
    _cap = cap;
}

void BufferWriter::writeBufGrowing(const void *src, size_t n)
{
    // Tested by subtraction, since _len + n could wrap to a small value that reserveFor would
    // accept.
    if (n > std::numeric_limits<size_t>::max() - _len)
        throw std::bad_alloc();
    reserveFor(_len + n);
    memcpy(_buf.get() + _len, src, n);
    _len += n;
}

} // namespace qif
