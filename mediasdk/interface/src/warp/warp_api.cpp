// libzu_warp: one command per call on "/dev/zu_warp", and the channel's
// configuration buffer in physically contiguous memory, which the kernel
// reads by its physical address and the application through the library.
#include "warp_api.h"

#include "zu_print.h"
#include "zu_sys.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

// Carries the exported ZU_WARP calls to the kernel by filling a record and passing it with a
// command to g_warp. Channel creation allocates and maps a buffer, gives its physical address to
// the kernel and enables the channel and its ports; destruction runs the other way. Between the
// two, the configuration calls copy through the mapping and issue no command. The buffer's
// addresses live in _stWarpModule under mtxConf, and there is room for one channel, device 0
// channel 0.
zu_warp_module_t _stWarpModule;

namespace zu {

namespace {

DeviceNode g_warp{"warp", ZU_WARP_DEVICE_PATH};

#define WARP_INFO(...) ZU_PRINT_INFO("warp", __VA_ARGS__)

constexpr ZU_U32 kConfigSize = sizeof(ZU_WARP_Config_t);
constexpr ZU_S32 kSuccess = ZU_WARP_SUCCESS;
constexpr ZU_S32 kFailed = ZU_WARP_ERR(E_ZU_ERR_FAILED);
constexpr ZU_S32 kIllegalParam = ZU_WARP_ERR(E_ZU_ERR_ILLEGAL_PARAM);
constexpr ZU_S32 kNullPtr = ZU_WARP_ERR(E_ZU_ERR_NULL_PTR);

// Guards the single buffer slot: other ids would end up sharing it. The trigger and port-attribute
// calls do not use this check and pass their ids on, so TriggerChannel(0, 2) sends {0, 2}.
bool single_channel(ZU_WARP_DEV dev, ZU_WARP_CHN chn)
{
    return dev == 0 && chn == 0;
}

// For log lines only: the upper half of a 64-bit pointer is dropped, so the result cannot be
// turned back into an address.
ZU_U32 user_address(const void *p)
{
    return static_cast<ZU_U32>(reinterpret_cast<uintptr_t>(p));
}

ZU_S32 dev_call(ZU_U32 cmd, ZU_WARP_DEV dev)
{
    ZU_WARP_DevRec_t rec{};
    rec.devId = dev;
    return g_warp.call(cmd, &rec);
}

ZU_S32 chn_call(ZU_U32 cmd, ZU_WARP_DEV dev, ZU_WARP_CHN chn)
{
    ZU_WARP_ChnRec_t rec{};
    rec.devId = dev;
    rec.chnId = chn;
    return g_warp.call(cmd, &rec);
}

// Serves the enable and disable commands, which use port 0.
ZU_S32 port_call(ZU_U32 cmd, ZU_WARP_DEV dev, ZU_WARP_CHN chn, ZU_WARP_PORT port)
{
    ZU_WARP_PortRec_t rec{};
    rec.devId = dev;
    rec.chnId = chn;
    rec.portId = port;
    return g_warp.call(cmd, &rec);
}

// A port-attribute command, traced under the exported function's name.
template <typename Record, typename Attr>
ZU_S32 attr_call(const char *func, ZU_U32 cmd, ZU_WARP_DEV dev, ZU_WARP_CHN chn, ZU_WARP_PORT port,
                 Attr *attr, bool read_back)
{
    print_info("warp", func, __LINE__, "%s Function In\n", func);
    // Returns before a record is built, so the trace has an In line and no Exit line.
    if (attr == nullptr)
        return kNullPtr;
    Record rec{};
    rec.devId = dev;
    rec.chnId = chn;
    rec.portId = port;
    // A get sends zeroed attributes, whatever the caller's struct holds.
    if (!read_back)
        rec.stAttr = *attr;
    const ZU_S32 rc = g_warp.call(cmd, &rec);
    // On failure the caller's struct keeps its old values, even if the record came back filled.
    if (read_back && rc == kSuccess)
        *attr = rec.stAttr;
    print_info("warp", func, __LINE__, "%s Function Exit\n", func);
    return rc;
}

// The channel's buffer; the caller holds mtxConf.
ZU_S32 alloc_instance_buf_locked(ZU_WARP_DEV dev, ZU_WARP_CHN chn)
{
    WARP_INFO("%s Function In\n", __func__);
    if (!single_channel(dev, chn))
        return kIllegalParam;
    zu_warp_channel_t &c = _stWarpModule.stDev.stChn;
    // Three states are possible: both addresses set, which is reused; only the physical one, left
    // by a failed mapping, which is mapped again; or neither, which needs both steps.
    if (c.phyConfAddr != 0 && c.virConfAddr != nullptr) {
        WARP_INFO("Dev%d_Chn%d instanceBuf has been alloced, phyAddr[%llu], usrAddr[%u]\n", dev,
                  chn, c.phyConfAddr, user_address(c.virConfAddr));
        return kSuccess;
    }
    if (c.phyConfAddr == 0 &&
        ZU_SYS_MMA_Alloc("mma_heap_name0", kConfigSize, &c.phyConfAddr) != 0) {
        // The allocator was given the field itself, and a non-zero value left there would pass for
        // a block on the next call.
        c.phyConfAddr = 0;
        WARP_INFO("Dev%d_Chn%d instanceBuf alloc failed\n", dev, chn);
        return kFailed;
    }
    void *virt = nullptr;
    // The physical address is kept on failure, so a retry maps the same block and allocates
    // nothing new.
    if (ZU_SYS_Mmap(c.phyConfAddr, kConfigSize, &virt, 0) != 0 || virt == nullptr) {
        WARP_INFO("Dev%d_Chn%d instanceBuf map failed\n", dev, chn);
        return kFailed;
    }
    c.virConfAddr = virt;
    WARP_INFO("%s Function Exit\n", __func__);
    return kSuccess;
}

// The caller holds mtxConf. Each address is cleared right after its own step succeeds, so a call
// repeated after a failure resumes where it stopped, and a call with no buffer succeeds.
ZU_S32 free_instance_buf_locked(ZU_WARP_DEV dev, ZU_WARP_CHN chn)
{
    WARP_INFO("%s Function In\n", __func__);
    if (!single_channel(dev, chn))
        return kIllegalParam;
    zu_warp_channel_t &c = _stWarpModule.stDev.stChn;
    if (c.virConfAddr != nullptr) {
        if (ZU_SYS_Munmap(c.virConfAddr, kConfigSize) != 0) {
            WARP_INFO("Dev%d_Chn%d instanceBuf unmap failed\n", dev, chn);
            return kFailed;
        }
        c.virConfAddr = nullptr;
    }
    if (c.phyConfAddr != 0) {
        if (ZU_SYS_MMA_Free(c.phyConfAddr) != 0) {
            WARP_INFO("Dev%d_Chn%d instanceBuf free failed\n", dev, chn);
            return kFailed;
        }
        c.phyConfAddr = 0;
    }
    WARP_INFO("%s Function Exit\n", __func__);
    return kSuccess;
}

// Copies the configuration into or out of the channel's buffer.
ZU_S32 copy_config(ZU_WARP_DEV dev, ZU_WARP_CHN chn, ZU_WARP_Config_t *config, bool to_buffer)
{
    // The ids are tested before the pointer, so a foreign channel with a null configuration gives
    // kFailed, not kNullPtr.
    if (!single_channel(dev, chn))
        return kFailed;
    if (config == nullptr)
        return kNullPtr;
    zu_warp_channel_t &c = _stWarpModule.stDev.stChn;
    // Held across both the check and the copy, so that DestroyChannel cannot unmap the buffer in
    // between.
    std::lock_guard<std::mutex> lock(c.mtxConf);
    if (c.phyConfAddr == 0 || c.virConfAddr == nullptr) {
        printf("Dev%d_Chn%d instanceBuf has not been created\n", dev, chn);
        return kFailed;
    }
    if (to_buffer)
        std::memcpy(c.virConfAddr, config, kConfigSize);
    else
        std::memcpy(config, c.virConfAddr, kConfigSize);
    return kSuccess;
}

} // namespace

// The node is private to this source, and this is how tests reach it to take its descriptor.
DeviceNode &warp_device()
{
    return g_warp;
}

} // namespace zu

