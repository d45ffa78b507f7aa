// BMP variants: header versions, top-down rows and RLE8. A variant must
// convert exactly like the same image stored as a plain 40-byte, bottom-up,
// uncompressed file; a rejected one ends with its exact message.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e_cases.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

// The prefix holds its own line end, so a match covers one whole line and the search for the next
// line end starts on the line below it.
const std::string padding_notes_prefix = "Width is not divisible by 4\n";

// Drops the line that matches the prefix together with the line after it; text without the prefix
// comes back unchanged.
std::string without_padding_notes(std::string console)
{
    const std::size_t at = console.find(padding_notes_prefix);
    if (at == std::string::npos) return console;
    const std::size_t end = console.find('\n', at + padding_notes_prefix.size());
    // The count runs through the second line's own line end, so no blank line stays behind.
    return console.erase(at, end + 1 - at);
}

// Converts `variant` and the plain form of `reference` in every mode and
// expects the same console text and the same file.
void expect_same_as_plain(const std::string& name, const std::vector<std::uint8_t>& variant, bmp_fixture reference,
                          bool variant_has_padding_notes = true)
{
    for (int bits : {8, 4, 2}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        const conversion got = convert(name + "_" + std::to_string(bits), variant, bits);
        const conversion want = convert(name + "_plain_" + std::to_string(bits), build_bmp(reference), bits);
        // Ends this helper at the first mode whose plain file does not convert, since comparing
        // against a failed reference would prove nothing. The calling test itself carries on after
        // the helper returns.
        ASSERT_EQ(want.result.status, 0) << want.result.out;
        EXPECT_EQ(got.result.status, 0);
        EXPECT_EQ(got.result.out, variant_has_padding_notes ? want.result.out : without_padding_notes(want.result.out));
        EXPECT_EQ(got.output, want.output);
        EXPECT_EQ(got.result.err, "");
    }
}

// The seed depends on the size alone, so two calls with the same arguments give the same palette
// and pixels; 4 x 3 gives seed 127. The RLE8 tests rely on this to build matching files in
// separate places.
bmp_fixture sample(std::int32_t width, std::int32_t height, unsigned colours = 5)
{
    return random_image(width, height, colours, colours, static_cast<std::uint32_t>(width * 31 + height));
}

class VariantHeaderSize : public testing::TestWithParam<std::uint32_t> {};

TEST_P(VariantHeaderSize, ConvertsLikePlainHeader)
{
    bmp_fixture variant = sample(5, 3);
    variant.header_size = GetParam();
    bmp_fixture plain = variant;
    plain.header_size = 40;
    // The colour count takes bytes 32 to 35 of the header, so 36 is the smallest size that holds
    // it. Of the sizes tested, 12, 16 and 20 take this branch, and the plain file must then leave
    // its count to be worked out too.
    if (GetParam() < 36) {
        // The colour count lies past such a header's end: the table fills the
        // room before the pixels, which here is exactly the table.
        plain.clr_used = 0;
    }
    expect_same_as_plain("header_" + std::to_string(GetParam()), build_bmp(variant), plain);
}

INSTANTIATE_TEST_SUITE_P(Accepted, VariantHeaderSize,
                         testing::Values(12u, 16u, 20u, 36u, 40u, 52u, 56u, 64u, 108u, 124u));

class VariantRejectedHeaderSize : public testing::TestWithParam<std::uint32_t> {};

TEST_P(VariantRejectedHeaderSize, PrintsSizeAndFails)
{
    std::vector<std::uint8_t> bytes = build_bmp(sample(4, 2));
    // The file header is 14 bytes long, so offset 14 is the size field that opens the next header.
    // Patching it after the build leaves the other bytes as they were.
    put_le32(bytes, 14, GetParam());
    const conversion c = convert("bad_header_" + std::to_string(GetParam()), bytes, 8);
    EXPECT_EQ(c.result.status, 255);
    // No colour listing stands before the message: the size is refused before the table is listed,
    // unlike the rejections in VariantRejected.
    EXPECT_EQ(c.result.out, banner + logo_echo + "Unsupported BMP header size " + std::to_string(GetParam()) + "\n");
    EXPECT_EQ(c.output, "");
}

