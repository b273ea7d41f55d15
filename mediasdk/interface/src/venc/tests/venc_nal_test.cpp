// Marking the NAL units of an encoded frame.
#include "venc_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The pack lives alone on the heap, so a write beyond its table is caught.
struct Scan {
    // make_unique value-initialises the pack, so a field the scan leaves alone reads as zero; the
    // JPEG and no-start-code tests depend on that.
    std::unique_ptr<ZU_VENC_Pack_t> owned = std::make_unique<ZU_VENC_Pack_t>();
    // Bound to *owned, so owned has to stay declared first: members are initialised in declaration
    // order.
    ZU_VENC_Pack_t &pack = *owned;
    ZU_VENC_Stream_t stream{};
};

// Runs the scan over `bytes` as pack 0 of an encoder of `encoder` type.
void scan(Scan &s, const std::vector<uint8_t> &bytes, ZU_U32 encoder)
{
    s.stream.pstPack = &s.pack;
    s.stream.u32PackCount = 1;
    // Borrowed, not copied. Where a test passes a braced list, the vector is gone once scan
    // returns, so pu8Addr must not be read afterwards.
    s.pack.pu8Addr = const_cast<ZU_U8 *>(bytes.data());
    s.pack.u32Len = static_cast<ZU_U32>(bytes.size());
    // Plays the driver's part: the encoder type arrives in the reference-type field. It belongs to
    // another enumeration, hence the byte copy instead of an assignment.
    std::memcpy(&s.stream.stH264Info.eRefType, &encoder, sizeof encoder);
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(_ZU_VENC_ParseNalu(&s.stream, bytes.data()), 0);
}

// Reads the raw 32 bits, so H.264 and H.265 types compare as plain numbers, even those without an
// enumerator such as 20.
ZU_U32 type_of(const ZU_VENC_DataType_t &t)
{
    ZU_U32 v;
    std::memcpy(&v, &t, sizeof v);
    return v;
}

// One expected table row. Offset and length both count the unit's start code.
struct Entry {
    ZU_U32 type;
    ZU_U32 offset;
    ZU_U32 length;
};

// Checks the rows after the first unit, whose type is in stDataType instead. The count is asserted
// first so that the loop cannot index past what the scan filled.
void expect_entries(const ZU_VENC_Pack_t &pack, const std::vector<Entry> &entries)
{
    ASSERT_EQ(pack.u32DataNum, entries.size());
    for (size_t n = 0; n < entries.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(type_of(pack.asackInfo[n].stPackType), entries[n].type);
        EXPECT_EQ(pack.asackInfo[n].u32PackOffset, entries[n].offset);
        EXPECT_EQ(pack.asackInfo[n].u32PackLength, entries[n].length);
    }
}

void append(std::vector<uint8_t> &v, std::initializer_list<uint8_t> bytes)
{
    v.insert(v.end(), bytes);
}

// SPS with a four-byte start code, PPS likewise, IDR slice with a three-byte one.
TEST(VencNal, H264ParameterSetsAndIdrSlice)
{
    std::vector<uint8_t> frame;
    append(frame, {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1F, 0x95}); // SPS at 0..8
    append(frame, {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80});       // PPS at 9..16
    append(frame, {0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33});    // IDR at 17..24
    Scan s;
    scan(s, frame, E_ZU_VENC_MODTYPE_H264E);
    // 0x67 & 0x1F = 7, the SPS.
    EXPECT_EQ(type_of(s.pack.stDataType), 7u);
    EXPECT_EQ(s.pack.u32Offset, 0u);
    // 0x68 gives type 8 and runs from 9 to the next unit at 17, so 8 bytes. 0x65 gives type 5; the
    // byte before its start code is 0x80, so the code counts as three bytes and the unit takes the
    // remaining 25 - 17 = 8.
    expect_entries(s.pack, {{8, 9, 8}, {5, 17, 8}});
    EXPECT_EQ(s.stream.stH264Info.eRefType, E_ZU_VENC_BASE_IDR);
}

