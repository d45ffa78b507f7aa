// The palette listing's columns.
#include <gtest/gtest.h>

#include "palette_listing.h"

namespace {

// Compares single lines of the palette listing with their exact text, trailing spaces and newline
// included, so that a change in any column's width fails.
struct listing_case {
    std::uint32_t index;
    std::uint8_t r, g, b;
    const char* line;
};

void PrintTo(const listing_case& c, std::ostream* os)
{
    *os << "entry" << c.index;
}

class PaletteListing : public testing::TestWithParam<listing_case> {};

TEST_P(PaletteListing, PadsToColumns)
{
    const listing_case& c = GetParam();
    EXPECT_EQ(palette_line(c.index, palette_colour{c.r, c.g, c.b}), c.line);
}

// The index is padded to two characters and each channel to three. Index 255 is wider than its
// column: it is printed whole and moves the rest of the line right by one.
INSTANTIATE_TEST_SUITE_P(Table, PaletteListing,
                         testing::Values(listing_case{3, 255, 128, 0, "Colour: 3  r:255 g:128 b:0  \n"},
                                         listing_case{12, 7, 40, 200, "Colour: 12 r:7   g:40  b:200\n"},
                                         listing_case{9, 9, 10, 99, "Colour: 9  r:9   g:10  b:99 \n"},
                                         listing_case{10, 100, 0, 255, "Colour: 10 r:100 g:0   b:255\n"},
                                         listing_case{255, 1, 2, 3, "Colour: 255 r:1   g:2   b:3  \n"}));

} // namespace