// Several values sit right beside an accepted size, such as 11 and 13 around 12 or 107 and 109
// around 108. The two largest must print as unsigned numbers, 2147483648 and 4294967295.
INSTANTIATE_TEST_SUITE_P(Table, VariantRejectedHeaderSize,
                         testing::Values(0u, 4u, 11u, 13u, 15u, 65u, 100u, 107u, 109u, 123u, 125u, 0x80000000u,
                                         0xFFFFFFFFu));

TEST(VariantColourTable, ShortCoreTable)
{
    // Room for two 3-byte entries before the pixels: two colours.
    bmp_fixture core = sample(4, 2, 2);
    core.header_size = 12;
    bmp_fixture plain = core;
    plain.header_size = 40;
    expect_same_as_plain("core_two_colours", build_bmp(core), plain);
}

TEST(VariantColourTable, GapBeforePixels)
{
    bmp_fixture gap = sample(6, 2, 3);
    // The header counts the colours here, so these 10 bytes must be skipped and not read as
    // entries.
    gap.gap = 10;
    bmp_fixture plain = gap;
    plain.gap = 0;
    expect_same_as_plain("gap_counted", build_bmp(gap), plain);

    // With a count of 0 the gap's room is taken for entries, 4 bytes each.
    bmp_fixture uncounted = sample(6, 2, 3);
    uncounted.clr_used = 0;
    uncounted.gap = 8;
    bmp_fixture plain_uncounted = uncounted;
    plain_uncounted.gap = 0;
    // Three real entries plus 8 gap bytes at 4 bytes each make 5; the two added entries are the
    // gap's bytes read as colours.
    plain_uncounted.clr_used = 5;
    plain_uncounted.palette.push_back({0x55, 0x55, 0x55});
    plain_uncounted.palette.push_back({0x55, 0x55, 0x55});
    expect_same_as_plain("gap_uncounted", build_bmp(uncounted), plain_uncounted);
}

class VariantTopDown : public testing::TestWithParam<std::int32_t> {};

TEST_P(VariantTopDown, ConvertsLikeBottomUp)
{
    const bmp_fixture bottom_up = sample(GetParam(), 3);
    bmp_fixture top_down = bottom_up;
    // A negative height stores the top row first. The fixture's pixels stay in reading order, so
    // the expected picture does not change.
    top_down.height = -3;
    expect_same_as_plain("top_down_" + std::to_string(GetParam()), build_bmp(top_down), bottom_up);
    // The file now ends right after the last row's pixels, and the conversion must still succeed.
    // Widths 4 and 8 have no padding to drop; the others lack 1 to 3 bytes.
    top_down.drop_last_padding = true;
    expect_same_as_plain("top_down_short_" + std::to_string(GetParam()), build_bmp(top_down), bottom_up);
}

INSTANTIATE_TEST_SUITE_P(Widths, VariantTopDown, testing::Values(1, 2, 3, 4, 5, 6, 7, 8));

struct rle_case {
    std::string name;
    std::vector<std::uint8_t> stream;
    std::vector<std::uint8_t> pixels; // 4 x 3, top row first; empty when the stream is rejected
};

void PrintTo(const rle_case& c, std::ostream* os)
{
    *os << c.name;
}

// The stream stands in for the pixel data, while the palette still comes from the sample. Its 10
// colours cover the indices 0 to 9 that the streams use.
std::vector<std::uint8_t> rle_file(const std::vector<std::uint8_t>& stream, std::int32_t width = 4,
                                   std::int32_t height = 3)
{
    bmp_fixture fixture = sample(width, height, 10);
    fixture.compression = 1;
    fixture.rle_data = stream;
    return build_bmp(fixture);
}

class VariantRle8 : public testing::TestWithParam<rle_case> {};

