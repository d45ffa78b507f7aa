// What a run says before it writes, from the image in memory: the count of
// pixels past a limit, each diagnostic's text, kind and order, which of them
// mean lost colours, and the entry a pixel's index reaches in each mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics.h"
#include "display_model.h"
#include "messages.h"
#include "unit_support.h"

namespace {

// The pixels at or above a limit are counted, each pixel once, however the
// count is blocked.
TEST(Diagnostics, CountsThePixelsAboveTheLimit)
{
    for (const std::int32_t side : {1, 17, 300, 700}) {
        SCOPED_TRACE(side);
        const bmp_fixture fixture = random_image(side, side, 256, 256, static_cast<std::uint32_t>(side));
        const image img = image_of(fixture.pixels, static_cast<std::uint32_t>(side));
        for (const unsigned limit : {4U, 16U, 255U, 256U}) {
            std::uint64_t expected = 0;
            for (const std::uint8_t p : fixture.pixels) expected += p >= limit ? 1 : 0;
            EXPECT_EQ(pixels_at_or_above(img, limit), expected) << "limit " << limit;
        }
        // Indices cut to a mode's field first.
        for (const std::uint8_t mask : {std::uint8_t{3}, std::uint8_t{15}}) {
            for (const unsigned limit : {0U, 1U, 3U, mask + 1U}) {
                std::uint64_t expected = 0;
                for (const std::uint8_t p : fixture.pixels) expected += (p & mask) >= limit ? 1 : 0;
                EXPECT_EQ(pixels_at_or_above(img, limit, mask), expected) << "limit " << limit << " mask " << +mask;
            }
        }
    }
}

struct diagnostics_case {
    const char* name;
    int bits;
    std::uint32_t colours; // palette entries
    std::uint32_t width;
    std::vector<std::uint8_t> pixels;
    bool allow_wide;
    std::vector<text_kind> kinds; // the diagnostics' kinds, in order
    std::vector<bool> lost;       // whether each tells of lost colours
    std::vector<std::string> starts;
};

void PrintTo(const diagnostics_case& c, std::ostream* os)
{
    *os << c.name;
}

class Diagnostics : public testing::TestWithParam<diagnostics_case> {};

TEST_P(Diagnostics, SayWhatTheDisplayLosesInOrder)
{
    const diagnostics_case& c = GetParam();
    image img = image_of(c.pixels, c.width);
    img.palette.colours = c.colours;
    diagnostic_options options;
    options.allow_wide = c.allow_wide;
    const std::vector<diagnostic> got = run_diagnostics(img, mode(c.bits), options);
    ASSERT_EQ(got.size(), c.kinds.size());
    bool any_lost = false;
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(got[i].text);
        EXPECT_EQ(got[i].kind, c.kinds[i]);
        EXPECT_EQ(got[i].loses_colour, c.lost[i]);
        EXPECT_EQ(got[i].text.rfind(say(message::warning) + c.starts[i], 0), 0u);
        any_lost = any_lost || c.lost[i];
    }
    EXPECT_EQ(any_loses_colour(got), any_lost);
}

const std::vector<std::uint8_t> wide_row(300, 1);

INSTANTIATE_TEST_SUITE_P(
    Table, Diagnostics,
    testing::Values(
        diagnostics_case{"Fits", 4, 16, 2, {0, 15}, false, {}, {}, {}},
        // A table larger than the mode whose left-out entries no pixel uses:
        // a note, which loses nothing.
        diagnostics_case{
            "LargeTableUnused", 4, 20, 2, {0, 15}, false, {text_kind::progress}, {false}, {"Your image has 20"}},
        diagnostics_case{
            "LargeTableUsed", 4, 20, 2, {0, 16}, false, {text_kind::warning}, {true}, {"Your image has 20"}},
        // 5 cut to 2 bits is 1, which has an entry; 2 has none.
        diagnostics_case{"PastThePalette", 2, 2, 2, {5, 2}, false, {text_kind::warning}, {true}, {"1 of 2 pixels"}},
        diagnostics_case{"Wide", 8, 2, 300, wide_row, false, {text_kind::warning}, {false}, {"The image is 300 x 1"}},
        diagnostics_case{"WideAllowed", 8, 2, 300, wide_row, true, {}, {}, {}},
        diagnostics_case{"LargeTableAndWide",
                         4,
                         20,
                         300,
                         std::vector<std::uint8_t>(300, 17),
                         false,
                         {text_kind::warning, text_kind::warning},
                         {true, false},
                         {"Your image has 20", "The image is 300 x 1"}},
        diagnostics_case{"PastThePaletteAndWide",
                         8,
                         3,
                         300,
                         std::vector<std::uint8_t>(300, 7),
                         false,
                         {text_kind::warning, text_kind::warning},
                         {true, false},
                         {"300 of 300 pixels use indices past the 3", "The image is 300 x 1"}}),
    [](const testing::TestParamInfo<diagnostics_case>& info) { return std::string(info.param.name); });

// The entry each index shows: its low bits, the mode's field.
TEST(Diagnostics, IndicesAreCutToTheModesField)
{
    for (unsigned index = 0; index < 256; ++index) {
        const auto i = static_cast<std::uint8_t>(index);
        EXPECT_EQ(entry_shown(pixel_mode::bits8, i), index);
        EXPECT_EQ(entry_shown(pixel_mode::bits4, i), index % 16);
        EXPECT_EQ(entry_shown(pixel_mode::bits2, i), index % 4);
    }
}

} // namespace
