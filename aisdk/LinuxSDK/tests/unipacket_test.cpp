// The unified packet: framing, header fields, attribute maps of versions 2
// and 3, and the errors callers see.
#include "UniPacket.h"
#include "records/ServiceRecords.h"
#include "record_test_util.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace rectest;

namespace {

// Each row gives tag, type, member, need and default. The tags and the order of the rows fix the
// bytes in kGolden48, where num sits at tag 0 and text at tag 1, so a change here breaks the
// golden comparison.
#define PKT_SAMPLE(F)                                                                              \
    F(0, int, num, qif::BEX_OPT, 0)                                                                \
    F(1, std::string, text, qif::BEX_OPT, "")
BEX_RECORD(test, PktSample, PKT_SAMPLE)

// Reads the attribute maps a decoded packet holds.
struct InspectablePacket : dax::UniPacket {
    // Both accessors hand out references into the packet itself, so they are valid only while it
    // lives. Version 3 maps a name straight to bytes; version 2 has a level of type names in
    // between.
    const std::map<std::string, Bytes> &v3() const { return _new_data; }
    const std::map<std::string, TypedValues> &v2() const { return _data; }
};

// Servant "Svc", function "fn", version 3, attribute "req" holding the record
// {0: int 5, 1: "abc"}.
const char *kGolden48 = "00 00 00 30"     // total length 48, counting itself
                        " 10 03"          // 1 version 3
                        " 2C 3C 4C"       // 2..4 packet type, message type, request id: 0
                        " 56 03 53 76 63" // 5 servant "Svc"
                        " 66 02 66 6E"    // 6 function "fn"
                        " 7D 00 00 15"    // 7 byte list of 21 bytes:
                        " 08 00 01"       //   map at tag 0, one entry
                        " 06 03 72 65 71" //   key "req"
                        " 1D 00 00 09"    //   value: byte list of 9 bytes
                        " 0A 00 05 16 03 61 62 63 0B" // the record as a struct at tag 0
                        " 8C"                         // 8 time-out 0
                        " 98 0C A8 0C";               // 9, 10 empty maps

// Builds through the setters what kGolden48 spells out as bytes. The version is set before put
// because it decides which of the two maps takes the value, as PutReplaces shows.
dax::UniPacket goldenPacket()
{
    dax::UniPacket p;
    p.setVersion(3);
    p.setServantName("Svc");
    p.setFuncName("fn");
    PktSample s;
    s.num = 5;
    s.text = "abc";
    p.put("req", s);
    return p;
}

} // namespace

TEST(UniPacket, EncodesTheReferencePacket)
{
    dax::UniPacket p = goldenPacket();
    std::string wire;
    p.encode(wire);
    // 48 is the four-byte prefix plus 44 bytes of header fields; 21 of those are the attribute map
    // carried as a byte list at tag 7.
    EXPECT_EQ(48u, wire.size());
    EXPECT_EQ(kGolden48, toHex(wire));
    // encoding again gives the same bytes
    std::string again;
    // A second, empty string is filled, so equal results show that the first encode left the
    // packet's own state as it was.
    p.encode(again);
    EXPECT_EQ(wire, again);
}

TEST(UniPacket, DecodesTheReferencePacket)
{
    std::vector<char> wire = hex(kGolden48);
    InspectablePacket p;
    // decode is given the whole frame, length prefix included.
    p.decode(wire.data(), wire.size());
    EXPECT_EQ(3, p.getVersion());
    EXPECT_EQ(3, p.getAttributeVersion());
    EXPECT_EQ("Svc", p.getServantName());
    EXPECT_EQ("fn", p.getFuncName());
    ASSERT_EQ(1u, p.v3().size());
    PktSample s;
    p.get("req", s);
    EXPECT_EQ(5, s.num);
    EXPECT_EQ("abc", s.text);
}

TEST(UniPacket, EmptyAttributeMap)
{
    dax::UniPacket p;
    p.setVersion(3);
    p.setServantName("S");
    p.setFuncName("f");
    std::string wire;
    p.encode(wire);
    // An empty map is still written: the list at tag 7 has two bytes, 08 for a map at tag 0 and 0C
    // for a size of zero.
    EXPECT_NE(std::string::npos, toHex(wire).find("7D 00 00 02 08 0C"));
}

TEST(UniPacket, EncodeNeedsBothNames)
{
    dax::UniPacket p;
    // The text placed here beforehand lets the last check see that a refused encode leaves the
    // output string alone.
    std::string wire = "untouched";
    expectThrow<std::runtime_error>([&] { p.encode(wire); }, "ServantName must not be empty");
    p.setServantName("S");
    // The servant name is checked first, so the message about the function name appears only once
    // the servant is set.
    expectThrow<std::runtime_error>([&] { p.encode(wire); }, "FuncName must not be empty");
    EXPECT_EQ("untouched", wire);
}

TEST(UniPacket, DecodeErrors)
{
    struct Case {
        const char *bytes;
        const char *msg;
    } cases[] = {
        {"00 00 00", "packet length too short"},
        // four bytes: the header's first required field is missing
        {"00 00 00 04", "require field not exist, tag: 1"},
    };
    // Three bytes cannot hold the length prefix. Four bytes pass that check and fail later, in the
    // header, which is why the messages differ.
    for (const auto &c : cases) {
        std::vector<char> wire = hex(c.bytes);
        dax::UniPacket p;
        // The common base class lets one table hold errors of different types; the message tells
        // them apart.
        expectThrow<std::exception>([&] { p.decode(wire.data(), wire.size()); }, c.msg);
    }
    // the golden packet cut short by one byte: the codec runs out of bytes
    std::vector<char> wire = hex(kGolden48);
    dax::UniPacket p;
    // Without its last byte the packet ends in A8, the head of the map at tag 10, and the size 0C
    // is gone.
    EXPECT_ANY_THROW(p.decode(wire.data(), wire.size() - 1));
}