using namespace zu;

extern "C" {

// The device calls leave the id to the kernel and return its result as it is; none of them touches
// the channel's buffer.
ZU_S32 ZU_WARP_CreateDevice(ZU_WARP_DEV devId)
{
    return dev_call(ZU_WARP_CMD_CREATE_DEV, devId);
}

ZU_S32 ZU_WARP_DestroyDevice(ZU_WARP_DEV devId)
{
    return dev_call(ZU_WARP_CMD_DESTROY_DEV, devId);
}

ZU_S32 ZU_WARP_StartDev(ZU_WARP_DEV devId)
{
    return dev_call(ZU_WARP_CMD_STARTDEV, devId);
}

ZU_S32 ZU_WARP_StopDev(ZU_WARP_DEV devId)
{
    return dev_call(ZU_WARP_CMD_STOPDEV, devId);
}

ZU_S32 ZU_WARP_CreateChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId)
{
    if (!single_channel(devId, chnId)) {
        WARP_INFO("Dev%d_Chn%d create instanceBuf failed\n", devId, chnId);
        return kFailed;
    }
    zu_warp_channel_t &c = _stWarpModule.stDev.stChn;
    {
        // Covers the allocation and the create command together, so that a concurrent destroy
        // cannot free the block whose address is being handed over.
        std::lock_guard<std::mutex> lock(c.mtxConf);
        c.u32ChnId = chnId;
        WARP_INFO("%s %d: AllocInstanceBuf\n", __func__, __LINE__);
        if (alloc_instance_buf_locked(devId, chnId) != kSuccess) {
            WARP_INFO("Dev%d_Chn%d create instanceBuf failed\n", devId, chnId);
            return kFailed;
        }
        WARP_INFO("%s %d: create Chn\n", __func__, __LINE__);
        ZU_WARP_CreateChannel_t rec{};
        rec.devId = devId;
        rec.chnId = chnId;
        rec.phyAddr = c.phyConfAddr;
        // The kernel's code is not passed on: 0xA0152003 from the device becomes 0xA015201D for
        // the caller.
        if (g_warp.call(ZU_WARP_CMD_CREATE_CHN, &rec) != kSuccess) {
            // The buffer stays for the next attempt.
            WARP_INFO("Dev%d Create chn%d failed\n", devId, chnId);
            return kFailed;
        }
    }
    WARP_INFO("%s %d: enable Chn\n", __func__, __LINE__);
    // The lock is already released here, and the return value reflects the create command, not
    // these three.
    chn_call(ZU_WARP_CMD_ENABLECHANNEL, devId, chnId);
    WARP_INFO("%s %d: enable inputport\n", __func__, __LINE__);
    port_call(ZU_WARP_CMD_ENABLEINPUTPORT, devId, chnId, 0);
    WARP_INFO("%s %d: enable outputport\n", __func__, __LINE__);
    port_call(ZU_WARP_CMD_ENABLEOUTPUTPORT, devId, chnId, 0);
    return kSuccess;
}