TEST(VencNal, H264PFrame)
{
    Scan s;
    scan(s, {0, 0, 0, 1, 0x41, 0x9A, 0x02, 0x0C, 0, 0, 0, 1, 0x41}, E_ZU_VENC_MODTYPE_H264E);
    EXPECT_EQ(type_of(s.pack.stDataType), 1u);
    EXPECT_EQ(s.pack.u32DataNum, 0u); // the slice ends the scan
    EXPECT_EQ(s.stream.stH264Info.eRefType, E_ZU_VENC_BASE_P_REFBYBASE);
}

TEST(VencNal, H264OtherUnitsStopTheScanWithTheLastReferenceType)
{
    Scan s;
    scan(s, {0, 0, 1, 0x06, 0x05, 0, 0, 1, 0x14, 0x00, 0, 0, 1, 0x65}, E_ZU_VENC_MODTYPE_H264E);
    EXPECT_EQ(type_of(s.pack.stDataType), 6u);
    // 0x14 & 0x1F = 20, a type the classifier does not know, which ends the scan before the 0x65
    // slice. Its row still runs to the end of the pack: 14 - 5 = 9.
    expect_entries(s.pack, {{20, 5, 9}});
    EXPECT_EQ(s.stream.stH264Info.eRefType, E_ZU_VENC_REF_TYPE_MAX);
}

TEST(VencNal, H265ParameterSetsAndIdrSlice)
{
    std::vector<uint8_t> frame;
    append(frame, {0, 0, 0, 1, 0x40, 0x01, 0x0C});       // VPS at 0..6
    append(frame, {0, 0, 0, 1, 0x42, 0x01, 0x01, 0x01}); // SPS at 7..14
    append(frame, {0, 0, 0, 1, 0x44, 0x01, 0xC1});       // PPS at 15..21
    append(frame, {0, 0, 0, 1, 0x26, 0x01, 0xAF, 0x08}); // IDR (type 19) at 22..29
    Scan s;
    scan(s, frame, E_ZU_VENC_MODTYPE_H265E);
    EXPECT_EQ(type_of(s.pack.stDataType), 32u);
    // H.265 types sit one bit up in the header byte: 0x42 >> 1 = 33, 0x44 >> 1 = 34, 0x26 >> 1 =
    // 19.
    expect_entries(s.pack, {{33, 7, 8}, {34, 15, 7}, {19, 22, 8}});
    EXPECT_EQ(s.stream.stH265Info.eRefType, E_ZU_VENC_BASE_IDR);
    // The field that carried the encoder type is cleared.
    EXPECT_EQ(s.stream.stH265Info.u32StartQp, 0u);
}

TEST(VencNal, H265PFrameAndUnknownTypes)
{
    Scan p;
    scan(p, {0, 0, 0, 1, 0x02, 0x01, 0xD0}, E_ZU_VENC_MODTYPE_H265E);
    EXPECT_EQ(type_of(p.pack.stDataType), 1u);
    EXPECT_EQ(p.stream.stH265Info.eRefType, E_ZU_VENC_BASE_P_REFBYBASE);

    Scan other;
    scan(other, {0, 0, 0, 1, 0x00, 0x01}, E_ZU_VENC_MODTYPE_H265E); // type 0
    EXPECT_EQ(other.stream.stH265Info.eRefType, E_ZU_VENC_REF_TYPE_MAX);
}

TEST(VencNal, HeadersBeyondTheFirst1500BytesAreNotSeen)
{
    std::vector<uint8_t> frame(1600, 0xAB);
    const uint8_t sps[] = {0, 0, 0, 1, 0x67};
    std::memcpy(frame.data(), sps, sizeof sps);
    const uint8_t pps[] = {0, 0, 0, 1, 0x68};
    // The scan reads indexes 0 to 1499, so it sees this start code but not the header that would
    // complete the match.
    std::memcpy(frame.data() + 1497, pps, sizeof pps); // header byte at 1501
    Scan s;
    scan(s, frame, E_ZU_VENC_MODTYPE_H264E);
    EXPECT_EQ(type_of(s.pack.stDataType), 7u);
    EXPECT_EQ(s.pack.u32DataNum, 0u);

    // Bytes 1499 to 1501 keep 0, 1, 0x68 from the earlier PPS, but with 0x68 in front of them they
    // form no start code.
    std::memcpy(frame.data() + 1494, pps, sizeof pps); // header byte at 1498
    Scan seen;
    scan(seen, frame, E_ZU_VENC_MODTYPE_H264E);
    // The length is taken from the whole pack, not from the 1500 bytes scanned.
    expect_entries(seen.pack, {{8, 1494, 1600 - 1494}});
}