TEST(UniPacket, WrongLengthPrefixIsIgnored)
{
    // The real length is 48; these claim 0, 49 and 255, so too small, one too many and far too
    // many.
    for (char claimed : {'\x00', '\x31', '\xff'}) {
        std::vector<char> wire = hex(kGolden48);
        // The prefix is big-endian and its upper three bytes are zero, so this byte alone carries
        // the claimed length.
        wire[3] = claimed;
        dax::UniPacket p;
        p.decode(wire.data(), wire.size());
        PktSample s;
        p.get("req", s);
        // The cast makes the last case print as 255 where plain char is signed, not as -1.
        EXPECT_EQ(5, s.num) << "prefix byte " << int(static_cast<unsigned char>(claimed));
    }
}

TEST(UniPacket, GetErrorsAndVersionTwoFallback)
{
    std::vector<char> wire = hex(kGolden48);
    dax::UniPacket v3;
    v3.decode(wire.data(), wire.size());
    int n = 0;
    expectThrow<std::runtime_error>([&] { v3.get("rsp", n); }, "UniAttribute not found key:rsp");
    // The whole message is compared here; that an exception comes at all is checked by the call
    // above.
    try {
        v3.get("rsp", n);
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ("UniAttribute not found key:rsp", e.what());
    }

    // version 2: attribute name -> type name -> bytes
    dax::UniPacket v2;
    v2.setServantName("S");
    v2.setFuncName("f");
    // No version was set, so this goes out as version 2, the default. An empty attribute name is a
    // valid key.
    v2.put("", 7);
    SmartService::ReportResponse rr;
    rr.iReturnCode = 3;
    v2.put("rsp", rr);
    std::string bytes;
    v2.encode(bytes);
    dax::UniPacket back;
    back.decode(bytes.data(), bytes.size());
    EXPECT_EQ(2, back.getVersion());
    int ret = 0;
    back.get("", ret);
    EXPECT_EQ(7, ret);
    SmartService::ReportResponse got;
    back.get("rsp", got);
    EXPECT_EQ(3, got.iReturnCode);

    struct Case {
        // Each call declares its own record, because the type asked for becomes part of the
        // message.
        std::function<void()> call;
        const char *msg;
    } cases[] = {
        {[&] {
             SmartService::ReportResponse r;
             back.get("none", r);
         },
         "UniAttribute not found key:none,type:SmartService.ReportResponse"},
        {[&] {
             SmartService::GetTokenResp r;
             back.get("rsp", r);
         },
         "UniAttribute type match fail,key:rsp,type:SmartService.GetTokenResp,may be:"
         "SmartService.ReportResponse"},
    };
    for (const auto &c : cases) {
        try {
            c.call();
            // Reached only when the call returns normally. An exception of another type passes the
            // handler and fails the test by itself.
            ADD_FAILURE() << "no exception: " << c.msg;
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(c.msg, e.what());
        }
    }

    // a type name holding "?" answers for any type
    qif::BexOutputStream<qif::BufferWriter> os;
    std::map<std::string, std::map<std::string, std::vector<char>>> attrs;
    // The map is built by hand because put files a value under its real type name, never under
    // "?".
    attrs["rsp"]["?"] = encodeAt(rr, 0);
    qif::RequestPacket header;
    header.servantName = "S";
    header.funcName = "f";
    os.write(attrs, 0);
    header.buffer = bytesOf(os);
    // One stream serves twice: the attributes must be copied into the header's buffer before this
    // reset, and the header then starts from an empty stream.
    os.reset();
    header.writeTo(os);
    std::string framed(4, '\0');
    // The length counts the four prefix bytes too. Only the low byte is filled, which is enough
    // for a total up to 255.
    framed[3] = static_cast<char>(os.getLength() + 4);
    framed.append(os.getBuffer(), os.getLength());
    dax::UniPacket q;
    q.decode(framed.data(), framed.size());
    SmartService::ReportResponse anyType;
    q.get("rsp", anyType);
    EXPECT_EQ(3, anyType.iReturnCode);
}

TEST(UniPacket, PutReplaces)
{
    InspectablePacket p;
    p.setVersion(3);
    p.put("a", 1);
    p.put("a", 2);
    EXPECT_EQ(1u, p.v3().size());
    int n = 0;
    p.get("a", n);
    EXPECT_EQ(2, n);

    InspectablePacket p2;
    p2.put("a", 1);
    SmartService::ReportResponse rr;
    p2.put("a", rr);
    // This replaces the int entry 1 and leaves the ReportResponse entry beside it, so "a" ends
    // with two entries.
    p2.put("a", 5);
    ASSERT_EQ(1u, p2.v2().size());
    EXPECT_EQ(2u, p2.v2().at("a").size()); // one entry per type name
    // The type of n selects the int entry; n still held 2, so reading 5 shows that it was really
    // filled.
    p2.get("a", n);
    EXPECT_EQ(5, n);
}
