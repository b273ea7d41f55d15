/*
 * Throws the decode errors for a peek or skip that runs past the buffer; both messages give the
 * total size, narrowed to unsigned for the format.
 */
#include "util/BufferReader.h"

#include "util/BexException.h"

namespace qif {

void BufferReader::throwPeekOverflow() const
{
    throw BexDecodeException(
        bexFormat("buffer overflow when peekBuf, over %u.", static_cast<unsigned>(_total)));
}

void BufferReader::throwSkipOverflow() const
{
    throw BexDecodeException(
        bexFormat("buffer overflow when skip, over %u.", static_cast<unsigned>(_total)));
}

} // namespace qif