TEST_P(VariantRle8, DecodesByTheRules)
{
    const rle_case& c = GetParam();
    if (c.pixels.empty()) {
        expect_failure(convert("rle_" + c.name, rle_file(c.stream), 8), "error reading BMP data\n");
        return;
    }
    bmp_fixture plain = sample(4, 3, 10);
    // Same size and colour count as in rle_file, hence the same palette; the pixels are all that
    // has to be replaced.
    plain.pixels = c.pixels;
    expect_same_as_plain("rle_" + c.name, rle_file(c.stream), plain);
}

// Streams fill the image from the bottom row up, so the expected pixels read in reverse row order.
// In "Delta", 1,1 sets x 0 of the bottom row, 0,2,2,1 moves from x 1 to x 3 one row up, and 1,9
// writes there. Pixels past the row's end are dropped without wrapping: a run of 10 fills 4.
// Decoding succeeds on an end mark, or once the position has left the last row; running out of
// bytes earlier is a failure, even when just a literal's pad byte is absent.
INSTANTIATE_TEST_SUITE_P(
    Streams, VariantRle8,
    testing::Values(
        rle_case{"RunsAndLineEnds", {4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 4, 5, 0, 1}, {5, 5, 5, 5, 2, 2, 3, 3, 1, 1, 1, 1}},
        rle_case{"Literals",
                 {0, 3, 7, 8, 9, 0, 1, 4, 0, 0, 0, 4, 1, 2, 3, 4, 0, 0, 4, 6, 0, 1},
                 {6, 6, 6, 6, 1, 2, 3, 4, 7, 8, 9, 4}},
        rle_case{"Delta", {1, 1, 0, 2, 2, 1, 1, 9, 0, 0, 2, 5, 0, 1}, {5, 5, 0, 0, 0, 0, 0, 9, 1, 0, 0, 0}},
        rle_case{"RunsAndLiteralsCutAtRowEnd",
                 {10, 3, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 3, 7, 0, 0, 2, 8, 0, 1},
                 {8, 8, 0, 0, 1, 2, 3, 4, 3, 3, 3, 3}},
        rle_case{"DeltaPastLastRow", {4, 2, 0, 2, 0, 5}, {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2}},
        rle_case{"EarlyEndOfBitmap", {2, 6, 0, 1, 4, 9, 4, 9}, {0, 0, 0, 0, 0, 0, 0, 0, 6, 6, 0, 0}},
        rle_case{"LastLineEndInsteadOfEnd", {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0}, {3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}},
        rle_case{"DeltaFarRightThenLiteral",
                 {0, 2, 250, 0, 0, 3, 9, 9, 9, 0, 0, 0, 4, 4, 0, 1},
                 {0, 0, 0, 0, 4, 4, 4, 4, 0, 0, 0, 0}},
        rle_case{"EmptyStream", {}, {}}, rle_case{"CutInRun", {4, 1, 0}, {}},
        rle_case{"CutInLiteral", {0, 4, 1, 2}, {}}, rle_case{"CutBeforeLiteralPad", {0, 3, 1, 2, 3}, {}},
        rle_case{"CutInDelta", {0, 2, 1}, {}}, rle_case{"EndsInsideImage", {4, 1, 0, 0}, {}}),
    [](const testing::TestParamInfo<rle_case>& info) { return info.param.name; });

TEST(VariantRle8, NeedsNoPaddingAndNoFileSizeCheck)
{
    // A 300 x 200 image held in a few bytes: runs fill one row, the rest is 0.
    const std::vector<std::uint8_t> stream = {255, 7, 45, 7, 0, 1};
    // The runs give 255 + 45 = 300 pixels of a 301-pixel row, so the last one stays 0. The width
    // is not divisible by 4, yet no padding note may appear.
    const conversion c = convert("rle_large", rle_file(stream, 301, 200), 8);
    EXPECT_EQ(c.result.status, 0) << c.result.out;
    EXPECT_EQ(c.result.out.find("padding"), std::string::npos);
    const std::string bottom_row = [] {
        std::string row;
        for (int x = 0; x < 301; ++x) row += x < 300 ? "7," : "0,";
        return row + "\n";
    }();
    // The 3 is the length of "\n};". The bottom row is decoded first but written last, so it
    // stands right before the closing brace, and nothing may follow that.
    const std::size_t at = c.output.size() - bottom_row.size() - 3;
    EXPECT_EQ(c.output.substr(at), bottom_row + "\n};");
}

