// Decoding faults of the tagged binary codec.
#ifndef QIF_BEX_EXCEPTION_H
#define QIF_BEX_EXCEPTION_H

#include <stdexcept>
#include <string>

namespace qif {

class BexException : public std::runtime_error {
  public:
    explicit BexException(const std::string &msg) : std::runtime_error(msg) {}
    ~BexException() override;
};

// Buffer overrun.
class BexDecodeException : public BexException {
  public:
    explicit BexDecodeException(const std::string &msg) : BexException(msg) {}
    ~BexDecodeException() override;
};

// Wrong wire type.
class BexDecodeMismatch : public BexDecodeException {
  public:
    explicit BexDecodeMismatch(const std::string &msg) : BexDecodeException(msg) {}
    ~BexDecodeMismatch() override;
};

// Required field absent.
class BexDecodeRequireNotExist : public BexDecodeException {
  public:
    explicit BexDecodeRequireNotExist(const std::string &msg) : BexDecodeException(msg) {}
    ~BexDecodeRequireNotExist() override;
};

// Bad length, count or nesting.
class BexDecodeInvalidValue : public BexDecodeException {
  public:
    explicit BexDecodeInvalidValue(const std::string &msg) : BexDecodeException(msg) {}
    ~BexDecodeInvalidValue() override;
};

// printf-style message text for the exceptions above.
std::string bexFormat(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace qif

#endif
