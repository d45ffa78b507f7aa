// Grey and truecolour PNGs as the display shows them, end to end, against a
// model of the rules written here from the fixtures' own samples: the
// palette array, the indices, the listing, the header's transparent entry and
// the preview pixel for pixel; then --background, --palette and their
// failures.
#include <gtest/gtest.h>

#include <spng.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_cases.h"
#include "image_checks.h"
#include "png_builder.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

// A sample of `depth` bits as 8: scaled up, or a 16-bit one's high byte.
std::uint8_t to_8bit(unsigned v, unsigned depth)
{
    // A 16-bit sample 0xABCD gives 0xAB. Lower depths multiply before dividing, so the largest
    // sample lands on 255: at 2 bits the values 0 to 3 give 0, 85, 170 and 255, and at 8 bits a
    // sample is unchanged.
    return static_cast<std::uint8_t>(depth == 16 ? v >> 8 : v * 255 / ((1u << depth) - 1));
}

// The fixture's pixels as 8-bit RGBA, from its samples.
std::vector<rgba> pixels_of(const png_fixture& f)
{
    // n is the stride through the flat sample array and, as n - 1, the place of the alpha sample,
    // which comes last in its pixel.
    const unsigned n = channels(f.colour_type);
    const bool grey = f.colour_type == 0 || f.colour_type == 4;
    const bool alpha = f.colour_type == 4 || f.colour_type == 6;
    std::vector<rgba> out;
    for (std::size_t p = 0; p < std::size_t{f.width} * f.height; ++p) {
        const std::uint16_t* s = &f.samples[p * n];
        const unsigned colours = grey ? 1 : 3;
        // The key is matched against the raw samples, before they are cut to 8 bits, so a 16-bit
        // pixel that shares only its high bytes with the key stays opaque. The empty key is ruled
        // out first because std::equal would read past its end.
        const bool keyed = !f.colour_key.empty() && std::equal(s, s + colours, f.colour_key.begin());
        const std::uint8_t r = to_8bit(s[0], f.bit_depth);
        const std::uint8_t g = grey ? r : to_8bit(s[1], f.bit_depth);
        const std::uint8_t b = grey ? r : to_8bit(s[2], f.bit_depth);
        // A match with the key makes the pixel clear whatever else it holds; without key or alpha
        // it is opaque.
        const std::uint8_t a = keyed ? 0 : alpha ? to_8bit(s[n - 1], f.bit_depth) : 255;
        out.push_back({r, g, b, a});
    }
    return out;
}

// What the rules make of the pixels: the palette (a transparent entry first
// where any pixel is transparent, then by luminance of the widened colour),
// each pixel's entry, and the counts the console gives.
struct model {
    std::vector<rgba> palette; // 8-bit colours; the transparent entry's alpha 0
    std::vector<std::uint8_t> indices;
    // Distinct 8-bit opaque colours less distinct RGB565 values, so three colours that fall on two
    // values give 1.
    std::uint32_t merged = 0;
    // Pixels with an alpha from 1 to 254, counted even when a background is blended in.
    std::uint64_t partly = 0;
};

