// Read cursor of the tagged binary codec over bytes it does not own.
#ifndef QIF_BUFFER_READER_H
#define QIF_BUFFER_READER_H

#include <cstddef>
#include <vector>

namespace qif {

class BufferReader
{
public:
    BufferReader() = default;

    // The bytes are borrowed: they must outlive every read.
    void setBuffer(const std::vector<char> &buf) { setBuffer(buf.data(), buf.size()); }
    void setBuffer(const char *data, size_t len)
    {
        _data = data;
        _total = len;
        _pos = 0;
    }

    // Copies n bytes at the position and advances.
    void readBuf(void *dst, size_t n);
    // Copies n bytes at position + offset without advancing.
    void peekBuf(void *dst, size_t n, size_t offset = 0) const;
    // Advances n bytes.
    void skip(size_t n);
    // True when n more bytes are there after the position.
    bool hasBytes(size_t n) const { return _pos <= _total && n <= _total - _pos; }

    const char *data() const { return _data; }
    size_t getLength() const { return _total; }
    size_t getPosition() const { return _pos; }
    size_t remaining() const { return _pos < _total ? _total - _pos : 0; }
    void setPosition(size_t pos) { _pos = pos; }

protected:
    const char *_data = nullptr;
    size_t _total = 0;
    size_t _pos = 0;
};

} // namespace qif

#endif
