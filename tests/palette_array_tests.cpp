// The display's colours, RGB565 at the edges, and the palette array.
#include <gtest/gtest.h>

#include <vector>

#include "rgb565.h"
#include "source_text.h"
#include "unit_support.h"

namespace {

// Checks the conversion of 8-bit colours to RGB565 against a table of edge values, then the C text
// of a palette array. The array test shares one palette between its cases and changes only the
// colour count.
struct rgb_case {
    std::uint8_t r, g, b;
    unsigned value;
};

// Unary plus makes each byte an int, which prints as a number, not a character.
void PrintTo(const rgb_case& c, std::ostream* os)
{
    *os << +c.r << "," << +c.g << "," << +c.b;
}

class CLayoutRgb565 : public testing::TestWithParam<rgb_case> {};

TEST_P(CLayoutRgb565, DropsLowBits)
{
    const rgb_case& c = GetParam();
    EXPECT_EQ(to_rgb565(palette_colour{c.r, c.g, c.b}), c.value);
}

// Red and blue lose three bits, green two: 0,4,8 gives 1 << 5 | 1 = 33, while 7,3,7 gives 0.
INSTANTIATE_TEST_SUITE_P(Table, CLayoutRgb565,
                         testing::Values(rgb_case{0, 0, 0, 0}, rgb_case{0, 4, 8, 33}, rgb_case{7, 3, 7, 0},
                                         rgb_case{0x07, 0x07, 0x07, 32}, rgb_case{0x08, 0x08, 0x08, 2113},
                                         rgb_case{255, 255, 255, 65535}, rgb_case{255, 0, 0, 63488},
                                         rgb_case{0, 255, 0, 2016}, rgb_case{0, 0, 255, 31}, rgb_case{0, 0xFC, 0, 2016},
                                         rgb_case{0, 0xFB, 0, 1984}));

TEST(CLayout, PaletteArrayListsEntriesUpToModeLimit)
{
    palette_table palette;
    // A red of i * 8 converts to i * 2048, so each number shows its entry's index.
    for (unsigned i = 0; i < 20; ++i) palette.entries[i] = palette_colour{static_cast<std::uint8_t>(i * 8), 0, 0};
    // Two bits cap 20 colours at four entries; no colours still gives a complete array.
    struct {
        int bits;
        std::uint32_t colours;
        const char* text;
    } cases[] = {
        {2, 20, "const uint16_t x_pal[] = {\n0,2048,4096,6144\n};\n\n"},
        {4, 2, "const uint16_t x_pal[] = {\n0,2048\n};\n\n"},
        {8, 0, "const uint16_t x_pal[] = {\n};\n\n"},
        {8, 1, "const uint16_t x_pal[] = {\n0\n};\n\n"},
    };
    for (const auto& c : cases) {
        palette.colours = c.colours;
        EXPECT_EQ(with_lf(palette_array(mode(c.bits), "x", palette)), c.text)
            << c.bits << " bits, " << c.colours << " colours";
    }
}

} // namespace