// Works in two passes: the first settles what a pixel shows and collects the colours, the second
// numbers the sorted palette and looks the pixels up in it. Indices are bytes and nothing checks
// the palette's size, so the caller must stay within 256 entries.
model model_of(const std::vector<rgba>& pixels, std::optional<rgba> background = std::nullopt)
{
    model m;
    std::vector<std::optional<rgba>> shown;
    // Keyed by RGB565 value; holds the 8-bit colour that the palette entry will carry.
    std::map<std::uint16_t, rgba> first;
    std::map<std::uint32_t, bool> distinct;
    bool transparent = false;
    for (const rgba& p : pixels) {
        m.partly += p[3] != 0 && p[3] != 255;
        rgba c = p;
        // With a background, alpha 1 to 254 is blended, so the threshold of 128 below matters only
        // without one. Alpha 0 stays clear either way.
        if (p[3] != 255 && p[3] != 0 && background) {
            // Adding 127 before the division rounds to the nearest value: blue 0 at alpha 128 over
            // 96 is (0 + 96 x 127 + 127) / 255 = 48, where plain division would give 47.
            for (int k = 0; k < 3; ++k)
                c[k] = static_cast<std::uint8_t>((p[k] * p[3] + (*background)[k] * (255 - p[3]) + 127) / 255);
        } else if (p[3] == 0 || p[3] < 128) {
            shown.push_back(std::nullopt);
            transparent = true;
            continue;
        }
        c[3] = 255;
        shown.push_back(c);
        // emplace leaves an existing key alone, so of several colours with one RGB565 value the
        // first in reading order becomes the entry. After (0, 0, 0), a later (0, 3, 0) adds
        // nothing here but still counts in distinct.
        first.emplace(rgb565(c[0], c[1], c[2]), c);
        distinct[std::uint32_t{c[0]} << 16 | c[1] << 8 | c[2]] = true;
    }
    std::vector<std::uint16_t> order;
    // The map yields its keys in ascending order, which then decides between equal luminances,
    // because the sort is stable.
    for (const auto& [v, c] : first) order.push_back(v);
    const auto y = [](std::uint16_t v) {
        // Luminance comes from the widened RGB565 value and not from the 8-bit colour seen first,
        // so the order does not depend on which of the merged colours that was. Integer weights
        // keep ties exact.
        const rgba w = widened(v);
        return 299 * w[0] + 587 * w[1] + 114 * w[2];
    };
    std::stable_sort(order.begin(), order.end(), [&](std::uint16_t a, std::uint16_t b) { return y(a) < y(b); });
    // Has to be pushed before the sorted colours: clear pixels are given index 0 below without a
    // lookup.
    if (transparent)
        m.palette.push_back(background ? rgba{(*background)[0], (*background)[1], (*background)[2], 0}
                                       : rgba{0, 0, 0, 0});
    std::map<std::uint16_t, std::uint8_t> index;
    for (const std::uint16_t v : order) {
        // The size before the push is the entry's index: the darkest colour gets 1 behind a clear
        // entry, otherwise 0.
        index[v] = static_cast<std::uint8_t>(m.palette.size());
        m.palette.push_back(first[v]);
    }
    for (const std::optional<rgba>& s : shown) m.indices.push_back(s ? index[rgb565((*s)[0], (*s)[1], (*s)[2])] : 0);
    // Clear pixels went into neither map, so a colour that occurs only in them does not count as
    // merged.
    m.merged = static_cast<std::uint32_t>(distinct.size() - order.size());
    return m;
}

// A fixture of random pixels drawn from a few colours (each of its channels
// at the depth), with alpha from the threshold's edges where it has alpha.
png_fixture random_samples(std::uint8_t type, std::uint8_t depth, bool interlaced, bool keyed, std::uint32_t seed)
{
    // The standard fixes the sequence of mt19937 for a seed, and the code takes remainders instead
    // of a distribution, whose results may differ between libraries. A seed therefore gives the
    // same fixture everywhere.
    std::mt19937 random(seed);
    png_fixture f;
    // At 1, 2 and 4 bits a row of 13 grey samples takes 13, 26 or 52 bits, so it ends part way
    // through a byte.
    f.width = 13;
    f.height = 9;
    f.colour_type = type;
    f.bit_depth = depth;
    f.interlaced = interlaced;
    const unsigned top = (1u << depth) - 1;
    const unsigned n = channels(type);
    const bool alpha = type == 4 || type == 6;
    // Twelve draws, not twelve different colours: at 1 bit grey has just two values. Even with a
    // clear entry the palette has at most 13 entries.
    std::vector<std::vector<std::uint16_t>> colours(12);
    for (auto& c : colours) {
        for (unsigned k = 0; k < (alpha ? n - 1 : n); ++k)
            c.push_back(static_cast<std::uint16_t>(random() % (top + 1)));
    }
    // Both sides of the 128 threshold, and the values next to fully clear and fully opaque. 255
    // stands three times and so is drawn more often.
    const unsigned alphas[] = {0, 1, 127, 128, 254, 255, 255, 255};
    for (std::size_t p = 0; p < std::size_t{f.width} * f.height; ++p) {
        const std::vector<std::uint16_t>& c = colours[random() % colours.size()];
        f.samples.insert(f.samples.end(), c.begin(), c.end());
        if (alpha) {
            const unsigned a = alphas[random() % 8];
            // At 16 bits the chosen alpha is the high byte and the low byte is random, so cutting
            // to 8 bits must give the choice back: 127 may become 0x7FC3 and still has to count as
            // below 128.
            f.samples.push_back(static_cast<std::uint16_t>(depth == 16 ? a << 8 | (random() & 0xFF) : a));
        }
    }
    // The key is one of the drawn colours, so pixels can match it. The keyed cases have no alpha
    // channel, so it holds a sample for each channel.
    if (keyed) f.colour_key = colours[0];
    return f;
}

