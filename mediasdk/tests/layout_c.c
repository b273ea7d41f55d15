/*
 * The shared headers compiled as C, as the kernel side compiles them: the
 * sizes and offsets its compiler gives, for the C++ side to compare.
 */
#include "layout_c.h"

#include "zu_cv_types.h"
#include "zu_sys_types.h"
#include "zu_venc_cmd.h"
#include "zu_vpe_types.h"

static const struct zu_layout_entry entries[] = {ZU_LAYOUT_ENTRIES(ZU_LAYOUT_ENTRY)};

const struct zu_layout_entry *zu_layout_from_c(unsigned int *count)
{
    *count = sizeof(entries) / sizeof(entries[0]);
    return entries;
}
