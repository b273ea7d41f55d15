// libzu_cv's node, reached by the tests through the library's internal build.
#pragma once

#include "zu_cv.h"
#include "zu_device.h"

namespace zu {
DeviceNode &cv_device();
} // namespace zu
