/*
 * Writes the length header and type byte in front of outgoing records and takes received frames
 * apart again. readFrame relies on readFrameHeader for the header form and the declared length,
 * then checks that length against the bytes it was given.
 */
#include "core/PushFrame.h"

#include "util/LogUtil.h"

namespace push {

bool frameRequest(const std::string &record, std::string &out)
{
    const size_t n = record.size();
    std::string frame;
    // The total must stay below 0xFF, which marks the longer forms: a 252-byte record gives length
    // 254 and still fits.
    if (n + 2 <= 254) {
        frame.reserve(n + 2);
        frame.push_back(static_cast<char>(n + 2));
    } else if (n <= kMaxFramedRecord) {
        // Three header bytes and the type byte are added: a 253-byte record gives 257, sent as FF
        // 01 01.
        const size_t len = n + 4;
        frame.reserve(len);
        frame.push_back(static_cast<char>(0xFF));
        frame.push_back(static_cast<char>((len >> 8) & 0xFF));
        frame.push_back(static_cast<char>(len & 0xFF));
    } else {
        QIF_LOG_ERROR << "frameRequest record too large: " << n << std::endl;
        return false;
    }
    frame.push_back(static_cast<char>(kFrameTypeRequest));
    frame.append(record);
    QIF_LOG_DEBUG << "sendData length=" << frame.size() << std::endl;
    out.swap(frame);
    return true;
}

bool readFrameHeader(const std::string &buf, FrameHeader &header)
{
    if (buf.empty()) {
        return false;
    }
    const auto byte = [&buf](size_t i) { return static_cast<unsigned char>(buf[i]); };
    if (byte(0) != 0xFF) {
        header = {FrameHeader::SHORT, 1, byte(0)};
        return true;
    }
    if (buf.size() < 3) {
        return false;
    }
    if (byte(1) != 0xFF) {
        header = {FrameHeader::U16, 3, static_cast<size_t>(byte(1)) << 8 | byte(2)};
        return true;
    }
    if (buf.size() < 6) {
        return false;
    }
    // Each byte is widened before its shift, as a plain int could overflow at 24 bits.
    const size_t len = static_cast<size_t>(byte(2)) << 24 | static_cast<size_t>(byte(3)) << 16 |
                       static_cast<size_t>(byte(4)) << 8 | byte(5);
    header = {FrameHeader::U32, 6, len};
    return true;
}

FrameView readFrame(const std::string &frame)
{
    FrameView view;
    if (!readFrameHeader(frame, view.header)) {
        return view;
    }
    if (view.header.length != frame.size()) {
        view.kind = FrameView::LENGTH_MISMATCH;
        return view;
    }
    if (frame.size() == 1) {
        // A short length of 1 is the byte 0x01 itself: the heartbeat echo.
        view.kind = FrameView::HEARTBEAT;
        return view;
    }
    // FF 00 03 is such a frame: its length matches, but no type byte follows, so kind stays
    // TOO_SHORT.
    if (frame.size() <= view.header.headerSize) {
        return view;
    }
    view.kind = FrameView::PAYLOAD;
    view.type = static_cast<unsigned char>(frame[view.header.headerSize]);
    view.payload = frame.substr(view.header.headerSize + 1);
    return view;
}

} // namespace push
