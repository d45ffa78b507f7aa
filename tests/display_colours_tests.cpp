// The display's colours of RGBA pixels, in memory: the blend formula at the
// edges of alpha, the threshold without a background, the palette's order with
// its ties, and the count of 8-bit colours that share an entry.
#include <gtest/gtest.h>

#include <vector>

#include "display_colours.h"
#include "rgb565.h"
#include "unit_support.h"

namespace {

struct blend_case {
    std::uint8_t alpha;
    palette_colour want;
};

// (c x a + bg x (255 - a) + 127) / 255 for c = 200, 100, 0 over 64, 80, 96.
TEST(DisplayColours, BlendRoundsEachChannel)
{
    const std::vector<blend_case> cases = {
        {1, {65, 80, 96}}, {127, {132, 90, 48}}, {128, {132, 90, 48}}, {254, {199, 100, 0}}, {255, {200, 100, 0}}};
    for (const blend_case& c : cases) {
        SCOPED_TRACE(+c.alpha);
        EXPECT_EQ(blend({200, 100, 0}, c.alpha, {64, 80, 96}), c.want);
    }
}

image indexed(const std::vector<std::uint8_t>& rgba, std::uint32_t width, const colour_rules& rules, outcome& result,
              std::uint32_t& merged)
{
    image img;
    const auto height = static_cast<std::uint32_t>(rgba.size() / 4 / width);
    rgba_indexer indexer(width, height, pixel_mode::bits8, rules, nullptr);
    EXPECT_TRUE(indexer.ready());
    indexer.add_pixels(rgba.data(), rgba.size() / 4);
    index_report report;
    result = indexer.finish(img, report);
    merged = report.merged;
    return img;
}

// Without a background, alpha 128 and up is opaque in its colour, below it
// transparent; the transparent entry comes first, black.
TEST(DisplayColours, ThresholdWithoutBackground)
{
    outcome result;
    std::uint32_t merged = 0;
    const image img = indexed({9, 9, 9, 127, 200, 0, 0, 128, 200, 0, 0, 255, 1, 2, 3, 0}, 4, {}, result, merged);
    ASSERT_EQ(result, outcome());
    ASSERT_EQ(img.palette.colours, 2u);
    EXPECT_EQ(img.palette.alpha[0], 0);
    EXPECT_EQ(img.palette.entries[0], (palette_colour{0, 0, 0}));
    EXPECT_EQ(img.palette.entries[1], (palette_colour{200, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(img.indices.get(), img.indices.get() + 4),
              (std::vector<std::uint8_t>{0, 1, 1, 0}));
    EXPECT_EQ(img.partly_transparent, 2u);
}

// Colours of equal luminance are ordered by their RGB565 value, and 8-bit
// colours that look the same share the entry of the first of them.
TEST(DisplayColours, OrderTiesAndSharedEntries)
{
    // Two display colours of one luminance: found by search, given in the
    // order that their RGB565 values do not have.
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    const auto y = [](std::uint16_t v) {
        const palette_colour c = widen_rgb565(v);
        return 299u * c.red + 587u * c.green + 114u * c.blue;
    };
    for (unsigned a = 1; a < 65536 && high == 0; ++a) {
        for (unsigned b = a + 1; b < a + 2048 && b < 65536; ++b) {
            if (y(static_cast<std::uint16_t>(a)) == y(static_cast<std::uint16_t>(b))) {
                low = static_cast<std::uint16_t>(a);
                high = static_cast<std::uint16_t>(b);
                break;
            }
        }
    }
    ASSERT_NE(high, 0u);
    const palette_colour l = widen_rgb565(low);
    const palette_colour h = widen_rgb565(high);
    // The first pixel of `l`'s entry has its low bits set: its 8-bit colour
    // differs, its display colour does not.
    const palette_colour l2{static_cast<std::uint8_t>(l.red | 7), l.green, l.blue};
    ASSERT_EQ(to_rgb565(l2), low);
    outcome result;
    std::uint32_t merged = 0;
    const image img =
        indexed({h.red, h.green, h.blue, 255, l2.red, l2.green, l2.blue, 255, l.red, l.green, l.blue, 255}, 3, {},
                result, merged);
    ASSERT_EQ(result, outcome());
    ASSERT_EQ(img.palette.colours, 2u);
    EXPECT_EQ(img.palette.entries[0], l2) << "the lower RGB565 value first, in its first pixel's colour";
    EXPECT_EQ(img.palette.entries[1], h);
    EXPECT_EQ(merged, 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(img.indices.get(), img.indices.get() + 3),
              (std::vector<std::uint8_t>{1, 0, 0}));
}

} // namespace
