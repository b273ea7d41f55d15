// Read cursor of the tagged binary codec over bytes it does not own.
#ifndef QIF_BUFFER_READER_H
#define QIF_BUFFER_READER_H

#include <cstddef>
#include <cstring>
#include <vector>

namespace qif {

class BufferReader {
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
    void readBuf(void *dst, size_t n)
    {
        if (n > _total || !hasBytes(n))
            throwSkipOverflow();
        if (n)
            memcpy(dst, _data + _pos, n);
        _pos += n;
    }
    // Copies n bytes at position + offset without advancing.
    void peekBuf(void *dst, size_t n, size_t offset = 0) const
    {
        if (offset > _total || _pos > _total - offset || n > _total - offset - _pos)
            throwPeekOverflow();
        if (n)
            memcpy(dst, _data + _pos + offset, n);
    }
    // Advances n bytes.
    void skip(size_t n)
    {
        if (!hasBytes(n))
            throwPeekOverflow();
        _pos += n;
    }
    // True when n more bytes are there after the position.
    bool hasBytes(size_t n) const { return _pos <= _total && n <= _total - _pos; }

    const char *data() const { return _data; }
    size_t getLength() const { return _total; }
    size_t getPosition() const { return _pos; }
    size_t remaining() const { return _pos < _total ? _total - _pos : 0; }
    void setPosition(size_t pos) { _pos = pos; }

    // Every bound is checked as "n > total - pos", so it cannot wrap with a
    // 32-bit size_t.
    [[noreturn]] void throwPeekOverflow() const;
    [[noreturn]] void throwSkipOverflow() const;

  protected:
    const char *_data = nullptr;
    size_t _total = 0;
    size_t _pos = 0;
};

} // namespace qif

#endif
