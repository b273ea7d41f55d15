// libzu_cv: one command per call on "/dev/zu_cv", and the mapping of the
// configuration memory the kernel reserves for the DSP.
#include "cv_api.h"

#include "zu_print.h"
#include "zu_sys.h"

namespace zu {

namespace {

// Shared by all functions of the library; the first command opens it and later ones reuse the
// descriptor.
DeviceNode g_cv{"cv", ZU_CV_DEVICE_PATH};

constexpr ZU_S32 kSuccess = ZU_CV_SUCCESS;
constexpr ZU_S32 kFailed = ZU_CV_ERR_FAILED;
constexpr ZU_S32 kIllegalParam = ZU_CV_ERR_ILLEGAL_PARAM;

// The function name is passed in, so that a trace from a shared helper names the public function.
// `what` must be a string literal, as it is pasted into the format.
#define CV_TRACE(func, what) ::zu::print_info("cv", func, __LINE__, "%s Function " what "\n", func)

bool valid_dev(ZU_CV_DEV dev)
{
    return dev < ZU_CV_MAX_DEV_NUM;
}

// The limits are exclusive: on device 0, channel 63 is accepted and 64 is refused.
bool valid_chn(ZU_CV_DEV dev, ZU_CV_CHN chn)
{
    return valid_dev(dev) && chn < ZU_CV_MAX_CHN_NUM;
}

// Sends a command whose record is just the device id and returns the unit's answer unchanged. A
// refused id returns before the node is opened and leaves an "In" trace without an "Exit".
ZU_S32 dev_call(const char *func, ZU_U32 cmd, ZU_CV_DEV dev)
{
    CV_TRACE(func, "In");
    if (!valid_dev(dev))
        return kIllegalParam;
    ZU_CV_DevRec_t rec{};
    rec.devId = dev;
    const ZU_S32 rc = g_cv.call(cmd, &rec);
    CV_TRACE(func, "Exit");
    return rc;
}

ZU_S32 chn_call(const char *func, ZU_U32 cmd, ZU_CV_DEV dev, ZU_CV_CHN chn)
{
    CV_TRACE(func, "In");
    if (!valid_chn(dev, chn))
        return kIllegalParam;
    // The destroy command uses this record too, since both carry only the two ids.
    ZU_CV_CreateChannel_t rec{};
    rec.devId = dev;
    rec.chnId = chn;
    const ZU_S32 rc = g_cv.call(cmd, &rec);
    CV_TRACE(func, "Exit");
    return rc;
}

// A port-attribute command; a null attribute pointer is refused before the call.
template <typename Record, typename Attr>
ZU_S32 attr_call(const char *func, ZU_U32 cmd, ZU_CV_DEV dev, ZU_CV_CHN chn, ZU_CV_PORT port,
                 Attr *attr, bool read_back)
{
    CV_TRACE(func, "In");
    if (attr == nullptr)
        return ZU_CV_ERR_NULL_PTR;
    Record rec{};
    // The ids go to the unit as given; the range checks of dev_call and chn_call are not applied
    // here.
    rec.devId = dev;
    rec.chnId = chn;
    rec.portId = port;
    // For a read the attribute stays zeroed, so none of the caller's old values reach the unit.
    if (!read_back)
        rec.stAttr = *attr;
    const ZU_S32 rc = g_cv.call(cmd, &rec);
    // Only kSuccess copies the answer back, and a plain 0 is not kSuccess. After any other result
    // the caller's structure is unchanged.
    if (read_back && rc == kSuccess)
        *attr = rec.stAttr;
    CV_TRACE(func, "Exit");
    return rc;
}

} // namespace

DeviceNode &cv_device()
{
    return g_cv;
}

} // namespace zu

using namespace zu;

