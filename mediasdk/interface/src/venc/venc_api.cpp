// libzu_venc: each function checks its arguments, fills one call record and
// issues one command on "/dev/zu_venc"; the stream itself comes from the
// channel's output port through the base library.
#include "venc_api.h"

#include "zu_sys.h"
#include "zu_venc_cmd.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// What the library remembers per channel between calls: device id, handle of the buffer the user
// holds, stream count and descriptor. The channel number is the index, so each access here comes
// after a tracked() check. Static storage starts at zero, which reads as no buffer held and no
// descriptor taken. There is room for one handle, so a fetched frame has to be released before the
// next is fetched.
_ZU_VENC_UsrChnInfo_t _astUsrChnInfo[ZU_VENC_MAX_CHN_NUM];

namespace zu {

namespace {

DeviceNode g_venc{"venc", ZU_VENC_DEVICE_PATH};

// The module id is part of the code, so the same error from this library and from the base library
// gives two different numbers.
constexpr ZU_S32 venc_error(ZU_ErrCode_e error)
{
    return ZU_ERROR_CODE(E_ZU_MODULE_ID_VENC, error);
}

constexpr ZU_S32 kNullPtr = venc_error(E_ZU_ERR_NULL_PTR);
constexpr ZU_S32 kIllegalParam = venc_error(E_ZU_ERR_ILLEGAL_PARAM);
constexpr ZU_S32 kInvalidChn = venc_error(E_ZU_ERR_INVALID_CHNID);
constexpr ZU_S32 kFailed = venc_error(E_ZU_ERR_FAILED);
constexpr ZU_S32 kNoBuf = venc_error(E_ZU_ERR_NOBUF);
// Stands for more than an empty queue: ZU_VENC_GetStream returns it for base library failures
// other than no-buffer, and for success without a handle.
constexpr ZU_S32 kBufEmpty = venc_error(E_ZU_ERR_BUF_EMPTY);
constexpr ZU_S32 kBufFull = venc_error(E_ZU_ERR_BUF_FULL);
constexpr ZU_S32 kBadAddr = venc_error(E_ZU_ERR_BADADDR);

// The output port of a channel keeps 5 frames for the user and `count` in all.
constexpr ZU_U32 kUserStreamDepth = 5;
// Recorded when a channel is created. It is a table value only; creation does not set the port's
// depth.
constexpr ZU_U32 kDefaultMaxStreams = 3;
// The NAL scan looks at the start of a frame only.
constexpr ZU_U32 kNalScanLimit = 1500;
// Counted from the struct itself, so the scan's bounds follow if the table changes size.
constexpr ZU_U32 kNalTableSize = sizeof(ZU_VENC_Pack_t::asackInfo) / sizeof(ZU_VENC_PackInfo_t);

// Channel numbers are signed, so both ends need checking: -1 would index before the table.
bool tracked(ZU_VENC_CHN chn)
{
    return chn >= 0 && chn < ZU_VENC_MAX_CHN_NUM;
}

template <typename Record> void zero(Record &record)
{
    // Clears padding along with the members, so a record starts without leftover stack contents.
    std::memset(&record, 0, sizeof record);
}

ZU_SYS_ChnPort_t output_port(ZU_U32 dev, ZU_VENC_CHN chn)
{
    // The last member picks port 0 of the channel. Callers have checked the channel with
    // tracked(), so the cast cannot turn a negative number into a huge one.
    return {E_ZU_MODULE_ID_VENC, dev, static_cast<ZU_U32>(chn), 0};
}

// User pointers cross to the driver as the board's 32-bit addresses.
ZU_VIRT user_address(const void *p)
{
    // Keeps as many bits as ZU_VIRT has. An address survives the trip through user_pointer only if
    // it fits in them.
    return static_cast<ZU_VIRT>(reinterpret_cast<uintptr_t>(p));
}

void *user_pointer(ZU_VIRT address)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(address));
}

// Enumerated fields the driver or the stream fills may hold any 32-bit value.
ZU_U32 load_u32(const void *field)
{
    ZU_U32 v;
    // Copying bytes avoids reading an enumeration object whose value may lie outside its range.
    std::memcpy(&v, field, sizeof v);
    return v;
}

// The writing counterpart of load_u32: lets NAL type numbers without an enumerator be kept as they
// are. The field must be at least four bytes wide.
void store_u32(void *field, ZU_U32 v)
{
    std::memcpy(field, &v, sizeof v);
}

// For commands whose sole argument is the channel. The number is not checked here; the driver's
// answer is the result.
ZU_S32 channel_call(ZU_U32 cmd, ZU_VENC_CHN chn)
{
    _ZU_VENC_ChnRec_t arg;
    zero(arg);
    arg.VeChn = chn;
    return g_venc.call(cmd, &arg);
}

// The parameter types holding a pointer, to and from their board form. The
// bytes before the pointer have one layout on every build.
void to_record(const ZU_VENC_ChnAttr_t &in, _ZU_VENC_ChnAttrRec_t &out)
{
    out.stVeAttr = in.stVeAttr;
    // The length is the pointer's offset in the record. In the caller's struct, alignment can push
    // a 64-bit pointer further along, and copying up to there would overrun the common part.
    std::memcpy(&out.stRcAttr, &in.stRcAttr, offsetof(_ZU_VENC_RcAttrRec_t, pRcAttr));
    out.stRcAttr.pRcAttr = user_address(in.stRcAttr.pRcAttr);
}

// The pointer the caller receives is the address found in the record. get_call starts from a
// zeroed record, so a driver that leaves the field alone yields a null pointer.
void from_record(const _ZU_VENC_ChnAttrRec_t &in, ZU_VENC_ChnAttr_t &out)
{
    out.stVeAttr = in.stVeAttr;
    std::memcpy(&out.stRcAttr, &in.stRcAttr, offsetof(_ZU_VENC_RcAttrRec_t, pRcAttr));
    out.stRcAttr.pRcAttr = user_pointer(in.stRcAttr.pRcAttr);
}

