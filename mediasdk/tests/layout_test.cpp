// The C side (kernel modules) and the C++ side (libraries) agree on every
// shared layout; the board's sizes themselves are checked at compile time.
#include "layout_c.h"

#include "zu_cv_types.h"
#include "zu_sys_types.h"
#include "zu_venc_cmd.h"
#include "zu_vpe_types.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

const zu_layout_entry kCxx[] = {ZU_LAYOUT_ENTRIES(ZU_LAYOUT_ENTRY)};

TEST(SharedLayout, CAndCxxAgree)
{
    unsigned int count = 0;
    const zu_layout_entry *c = zu_layout_from_c(&count);
    ASSERT_EQ(count, sizeof kCxx / sizeof kCxx[0]);
    for (unsigned int i = 0; i < count; ++i) {
        SCOPED_TRACE(kCxx[i].name);
        EXPECT_EQ(std::string(c[i].name), kCxx[i].name);
        EXPECT_EQ(c[i].size, kCxx[i].size);
        EXPECT_EQ(c[i].offset, kCxx[i].offset);
    }
}

} // namespace
