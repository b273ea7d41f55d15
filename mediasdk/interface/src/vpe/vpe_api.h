// libzu_vpe's node, reached by the tests through the library's internal build.
#pragma once

#include "zu_device.h"
#include "zu_vpe.h"

namespace zu {
DeviceNode &vpe_device();
} // namespace zu
