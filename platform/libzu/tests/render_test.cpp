#include <gtest/gtest.h>

#include <string.h>

#include "zu_sim.h"

namespace {

std::string describe(const uint16_t (&words)[16])
{
    uint8_t bytes[32];
    memcpy(bytes, words, sizeof bytes);
    return zu_sim::describe_image(bytes, sizeof bytes);
}

} // namespace

TEST(TerminalFace, ImagesReadAsTheClockFace)
{
    struct Case {
        uint16_t words[16];
        const char *text;
    } cases[] = {
        // 07:45 with colon, "TUE  1217" with the dot, wifi and pm lit.
        {{0x7EFC | 1, 0x70E0 | 1, 0x3366, 0x5BB6, 0x4024, 0x3E00, 0x4F80, 0, 0, 0x3010, 0x6D80 | 1,
          0x3010, 0x7200, 0x0040 | 0x0014, 0, 0},
         "  07:45   TUE  12.17   wifi pm"},
        // No colon, blank places, unknown segment patterns, the "up-o" glyph.
        {{0, 0x63C6, 0x1234, 0x376E, 0, 0x0E00, 0, 0, 0, 0, 0, 0, 0, 0x4000 | 0x0200, 0, 0},
         "   \u00b0 *H    L           alarm1 lamp"},
        // The all-segments test image.
        {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
          0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
         "  **:**   *******.**   alarm1 alarm2 bed moon music lamp contrast bt wifi am pm"},
        // Digits that share a glyph with a letter read as letters among
        // letters: " SET WIFI", "HELLO" beside "1205" and "ON".
        {{0x7EFC, 0x76EC, 0x6DDA, 0x7EFC, 0, 0x5B80, 0x4F80, 0x4024, 0, 0x360A, 0x4824, 0x4780,
          0x4824, 0, 0, 0},
         "  ON 20    SET WI FI  "},
        {{0x3060 | 1, 0x6DDA | 1, 0x7EFC, 0x5BB6, 0x3780, 0x4F80, 0x0E00, 0x0E00, 0x7E00, 0, 0, 0,
          0, 0, 0, 0},
         "  12:05   HELLO       "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(c.words), c.text);
    EXPECT_EQ(zu_sim::describe_image(nullptr, 32), "(no image)");
}