ZU_S32 ZU_WARP_DestroyChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId)
{
    WARP_INFO("%s Function In\n", __func__);
    if (!single_channel(devId, chnId))
        return kIllegalParam;
    // Ports go down before the channel they belong to, the reverse of creation.
    port_call(ZU_WARP_CMD_DISABLEOUTPUTPORT, devId, chnId, 0);
    port_call(ZU_WARP_CMD_DISABLEINPUTPORT, devId, chnId, 0);
    chn_call(ZU_WARP_CMD_DISABLECHANNEL, devId, chnId);
    zu_warp_channel_t &c = _stWarpModule.stDev.stChn;
    std::lock_guard<std::mutex> lock(c.mtxConf);
    // Must come before the buffer is freed, because the kernel has been given its physical
    // address. If the command is refused, the buffer stays.
    if (chn_call(ZU_WARP_CMD_DESTROY_CHN, devId, chnId) != kSuccess) {
        WARP_INFO("Dev%d destroy chn%d failed\n", devId, chnId);
        return kFailed;
    }
    // mtxConf is already held and is not recursive, so the helper must not lock it again.
    if (free_instance_buf_locked(devId, chnId) != kSuccess) {
        WARP_INFO("Dev%d_Chn%d free instanceBuf failed\n", devId, chnId);
        return kFailed;
    }
    WARP_INFO("%s Function Exit\n", __func__);
    return kSuccess;
}

