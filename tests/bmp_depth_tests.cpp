// BMPs of every depth the converter reads: 1- and 4-bit tables, RLE4, and
// 16-, 24- and 32-bit truecolour with bit fields and alpha. Each fixture's
// preview is checked against the display colours of a reference decoding
// written here; files ImageMagick writes are checked against ImageMagick's
// own decoding of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "image_checks.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

// A channel of a stored value by its mask, scaled to 8 bits and rounded.
std::uint8_t scaled(std::uint32_t value, std::uint32_t mask)
{
    if (mask == 0) return 0;
    unsigned shift = 0;
    while ((mask >> shift & 1) == 0) ++shift;
    const std::uint64_t most = mask >> shift;
    return static_cast<std::uint8_t>((((value & mask) >> shift) * 255 + most / 2) / most);
}

// What the display shows of an 8-bit RGBA pixel without a background.
rgba shown(const rgba& p)
{
    if (p[3] < 128) return {0, 0, 0, 0};
    return widened(rgb565(p[0], p[1], p[2]));
}

struct depth_case {
    std::string name;
    bmp_fixture fixture;
    std::vector<rgba> expected; // each pixel as the display shows it, top row first
};

void PrintTo(const depth_case& c, std::ostream* os)
{
    *os << c.name;
}

// An indexed fixture of `bits` whose table holds `colours` colours.
depth_case indexed(const std::string& name, unsigned bits, std::int32_t width, std::int32_t height, unsigned colours)
{
    depth_case c{name, random_image(width, height, colours, colours, bits * 7 + 1), {}};
    c.fixture.bit_count = static_cast<std::uint16_t>(bits);
    for (std::size_t i = 0; i < c.fixture.palette.size(); ++i) {
        c.fixture.palette[i] = {static_cast<std::uint8_t>(i * 37 + 11), static_cast<std::uint8_t>(i * 91),
                                static_cast<std::uint8_t>(255 - i * 13)};
    }
    for (const std::uint8_t index : c.fixture.pixels) {
        const colour& k = c.fixture.palette[index];
        c.expected.push_back(shown({k.r, k.g, k.b, 255}));
    }
    return c;
}

// A truecolour fixture of `bits` whose stored values follow a fixed
// sequence, decoded by `masks` (alpha's 0 for none).
depth_case truecolour(const std::string& name, unsigned bits, std::uint32_t compression, std::uint32_t header,
                      std::array<std::uint32_t, 4> masks, std::array<std::uint32_t, 4> decoded_by)
{
    depth_case c;
    c.name = name;
    c.fixture.width = 5;
    c.fixture.height = name.find("TopDown") != std::string::npos ? -3 : 3;
    c.fixture.bit_count = static_cast<std::uint16_t>(bits);
    c.fixture.compression = compression;
    c.fixture.header_size = header;
    c.fixture.masks = masks;
    std::uint32_t v = 0x9E3779B9u;
    for (int i = 0; i < 15; ++i) {
        v = v * 1664525u + 1013904223u;
        const std::uint32_t stored = bits == 32 ? v : v >> (32 - bits);
        c.fixture.values.push_back(stored);
        const rgba p{scaled(stored, decoded_by[0]), scaled(stored, decoded_by[1]), scaled(stored, decoded_by[2]),
                     static_cast<std::uint8_t>(decoded_by[3] != 0 ? scaled(stored, decoded_by[3]) : 255)};
        c.expected.push_back(shown(p));
    }
    return c;
}