// Ten SEI units of 6 bytes, then an IDR slice: the table holds eight entries
// and the eighth ends where the ninth unit after the first begins.
TEST(VencNal, TenHeadersFillTheTableAndNoMore)
{
    std::vector<uint8_t> frame;
    for (int n = 0; n < 10; ++n)
        append(frame, {0, 0, 0, 1, 0x06, static_cast<uint8_t>(n)});
    append(frame, {0, 0, 0, 1, 0x65, 0x88});
    Scan s;
    scan(s, frame, E_ZU_VENC_MODTYPE_H264E);
    std::vector<Entry> expected;
    for (ZU_U32 n = 1; n <= 8; ++n)
        expected.push_back({6, 6 * n, 6});
    expect_entries(s.pack, expected);
    // The IDR slice is the eleventh header and gets no row, yet it still sets the reference type.
    EXPECT_EQ(s.stream.stH264Info.eRefType, E_ZU_VENC_BASE_IDR);
}

TEST(VencNal, NineHeadersCutTheEighthEntryAtTheNinth)
{
    std::vector<uint8_t> frame;
    for (int n = 0; n < 8; ++n)
        append(frame, {0, 0, 0, 1, 0x06, 0x11, 0x22});
    append(frame, {0, 0, 1, 0x65, 0x88, 0x80, 0x11, 0x22, 0x33});
    Scan s;
    scan(s, frame, E_ZU_VENC_MODTYPE_H264E);
    std::vector<Entry> expected;
    for (ZU_U32 n = 1; n <= 7; ++n)
        expected.push_back({6, 7 * n, 7});
    // The slice is the ninth header and therefore the eighth row. Nothing follows to cut it, so it
    // keeps 65 - 56 = 9 bytes.
    expected.push_back({5, 56, static_cast<ZU_U32>(frame.size()) - 56});
    expect_entries(s.pack, expected);
}

TEST(VencNal, JpegFramesAreNotMarked)
{
    Scan s;
    scan(s, {0, 0, 0, 1, 0x67, 0, 0, 1, 0x65}, E_ZU_VENC_MODTYPE_JPEGE);
    EXPECT_EQ(s.pack.u32DataNum, 0u);
    EXPECT_EQ(type_of(s.pack.stDataType), 0u);
    EXPECT_EQ(s.stream.stJpegInfo.u32PicBytesNum, 0u);
    // The encoder type is taken out of this field even when the frame is not scanned.
    EXPECT_EQ(s.stream.stH264Info.eRefType, 0);
}

TEST(VencNal, AFrameWithoutStartCodeRecordsNothing)
{
    Scan s;
    // Near misses: 0, 0, 2 has the wrong last byte and 0x67, 0, 1 has one zero too few.
    scan(s, {0x00, 0x00, 0x02, 0x67, 0x00, 0x01, 0x65}, E_ZU_VENC_MODTYPE_H264E);
    EXPECT_EQ(s.pack.u32DataNum, 0u);
    EXPECT_EQ(type_of(s.pack.stDataType), 0u);
}

TEST(VencNal, NullArgumentsAreRefused)
{
    ZU_VENC_Stream_t stream{};
    const uint8_t data[1] = {};
    EXPECT_EQ(_ZU_VENC_ParseNalu(nullptr, data), static_cast<ZU_S32>(0xA0022006));
    EXPECT_EQ(_ZU_VENC_ParseNalu(&stream, nullptr), static_cast<ZU_S32>(0xA0022006));
    // The value-initialised stream has a null pstPack, which is refused like a null stream.
    EXPECT_EQ(_ZU_VENC_ParseNalu(&stream, data), static_cast<ZU_S32>(0xA0022006)); // no packs
}

} // namespace
