// The push channel's wire forms: its records in the tagged codec, the frames
// the device sends, and the splitting and reading of received frames.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/HeartBeatManager.h"
#include "core/PushConfig.h"
#include "core/PushFrame.h"
#include "core/PushRecords.h"
#include "native/LongConnMgr.h"
#include "testsupport/hex.h"
#include "util/BexException.h"
#include "util/BexStream.h"

using testsupport::hex;

namespace {

// Gives the record's fields without a frame header. The string is built from a range, so zero
// bytes inside survive.
template <typename T> std::string encodeBare(const T &record)
{
    const std::vector<char> bytes = qif::bexSerialize2(record);
    return std::string(bytes.begin(), bytes.end());
}

// Starts from a default-constructed record. Malformed input surfaces as an exception from
// readFrom, which the required-field test relies on.
template <typename T> T decodeBare(const std::string &bytes)
{
    qif::BexInputStream<qif::BufferReader> is;
    is.setBuffer(bytes.data(), bytes.size());
    T record;
    record.readFrom(is);
    return record;
}

std::string str(const std::vector<char> &v)
{
    return std::string(v.begin(), v.end());
}

// A heartbeat request as the heartbeat builds it.
Vexo::PushReq heartbeat(const std::string &xua, char cId)
{
    Vexo::PushReq req;
    req.vGuid = hex("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
    req.sXua = xua;
    req.reserved3 = 1;
    req.reserved4 = 1;
    req.cId = cId;
    return req;
}

} // namespace

TEST(PushRecords, BigHeartbeatIs47BytesPlusTheUserAgentAndOneMoreForANonZeroId)
{
    // The second user agent has 22 characters, so its frames take 69 bytes with a zero id and 70
    // with id 42. A zero is written as a head byte alone; 42 needs a value byte as well.
    for (const std::string xua : {"", "QV=3&PL=LINUX&PR=clock"}) {
        std::string frame;
        ASSERT_TRUE(push::frameRequest(encodeBare(heartbeat(xua, 0)), frame));
        EXPECT_EQ(47 + xua.size(), frame.size()) << xua;
        // Reuses the same string: frameRequest replaces its content, otherwise the size below
        // would include the first frame.
        ASSERT_TRUE(push::frameRequest(encodeBare(heartbeat(xua, 42)), frame));
        EXPECT_EQ(48 + xua.size(), frame.size()) << xua;
        // The first byte counts the whole frame, itself included: 70 bytes give 0x46.
        EXPECT_EQ(static_cast<char>(frame.size()), frame[0]);
        EXPECT_EQ(0x01, frame[1]);
    }
}

TEST(PushRecords, HeartbeatBytesAreGolden)
{
    // GUID as 16 raw bytes (simple list of chars), "ua", 1, 1, zero,
    // empty bytes, empty list, cId 7, "", then tags 20 to 22 empty.
    std::string frame;
    // 0x32 is the full length of 50 bytes. In a field head the high half is the tag and the low
    // half the type, so 16 is tag 1 of type 6. Tags from 15 up put F in the high half and the tag
    // in the next byte, as in FC 14 for tag 20.
    ASSERT_TRUE(push::frameRequest(encodeBare(heartbeat("ua", 7)), frame));
    EXPECT_EQ(str(hex("32 01"
                      " 0D 00 00 10 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"
                      " 16 02 75 61  26 00  30 01  40 01  5C  6D 00 0C  79 0C"
                      " 80 07  96 00  FC 14  F8 15 0C  F6 16 00")),
              frame);
}

TEST(PushRecords, AcknowledgementSizeFollowsAppIdAndMessageId)
{
    // An acknowledgement carries only the GUID and its feedback list.
    struct Case {
        std::string appId;
        int msgId;
    } cases[] = {{"", 0}, {"a", 5}, {"app", 300}, {"app", 70000}};
    // The cases are ordered by growing size, 54, 56, 59 and 61 bytes, which the comparison with
    // the previous one relies on.
    size_t previous = 0;
    for (const Case &c : cases) {
        Vexo::PushReq req;
        req.vGuid.assign(16, 'g');
        Vexo::FeedBackInfo info;
        info.sAppId = c.appId;
        info.iMsgId = c.msgId;
        req.vFeedBackInfo.push_back(info);
        req.cId = 100;
        const std::string bytes = encodeBare(req);
        // The element: struct head + string head/len + appId + msgId (zero, 1, 2 or 4
        // bytes of value) + three zero fields + empty list + struct end.
        const size_t idBytes = c.msgId == 0 ? 0 : c.msgId < 128 ? 1 : c.msgId < 32768 ? 2 : 4;
        const size_t element = 1 + 2 + c.appId.size() + 1 + idBytes + 1 + 2 + 1 + 1;
        // The rest: 44 bytes with an empty list; one element makes its size a byte.
        EXPECT_EQ(44 + 1 + element, bytes.size()) << c.appId << " " << c.msgId;
        EXPECT_GE(bytes.size(), previous);
        previous = bytes.size();
    }
}

TEST(PushRecords, RequestIdTravelsThroughTheSixtyFourBitForm)
{
    // The values sit on both sides of the signed 32-bit limit, where a narrower form would turn
    // the id negative.
    for (unsigned int id : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        Vexo::PushRsp rsp;
        rsp.uReqId = id;
        rsp.mHeaders["k"] = "v";
        rsp.sBody = "b";
        EXPECT_EQ(id, decodeBare<Vexo::PushRsp>(encodeBare(rsp)).uReqId);
    }
    // A request id above 2^31 is written in the 8-byte integer form.
    Vexo::PushReq req;
    req.uReqId = 0x80000000u;
    // F3 14 is tag 20 with the 8-byte type, followed by the value with its high byte first.
    EXPECT_NE(std::string::npos, encodeBare(req).find(str(hex("F3 14 00 00 00 00 80 00 00 00"))));
}

TEST(PushRecords, ReadDefaultsAndRequiredFields)
{
    // PushData without tag 2 is a plain message (type 1), never a command.
    qif::BexOutputStream<qif::BufferWriter> os;
    // Writes the fields one by one, with the tag as second argument, so that a tag can be left
    // out.
    os.write(std::string("app"), 0);
    os.write(7, 1);
    Vexo::PushData read =
        decodeBare<Vexo::PushData>(std::string(os.getBuffer(), os.getBuffer() + os.getLength()));
    EXPECT_EQ(1, read.cMsgType);
    EXPECT_EQ(7, read.iMsgId);

    // JoinIPInfo without tag 0 is of list kind 1.
    qif::BexOutputStream<qif::BufferWriter> ip;
    ip.write(std::vector<std::string>{"1.2.3.4:80"}, 1);
    Vexo::JoinIPInfo info =
        decodeBare<Vexo::JoinIPInfo>(std::string(ip.getBuffer(), ip.getBuffer() + ip.getLength()));
    EXPECT_EQ(1, info.eIPType);
    ASSERT_EQ(1u, info.vIpList.size());

    // PushRsp needs tags 0 and 1 whatever else it carries.
    for (int missing : {0, 1}) {
        // Each pass omits one required tag. Tag 5 is still written, so the reader meets a later
        // field instead of an empty stream and must throw rather than fall back to a default.
        qif::BexOutputStream<qif::BufferWriter> rsp;
        if (missing != 0) {
            rsp.write(static_cast<char>(0), 0);
        }
        if (missing != 1) {
            rsp.write(20, 1);
        }
        rsp.write(std::string("x"), 5);
        EXPECT_THROW(decodeBare<Vexo::PushRsp>(
                         std::string(rsp.getBuffer(), rsp.getBuffer() + rsp.getLength())),
                     qif::BexDecodeException)
            << "missing tag " << missing;
    }
}

TEST(PushRecords, GuidIsRawBytesInRequestsAndTextInListAndTokenRequests)
{
    push::PushConfig::getInstance()->setGuid("00112233445566778899aabbccddeeff");
    std::string frame;
    push::HeartBeatManager::getInstance()->getBigPushReq(nullptr, frame, 0, nullptr, nullptr);
    ASSERT_FALSE(frame.empty());
    // 00 10 gives a size of 16, followed by the first raw bytes. The 32 text digits would have
    // given a size of 32.
    EXPECT_NE(std::string::npos, frame.find(str(hex("00 10 00 11 22 33 44 55 66 77 88 99 AA"))));

    Vexo::IPListReq list;
    const std::string guid = push::PushConfig::getInstance()->guid();
    // Copies the text digit by digit, so the record holds 32 characters and not 16 bytes.
    list.vGuid.assign(guid.begin(), guid.end());
    EXPECT_NE(std::string::npos, encodeBare(list).find(guid));
}

TEST(PushRecords, EmptyFeedbackListIsStillWritten)
{
    Vexo::PushReq req;
    // Tag 7, list, size zero.
    EXPECT_NE(std::string::npos, encodeBare(req).find(str(hex("79 0C"))));
}

TEST(PushFrames, RequestFramesUseTheShortAndSixteenBitForms)
{
    // The declared size covers header and type. A 252-byte record makes 254, or FE; one more would
    // make 255, which is the marker FF, so the four-byte head is used: 253 + 4 = 257, or 01 01.
    // The last accepted size is FE FF; the next, FF 00, would begin with FF FF like the 32-bit
    // form.
    struct Case {
        size_t record;
        std::string head; // expected first bytes, hex
        size_t frame;     // 0: refused
    } cases[] = {
        {0, "02 01", 2},
        {252, "FE 01", 254},
        {253, "FF 01 01 01", 257},
        {65275, "FF FE FF 01", 65279},
        {65276, "", 0},
    };
    for (const Case &c : cases) {
        // The marker text shows that a refused record leaves the output as it was.
        std::string out = "untouched";
        const bool ok = push::frameRequest(std::string(c.record, 'r'), out);
        if (c.frame == 0) {
            EXPECT_FALSE(ok) << c.record;
            EXPECT_EQ("untouched", out);
            continue;
        }
        ASSERT_TRUE(ok) << c.record;
        EXPECT_EQ(c.frame, out.size()) << c.record;
        const std::string head = str(hex(c.head));
        EXPECT_EQ(head, out.substr(0, head.size())) << c.record;
    }
}

TEST(PushFrames, SplitterCutsWholeFramesAndWaitsForTheRest)
{
    // A size can be read only once its field is complete: after 1 byte in the short form, 3 after
    // a single FF and 6 after FF FF.
    struct Case {
        const char *input; // hex
        bool split;
        size_t frameSize; // when split
        size_t left;      // bytes left in the buffer
    } cases[] = {
        {"01", true, 1, 0},
        {"05 02 AA BB", false, 0, 4},
        {"05 02 AA BB CC", true, 5, 0},
        {"FF 00", false, 0, 2},
        {"FF 00 07 04 01 02 03", true, 7, 0},
        {"FF FF 00 00 00", false, 0, 5},
        {"FF FF 00 00 00 08 04 01", true, 8, 0},
        {"02 01 03 01 AA 04 01", true, 2, 5},
    };
    for (const Case &c : cases) {
        std::string input = str(hex(c.input));
        std::string frame;
        // One call cuts at most one frame off the front. In the last case 2 of 7 bytes go and 5
        // stay for the next call; when the frame is incomplete, the input keeps all its bytes.
        EXPECT_EQ(c.split, push::LongConnMgr::protocol_check(input, frame)) << c.input;
        EXPECT_EQ(c.left, input.size()) << c.input;
        if (c.split) {
            EXPECT_EQ(c.frameSize, frame.size()) << c.input;
        }
    }
}

TEST(PushFrames, SplitterRefusesLengthsBelowTheHeaderOrAboveTheCap)
{
    push::PushSettings settings = push::PushSettings::get();
    settings.maxFrameBytes = 1000;
    push::PushSettings::set(settings);
    // The first four declare less than their own header: 0 of 1, 2 and 0 of 3, 5 of 6. The last
    // two exceed the cap of 1000 with 1001 and 1048576. Waiting for more bytes could not mend any
    // of them, so the splitter throws.
    for (const char *input : {"00", "FF 00 02 01", "FF 00 00", "FF FF 00 00 00 05 01",
                              "FF 03 E9 01", "FF FF 00 10 00 00 01"}) {
        std::string buf = str(hex(input));
        std::string frame;
        EXPECT_THROW(push::LongConnMgr::protocol_check(buf, frame), std::exception) << input;
    }
    // The settings are shared by the whole process, so the default cap is put back for later
    // tests.
    settings.maxFrameBytes = push::PushSettings().maxFrameBytes;
    push::PushSettings::set(settings);
}

TEST(PushFrames, ReadingChecksTheDeclaredLengthAndFindsTheType)
{
    // A long header with nothing behind it is too short, since the type byte is absent, while the
    // single byte 01 counts as a heartbeat. A payload may be empty: 7 bytes in the longest form
    // are 6 of header and 1 of type.
    struct Case {
        const char *frame;
        push::FrameView::Kind kind;
        int type;
        const char *payload;
    } cases[] = {
        {"01", push::FrameView::HEARTBEAT, 0, ""},
        {"03 01 AA BB", push::FrameView::LENGTH_MISMATCH, 0, ""},
        {"04 04 AA BB", push::FrameView::PAYLOAD, 4, "AA BB"},
        {"FF 00 05 01 AA", push::FrameView::PAYLOAD, 1, "AA"},
        {"FF 00 03", push::FrameView::TOO_SHORT, 0, ""},
        {"FF FF 00 00 00 07 09", push::FrameView::PAYLOAD, 9, ""},
        {"FF FF 00 00 00 06", push::FrameView::TOO_SHORT, 0, ""},
        {"FF 00 09 01", push::FrameView::LENGTH_MISMATCH, 0, ""},
    };
    for (const Case &c : cases) {
        const push::FrameView view = push::readFrame(str(hex(c.frame)));
        EXPECT_EQ(c.kind, view.kind) << c.frame;
        // For the other kinds, the type and payload in the table are only fillers.
        if (c.kind == push::FrameView::PAYLOAD) {
            EXPECT_EQ(c.type, view.type) << c.frame;
            EXPECT_EQ(str(hex(c.payload)), view.payload) << c.frame;
        }
    }
}
