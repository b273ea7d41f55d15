// libzu_vpe: one command per call on "/dev/zu_vpe". A null pointer is
// refused before the command instead of taking the process down.
#include "vpe_api.h"

#include <cstring>

namespace zu {

namespace {

// Turns each exported call into one ioctl on a shared device node and returns the driver's result
// unchanged. The exported functions are thin: small helpers zero a record, put in the channel and,
// where needed, the port or the caller's structure, and pass it to g_vpe. Get calls copy the
// structure back only when the result is exactly zero, so a failed call leaves the caller's data
// alone. Channel and port numbers are not checked here; they go to the driver as given.
DeviceNode g_vpe{"vpe", ZU_VPE_DEVICE_PATH};

constexpr ZU_S32 kSuccess = 0;

ZU_S32 chn_call(ZU_U32 cmd, ZU_VPE_CHANNEL chn)
{
    // The braces zero the record first, so members that are not assigned go out as 0. The other
    // records here are built the same way.
    ZU_VPE_ChannelRec_t rec{};
    rec.VpeCh = chn;
    return g_vpe.call(cmd, &rec);
}

ZU_S32 port_call(ZU_U32 cmd, ZU_VPE_CHANNEL chn, ZU_VPE_PORT port)
{
    ZU_VPE_PortRec_t rec{};
    rec.VpeCh = chn;
    rec.PortId = port;
    return g_vpe.call(cmd, &rec);
}

// A set-type call: the channel, then the caller's structure.
template <typename Record, typename Value>
ZU_S32 set_call(ZU_U32 cmd, ZU_VPE_CHANNEL chn, const Value *value, Value Record::*field)
{
    if (value == nullptr)
        return ZU_VPE_ERR_NULL_PTR;
    Record rec{};
    rec.VpeCh = chn;
    // `field` is a pointer to member, so one template serves record types that name their payload
    // differently; they only need to share the VpeCh member.
    rec.*field = *value;
    return g_vpe.call(cmd, &rec);
}

// A get-type call: the structure comes back on success. With `send` the
// caller's structure goes out in the record as well.
template <typename Record, typename Value>
ZU_S32 get_call(ZU_U32 cmd, ZU_VPE_CHANNEL chn, Value *value, Value Record::*field, bool send)
{
    if (value == nullptr)
        return ZU_VPE_ERR_NULL_PTR;
    Record rec{};
    rec.VpeCh = chn;
    // Without `send` the payload goes out as zeros, and the caller's structure need not be
    // initialised.
    if (send)
        rec.*field = *value;
    const ZU_S32 rc = g_vpe.call(cmd, &rec);
    // Any nonzero result, positive ones included, leaves `*value` as it was.
    if (rc == kSuccess)
        *value = rec.*field;
    return rc;
}

} // namespace

// Gives access to the node that the exported calls use, which lets the tests close it between
// cases.
DeviceNode &vpe_device()
{
    return g_vpe;
}

} // namespace zu

using namespace zu;

