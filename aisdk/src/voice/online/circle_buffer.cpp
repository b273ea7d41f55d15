/*
 * Keeps the newest bytes of a stream in one fixed block, overwriting the oldest once it is full,
 * and hands them back in order, emptying itself after a successful read.
 */
#include "voice/online/circle_buffer.h"

#include <algorithm>
#include <cstring>

#include "util/LogUtil.h"

CircleBuffer::CircleBuffer(int capacity) : _block(new char[capacity]), _capacity(capacity) {}

void CircleBuffer::WriteBuffer(char *data, int length)
{
    while (length > 0) {
        // The wrap waits for the next write, so a ring filled exactly stays unwrapped with
        // _writePos == _capacity. With capacity 4096, writing 4097 bytes leaves _writePos at 1 and
        // the oldest byte at index 1.
        if (_writePos >= _capacity) {
            _writePos = 0;
            _wrapped = true;
        }
        const int n = std::min(length, _capacity - _writePos);
        std::memcpy(_block.get() + _writePos, data, n);
        _writePos += n;
        data += n;
        length -= n;
    }
}

int CircleBuffer::Bufferlength()
{
    return _wrapped ? _capacity : _writePos;
}

int CircleBuffer::Readbuffer(char *destination, int length)
{
    int copied = 0;
    if (_wrapped) {
        if (length < _capacity) {
            QIF_LOG_DEBUG << "data len less than the cache data size, data len:" << length
                          << ", cache data size:" << _capacity << std::endl;
            return -1;
        }
        // The oldest part runs from _writePos to the end of the block; it is empty when _writePos
        // equals _capacity.
        const int tail = _capacity - _writePos;
        std::memcpy(destination, _block.get() + _writePos, tail);
        std::memcpy(destination + tail, _block.get(), _writePos);
        copied = _capacity;
    } else {
        copied = std::min(length, _writePos);
        if (copied > 0) {
            std::memcpy(destination, _block.get(), copied);
        }
    }
    cancel();
    return copied;
}

void CircleBuffer::cancel()
{
    _writePos = 0;
    _wrapped = false;
}
