/*
 * The dump callbacks of the warp unit, whose banner pairs the
 * computer-vision unit prints too.
 */
#ifndef ZU_WARP_DUMP_H
#define ZU_WARP_DUMP_H

#include "zu_sys_kapi.h"

extern zu_sys_DevDumpOps_t zu_warp_dump_ops;

#endif /* ZU_WARP_DUMP_H */