void to_record(const ZU_VENC_RcParam_t &in, _ZU_VENC_RcParamRec_t &out)
{
    // Same prefix rule as for the rate-control attributes, with the whole parameter as one block;
    // the pointer is then converted separately.
    std::memcpy(&out, &in, offsetof(_ZU_VENC_RcParamRec_t, pRcParam));
    out.pRcParam = user_address(in.pRcParam);
}

void from_record(const _ZU_VENC_RcParamRec_t &in, ZU_VENC_RcParam_t &out)
{
    std::memcpy(&out, &in, offsetof(_ZU_VENC_RcParamRec_t, pRcParam));
    out.pRcParam = user_pointer(in.pRcParam);
}

// Keep the prefix copies above inside the common part: if the record's pointer came later than the
// caller's, they would copy raw pointer bytes as plain fields.
static_assert(offsetof(_ZU_VENC_RcAttrRec_t, pRcAttr) <= offsetof(ZU_VENC_RcAttr_t, pRcAttr));
static_assert(offsetof(_ZU_VENC_RcParamRec_t, pRcParam) <= offsetof(ZU_VENC_RcParam_t, pRcParam));

// Every other parameter type travels as it is.
template <typename T> void to_record(const T &in, T &out)
{
    // Both arguments must deduce the same T, so a parameter whose record member has another type
    // needs an overload of its own like those above, or set_call will not compile.
    out = in;
}

template <typename T> void from_record(const T &in, T &out)
{
    out = in;
}

// Set-type call: the channel, then the caller's parameter.
template <typename Arg, typename Param, typename Record>
ZU_S32 set_call(ZU_U32 cmd, ZU_VENC_CHN chn, const Param *param, Record Arg::*member)
{
    // Null is refused before the driver is involved. The channel number is passed on unchecked,
    // even -1, since these calls do not use the channel table.
    if (param == nullptr)
        return kNullPtr;
    Arg arg;
    zero(arg);
    arg.VeChn = chn;
    // member names the payload inside Arg, so one body serves any record that has a VeChn. Param
    // and Record differ only for the types holding a pointer.
    to_record(*param, arg.*member);
    return g_venc.call(cmd, &arg);
}

// Get-type call: the parameter comes back only when the driver answered 0.
template <typename Arg, typename Param, typename Record>
ZU_S32 get_call(ZU_U32 cmd, ZU_VENC_CHN chn, Param *param, Record Arg::*member)
{
    if (param == nullptr)
        return kNullPtr;
    Arg arg;
    zero(arg);
    arg.VeChn = chn;
    const ZU_S32 rc = g_venc.call(cmd, &arg);
    // On failure *param keeps what the caller had in it. ZU_VENC_GetChnDevid builds on this by
    // storing its marker beforehand.
    if (rc == 0)
        from_record(arg.*member, *param);
    return rc;
}

// Stream information: the union after the pack pointer, count and sequence.
constexpr size_t kStreamInfoSize =
    sizeof(_ZU_VENC_StreamRec_t) - offsetof(_ZU_VENC_StreamRec_t, stH264Info);
// ZU_VENC_GetStream copies this block with one memcpy, so record and public struct must agree on
// its size and neither may have anything after it.
static_assert(kStreamInfoSize == sizeof(ZU_VENC_StreamInfoH264_t));
static_assert(sizeof(ZU_VENC_Stream_t) - offsetof(ZU_VENC_Stream_t, stH264Info) == kStreamInfoSize);

struct NalKind {
    // The codec's own type number; the same value means different units in H.264 and H.265.
    ZU_U32 type;
    // Provisional for parameter sets and SEI: the scan stores it for each unit, so the last one
    // classified decides.
    ZU_U32 ref_type;
    bool last; // the frame's slice: nothing after it is looked at
};

NalKind h264_nal(ZU_U8 header)
{
    // The type is the low five bits of the header byte: 0x67 gives 7, 0x41 gives 1.
    const ZU_U32 t = header & 0x1Fu;
    switch (t) {
    case E_ZU_VENC_H264E_NALU_PSLICE:
        return {t, E_ZU_VENC_BASE_P_REFBYBASE, true};
    case E_ZU_VENC_H264E_NALU_ISLICE:
        return {t, E_ZU_VENC_BASE_IDR, true};
    case E_ZU_VENC_H264E_NALU_SEI:
    case E_ZU_VENC_H264E_NALU_SPS:
    case E_ZU_VENC_H264E_NALU_PPS:
        // Units that precede a slice report IDR but let the scan go on, so SPS, PPS and then a P
        // slice still end up as a P frame.
        return {t, E_ZU_VENC_BASE_IDR, false};
    default:
        // An unlisted type ends the scan too: 0x14 gives 20 and leaves the frame with the MAX
        // reference type, whatever follows.
        return {t, E_ZU_VENC_REF_TYPE_MAX, true};
    }
}

NalKind h265_nal(ZU_U8 header)
{
    // In H.265 the type occupies bits 1 to 6 of the first header byte: 0x26 >> 1 = 19. The bit
    // shifted out belongs to the next header field.
    const ZU_U32 t = (header >> 1) & 0x3Fu;
    switch (t) {
    case E_ZU_VENC_H265E_NALU_PSLICE:
        return {t, E_ZU_VENC_BASE_P_REFBYBASE, true};
    case E_ZU_VENC_H265E_NALU_ISLICE:
        return {t, E_ZU_VENC_BASE_IDR, true};
    case E_ZU_VENC_H265E_NALU_VPS:
    case E_ZU_VENC_H265E_NALU_SPS:
    case E_ZU_VENC_H265E_NALU_PPS:
    case E_ZU_VENC_H265E_NALU_SEI:
        return {t, E_ZU_VENC_BASE_IDR, false};
    default:
        // Also reached by type 0, so not every inter-coded slice type counts as a P frame here.
        return {t, E_ZU_VENC_REF_TYPE_MAX, true};
    }
}

} // namespace

