// Growing output buffer of the tagged binary codec.
#ifndef QIF_BUFFER_WRITER_H
#define QIF_BUFFER_WRITER_H

#include <cstddef>
#include <cstring>
#include <memory>

namespace qif {

class BufferWriter {
  public:
    BufferWriter() = default;
    BufferWriter(const BufferWriter &other);
    BufferWriter &operator=(const BufferWriter &other);
    BufferWriter(BufferWriter &&other) noexcept;
    BufferWriter &operator=(BufferWriter &&other) noexcept;
    ~BufferWriter() = default;

    // Appends n bytes, growing the buffer when needed.
    void writeBuf(const void *src, size_t n)
    {
        if (n <= _cap - _len) {
            if (n)
                memcpy(_buf.get() + _len, src, n);
            _len += n;
            return;
        }
        writeBufGrowing(src, n);
    }
    // Forgets what was written; the buffer is kept for reuse.
    void reset() { _len = 0; }

    const char *getBuffer() const { return _buf.get(); }
    size_t getLength() const { return _len; }
    size_t getCapacity() const { return _cap; }

  private:
    void writeBufGrowing(const void *src, size_t n);
    void reserveFor(size_t needed);

    std::unique_ptr<char[]> _buf;
    size_t _len = 0;
    size_t _cap = 0;
};

} // namespace qif

#endif
