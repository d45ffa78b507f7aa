// The header records: how many colour-table entries a header gives.
#include <gtest/gtest.h>

#include "bmp_header.h"

namespace {

// A clr_used of 0 leaves the count to be worked out from off_bits.
struct count_case {
    std::uint16_t bit_count;
    std::uint32_t clr_used;
    std::uint32_t off_bits;
    std::uint32_t expected;
};

// gtest finds this by argument-dependent lookup and prints it with a failing row, whose test name
// holds only its index.
void PrintTo(const count_case& c, std::ostream* os)
{
    *os << c.bit_count << "bit_used" << c.clr_used << "_off" << c.off_bits;
}

class BmpHeaderColourCount : public testing::TestWithParam<count_case> {};

TEST_P(BmpHeaderColourCount, IsBoundedByFormatAndFile)
{
    // biSize stays 40, so after the 14-byte file header the table starts at byte 54, the base of
    // the offsets below.
    const count_case& c = GetParam();
    BITMAPFILEHEADER bf;
    bf.bfOffBits = c.off_bits;
    BITMAPINFOHEADER bmi;
    bmi.biSize = 40;
    bmi.biBitCount = c.bit_count;
    bmi.biClrUsed = c.clr_used;
    EXPECT_EQ(palette_length(bf, bmi), c.expected);
}

// With clr_used 0 the gap past byte 54 counts, 4 bytes an entry, rounded down and capped at
// 2^bits: 40 bytes give 10, 1030 give 257, cut to 256. An offset of 20 must give 0, not wrap
// round. A nonzero clr_used has the same cap but ignores the gap. Depths 2, 16, 24 and 32 give 0.
INSTANTIATE_TEST_SUITE_P(
    Table, BmpHeaderColourCount,
    testing::Values(count_case{8, 0, 54 + 1024, 256}, count_case{8, 0, 54 + 1030, 256}, count_case{8, 0, 54 + 40, 10},
                    count_case{8, 0, 54 + 3, 0}, count_case{8, 0, 54, 0}, count_case{8, 0, 20, 0},
                    count_case{8, 0, 0xFFFFFFFF, 256}, count_case{8, 16, 54, 16}, count_case{8, 256, 54, 256},
                    count_case{8, 257, 2000, 256}, count_case{8, 0xFFFFFFFF, 54, 256}, count_case{24, 0, 54 + 1024, 0},
                    count_case{24, 300, 54, 0}, count_case{32, 16, 118, 0}, count_case{16, 0, 54 + 1024, 0},
                    count_case{4, 16, 118, 16}, count_case{4, 0, 54 + 64, 16}, count_case{4, 0, 54 + 1024, 16},
                    count_case{4, 0, 54 + 20, 5}, count_case{4, 300, 54, 16}, count_case{1, 0, 54 + 8, 2},
                    count_case{1, 0, 54 + 4, 1}, count_case{1, 1, 54 + 8, 1}, count_case{1, 0, 54, 0},
                    count_case{2, 0, 54 + 1024, 0}));

} // namespace