// RLE4 codes for a 6 x 4 image: a run of two colours, a literal of an odd
// count of bytes (padded) and an even one, a delta, a run cut at the row's end, line ends and the end of the
// bitmap; the pixels no code writes are index 0.
depth_case rle4()
{
    depth_case c = indexed("Rle4", 4, 6, 4, 16);
    c.fixture.compression = 2;
    c.fixture.rle_data = {
        4, 0x12,                         // row 3 (bottom): 1 2 1 2
        0, 0,                            // line end
        0, 5,    0x34, 0x57, 0x80, 0xEE, // row 2: literal 3 4 5 7 8, its 3 bytes padded to 4
        0, 2,    0,    1,                // delta: right 0, up 1
        9, 0x67,                         // row 1 from x 5: 6, the rest cut at the row's end
        0, 0,                            // line end
        0, 4,    0x89, 0xAB,             // row 0: literal 8 9 10 11
        0, 1,                            // end of the bitmap
    };
    const std::vector<std::uint8_t> top_first = {8, 9, 10, 11, 0, 0, 0, 0, 0, 0, 0, 6,
                                                 3, 4, 5,  7,  8, 0, 1, 2, 1, 2, 0, 0};
    c.fixture.pixels = top_first;
    c.expected.clear();
    for (const std::uint8_t index : top_first) {
        const colour& k = c.fixture.palette[index];
        c.expected.push_back(shown({k.r, k.g, k.b, 255}));
    }
    return c;
}

