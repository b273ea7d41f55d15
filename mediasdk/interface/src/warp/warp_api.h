// libzu_warp's own state: the channel's configuration buffer, which the
// library allocates from the base library and hands to the kernel by its
// physical address. Tests reach it through the library's internal build.
#pragma once

#include "zu_device.h"
#include "zu_warp.h"

#include <mutex>

struct zu_warp_channel_t {
    ZU_U32 u32ChnId;            // stored by ZU_WARP_CreateChannel
    ZU_BOOL bInited;            // not used by the library
    ZU_SYS_ChnPort_t stChnPort; // not used by the library
    ZU_PHY phyConfAddr;         // 0 when no buffer
    void *virConfAddr;          // the buffer's user mapping, nullptr when none
    std::mutex mtxConf;         // guards the buffer and the channel's create and destroy
};

struct zu_warp_device_t {
    ZU_U32 u32DevId;
    zu_warp_channel_t stChn;
};

struct zu_warp_module_t {
    zu_warp_device_t stDev;
};

extern zu_warp_module_t _stWarpModule;

namespace zu {
DeviceNode &warp_device();
} // namespace zu