// g_venc has internal linkage; this is the way for code outside this source file to reach the same
// node.
DeviceNode &venc_device()
{
    return g_venc;
}

} // namespace zu

using namespace zu;

// Finds the NAL units in pack 0 and notes their places. The first unit's type goes to stDataType,
// later ones to rows of asackInfo, and the frame's reference type to the stream information. The
// caller must have set u32Len and put the encoder type into eRefType. pu8Data must hold u32Len
// bytes, or the first 1500 if the pack is longer.
ZU_S32 _ZU_VENC_ParseNalu(ZU_VENC_Stream_t *pstStream, const ZU_U8 *pu8Data)
{
    if (pstStream == nullptr || pu8Data == nullptr || pstStream->pstPack == nullptr)
        return kNullPtr;
    // The driver hands the encoder type over in this field of the stream information.
    const ZU_U32 encoder = load_u32(&pstStream->stH264Info.eRefType);
    // Must follow the load and precede the scan. For H.265 the reference type is stored elsewhere
    // in the union, so without this the encoder type would show up as another field's value.
    store_u32(&pstStream->stH264Info.eRefType, 0);
    NalKind (*classify)(ZU_U8);
    void *ref_type;
    if (encoder == E_ZU_VENC_MODTYPE_H264E) {
        classify = h264_nal;
        ref_type = &pstStream->stH264Info.eRefType;
    } else if (encoder == E_ZU_VENC_MODTYPE_H265E) {
        classify = h265_nal;
        ref_type = &pstStream->stH265Info.eRefType;
    } else {
        // Other encoders, JPEG among them, are no error. Their pack keeps the unit count and type
        // the caller gave it.
        return 0;
    }

    ZU_VENC_Pack_t &pack = pstStream->pstPack[0];
    const ZU_U32 limit = std::min(pack.u32Len, kNalScanLimit);
    // Starts with all bits set so that the match needs three real bytes. Starting from 0, a frame
    // beginning 0x01, 0x65 would look like a start code followed by a header.
    ZU_U32 code = 0xFFFFFFFFu;
    ZU_U32 found = 0;
    for (ZU_U32 i = 0; i < limit; ++i) {
        // A window on the last four bytes. It matches when the older three are 00 00 01, so i is
        // then at the header byte: 0, 0, 0, 1, 0x67 matches at i = 4.
        code = (code << 8) | pu8Data[i];
        if ((code >> 8) != 0x000001u)
            continue;
        const NalKind nal = classify(pu8Data[i]);
        // Stored for each header found, including those past the end of the table.
        store_u32(ref_type, nal.ref_type);
        if (found == 0) {
            store_u32(&pack.stDataType, nal.type);
        } else {
            // A zero in front of 00 00 01 is counted as part of the start code. With a PPS header
            // at 13 and a zero at 9 the unit starts at 9; with a slice header at 20 and 0x80 at 16
            // it starts at 17. The i > 3 test keeps the index from wrapping.
            const ZU_U32 start_code = (i > 3 && pu8Data[i - 4] == 0) ? 4 : 3;
            const ZU_U32 offset = i - start_code;
            // Entry n-1 runs to the end of the pack until the next header cuts it short.
            if (found - 1 < kNalTableSize) {
                ZU_VENC_PackInfo_t &entry = pack.asackInfo[found - 1];
                store_u32(&entry.stPackType, nal.type);
                entry.u32PackOffset = offset;
                // Uses the full pack length, not the scan limit: a unit at 1494 in a 1600-byte
                // pack gets 106 bytes.
                entry.u32PackLength = pack.u32Len - offset;
            }
            // Separate from the block above so that the header just past the table still trims the
            // last row: the tenth SEI at 54 cuts the row at 48 to 6 bytes. found >= 2 is tested
            // first because found - 2 is unsigned and would wrap.
            if (found >= 2 && found - 2 < kNalTableSize) {
                ZU_VENC_PackInfo_t &before = pack.asackInfo[found - 2];
                // With units at 9 and 17 in a 25-byte pack, the first row is 16 long until this
                // makes it 17 - 9 = 8.
                before.u32PackLength = offset - before.u32PackOffset;
            }
        }
        ++found;
        if (nal.last)
            break;
    }
    // The first unit has no row, hence found - 1: three headers give 2, eleven give the table's 8.
    // Zero is handled apart because the subtraction would wrap.
    pack.u32DataNum = found == 0 ? 0 : std::min(found - 1, kNalTableSize);
    return 0;
}