std::vector<depth_case> depth_cases()
{
    const std::array<std::uint32_t, 4> x555{0x7C00, 0x03E0, 0x001F, 0};
    const std::array<std::uint32_t, 4> x565{0xF800, 0x07E0, 0x001F, 0};
    const std::array<std::uint32_t, 4> a4444{0x0F00, 0x00F0, 0x000F, 0xF000};
    const std::array<std::uint32_t, 4> a1555{0x7C00, 0x03E0, 0x001F, 0x8000};
    const std::array<std::uint32_t, 4> bgrx{0xFF0000, 0xFF00, 0xFF, 0};
    const std::array<std::uint32_t, 4> bgra{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    const std::array<std::uint32_t, 4> rgba_order{0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    const std::array<std::uint32_t, 4> none{};
    std::vector<depth_case> cases = {
        indexed("OneBit", 1, 13, 3, 2),
        indexed("OneBitWide", 1, 33, 2, 2),
        indexed("FourBit", 4, 7, 5, 16),
        indexed("FourBitFewColours", 4, 3, 3, 5),
        rle4(),
        truecolour("Sixteen555", 16, 0, 40, none, x555),
        truecolour("Sixteen565Fields", 16, 3, 40, x565, x565),
        truecolour("Sixteen4444AlphaV5", 16, 3, 124, a4444, a4444),
        truecolour("Sixteen1555AlphaV4", 16, 3, 108, a1555, a1555),
        truecolour("TwentyFour", 24, 0, 40, none, bgrx),
        truecolour("TwentyFourTopDown", 24, 0, 40, none, bgrx),
        truecolour("ThirtyTwoIgnoresX", 32, 0, 40, none, bgrx),
        truecolour("ThirtyTwoFieldsAlphaV5", 32, 3, 124, bgra, bgra),
        truecolour("ThirtyTwoFieldsRgbaV5", 32, 3, 124, rgba_order, rgba_order),
        truecolour("ThirtyTwoFieldsNoAlpha", 32, 3, 40, bgra, bgrx),
        truecolour("ThirtyTwoFieldsV3", 32, 3, 56, bgra, bgra),
    };
    return cases;
}

class BmpDepth : public testing::TestWithParam<depth_case> {};

// Each depth converts in every mode that holds its colours (reduced where
// they do not fit), its preview the reference's display colours.
TEST_P(BmpDepth, ConvertsAsTheDisplayShowsIt)
{
    const depth_case& c = GetParam();
    const fs::path dir = fresh_dir("bmp_depth_" + c.name);
    write_file(dir / "in.bmp", build_bmp(c.fixture));
    const tool_result r = run_tool(dir, {"in.bmp", "-8", "--preview", "p.png", "-q"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(preview_of(dir / "p.png", c.expected.size()), c.expected);
    // An indexed one lists its own table, as an 8-bit one does.
    if (c.fixture.bit_count <= 8) {
        const tool_result listed = run_tool(dir, {"in.bmp", "-8"});
        std::vector<rgba> table;
        for (const colour& k : c.fixture.palette) table.push_back({k.r, k.g, k.b, 255});
        EXPECT_NE(listed.out.find(listing_of(table)), std::string::npos) << listed.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BmpDepth, testing::ValuesIn(depth_cases()),
                         [](const testing::TestParamInfo<depth_case>& info) { return info.param.name; });

// A truecolour BMP lists its palette once the pixels are indexed, as a
// truecolour PNG does, and a 4-bit table of 16 entries in -2 warns as an
// 8-bit one of 256 does; files cut short, RLE4 that ends early, and a side
// past the limit end in their messages with nothing written.
TEST(BmpDepths, ListingWarningsAndBrokenFiles)
{
    const fs::path dir = fresh_dir("bmp_depth_broken");
    bmp_fixture two;
    two.width = 2;
    two.height = 1;
    two.bit_count = 24;
    two.values = {0x0000FF, 0xFFFFFF};
    write_file(dir / "two.bmp", build_bmp(two));
    const tool_result listed = run_tool(dir, {"two.bmp", "-2", "-o", "two.c"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("justfile: two " + listing_of({{0, 0, 255, 255}, {255, 255, 255, 255}}) +
                              "Outputting c file: two.c\n"),
              std::string::npos)
        << listed.out;

    depth_case sixteen = indexed("warn", 4, 8, 2, 16);
    write_file(dir / "sixteen.bmp", build_bmp(sixteen.fixture));
    const tool_result warned = run_tool(dir, {"sixteen.bmp", "-2", "-q"});
    EXPECT_EQ(warned.status, 0);
    EXPECT_NE(warned.out.find("Your image has 16 different colors.\n"), std::string::npos) << warned.out;

    const std::string read_failed = "error reading BMP data\n";
    std::vector<std::uint8_t> cut = build_bmp(two);
    cut.resize(cut.size() - 3);
    write_file(dir / "cut.bmp", cut);
    depth_case rle = rle4();
    rle.fixture.rle_data.resize(6);
    write_file(dir / "rle.bmp", build_bmp(rle.fixture));
    bmp_fixture huge = two;
    huge.width = 5000;
    huge.height = 5000;
    huge.values.clear();
    std::vector<std::uint8_t> huge_bytes = build_bmp(huge);
    huge_bytes.resize(200);
    write_file(dir / "huge.bmp", huge_bytes);
    struct broken {
        std::string file;
        std::string line;
    };
    for (const broken& b : {broken{"cut.bmp", read_failed}, broken{"rle.bmp", read_failed},
                            broken{"huge.bmp", "Error allocating temporary data buffer, is image too big?\n"}}) {
        const tool_result r = run_tool(dir, {b.file, "-8", "-q", "-o", "out.c"});
        EXPECT_EQ(r.status, 255) << b.file;
        EXPECT_EQ(r.out, b.file + ": " + b.line);
        EXPECT_FALSE(fs::exists(dir / "out.c"));
    }
}

// Truecolour and 1-bit BMPs in a set: one palette, each image's pixels as
// the display shows them in the side-by-side preview.
TEST(BmpDepths, InASet)
{
    const fs::path dir = fresh_dir("bmp_depth_set");
    const depth_case wide = truecolour("TwentyFour", 24, 0, 40, {}, {0xFF0000, 0xFF00, 0xFF, 0});
    const depth_case bits = indexed("OneBit", 1, 3, 3, 2);
    write_file(dir / "wide.bmp", build_bmp(wide.fixture));
    write_file(dir / "bits.bmp", build_bmp(bits.fixture));
    const tool_result r = run_tool(dir, {"--set", "s", "wide.bmp", "bits.bmp", "-8", "--preview", "p.png", "-q"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<rgba> preview = preview_of(dir / "p.png", 9 * 3);
    for (std::size_t y = 0; y < 3; ++y) {
        for (std::size_t x = 0; x < 5; ++x) EXPECT_EQ(preview[y * 9 + x], wide.expected[y * 5 + x]) << x << "," << y;
        EXPECT_EQ(preview[y * 9 + 5][3], 0);
        for (std::size_t x = 0; x < 3; ++x)
            EXPECT_EQ(preview[y * 9 + 6 + x], bits.expected[y * 3 + x]) << x << "," << y;
    }
}

#if !defined(_WIN32)
// A truecolour header that declares 2^24 pixels in a file of a few bytes
// fails as a file cut short, before memory is taken for the pixels: with far
// less memory than they would need, one image and a set end in the read
// message, not the allocation one.
TEST(BmpDepths, RowsMustBeInTheFileBeforeMemoryIsTaken)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
    const fs::path dir = fresh_dir("bmp_depth_rows_first");
    bmp_fixture header;
    header.width = 1;
    header.height = 16777216;
    header.bit_count = 16;
    std::vector<std::uint8_t> bytes = build_bmp(header);
    bytes.resize(100);
    write_file(dir / "tall.bmp", bytes);
    run_limits limits;
    limits.address_space = std::uint64_t{48} << 20;
    const tool_result one = run_tool(dir, {"tall.bmp", "-8", "--reduce", "-q"}, limits);
    EXPECT_EQ(one.status, 255);
    EXPECT_EQ(one.out, "tall.bmp: error reading BMP data\n");
    const tool_result set = run_tool(dir, {"--set", "s", "tall.bmp", "-8", "--reduce", "-q"}, limits);
    EXPECT_EQ(set.status, 255);
    EXPECT_EQ(set.out, "tall.bmp: error reading BMP data\n");
    EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"tall.bmp"});
}

// Files ImageMagick writes, of each depth it writes, against ImageMagick's
// own decoding of them, pixel for pixel as the display shows them.
TEST(BmpDepths, ImageMagicksFilesAsItReadsThem)
{
    const std::string magick = "/usr/bin/convert-im6.q16";
    if (!fs::exists(magick)) GTEST_SKIP() << "ImageMagick 6 is not installed";
    const fs::path dir = fresh_dir("bmp_depth_magick");
    const std::string source = "-size 9x5 gradient:red-blue -fill lime -draw 'point 1,1' -fill white "
                               "-draw 'point 8,4'";
    struct recipe {
        std::string name;
        std::string options;
    };
    const std::vector<recipe> recipes = {
        {"one", "-colors 2 -type palette BMP3:"},
        {"four", "-colors 9 -type palette BMP3:"},
        {"eight", "-colors 40 -type palette BMP3:"},
        {"rle8", "-colors 40 -type palette -compress RLE BMP3:"},
        {"bgr24", "-type truecolor BMP3:"},
        {"v5_32", "-alpha set -fill none -draw 'color 0,0 point' BMP:"},
        {"argb4444", "-alpha set -fill none -draw 'color 0,0 point' -define bmp:subtype=ARGB4444 BMP:"},
        {"argb1555", "-alpha set -fill none -draw 'color 0,0 point' -define bmp:subtype=ARGB1555 BMP:"},
    };
    for (const recipe& r : recipes) {
        SCOPED_TRACE(r.name);
        const std::string file = (dir / (r.name + ".bmp")).string();
        ASSERT_EQ(std::system((magick + " " + source + " " + r.options + "'" + file + "'").c_str()), 0);
        const std::string raw = (dir / (r.name + ".rgba")).string();
        ASSERT_EQ(std::system((magick + " '" + file + "' -depth 8 'RGBA:" + raw + "'").c_str()), 0);
        const std::string bytes = read_file(raw);
        ASSERT_EQ(bytes.size(), 4u * 45);
        // ImageMagick reads a 4-bit field v as v x 16 (white as 240); the
        // converter scales it to the full range, v x 17.
        const bool four_bit_fields = r.name == "argb4444";
        std::vector<rgba> expected;
        for (std::size_t i = 0; i < 45; ++i) {
            rgba p{};
            for (std::size_t ch = 0; ch < 4; ++ch) {
                const auto c = static_cast<std::uint8_t>(bytes[4 * i + ch]);
                p[ch] = four_bit_fields ? static_cast<std::uint8_t>((c >> 4) * 17) : c;
            }
            expected.push_back(shown(p));
        }
        const tool_result run = run_tool(dir, {r.name + ".bmp", "-8", "--preview", r.name + ".png", "-q"});
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(preview_of(dir / (r.name + ".png"), 45), expected);
    }
}
#endif

} // namespace