ZU_S32 ZU_WARP_TriggerChannel(ZU_WARP_DEV devId, ZU_WARP_CHN chnId)
{
    WARP_INFO("%s Function In\n", __func__);
    const ZU_S32 rc = chn_call(ZU_WARP_CMD_TRIGGER_CHN, devId, chnId);
    WARP_INFO("%s Function Exit\n", __func__);
    return rc;
}

ZU_S32 ZU_WARP_SetInputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId, ZU_WARP_PORT portId,
                                ZU_WARP_InputPortAttr_t *pstAttr)
{
    return attr_call<ZU_WARP_InputPortAttrRec_t>(__func__, ZU_WARP_CMD_SETINPUTPORTATTR, devId,
                                                 chnId, portId, pstAttr, false);
}

// pstAttr is output only and is written just on success.
ZU_S32 ZU_WARP_GetInputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId, ZU_WARP_PORT portId,
                                ZU_WARP_InputPortAttr_t *pstAttr)
{
    return attr_call<ZU_WARP_InputPortAttrRec_t>(__func__, ZU_WARP_CMD_GETINPUTPORTATTR, devId,
                                                 chnId, portId, pstAttr, true);
}

ZU_S32 ZU_WARP_SetOutputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId, ZU_WARP_PORT portId,
                                 ZU_WARP_OutputPortAttr_t *pstAttr)
{
    return attr_call<ZU_WARP_OutputPortAttrRec_t>(__func__, ZU_WARP_CMD_SETOUTPUTPORTATTR, devId,
                                                  chnId, portId, pstAttr, false);
}

ZU_S32 ZU_WARP_GetOutputPortAttr(ZU_WARP_DEV devId, ZU_WARP_CHN chnId, ZU_WARP_PORT portId,
                                 ZU_WARP_OutputPortAttr_t *pstAttr)
{
    return attr_call<ZU_WARP_OutputPortAttrRec_t>(__func__, ZU_WARP_CMD_GETOUTPUTPORTATTR, devId,
                                                  chnId, portId, pstAttr, true);
}

// Needs a created channel. The Exit line appears only when the copy was made.
ZU_S32 ZU_WARP_SetChnConfig(ZU_WARP_DEV devId, ZU_WARP_CHN chnId, ZU_WARP_Config_t *pstConfig)
{
    WARP_INFO("%s Function In\n", __func__);
    const ZU_S32 rc = copy_config(devId, chnId, pstConfig, true);
    if (rc == kSuccess)
        WARP_INFO("%s Function Exit\n", __func__);
    return rc;
}

// Reads the shared buffer itself, so it returns what the memory holds now, not a copy the library
// keeps.
ZU_S32 ZU_WARP_GetChnConfig(ZU_WARP_DEV devId, ZU_WARP_CHN chnId, ZU_WARP_Config_t *pstConfig)
{
    WARP_INFO("%s Function In\n", __func__);
    const ZU_S32 rc = copy_config(devId, chnId, pstConfig, false);
    if (rc == kSuccess)
        WARP_INFO("%s Function Exit\n", __func__);
    return rc;
}

} // extern "C"