struct type_case {
    std::uint8_t type;
    std::uint8_t depth;
    bool keyed;
};

class EveryColourType : public testing::TestWithParam<type_case> {};

TEST_P(EveryColourType, ConvertsAsTheDisplayShowsIt)
{
    const type_case& c = GetParam();
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
        // The seed leaves out interlacing, so both passes of the loop have the same pixels and
        // must give the same result. Type 2 at 16 bits has seed 216.
        const png_fixture f = random_samples(c.type, c.depth, interlaced, c.keyed, c.type * 100u + c.depth);
        const model m = model_of(pixels_of(f));
        const fs::path dir =
            fresh_dir(std::string("colour_type_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        write_file(dir / "img.png", build_png(f));
        const tool_result r = run_tool(dir, {"img.png", "-8", "--header", "img.h", "--preview", "p.png"});
        ASSERT_EQ(r.status, 0) << r.out;
        std::string console = banner + "file: img.png strlen file: 7 justfile: img " + listing_of(m.palette);
        if (m.merged != 0) {
            console += std::to_string(m.merged) + " colors of the image look the same in RGB565 as another and share "
                                                  "its entry.\n";
        }
        console += "Outputting c file: img.c\n";
        if (m.partly != 0) {
            console += "WARNING! \n" + std::to_string(m.partly) + " of " + std::to_string(m.indices.size()) +
                       " pixels are partly transparent; the display draws them opaque or not at all.\n";
        }
        // Compared whole, so an extra line fails as well as a missing one.
        EXPECT_EQ(r.out, console);
        const std::string source = read_output(dir / "img.c");
        std::vector<unsigned> palette;
        for (const rgba& e : m.palette) palette.push_back(rgb565(e[0], e[1], e[2]));
        EXPECT_EQ(array_numbers(source, "img_pal[] = {"), palette);
        // The generated array starts with width and height. In 8-bit mode an index is one number,
        // so nothing has to be unpacked.
        std::vector<unsigned> bitmap = {f.width, f.height};
        bitmap.insert(bitmap.end(), m.indices.begin(), m.indices.end());
        EXPECT_EQ(array_numbers(source, "img[] = {"), bitmap);
        // The model puts a clear entry nowhere but at 0. Comparing two booleans checks the header
        // both ways: the define must be there with a clear entry and absent without one.
        const bool clear = !m.palette.empty() && m.palette[0][3] == 0;
        EXPECT_EQ(read_output(dir / "img.h").find("#define IMG_TRANSPARENT_INDEX 0\n") != std::string::npos, clear);
        const std::vector<rgba> preview = preview_of(dir / "p.png", m.indices.size());
        // Counted instead of expected one by one, so a bad preview gives one failure and not up to
        // 117.
        std::size_t wrong = 0;
        for (std::size_t p = 0; p < preview.size(); ++p) {
            const rgba& e = m.palette[m.indices[p]];
            // The preview shows the colour after its trip through RGB565, which need not equal the
            // entry's own 8-bit colour.
            const rgba want = e[3] == 0 ? rgba{0, 0, 0, 0} : widened(rgb565(e[0], e[1], e[2]));
            wrong += preview[p] != want;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Keys go with types 0 and 2 only, since PNG forbids a tRNS chunk where there is an alpha channel.
// Types 2, 4 and 6 stop at depths 8 and 16 because the format has no others for them.
INSTANTIATE_TEST_SUITE_P(Table, EveryColourType,
                         testing::Values(type_case{0, 1, false}, type_case{0, 2, false}, type_case{0, 4, false},
                                         type_case{0, 8, false}, type_case{0, 16, false}, type_case{0, 8, true},
                                         type_case{0, 16, true}, type_case{2, 8, false}, type_case{2, 16, false},
                                         type_case{2, 8, true}, type_case{2, 16, true}, type_case{4, 8, false},
                                         type_case{4, 16, false}, type_case{6, 8, false}, type_case{6, 16, false}),
                         [](const testing::TestParamInfo<type_case>& info) {
                             // googletest needs unique names of letters, digits and underscores;
                             // the suffix keeps Type0Depth8 and Type0Depth8Keyed apart.
                             return "Type" + std::to_string(info.param.type) + "Depth" +
                                    std::to_string(info.param.depth) + (info.param.keyed ? "Keyed" : "");
                         });

// A grey image past 4 Mi pixels, whose 8-bit RGBA is four times the pixel
// limit in bytes: converted whole.
TEST(Truecolour, LargeGreyImageConverts)
{
    png_fixture f;
    // 2304 x 2048 is 4,718,592 pixels, against 4,194,304 in 4 Mi.
    f.width = 2304;
    f.height = 2048;
    f.colour_type = 0;
    f.samples.resize(std::size_t{f.width} * f.height);
    // The remainders 0 to 6 times 85, cut to a byte, are 0, 85, 170, 255, 84, 169 and 254.
    // Dividing by 85 and multiplying again leaves just the greys 0, 85, 170 and 255.
    for (std::size_t p = 0; p < f.samples.size(); ++p)
        f.samples[p] = static_cast<std::uint16_t>((p % 7) * 85 % 256 / 85 * 85);
    const fs::path dir = fresh_dir("large_grey");
    write_file(dir / "big.png", build_png(f));
    const tool_result r = run_tool(dir, {"big.png", "-8", "--allow-wide", "-q"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string source = read_output(dir / "big.c");
    // Grey 85 is 10, 21, 10 in RGB565: 10 x 2048 + 21 x 32 + 10 = 21162. Grey 170 is 21, 42, 21:
    // 44373. A failure shows only the start of the source, which is megabytes long.
    EXPECT_NE(source.find("const uint16_t big_pal[] = {\n0,21162,44373,65535\n};"), std::string::npos)
        << source.substr(0, 300);
}

// Partly transparent pixels blended over the background, each channel
// rounded, and drawn opaque; the transparent entry takes the background's
// colour; no warning.
TEST(Truecolour, BackgroundBlendsPartlyTransparentPixels)
{
    // One colour at alphas on both sides of 128, then a clear pixel whose own colour must not show
    // up, and opaque black.
    const std::vector<rgba> pixels = {{200, 100, 0, 1},   {200, 100, 0, 127}, {200, 100, 0, 128},
                                      {200, 100, 0, 254}, {10, 20, 30, 0},    {0, 0, 0, 255}};
    for (const char* colour : {"405060", "#405060"}) {
        SCOPED_TRACE(colour);
        const fs::path dir = fresh_dir("background");
        write_file(dir / "icon.png", rgba_png(3, 2, pixels));
        // --strict ends a run with status 255 when partly transparent pixels are left, as the
        // indexed test shows, so status 0 here means that blending settled them.
        const tool_result r = run_tool(dir, {"icon.png", "-8", "--background", colour, "--strict"});
        ASSERT_EQ(r.status, 0) << r.out;
        const model m = model_of(pixels, rgba{0x40, 0x50, 0x60, 255});
        // Four opaque colours, different in RGB565 too, follow the clear entry, so five entries
        // are listed and no line about merged colours appears. m.partly is 4 here, yet no warning
        // is expected.
        EXPECT_EQ(r.out, banner + "file: icon.png strlen file: 8 justfile: icon " + listing_of(m.palette) +
                             "Outputting c file: icon.c\n");
        // (200 x 1 + 64 x 254 + 127) / 255 = 65, and so on; alpha 127 and 128
        // come out the same.
        for (const char* entry :
             {"Colour: 0  r:64  g:80  b:96 \n", "r:65  g:80  b:96 \n", "r:132 g:90  b:48 \n", "r:199 g:100 b:0  \n"}) {
            EXPECT_NE(r.out.find(entry), std::string::npos) << entry;
        }
    }
}

// The colour given to --background must be six hexadecimal digits.
TEST(Truecolour, BackgroundThatIsNoColourIsAnOptionError)
{
    // One digit too few, one too many, a letter past F, a word, and a second #.
    for (const char* colour : {"40506", "4050606", "#40506G", "red", "##405060"}) {
        SCOPED_TRACE(colour);
        const fs::path dir = fresh_dir("no_colour");
        write_file(dir / "icon.png", rgba_png(1, 1, {{1, 2, 3, 255}}));
        const tool_result r = run_tool(dir, {"icon.png", "-8", "--background", colour});
        EXPECT_EQ(r.status, 255);
        // The colour is quoted as typed, its # included. No file echo follows the banner, so the
        // option is refused before the image is named.
        EXPECT_EQ(r.out, banner + colour + " is not a color: give it as RRGGBB\n" +
                             "Try 'bmp2vantoro --help' for more information.\n");
        EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"icon.png"});
    }
}

// A palette file of each kind: the pixels take its entries, in its order,
// and two images share them.
TEST(Truecolour, PaletteFromEachKindOfFile)
{
    // Not in order of luminance, where blue would come before red, so the expected
    // 0,63488,31,65535 shows that the file's order is kept.
    const std::vector<colour> colours = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {255, 255, 255}};
    const fs::path dir = fresh_dir("palette_kinds");
    png_fixture indexed;
    indexed.width = 4;
    indexed.height = 1;
    indexed.palette = colours;
    indexed.pixels = {0, 1, 2, 3};
    write_file(dir / "pal.png", build_png(indexed));
    bmp_fixture bmp;
    bmp.width = 1;
    bmp.height = 1;
    bmp.palette = colours;
    // One pixel, using entry 0 alone, yet four entries are expected below: the whole table counts,
    // not the part in use.
    bmp.pixels = {0};
    write_file(dir / "pal.bmp", build_bmp(bmp));
    // A tab or a space may come before a name, and the Name, Columns and # lines must be passed
    // over without becoming entries.
    write_text(dir / "pal.gpl", "GIMP Palette\nName: four\nColumns: 4\n#\n  0   0   0\tBlack\n255   0   0 Red\n"
                                "  0   0 255 Blue\n255 255 255 White\n");
    // Two images of the palette's colours in other orders.
    write_file(dir / "a.png", rgba_png(3, 1, {{255, 255, 255, 255}, {0, 0, 255, 255}, {255, 0, 0, 255}}));
    // Its index 1, white, has to become entry 3 of the shared palette and its 0 stays 0, so the
    // 2-bit number is 3 x 64 = 192.
    write_file(dir / "b.bmp", build_bmp(black_white(2, 1, {1, 0})));
    for (const char* palette : {"pal.png", "pal.bmp", "pal.gpl"}) {
        SCOPED_TRACE(palette);
        tool_result r = run_tool(dir, {"a.png", "-4", "--palette", palette});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string listing = "Number of colours used: 4\nColour: 0  r:0   g:0   b:0  \n"
                                    "Colour: 1  r:255 g:0   b:0  \nColour: 2  r:0   g:0   b:255\n"
                                    "Colour: 3  r:255 g:255 b:255\n";
        EXPECT_EQ(r.out, banner + "file: a.png strlen file: 5 justfile: a " + listing + "Outputting c file: a.c\n");
        // White, blue and red are entries 3, 2 and 1: 3 x 16 + 2 = 50, then 1 x 16 with an empty
        // low half.
        EXPECT_EQ(read_output(dir / "a.c"), generated_file(4, "a", "0,63488,31,65535\n", "3,1,", "50,16,"));
        r = run_tool(dir, {"b.bmp", "-2", "--palette", palette});
        ASSERT_EQ(r.status, 0) << r.out;
        // Four entries are listed although this image shows two colours, so its array matches the
        // one in a.c.
        EXPECT_EQ(read_output(dir / "b.c"), generated_file(2, "b", "0,63488,31,65535\n", "2,1,", "192,"));
    }
}

// An indexed PNG whose pixels use entries that tRNS makes partly
// transparent: counted in the warning, which fails a strict run; blended with
// --background; the transparent index is the fully transparent entry.
TEST(Truecolour, IndexedEntriesPartlyTransparent)
{
    png_fixture f;
    f.width = 4;
    f.height = 1;
    f.palette = {{200, 100, 0}, {0, 0, 0}, {50, 50, 50}};
    // One alpha for each palette entry: 0 is partly transparent, 1 clear, 2 opaque.
    f.alpha = {128, 0, 255};
    // Entry 0 is used twice, so the warning says 2 of 4: it counts pixels, not entries. At 4 bits
    // the numbers are 0 x 16 + 1 = 1 and 2 x 16 + 0 = 32.
    f.pixels = {0, 1, 2, 0};
    const fs::path dir = fresh_dir("indexed_partly");
    write_file(dir / "icon.png", build_png(f));
    const std::string listing =
        "Number of colours used: 3\nColour: 0  r:200 g:100 b:0  \nColour: 1  r:0   g:0   b:0  \n"
        "Colour: 2  r:50  g:50  b:50 \n";
    const std::string warning =
        "WARNING! \n2 of 4 pixels are partly transparent; the display draws them opaque or not at all.\n";
    tool_result r = run_tool(dir, {"icon.png", "-4", "--header", "icon.h"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(ends_with(r.out, listing + "Outputting c file: icon.c\n" + warning)) << r.out;
    // An indexed image keeps its table's order, so the clear entry stays at 1, where a truecolour
    // image has it at 0.
    EXPECT_NE(read_output(dir / "icon.h").find("#define ICON_TRANSPARENT_INDEX 1\n"), std::string::npos);
    // 200, 100, 0 is RGB565 25, 25, 0: 52000; 50, 50, 50 is 6, 12, 6: 12678.
    EXPECT_EQ(read_output(dir / "icon.c"), generated_file(4, "icon", "52000,0,12678\n", "4,1,", "1,32,"));
    // Its own table as the palette given: the same entries, the same warning.
    r = run_tool(dir, {"icon.png", "-4", "--palette", "icon.png"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(ends_with(r.out, listing + "Outputting c file: icon.c\n" + warning)) << r.out;
    r = run_tool(dir, {"icon.png", "-4", "--strict"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(
        ends_with(r.out, warning + "Nothing was written: --strict does not allow pixels to lose their color.\n"));
    // Over white: (200 x 128 + 255 x 127 + 127) / 255 = 227, 178, 127: 28, 44, 15, 58767.
    r = run_tool(dir, {"icon.png", "-4", "--strict", "--background", "FFFFFF"});
    ASSERT_EQ(r.status, 0) << r.out;
    // Only entry 0 changes. The clear entry keeps its own black, where a truecolour image would
    // get the background's colour, and the indices are those of the first run.
    EXPECT_EQ(read_output(dir / "icon.c"), generated_file(4, "icon", "58767,0,12678\n", "4,1,", "1,32,"));
}

#if !defined(_WIN32)
// An anti-aliased RGBA icon's generated file compiled in strict C: each
// pixel unpacked through its palette is the preview's pixel.
TEST(Truecolour, CompiledIconHoldsThePreviewsPixels)
{
    std::vector<rgba> pixels;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            // Squared distance from (6, 6): under 16 opaque, from 16 to 29 an alpha of 8 x (30 -
            // d), which is 112 down to 8, and clear further out. Those alphas are below 128 and no
            // background is given, so the edge comes out clear.
            const int d = (x - 6) * (x - 6) + (y - 6) * (y - 6);
            pixels.push_back(d < 16   ? rgba{30, 144, 255, 255}
                             : d < 30 ? rgba{30, 144, 255, static_cast<std::uint8_t>(8 * (30 - d))}
                                      : rgba{0, 0, 0, 0});
        }
    }
    const fs::path dir = fresh_dir("compiled_icon");
    write_file(dir / "icon.png", rgba_png(12, 12, pixels));
    const tool_result r = run_tool(dir, {"icon.png", "-4", "--preview", "p.png"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<unsigned> values = compiled_pixels(dir, "icon", pixels.size(), 4);
    // The loop below reads values by the preview's index, so a short result has to stop the test
    // here.
    ASSERT_EQ(values.size(), pixels.size());
    const std::vector<rgba> preview = preview_of(dir / "p.png", pixels.size());
    std::size_t wrong = 0;
    for (std::size_t p = 0; p < preview.size(); ++p) {
        // A clear pixel is the transparent entry, black here.
        wrong += preview[p][3] == 0 ? values[p] != 0 : widened(static_cast<std::uint16_t>(values[p])) != preview[p];
    }
    EXPECT_EQ(wrong, 0u);
}
#endif

struct palette_failure {
    // Names both the test and its folder, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // The image has to come first, as the expected echo is built from args[0].
    std::vector<std::string> args;
    std::string console; // after the echo
};

// Without this, googletest prints a parameter that has no output operator as raw bytes.
void PrintTo(const palette_failure& c, std::ostream* os)
{
    *os << c.name;
}

class PaletteFailure : public testing::TestWithParam<palette_failure> {};

// Each failure of --palette: its text, status 255, nothing written.
TEST_P(PaletteFailure, SaysWhyAndWritesNothing)
{
    const palette_failure& c = GetParam();
    const fs::path dir = fresh_dir(std::string("palette_failure_") + c.name);
    // The same files are laid out whatever the case, so a case can name any of them; none.gpl is
    // left out for the one called Missing.
    write_text(dir / "two.gpl", "GIMP Palette\n0 0 0 black\n255 255 255 white\n");
    // Two numbers and a name, where an entry needs three numbers.
    write_text(dir / "bad.gpl", "GIMP Palette\n0 0 black\n");
    // (0, 3, 0) is black on the display; (250, 0, 0) is no colour of two.gpl.
    write_file(dir / "icon.png", rgba_png(3, 1, {{0, 0, 0, 255}, {250, 0, 0, 255}, {0, 3, 0, 255}}));
    // Four opaque colours and a clear pixel make the five in the message: the clear entry takes up
    // one of the four places of 2-bit mode.
    write_file(dir / "five.png",
               rgba_png(5, 1, {{0, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {9, 9, 9, 0}}));
    write_file(dir / "clear.png", rgba_png(2, 1, {{0, 0, 0, 0}, {255, 255, 255, 255}}));
    // The third pixel has index 2 where the image's own table ends at 1. This is what gets
    // reported, although another palette is given.
    write_file(dir / "short.bmp", build_bmp(black_white(4, 1, {0, 1, 2, 0})));
    // Taken after the fixtures and before the run, so the later comparison shows both added and
    // removed files.
    const std::vector<std::string> before = dir_entries(dir);
    std::vector<std::string> args = c.args;
    const tool_result r = run_tool(dir, args);
    EXPECT_EQ(r.status, 255);
    const std::string image = args[0];
    // For icon.png this gives the length 8 and the name icon, cut at the last dot.
    const std::string echo = "file: " + image + " strlen file: " + std::to_string(image.size()) +
                             " justfile: " + image.substr(0, image.rfind('.')) + " ";
    EXPECT_EQ(r.out, banner + echo + c.console);
    EXPECT_EQ(dir_entries(dir), before);
}

// In the first case 250 is 0xFA, hence #FA0000, and (0, 3, 0) is found as black, so the count is 1
// and not 2. icon.png fails as a palette because it is an RGBA image without a table. The last
// case has no --palette: the mode's limit alone stops it.
INSTANTIATE_TEST_SUITE_P(
    Table, PaletteFailure,
    testing::Values(
        palette_failure{"ColourNotInIt",
                        {"icon.png", "-8", "--palette", "two.gpl"},
                        "1 of 3 pixels have colors that are not in the palette two.gpl; the first, at x 1 y 0, is "
                        "#FA0000.\n"},
        palette_failure{"NoTransparentEntry",
                        {"clear.png", "-8", "--palette", "two.gpl"},
                        "The image has transparent pixels, but the palette two.gpl has no transparent entry.\n"},
        palette_failure{"IndexPastItsOwnPalette",
                        {"short.bmp", "-8", "--palette", "two.gpl"},
                        "WARNING! \n1 of 4 pixels use indices past the 2 colors in the palette.\n"},
        palette_failure{
            "Unreadable", {"icon.png", "-8", "--palette", "bad.gpl"}, "Error reading palette file bad.gpl\n"},
        palette_failure{
            "Missing", {"icon.png", "-8", "--palette", "none.gpl"}, "Error reading palette file none.gpl\n"},
        palette_failure{
            "NotAPaletteImage", {"icon.png", "-8", "--palette", "icon.png"}, "Error reading palette file icon.png\n"},
        palette_failure{"TooManyColours",
                        {"five.png", "-2"},
                        "The image has 5 colors as the display shows them; 2bpp mode allows 4.\n"
                        "Use --reduce to choose 4 of them.\n"}),
    [](const testing::TestParamInfo<palette_failure>& info) { return std::string(info.param.name); });

} // namespace