struct rejection {
    std::string name;
    std::uint16_t bit_count;
    std::uint32_t compression;
    std::int32_t width, height;
    std::string message;
};

void PrintTo(const rejection& r, std::ostream* os)
{
    *os << r.name;
}

class VariantRejected : public testing::TestWithParam<rejection> {};

// After the listing (of an indexed image's table) the checks run in order:
// bit depth, compression, dimensions.
TEST_P(VariantRejected, InCheckOrder)
{
    const rejection& r = GetParam();
    bmp_fixture fixture = black_white(4, 2, {});
    fixture.bit_count = r.bit_count;
    fixture.compression = r.compression;
    std::vector<std::uint8_t> bytes = build_bmp(fixture);
    // Width and height lie at offsets 18 and 22. They are overwritten after the build, so the
    // pixel data stays that of a 4 x 2 image even when the header claims a height of -2147483648.
    put_le32(bytes, 18, static_cast<std::uint32_t>(r.width));
    put_le32(bytes, 22, static_cast<std::uint32_t>(r.height));
    const conversion c = convert("rejected_" + r.name, bytes, 4);
    EXPECT_EQ(c.result.status, 255);
    // A truecolour image's table, if any, is not listed.
    const bool listed = r.bit_count != 16 && r.bit_count != 24 && r.bit_count != 32;
    EXPECT_EQ(c.result.out,
              banner + logo_echo + (listed ? "Number of colours used: 2\n" + black_white_listing : "") + r.message);
    EXPECT_EQ(c.output, "");
}

// Some cases break two rules at once to pin the order: depth 2 with compression 2 reports the
// depth, and width -4 with compression 5 reports the compression. "Rle4TopDown" gets as far as the
// dimensions because compression 2 is accepted at 4 bits, while "Rle4" at 8 bits is not.
INSTANTIATE_TEST_SUITE_P(
    Table, VariantRejected,
    testing::Values(rejection{"Rle4", 8, 2, 4, 2, "Unsupported BMP compression 2\n"},
                    rejection{"Bitfields", 8, 3, 4, 2, "Unsupported BMP compression 3\n"},
                    rejection{"HugeCompression", 8, 0xFFFFFFFF, 4, 2, "Unsupported BMP compression 4294967295\n"},
                    rejection{"DepthBeforeCompression", 2, 2, 4, 2,
                              "Only 1, 4, 8, 16, 24 and 32bpp BMP files are supported\n"},
                    rejection{"SixtyFourBits", 64, 0, 4, 2, "Only 1, 4, 8, 16, 24 and 32bpp BMP files are supported\n"},
                    rejection{"Rle8OfFourBits", 4, 1, 4, 2, "Unsupported BMP compression 1\n"},
                    rejection{"BitfieldsOfTwentyFour", 24, 3, 4, 2, "Unsupported BMP compression 3\n"},
                    rejection{"Jpeg", 24, 4, 4, 2, "Unsupported BMP compression 4\n"},
                    rejection{"Png", 32, 5, 4, 2, "Unsupported BMP compression 5\n"},
                    rejection{"Rle4TopDown", 4, 2, 4, -2, "Invalid BMP dimensions 4 x -2\n"},
                    rejection{"CompressionBeforeDimensions", 8, 5, -4, 2, "Unsupported BMP compression 5\n"},
                    rejection{"RleTopDown", 8, 1, 4, -2, "Invalid BMP dimensions 4 x -2\n"},
                    rejection{"LowestHeightRle", 8, 1, 4, INT32_MIN, "Invalid BMP dimensions 4 x -2147483648\n"}),
    [](const testing::TestParamInfo<rejection>& info) { return info.param.name; });

} // namespace