extern "C" {

ZU_S32 ZU_VPE_CreateChannel(ZU_VPE_CHANNEL VpeCh, const ZU_VPE_ChannelAttr_t *pstAttr)
{
    return set_call(ZU_VPE_CMD_CREATE_CHANNEL, VpeCh, pstAttr, &ZU_VPE_ChannelAttrRec_t::stAttr);
}

ZU_S32 ZU_VPE_DestroyChannel(ZU_VPE_CHANNEL VpeCh)
{
    return chn_call(ZU_VPE_CMD_DESTROY_CHANNEL, VpeCh);
}

ZU_S32 ZU_VPE_GetChannelAttr(ZU_VPE_CHANNEL VpeCh, ZU_VPE_ChannelAttr_t *pstAttr)
{
    // The final `true` sends the caller's structure out too, so it should hold defined values
    // before the call.
    return get_call(ZU_VPE_CMD_GET_CHANNEL_ATTR, VpeCh, pstAttr, &ZU_VPE_ChannelAttrRec_t::stAttr,
                    true);
}

ZU_S32 ZU_VPE_SetChannelAttr(ZU_VPE_CHANNEL VpeCh, const ZU_VPE_ChannelAttr_t *pstAttr)
{
    return set_call(ZU_VPE_CMD_SET_CHANNEL_ATTR, VpeCh, pstAttr, &ZU_VPE_ChannelAttrRec_t::stAttr);
}

ZU_S32 ZU_VPE_StartChannel(ZU_VPE_CHANNEL VpeCh)
{
    return chn_call(ZU_VPE_CMD_START_CHANNEL, VpeCh);
}

ZU_S32 ZU_VPE_StopChannel(ZU_VPE_CHANNEL VpeCh)
{
    return chn_call(ZU_VPE_CMD_STOP_CHANNEL, VpeCh);
}

ZU_S32 ZU_VPE_SetChannelParam(ZU_VPE_CHANNEL VpeCh, const ZU_VPE_ChannelPara_t *pstPara)
{
    return set_call(ZU_VPE_CMD_SET_CHANNEL_PARAM, VpeCh, pstPara, &ZU_VPE_ChannelParaRec_t::stPara);
}

ZU_S32 ZU_VPE_GetChannelParam(ZU_VPE_CHANNEL VpeCh, ZU_VPE_ChannelPara_t *pstPara)
{
    return get_call(ZU_VPE_CMD_GET_CHANNEL_PARAM, VpeCh, pstPara, &ZU_VPE_ChannelParaRec_t::stPara,
                    true);
}

ZU_S32 ZU_VPE_SetChannelCrop(ZU_VPE_CHANNEL VpeCh, const ZU_SYS_WindowRect_t *pstCropInfo)
{
    return set_call(ZU_VPE_CMD_SET_CHANNEL_CROP, VpeCh, pstCropInfo,
                    &ZU_VPE_ChannelCropRec_t::stCropWin);
}

ZU_S32 ZU_VPE_GetChannelCrop(ZU_VPE_CHANNEL VpeCh, ZU_SYS_WindowRect_t *pstCropInfo)
{
    return get_call(ZU_VPE_CMD_GET_CHANNEL_CROP, VpeCh, pstCropInfo,
                    &ZU_VPE_ChannelCropRec_t::stCropWin, true);
}

// Sends up to six rectangles and returns one luminance value for each. The caller's `pu32LumaData`
// must have room for u32RegionNum values.
ZU_S32 ZU_VPE_GetChannelRegionLuma(ZU_VPE_CHANNEL VpeCh, const ZU_VPE_RegionInfo_t *pstRegionInfo,
                                   ZU_U32 *pu32LumaData, ZU_S32 s32MilliSec)
{
    if (pstRegionInfo == nullptr)
        return ZU_VPE_ERR_NULL_PTR;
    // The count is checked before the array pointers, so seven regions with null arrays give the
    // illegal-parameter code, not the null-pointer one. Checking it first also keeps a huge count
    // from ever reaching the size multiplications below.
    const ZU_U32 count = pstRegionInfo->u32RegionNum;
    // The record holds six: more would overrun it.
    if (count > ZU_VPE_MAX_REGION_NUM)
        return ZU_VPE_ERR_ILLEGAL_PARAM;
    if (count != 0 && (pstRegionInfo->pstWinRect == nullptr || pu32LumaData == nullptr))
        return ZU_VPE_ERR_NULL_PTR;
    ZU_VPE_GetChannelRegionLuma_t rec{};
    rec.VpeCh = VpeCh;
    rec.u32RegionNum = count;
    // The arrays may be null when the count is zero, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (count != 0)
        std::memcpy(rec.astWinRect, pstRegionInfo->pstWinRect, count * sizeof(ZU_SYS_WindowRect_t));
    rec.s32MilliSec = s32MilliSec;
    const ZU_S32 rc = g_vpe.call(ZU_VPE_CMD_GET_CHANNEL_REGION_LUMA, &rec);
    // Copies only as many values as were asked for, even if the driver filled all six slots.
    if (rc == kSuccess && count != 0)
        std::memcpy(pu32LumaData, rec.au32LumaData, count * sizeof(ZU_U32));
    return rc;
}

ZU_S32 ZU_VPE_SetChannelRotation(ZU_VPE_CHANNEL VpeCh, ZU_SYS_Rotate_e eType)
{
    // `eType` is this function's own parameter, so its address is never null and the null check in
    // set_call cannot trigger.
    return set_call(ZU_VPE_CMD_SET_CHANNEL_ROTATION, VpeCh, &eType,
                    &ZU_VPE_ChannelRotationRec_t::eType);
}

ZU_S32 ZU_VPE_GetChannelRotation(ZU_VPE_CHANNEL VpeCh, ZU_SYS_Rotate_e *pType)
{
    // `false` keeps the caller's value out of the record: the driver sees the channel and a zero
    // rotation.
    return get_call(ZU_VPE_CMD_GET_CHANNEL_ROTATION, VpeCh, pType,
                    &ZU_VPE_ChannelRotationRec_t::eType, false);
}

ZU_S32 ZU_VPE_EnablePort(ZU_VPE_CHANNEL VpeCh, ZU_VPE_PORT PortId)
{
    return port_call(ZU_VPE_CMD_ENABLE_PORT, VpeCh, PortId);
}

ZU_S32 ZU_VPE_DisablePort(ZU_VPE_CHANNEL VpeCh, ZU_VPE_PORT PortId)
{
    return port_call(ZU_VPE_CMD_DISABLE_PORT, VpeCh, PortId);
}

ZU_S32 ZU_VPE_SetPortMode(ZU_VPE_CHANNEL VpeCh, ZU_VPE_PORT PortId,
                          const ZU_VPE_PortMode_t *pstVpeMode)
{
    if (pstVpeMode == nullptr)
        return ZU_VPE_ERR_NULL_PTR;
    // Filled by hand because set_call knows only the channel, and this record carries a port as
    // well.
    ZU_VPE_PortModeRec_t rec{};
    rec.VpeCh = VpeCh;
    rec.PortId = PortId;
    rec.stPortMode = *pstVpeMode;
    return g_vpe.call(ZU_VPE_CMD_SET_PORT_MODE, &rec);
}

ZU_S32 ZU_VPE_GetPortMode(ZU_VPE_CHANNEL VpeCh, ZU_VPE_PORT PortId, ZU_VPE_PortMode_t *pstVpeMode)
{
    if (pstVpeMode == nullptr)
        return ZU_VPE_ERR_NULL_PTR;
    // The caller's mode is not sent, unlike in the attribute, parameter and crop gets; the driver
    // receives zeros in its place.
    ZU_VPE_PortModeRec_t rec{};
    rec.VpeCh = VpeCh;
    rec.PortId = PortId;
    const ZU_S32 rc = g_vpe.call(ZU_VPE_CMD_GET_PORT_MODE, &rec);
    if (rc == kSuccess)
        *pstVpeMode = rec.stPortMode;
    return rc;
}

} // extern "C"