extern "C" {

ZU_S32 ZU_CV_CreateDev(ZU_CV_DEV devId)
{
    return dev_call(__func__, ZU_CV_CMD_CREATE_DEV, devId);
}

ZU_S32 ZU_CV_DestroyDev(ZU_CV_DEV devId)
{
    return dev_call(__func__, ZU_CV_CMD_DESTROY_DEV, devId);
}

ZU_S32 ZU_CV_CreateChn(ZU_CV_DEV devId, ZU_CV_CHN chnId)
{
    return chn_call(__func__, ZU_CV_CMD_CREATE_CHN, devId, chnId);
}

ZU_S32 ZU_CV_DestroyChn(ZU_CV_DEV devId, ZU_CV_CHN chnId)
{
    return chn_call(__func__, ZU_CV_CMD_DESTROY_CHN, devId, chnId);
}

ZU_S32 ZU_CV_SetInputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId, ZU_CV_PORT portId,
                              ZU_CV_InputPortAttr_t *pstAttr)
{
    // The record type is spelled out because no argument mentions it; the attribute type is
    // deduced from pstAttr and must match the record's stAttr.
    return attr_call<ZU_CV_InputPortAttrRec_t>(__func__, ZU_CV_CMD_SETINPUTPORTATTR, devId, chnId,
                                               portId, pstAttr, false);
}

ZU_S32 ZU_CV_GetInputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId, ZU_CV_PORT portId,
                              ZU_CV_InputPortAttr_t *pstAttr)
{
    return attr_call<ZU_CV_InputPortAttrRec_t>(__func__, ZU_CV_CMD_GETINPUTPORTATTR, devId, chnId,
                                               portId, pstAttr, true);
}

ZU_S32 ZU_CV_SetOutputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId, ZU_CV_PORT portId,
                               ZU_CV_OutputPortAttr_t *pstAttr)
{
    return attr_call<ZU_CV_OutputPortAttrRec_t>(__func__, ZU_CV_CMD_SETOUTPUTPORTATTR, devId, chnId,
                                                portId, pstAttr, false);
}

ZU_S32 ZU_CV_GetOutputPortAttr(ZU_CV_DEV devId, ZU_CV_CHN chnId, ZU_CV_PORT portId,
                               ZU_CV_OutputPortAttr_t *pstAttr)
{
    return attr_call<ZU_CV_OutputPortAttrRec_t>(__func__, ZU_CV_CMD_GETOUTPUTPORTATTR, devId, chnId,
                                                portId, pstAttr, true);
}

// Asks the unit for the physical address, then maps u32Size bytes of it. Any failure on the way
// becomes kFailed, so the unit's own error code is not passed on. A caller that receives the
// mapping removes it with ZU_SYS_Munmap and the same size.
ZU_S32 ZU_CV_GetCdnnCfgBuf(void **ppVirAddr, ZU_U32 u32Size, ZU_PHY *pPhyAddr)
{
    CV_TRACE(__func__, "In");
    // Both outputs are cleared before anything can fail, so each error return leaves null and 0
    // behind.
    if (ppVirAddr != nullptr)
        *ppVirAddr = nullptr;
    if (pPhyAddr != nullptr)
        *pPhyAddr = 0;
    ZU_CV_GetCdnnCfgBuf_t rec{};
    rec.u32Size = u32Size;
    if (g_cv.call(ZU_CV_CMD_GET_CDNN_CFG_BUF, &rec) != kSuccess)
        return kFailed;
    void *virt = nullptr;
    // ZU_SYS_Mmap reports success as 0, unlike the cv commands, so kSuccess must not be used here.
    if (ZU_SYS_Mmap(rec.phyAddr, u32Size, &virt, 0) != 0 || virt == nullptr)
        return kFailed;
    if (ppVirAddr != nullptr)
        *ppVirAddr = virt;
    else
        ZU_SYS_Munmap(virt, u32Size); // nobody keeps the mapping: don't leave it behind
    // The address is reported even when the caller took no mapping.
    if (pPhyAddr != nullptr)
        *pPhyAddr = rec.phyAddr;
    CV_TRACE(__func__, "Exit");
    return kSuccess;
}

} // extern "C"
