// Frames of the push protocol: a length header (1, 3 or 6 bytes) that counts
// the whole frame, a type byte, then the payload. The lone byte 0x01 is the
// small heartbeat and its echo.
#ifndef PUSH_PUSH_FRAME_H
#define PUSH_PUSH_FRAME_H

#include <cstddef>
#include <string>

namespace push {

// Type byte of every frame the device sends.
constexpr unsigned char kFrameTypeRequest = 0x01;
// Type byte of a received frame whose payload is TEA-encrypted.
constexpr unsigned char kFrameTypeEncrypted = 0x04;
// Largest record the 16-bit form carries: its high length byte must stay
// below 0xFF, which marks the 32-bit form.
constexpr size_t kMaxFramedRecord = 0xFEFF - 4;

// Frames an encoded record with type 0x01 into out. False, out untouched,
// when the record is too large for the forms the device sends.
bool frameRequest(const std::string &record, std::string &out);

// Header of the frame at the start of buf, as far as buf reaches.
struct FrameHeader {
    enum Form { SHORT = 1, U16 = 2, U32 = 3 };
    Form form;
    size_t headerSize; // 1, 3 or 6
    size_t length;     // declared length of the whole frame
};
// False when buf is empty or too short to hold the whole header.
bool readFrameHeader(const std::string &buf, FrameHeader &header);

// Outcome of looking at one received frame.
struct FrameView {
    enum Kind {
        HEARTBEAT,       // the echo 0x01
        LENGTH_MISMATCH, // declared length differs from the frame's size
        TOO_SHORT,       // a 16- or 32-bit frame without room for its type byte
        PAYLOAD,
    };
    Kind kind = TOO_SHORT;
    FrameHeader header = {FrameHeader::SHORT, 1, 0};
    unsigned char type = 0;
    std::string payload;
};
FrameView readFrame(const std::string &frame);

} // namespace push

#endif
