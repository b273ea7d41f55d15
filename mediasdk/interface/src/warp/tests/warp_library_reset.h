// Puts libzu_warp back as a fresh process has it: the node's descriptor
// closed (the unit sees its client leave) and no configuration buffer.
#pragma once

#include "warp_api.h"

#include "zu_dispatch.h"

namespace warptest {

inline void reset_library()
{
    const int fd = zu::warp_device().take_descriptor();
    if (fd >= 0)
        zu_dispatch_close(fd);
    zu_warp_channel_t &c = _stWarpModule.stDev.stChn;
    c.phyConfAddr = 0;
    c.virConfAddr = nullptr;
    c.u32ChnId = 0;
}

} // namespace warptest