extern "C" {

ZU_S32 ZU_VENC_SetModParam(const ZU_VENC_ModParam_t *pstModParam)
{
    if (pstModParam == nullptr)
        return kNullPtr;
    // The driver call gets a local copy, so the caller's const struct stays untouched whatever
    // comes back.
    ZU_VENC_ModParam_t record = *pstModParam;
    return g_venc.call(ZU_VENC_IOC_SET_MOD_PARAM, &record);
}

ZU_S32 ZU_VENC_GetModParam(ZU_VENC_ModParam_t *pstModParam)
{
    if (pstModParam == nullptr)
        return kNullPtr;
    // The command carries the first 4 bytes only; nothing comes back to the caller.
    ZU_VENC_ModParam_t record;
    zero(record);
    return g_venc.call(ZU_VENC_IOC_GET_MOD_PARAM, &record);
}

ZU_S32 ZU_VENC_CreateChn(ZU_VENC_CHN VeChn, const ZU_VENC_ChnAttr_t *pstAttr)
{
    // The driver decides whether the number is valid. A channel outside the table can still be
    // created; it merely gets no stream count.
    const ZU_S32 rc =
        set_call(ZU_VENC_IOC_CREATE_CHN, VeChn, pstAttr, &_ZU_VENC_ChnAttrArg_t::stAttr);
    if (rc == 0 && tracked(VeChn))
        _astUsrChnInfo[VeChn].u32MaxStrmCnt = kDefaultMaxStreams;
    return rc;
}

// Tells the driver only; the channel's table entry is not changed by this call.
ZU_S32 ZU_VENC_DestroyChn(ZU_VENC_CHN VeChn)
{
    return channel_call(ZU_VENC_IOC_DESTROY_CHN, VeChn);
}

ZU_S32 ZU_VENC_ResetChn(ZU_VENC_CHN VeChn)
{
    return channel_call(ZU_VENC_IOC_RESET_CHN, VeChn);
}

ZU_S32 ZU_VENC_StartRecvPic(ZU_VENC_CHN VeChn)
{
    return channel_call(ZU_VENC_IOC_START_RECV_PIC, VeChn);
}

// Null is refused here; a start without parameters goes through ZU_VENC_StartRecvPic.
ZU_S32 ZU_VENC_StartRecvPicEx(ZU_VENC_CHN VeChn, const ZU_VENC_RecvPicParam_t *pstRecvParam)
{
    return set_call(ZU_VENC_IOC_START_RECV_PIC_EX, VeChn, pstRecvParam,
                    &_ZU_VENC_RecvPicArg_t::stRecvParam);
}

ZU_S32 ZU_VENC_StopRecvPic(ZU_VENC_CHN VeChn)
{
    return channel_call(ZU_VENC_IOC_STOP_RECV_PIC, VeChn);
}

ZU_S32 ZU_VENC_Query(ZU_VENC_CHN VeChn, ZU_VENC_ChnStat_t *pstStat)
{
    return get_call(ZU_VENC_IOC_QUERY, VeChn, pstStat, &_ZU_VENC_QueryArg_t::stStat);
}

ZU_S32 ZU_VENC_SetChnAttr(ZU_VENC_CHN VeChn, const ZU_VENC_ChnAttr_t *pstAttr)
{
    return set_call(ZU_VENC_IOC_SET_CHN_ATTR, VeChn, pstAttr, &_ZU_VENC_ChnAttrArg_t::stAttr);
}

ZU_S32 ZU_VENC_GetChnAttr(ZU_VENC_CHN VeChn, ZU_VENC_ChnAttr_t *pstAttr)
{
    return get_call(ZU_VENC_IOC_GET_CHN_ATTR, VeChn, pstAttr, &_ZU_VENC_ChnAttrArg_t::stAttr);
}

ZU_S32 ZU_VENC_GetChnDevid(ZU_VENC_CHN VeChn, ZU_U32 *pu32DevId)
{
    // Checked here as well as in get_call, because the marker is written through the pointer
    // before get_call runs.
    if (pu32DevId == nullptr)
        return kNullPtr;
    *pu32DevId = 0xFFFFFFFFu;
    // On failure the caller is left with 0xFFFFFFFF rather than an old device id.
    return get_call(ZU_VENC_IOC_GET_CHN_DEVID, VeChn, pu32DevId, &_ZU_VENC_ChnDevIdArg_t::u32DevId);
}

// Takes one frame in three steps: stream information from the driver, the channel's device id,
// then the buffer from the output port. The caller's stream is filled only after the last step
// that can fail. The pack points into the buffer, which stays held in the channel's table entry
// until ZU_VENC_ReleaseStream.
ZU_S32 ZU_VENC_GetStream(ZU_VENC_CHN VeChn, ZU_VENC_Stream_t *pstStream, ZU_S32 s32MilliSec)
{
    if (pstStream == nullptr)
        return kNullPtr;
    // 0 polls and -1 waits without limit; lower values have no meaning.
    if (s32MilliSec < -1)
        return kIllegalParam;
    // A channel the table cannot track could never give its buffer back.
    if (!tracked(VeChn))
        return kInvalidChn;

    _ZU_VENC_GetStreamArg_t arg;
    zero(arg);
    arg.VeChn = VeChn;
    arg.s32MilliSec = s32MilliSec;
    // The answer stays in arg for now and reaches the caller once a usable buffer is in hand.
    ZU_S32 rc = g_venc.call(ZU_VENC_IOC_GET_STREAM, &arg);
    if (rc != 0)
        return rc;
    _ZU_VENC_UsrChnInfo_t &chn = _astUsrChnInfo[VeChn];
    // Stores the id directly in the table entry, which holds 0xFFFFFFFF if the lookup fails.
    rc = ZU_VENC_GetChnDevid(VeChn, &chn.u32DevId);
    if (rc != 0)
        return rc;
    // Tested before a buffer is taken, so this return has nothing to give back.
    if (pstStream->pstPack == nullptr || pstStream->u32PackCount == 0)
        return kIllegalParam;

    chn.hHandle = 0;
    ZU_SYS_ChnPort_t port = output_port(chn.u32DevId, VeChn);
    ZU_SYS_BufInfo_t info;
    zero(info);
    rc = ZU_SYS_ChnOutputPortGetBuf(&port, &info, &chn.hHandle);
    if (rc != 0) {
        // Wiped in case the failing call wrote a handle, so a later release cannot act on it.
        chn.hHandle = 0;
        if (rc != ZU_SYS_ERR_NOBUF)
            return kBufEmpty;
        // A polling caller gets this module's no-buffer code; one that waited gets the base
        // library's code unchanged.
        return s32MilliSec == 0 ? kNoBuf : rc;
    }
    // Zero marks an empty slot in the table, so a buffer with that handle could not be released
    // later.
    if (chn.hHandle == 0)
        return kBufEmpty;
    const ZU_SYS_RawData_t &raw = info.stRawData;
    // The address is judged first. Content must be strictly smaller than the buffer: 64 bytes in a
    // 64-byte buffer are refused as full.
    const ZU_S32 unusable = raw.pVirAddr == nullptr                ? kBadAddr
                            : raw.u32ContentSize >= raw.u32BufSize ? kBufFull
                                                                   : 0;
    if (unusable != 0) {
        // Nobody could release it later: give it back now.
        ZU_SYS_ChnOutputPortPutBuf(chn.hHandle);
        chn.hHandle = 0;
        return unusable;
    }

    // Has to come before the first read of the data, which is the NAL scan below; otherwise the
    // processor could see stale cache lines instead of the encoded bytes.
    ZU_SYS_FlushInvCache(raw.pVirAddr, raw.u32ContentSize);
    // Brings along the encoder type in eRefType, which the scan consumes, so the copy must come
    // first.
    std::memcpy(&pstStream->stH264Info, &arg.stStream.stH264Info, kStreamInfoSize);
    // Keeps the low 32 bits: 0x100000007 becomes 7.
    pstStream->u32Seq = static_cast<ZU_U32>(raw.u64SeqNum);
    pstStream->u32PackCount = 1;

    ZU_VENC_Pack_t &pack = pstStream->pstPack[0];
    // Resets the unit table, count and type, so a frame the scan skips shows no units left from
    // the previous one.
    zero(pack);
    pack.phyAddr = raw.phyAddr;
    // Points into the port's buffer without copying; the address is good until the frame is
    // released.
    pack.pu8Addr = static_cast<ZU_U8 *>(raw.pVirAddr);
    pack.u32Len = raw.u32ContentSize;
    pack.u64PTS = info.u64Pts;
    pack.bFrameEnd = info.bEndOfStream ? 3 : 1; // bit 1: the stream ends here
    // The result can be ignored: the function fails only on null pointers, and those were ruled
    // out above.
    _ZU_VENC_ParseNalu(pstStream, pack.pu8Addr);
    return 0;
}

ZU_S32 ZU_VENC_ReleaseStream(ZU_VENC_CHN VeChn, ZU_VENC_Stream_t *pstStream)
{
    (void)pstStream; // the held buffer is the channel's, whatever the caller passes
    if (!tracked(VeChn))
        return kInvalidChn;
    _ZU_VENC_UsrChnInfo_t &chn = _astUsrChnInfo[VeChn];
    // Covers a channel that has fetched nothing, one already released and one whose last fetch
    // failed.
    if (chn.hHandle == 0)
        return kNullPtr;
    const ZU_S32 rc = ZU_SYS_ChnOutputPortPutBuf(chn.hHandle);
    // Cleared even when the base library reports an error, so the same handle is not put back
    // twice.
    chn.hHandle = 0;
    return rc;
}

ZU_S32 ZU_VENC_SetMaxStreamCnt(ZU_VENC_CHN VeChn, ZU_U32 u32MaxStrmCnt)
{
    if (!tracked(VeChn))
        return kInvalidChn;
    ZU_U32 dev;
    // The port is named by device and channel, so the device has to be looked up first; its error
    // is returned as it is.
    ZU_S32 rc = ZU_VENC_GetChnDevid(VeChn, &dev);
    if (rc != 0)
        return rc;
    ZU_SYS_ChnPort_t port = output_port(dev, VeChn);
    // A count of 6 gives 5 frames for the user and 6 in the queue.
    rc = ZU_SYS_SetChnOutputPortDepth(&port, kUserStreamDepth, u32MaxStrmCnt);
    if (rc != 0)
        return rc;
    // Written last, so after a failure ZU_VENC_GetMaxStreamCnt still reports the count in force.
    _astUsrChnInfo[VeChn].u32MaxStrmCnt = u32MaxStrmCnt;
    return 0;
}

// Answers from the table without asking the driver, so before creation it gives 0. The channel is
// checked before the pointer.
ZU_S32 ZU_VENC_GetMaxStreamCnt(ZU_VENC_CHN VeChn, ZU_U32 *pu32MaxStrmCnt)
{
    if (!tracked(VeChn))
        return kFailed;
    if (pu32MaxStrmCnt == nullptr)
        return kNullPtr;
    *pu32MaxStrmCnt = _astUsrChnInfo[VeChn].u32MaxStrmCnt;
    return 0;
}

// Failures are small negative numbers, not error codes: -1 for an untracked channel or failed
// device lookup, -2 when the base library gives no descriptor.
ZU_S32 ZU_VENC_GetFd(ZU_VENC_CHN VeChn)
{
    if (!tracked(VeChn))
        return -1;
    ZU_U32 dev;
    if (ZU_VENC_GetChnDevid(VeChn, &dev) != 0)
        return -1;
    ZU_SYS_ChnPort_t port = output_port(dev, VeChn);
    ZU_S32 fd = -1;
    if (ZU_SYS_GetFd(&port, &fd) != 0)
        return -2;
    // Remembered so that ZU_VENC_CloseFd can find it from the channel number alone.
    _astUsrChnInfo[VeChn].s32Fd = fd;
    return fd;
}

ZU_S32 ZU_VENC_CloseFd(ZU_VENC_CHN VeChn)
{
    if (!tracked(VeChn))
        return -1;
    _ZU_VENC_UsrChnInfo_t &chn = _astUsrChnInfo[VeChn];
    // Zero counts as none because that is what an unused table entry holds; -1 is left by an
    // earlier close.
    if (chn.s32Fd < 1)
        return -1;
    const ZU_S32 rc = ZU_SYS_CloseFd(chn.s32Fd);
    // Reset whatever the close returned, so the number is not closed again after the system has
    // reused it.
    chn.s32Fd = -1;
    return rc;
}

ZU_S32 ZU_VENC_InsertUserData(ZU_VENC_CHN VeChn, ZU_U8 *pu8Data, ZU_U32 u32Len)
{
    if (pu8Data == nullptr)
        return kNullPtr;
    _ZU_VENC_UserDataArg_t arg;
    zero(arg);
    arg.VeChn = VeChn;
    // The record carries the address, not the bytes, so pu8Data must stay valid during the call.
    // The length is passed on unchecked, zero included.
    arg.u8Data = user_address(pu8Data);
    arg.u32Len = u32Len;
    return g_venc.call(ZU_VENC_IOC_INSERT_USER_DATA, &arg);
}

ZU_S32 ZU_VENC_RequestIdr(ZU_VENC_CHN VeChn, ZU_BOOL bInstant)
{
    // Passes the address of the by-value argument, so set_call's null check cannot trigger here.
    return set_call(ZU_VENC_IOC_REQUEST_IDR, VeChn, &bInstant, &_ZU_VENC_RequestIdrArg_t::bInstant);
}

ZU_S32 ZU_VENC_EnableIdr(ZU_VENC_CHN VeChn, ZU_BOOL bEnableIdr)
{
    return set_call(ZU_VENC_IOC_ENABLE_IDR, VeChn, &bEnableIdr,
                    &_ZU_VENC_EnableIdrArg_t::bEnableIdr);
}

ZU_S32 ZU_VENC_SetH264IdrPicId(ZU_VENC_CHN VeChn, const ZU_VENC_H264IdrPicIdCfg_t *pstCfg)
{
    return set_call(ZU_VENC_IOC_SET_H264_IDR_PIC_ID, VeChn, pstCfg,
                    &_ZU_VENC_IdrPicIdArg_t::stIdrPicIdCfg);
}

ZU_S32 ZU_VENC_GetH264IdrPicId(ZU_VENC_CHN VeChn, ZU_VENC_H264IdrPicIdCfg_t *pstCfg)
{
    return get_call(ZU_VENC_IOC_GET_H264_IDR_PIC_ID, VeChn, pstCfg,
                    &_ZU_VENC_IdrPicIdArg_t::stIdrPicIdCfg);
}

ZU_S32 ZU_VENC_SetRoiCfg(ZU_VENC_CHN VeChn, const ZU_VENC_RoiCfg_t *pstRoiCfg)
{
    return set_call(ZU_VENC_IOC_SET_ROI_CFG, VeChn, pstRoiCfg, &_ZU_VENC_RoiCfgArg_t::stRoiCfg);
}

ZU_S32 ZU_VENC_GetRoiCfg(ZU_VENC_CHN VeChn, ZU_U32 u32Index, ZU_VENC_RoiCfg_t *pstRoiCfg)
{
    // Not built on get_call because the record takes an index besides the channel. It keeps the
    // same rules: null refused first, output written only when the driver answers 0.
    if (pstRoiCfg == nullptr)
        return kNullPtr;
    _ZU_VENC_GetRoiCfgArg_t arg;
    zero(arg);
    arg.VeChn = VeChn;
    arg.u32Index = u32Index;
    const ZU_S32 rc = g_venc.call(ZU_VENC_IOC_GET_ROI_CFG, &arg);
    if (rc == 0)
        *pstRoiCfg = arg.stRoiCfg;
    return rc;
}

ZU_S32 ZU_VENC_SetRoiBgFrameRate(ZU_VENC_CHN VeChn, const ZU_VENC_RoiBgFrameRate_t *pstRate)
{
    return set_call(ZU_VENC_IOC_SET_ROI_BG_FRAME_RATE, VeChn, pstRate,
                    &_ZU_VENC_RoiBgFrameRateArg_t::stRoiBgFrmRate);
}

ZU_S32 ZU_VENC_GetRoiBgFrameRate(ZU_VENC_CHN VeChn, ZU_VENC_RoiBgFrameRate_t *pstRate)
{
    return get_call(ZU_VENC_IOC_GET_ROI_BG_FRAME_RATE, VeChn, pstRate,
                    &_ZU_VENC_RoiBgFrameRateArg_t::stRoiBgFrmRate);
}

// Nothing here checks that the channel encodes H.264; the request goes to the driver as given. The
// same holds for the other codec-specific setters below.
ZU_S32 ZU_VENC_SetH264SliceSplit(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH264SliceSplit_t *pstParam)
{
    return set_call(ZU_VENC_IOC_SET_H264_SLICE_SPLIT, VeChn, pstParam,
                    &_ZU_VENC_H264SliceSplitArg_t::stParam);
}

ZU_S32 ZU_VENC_GetH264SliceSplit(ZU_VENC_CHN VeChn, ZU_VENC_ParamH264SliceSplit_t *pstParam)
{
    return get_call(ZU_VENC_IOC_GET_H264_SLICE_SPLIT, VeChn, pstParam,
                    &_ZU_VENC_H264SliceSplitArg_t::stParam);
}

ZU_S32 ZU_VENC_SetH264InterPred(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH264InterPred_t *pstParam)
{
    return set_call(ZU_VENC_IOC_SET_H264_INTER_PRED, VeChn, pstParam,
                    &_ZU_VENC_H264InterPredArg_t::stParam);
}

ZU_S32 ZU_VENC_GetH264InterPred(ZU_VENC_CHN VeChn, ZU_VENC_ParamH264InterPred_t *pstParam)
{
    return get_call(ZU_VENC_IOC_GET_H264_INTER_PRED, VeChn, pstParam,
                    &_ZU_VENC_H264InterPredArg_t::stParam);
}

ZU_S32 ZU_VENC_SetH264IntraPred(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH264IntraPred_t *pstParam)
{
    return set_call(ZU_VENC_IOC_SET_H264_INTRA_PRED, VeChn, pstParam,
                    &_ZU_VENC_H264IntraPredArg_t::stParam);
}

ZU_S32 ZU_VENC_GetH264IntraPred(ZU_VENC_CHN VeChn, ZU_VENC_ParamH264IntraPred_t *pstParam)
{
    return get_call(ZU_VENC_IOC_GET_H264_INTRA_PRED, VeChn, pstParam,
                    &_ZU_VENC_H264IntraPredArg_t::stParam);
}

ZU_S32 ZU_VENC_SetH264Trans(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH264Trans_t *pstParam)
{
    // Only transform mode 0 is accepted for both intra and inter; other values stop here without a
    // driver call. A null pointer skips this test so that set_call can report it with the
    // null-pointer code.
    if (pstParam != nullptr &&
        (pstParam->u32IntraTransMode != 0 || pstParam->u32InterTransMode != 0))
        return kIllegalParam;
    return set_call(ZU_VENC_IOC_SET_H264_TRANS, VeChn, pstParam, &_ZU_VENC_H264TransArg_t::stParam);
}

ZU_S32 ZU_VENC_GetH264Trans(ZU_VENC_CHN VeChn, ZU_VENC_ParamH264Trans_t *pstParam)
{
    return get_call(ZU_VENC_IOC_GET_H264_TRANS, VeChn, pstParam, &_ZU_VENC_H264TransArg_t::stParam);
}

ZU_S32 ZU_VENC_SetH264Entropy(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH264Entropy_t *pstParam)
{
    return set_call(ZU_VENC_IOC_SET_H264_ENTROPY, VeChn, pstParam,
                    &_ZU_VENC_H264EntropyArg_t::stParam);
}

ZU_S32 ZU_VENC_GetH264Entropy(ZU_VENC_CHN VeChn, ZU_VENC_ParamH264Entropy_t *pstParam)
{
    return get_call(ZU_VENC_IOC_GET_H264_ENTROPY, VeChn, pstParam,
                    &_ZU_VENC_H264EntropyArg_t::stParam);
}

ZU_S32 ZU_VENC_SetH264Dblk(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH264Dblk_t *pstParam)
{
    return set_call(ZU_VENC_IOC_SET_H264_DBLK, VeChn, pstParam, &_ZU_VENC_H264DblkArg_t::stParam);
}

ZU_S32 ZU_VENC_GetH264Dblk(ZU_VENC_CHN VeChn, ZU_VENC_ParamH264Dblk_t *pstParam)
{
    return get_call(ZU_VENC_IOC_GET_H264_DBLK, VeChn, pstParam, &_ZU_VENC_H264DblkArg_t::stParam);
}

ZU_S32 ZU_VENC_SetH264Vui(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH264Vui_t *pstParam)
{
    return set_call(ZU_VENC_IOC_SET_H264_VUI, VeChn, pstParam, &_ZU_VENC_H264VuiArg_t::stParam);
}

ZU_S32 ZU_VENC_GetH264Vui(ZU_VENC_CHN VeChn, ZU_VENC_ParamH264Vui_t *pstParam)
{
    return get_call(ZU_VENC_IOC_GET_H264_VUI, VeChn, pstParam, &_ZU_VENC_H264VuiArg_t::stParam);
}

// H.265 parameters have their own types and records, so passing an H.264 struct by mistake does
// not compile.
ZU_S32 ZU_VENC_SetH265SliceSplit(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH265SliceSplit_t *pstParam)
{
    return set_call(ZU_VENC_IOC_SET_H265_SLICE_SPLIT, VeChn, pstParam,
                    &_ZU_VENC_H265SliceSplitArg_t::stParam);
}

ZU_S32 ZU_VENC_GetH265SliceSplit(ZU_VENC_CHN VeChn, ZU_VENC_ParamH265SliceSplit_t *pstParam)
{
    return get_call(ZU_VENC_IOC_GET_H265_SLICE_SPLIT, VeChn, pstParam,
                    &_ZU_VENC_H265SliceSplitArg_t::stParam);
}

ZU_S32 ZU_VENC_SetH265InterPred(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH265InterPred_t *pstParam)
{
    return set_call(ZU_VENC_IOC_SET_H265_INTER_PRED, VeChn, pstParam,
                    &_ZU_VENC_H265InterPredArg_t::stParam);
}

ZU_S32 ZU_VENC_GetH265InterPred(ZU_VENC_CHN VeChn, ZU_VENC_ParamH265InterPred_t *pstParam)
{
    return get_call(ZU_VENC_IOC_GET_H265_INTER_PRED, VeChn, pstParam,
                    &_ZU_VENC_H265InterPredArg_t::stParam);
}

ZU_S32 ZU_VENC_SetH265IntraPred(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH265IntraPred_t *pstParam)
{
    return set_call(ZU_VENC_IOC_SET_H265_INTRA_PRED, VeChn, pstParam,
                    &_ZU_VENC_H265IntraPredArg_t::stParam);
}

ZU_S32 ZU_VENC_GetH265IntraPred(ZU_VENC_CHN VeChn, ZU_VENC_ParamH265IntraPred_t *pstParam)
{
    return get_call(ZU_VENC_IOC_GET_H265_INTRA_PRED, VeChn, pstParam,
                    &_ZU_VENC_H265IntraPredArg_t::stParam);
}

ZU_S32 ZU_VENC_SetH265Trans(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH265Trans_t *pstParam)
{
    // Same restriction as for H.264: both modes must be 0, and null is left to set_call.
    if (pstParam != nullptr &&
        (pstParam->u32IntraTransMode != 0 || pstParam->u32InterTransMode != 0))
        return kIllegalParam;
    return set_call(ZU_VENC_IOC_SET_H265_TRANS, VeChn, pstParam, &_ZU_VENC_H265TransArg_t::stParam);
}

ZU_S32 ZU_VENC_GetH265Trans(ZU_VENC_CHN VeChn, ZU_VENC_ParamH265Trans_t *pstParam)
{
    return get_call(ZU_VENC_IOC_GET_H265_TRANS, VeChn, pstParam, &_ZU_VENC_H265TransArg_t::stParam);
}

ZU_S32 ZU_VENC_SetH265Dblk(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH265Dblk_t *pstParam)
{
    return set_call(ZU_VENC_IOC_SET_H265_DBLK, VeChn, pstParam, &_ZU_VENC_H265DblkArg_t::stParam);
}

ZU_S32 ZU_VENC_GetH265Dblk(ZU_VENC_CHN VeChn, ZU_VENC_ParamH265Dblk_t *pstParam)
{
    return get_call(ZU_VENC_IOC_GET_H265_DBLK, VeChn, pstParam, &_ZU_VENC_H265DblkArg_t::stParam);
}

ZU_S32 ZU_VENC_SetH265Vui(ZU_VENC_CHN VeChn, const ZU_VENC_ParamH265Vui_t *pstParam)
{
    return set_call(ZU_VENC_IOC_SET_H265_VUI, VeChn, pstParam, &_ZU_VENC_H265VuiArg_t::stParam);
}

ZU_S32 ZU_VENC_GetH265Vui(ZU_VENC_CHN VeChn, ZU_VENC_ParamH265Vui_t *pstParam)
{
    return get_call(ZU_VENC_IOC_GET_H265_VUI, VeChn, pstParam, &_ZU_VENC_H265VuiArg_t::stParam);
}

ZU_S32 ZU_VENC_SetJpegParam(ZU_VENC_CHN VeChn, const ZU_VENC_ParamJpeg_t *pstParam)
{
    return set_call(ZU_VENC_IOC_SET_JPEG_PARAM, VeChn, pstParam, &_ZU_VENC_JpegParamArg_t::stParam);
}

ZU_S32 ZU_VENC_GetJpegParam(ZU_VENC_CHN VeChn, ZU_VENC_ParamJpeg_t *pstParam)
{
    return get_call(ZU_VENC_IOC_GET_JPEG_PARAM, VeChn, pstParam, &_ZU_VENC_JpegParamArg_t::stParam);
}

// One of the parameters holding a pointer: to_record turns pRcParam into the board's address form,
// so what it points to must outlive the call.
ZU_S32 ZU_VENC_SetRcParam(ZU_VENC_CHN VeChn, const ZU_VENC_RcParam_t *pstParam)
{
    return set_call(ZU_VENC_IOC_SET_RC_PARAM, VeChn, pstParam, &_ZU_VENC_RcParamArg_t::stParam);
}

// pRcParam is overwritten with the address in the driver's answer, so a pointer the caller had put
// there does not survive a successful call.
ZU_S32 ZU_VENC_GetRcParam(ZU_VENC_CHN VeChn, ZU_VENC_RcParam_t *pstParam)
{
    return get_call(ZU_VENC_IOC_GET_RC_PARAM, VeChn, pstParam, &_ZU_VENC_RcParamArg_t::stParam);
}

ZU_S32 ZU_VENC_SetRefParam(ZU_VENC_CHN VeChn, const ZU_VENC_ParamRef_t *pstParam)
{
    return set_call(ZU_VENC_IOC_SET_REF_PARAM, VeChn, pstParam, &_ZU_VENC_RefParamArg_t::stParam);
}

ZU_S32 ZU_VENC_GetRefParam(ZU_VENC_CHN VeChn, ZU_VENC_ParamRef_t *pstParam)
{
    return get_call(ZU_VENC_IOC_GET_REF_PARAM, VeChn, pstParam, &_ZU_VENC_RefParamArg_t::stParam);
}

ZU_S32 ZU_VENC_SetCrop(ZU_VENC_CHN VeChn, const ZU_VENC_CropCfg_t *pstCropCfg)
{
    return set_call(ZU_VENC_IOC_SET_CROP, VeChn, pstCropCfg, &_ZU_VENC_CropArg_t::stCropCfg);
}

ZU_S32 ZU_VENC_GetCrop(ZU_VENC_CHN VeChn, ZU_VENC_CropCfg_t *pstCropCfg)
{
    return get_call(ZU_VENC_IOC_GET_CROP, VeChn, pstCropCfg, &_ZU_VENC_CropArg_t::stCropCfg);
}

ZU_S32 ZU_VENC_SetFrameLostStrategy(ZU_VENC_CHN VeChn, const ZU_VENC_ParamFrameLost_t *pstParam)
{
    return set_call(ZU_VENC_IOC_SET_FRAME_LOST_STRATEGY, VeChn, pstParam,
                    &_ZU_VENC_FrameLostArg_t::stFrmLostParam);
}

ZU_S32 ZU_VENC_GetFrameLostStrategy(ZU_VENC_CHN VeChn, ZU_VENC_ParamFrameLost_t *pstParam)
{
    return get_call(ZU_VENC_IOC_GET_FRAME_LOST_STRATEGY, VeChn, pstParam,
                    &_ZU_VENC_FrameLostArg_t::stFrmLostParam);
}

ZU_S32 ZU_VENC_SetSuperFrameCfg(ZU_VENC_CHN VeChn, const ZU_VENC_SuperFrameCfg_t *pstCfg)
{
    return set_call(ZU_VENC_IOC_SET_SUPER_FRAME_CFG, VeChn, pstCfg,
                    &_ZU_VENC_SuperFrameArg_t::stSuperFrmParam);
}

ZU_S32 ZU_VENC_GetSuperFrameCfg(ZU_VENC_CHN VeChn, ZU_VENC_SuperFrameCfg_t *pstCfg)
{
    return get_call(ZU_VENC_IOC_GET_SUPER_FRAME_CFG, VeChn, pstCfg,
                    &_ZU_VENC_SuperFrameArg_t::stSuperFrmParam);
}

// The enumeration comes by pointer, so unlike the flag in ZU_VENC_RequestIdr it can be null and is
// then refused.
ZU_S32 ZU_VENC_SetRcPriority(ZU_VENC_CHN VeChn, const ZU_VENC_RcPriority_e *peRcPriority)
{
    return set_call(ZU_VENC_IOC_SET_RC_PRIORITY, VeChn, peRcPriority,
                    &_ZU_VENC_RcPriorityArg_t::eRcPriority);
}

ZU_S32 ZU_VENC_GetRcPriority(ZU_VENC_CHN VeChn, ZU_VENC_RcPriority_e *peRcPriority)
{
    return get_call(ZU_VENC_IOC_GET_RC_PRIORITY, VeChn, peRcPriority,
                    &_ZU_VENC_RcPriorityArg_t::eRcPriority);
}

} // extern "C"
