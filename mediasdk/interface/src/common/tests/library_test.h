// What the user libraries' tests share: the node a library holds open, and
// the commands a scripted unit saw.
#pragma once

#include "testsupport/scripted_unit.h"
#include "zu_defs.h"
#include "zu_device.h"
#include "zu_dispatch.h"

#include <vector>

namespace libtest {

// Closes the library's descriptor of its node: the next call opens it anew.
inline void close_node(zu::DeviceNode &node)
{
    const int fd = node.take_descriptor();
    if (fd >= 0)
        zu_dispatch_close(fd);
}

// The commands the unit saw, by number.
inline std::vector<ZU_U32> numbers(const zvtest::ScriptedUnit &unit)
{
    std::vector<ZU_U32> nrs;
    for (const auto &c : unit.calls())
        nrs.push_back(ZU_IOC_NR_OF(c.cmd));
    return nrs;
}

} // namespace libtest
