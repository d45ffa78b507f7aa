// A given palette's rules end to end, and an indexed image's under
// --reduce: a pixel whose display colour the palette has keeps its exact
// entry; only the first fully transparent entry is transparent; a palette
// file longer than the run uses is said so; a GIMP palette of RGBA entries;
// transparent pixels without a transparent entry; --colors as the most
// entries written; the transparent entry's colour when an indexed image is
// indexed again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_cases.h"
#include "image_checks.h"
#include "png_builder.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

// A run's console and what it wrote of out.c and out.h.
struct outputs {
    tool_result result;
    std::string source;
    std::string header;
};

outputs convert(const fs::path& dir, const std::string& image, const std::vector<std::string>& args)
{
    fs::remove(dir / "out.c");
    fs::remove(dir / "out.h");
    std::vector<std::string> all = {image, "-o", "out.c", "--header", "out.h"};
    all.insert(all.end(), args.begin(), args.end());
    outputs o;
    o.result = run_tool(dir, all);
    if (o.result.status == 0) {
        o.source = read_output(dir / "out.c");
        o.header = read_output(dir / "out.h");
    }
    return o;
}

// The bitmap's indices, after its width and height, in -8.
std::vector<unsigned> indices_of(const std::string& source)
{
    std::vector<unsigned> numbers = array_numbers(source, "out[] = {");
    if (numbers.size() >= 2) numbers.erase(numbers.begin(), numbers.begin() + 2);
    return numbers;
}

std::string gpl(const std::vector<std::string>& lines)
{
    std::string text = "GIMP Palette\n";
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// (7, 0, 0) shows as (0, 0, 0), the first entry's display colour, though its
// 8-bit colour is nearer the second's, (8, 0, 0): reduced to a given palette
// because another pixel's colour is missing, it keeps the first entry, dithered
// or not, and so do its neighbours of the same colour.
TEST(PaletteRules, PixelOfAnEntrysDisplayColourKeepsItsExactEntry)
{
    const fs::path dir = fresh_dir("palette_exact");
    write_text(dir / "pal.gpl", gpl({"0 0 0 black", "8 0 0 almost", "255 255 255 white"}));
    std::vector<rgba> pixels(24, rgba{7, 0, 0, 255});
    pixels[11] = {180, 180, 180, 255}; // missing: reduced to the nearest, white
    write_file(dir / "img.png", rgba_png(6, 4, pixels));
    for (const char* dither : {"--reduce", "--dither"}) {
        SCOPED_TRACE(dither);
        const outputs o = convert(dir, "img.png", {"-8", "--palette", "pal.gpl", "--reduce", dither});
        ASSERT_EQ(o.result.status, 0) << o.result.out;
        std::vector<unsigned> want(24, 0);
        want[11] = 2;
        EXPECT_EQ(indices_of(o.source), want);
    }
}

// A palette PNG with two fully transparent entries: the first is the
// transparent entry; the second is an opaque colour that pixels take and the
// preview draws opaque.
TEST(PaletteRules, OnlyTheFirstClearEntryIsTransparent)
{
    png_fixture palette;
    palette.width = 1;
    palette.height = 1;
    palette.pixels = {0};
    palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    palette.alpha = {0, 0, 128};
    const fs::path dir = fresh_dir("palette_two_clear");
    write_file(dir / "pal.png", build_png(palette));
    write_file(dir / "img.png", rgba_png(3, 1, {{0, 0, 0, 0}, {0, 255, 0, 255}, {0, 0, 255, 255}}));
    const outputs o = convert(dir, "img.png", {"-8", "--palette", "pal.png", "--preview", "p.png"});
    ASSERT_EQ(o.result.status, 0) << o.result.out;
    EXPECT_EQ(indices_of(o.source), (std::vector<unsigned>{0, 1, 2}));
    EXPECT_NE(o.header.find("#define OUT_TRANSPARENT_INDEX 0"), std::string::npos) << o.header;
    const std::vector<rgba> shown = preview_of(dir / "p.png", 3);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0][3], 0);
    EXPECT_EQ(shown[1], (rgba{0, 255, 0, 255}));
    EXPECT_EQ(shown[2], (rgba{0, 0, 255, 255}));
}

// The preview draws an entry the file makes partly transparent opaque, as
// the display does, and a fully transparent one clear.
TEST(PaletteRules, PreviewDrawsPartlyTransparentEntriesOpaque)
{
    png_fixture f;
    f.width = 3;
    f.height = 1;
    f.pixels = {0, 1, 2};
    f.palette = {{10, 20, 30}, {200, 100, 50}, {0, 255, 0}};
    f.alpha = {0, 100, 254};
    const fs::path dir = fresh_dir("preview_partly");
    write_file(dir / "img.png", build_png(f));
    const outputs o = convert(dir, "img.png", {"-8", "--preview", "p.png"});
    ASSERT_EQ(o.result.status, 0) << o.result.out;
    const std::vector<rgba> shown = preview_of(dir / "p.png", 3);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0][3], 0);
    EXPECT_EQ(shown[1], widened(rgb565(200, 100, 50)));
    EXPECT_EQ(shown[2], (rgba{0, 255, 0, 255}));
}

struct cut_case {
    const char* name;
    std::size_t entries;
    std::vector<std::string> args;
    std::string line; // the warning's second line, or nothing
};

void PrintTo(const cut_case& c, std::ostream* os)
{
    *os << c.name;
}

class PaletteCut : public testing::TestWithParam<cut_case> {};

// A palette file with more entries than the run uses: a warning among the
// others after the announcement, shown when quiet, not failing a strict run;
// the array holds the entries in use. Exactly as many entries as used: none.
TEST_P(PaletteCut, IsSaidAndKeepsTheFirstEntries)
{
    const cut_case& c = GetParam();
    const fs::path dir = fresh_dir(std::string("palette_cut_") + c.name);
    std::vector<std::string> lines;
    for (std::size_t e = 0; e < c.entries; ++e) lines.push_back(std::to_string(e % 256) + " 0 0");
    write_text(dir / "long.gpl", gpl(lines));
    write_file(dir / "img.png", rgba_png(2, 1, {{0, 0, 0, 255}, {1, 0, 0, 255}}));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--palette", "long.gpl", "--strict"});
    const outputs o = convert(dir, "img.png", args);
    ASSERT_EQ(o.result.status, 0) << o.result.out;
    const std::string warning = c.line.empty() ? "" : "WARNING! \n" + c.line;
    EXPECT_TRUE(ends_with(o.result.out, "Outputting c file: out.c\n" + warning)) << o.result.out;
    args.emplace_back("--quiet");
    const outputs quiet = convert(dir, "img.png", args);
    ASSERT_EQ(quiet.result.status, 0) << quiet.result.out;
    EXPECT_EQ(quiet.result.out, c.line.empty() ? "" : "img.png: WARNING! \nimg.png: " + c.line);
    EXPECT_EQ(quiet.source, o.source);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PaletteCut,
    testing::Values(
        cut_case{"Gpl257In8", 257, {"-8"}, "The palette long.gpl has 257 entries; 8bpp mode uses the first 256.\n"},
        cut_case{"Gpl256In8", 256, {"-8"}, ""},
        cut_case{"Tango27In4", 27, {"-4"}, "The palette long.gpl has 27 entries; 4bpp mode uses the first 16.\n"},
        cut_case{"Exactly16In4", 16, {"-4"}, ""},
        cut_case{"FiveIn2", 5, {"-2"}, "The palette long.gpl has 5 entries; 2bpp mode uses the first 4.\n"},
        cut_case{"ColorsCount",
                 27,
                 {"-8", "--reduce", "--colors", "3"},
                 "The palette long.gpl has 27 entries; 8bpp mode uses the first 3.\n"}),
    [](const testing::TestParamInfo<cut_case>& info) { return std::string(info.param.name); });

// The entries written past a long palette: exactly the first 256.
TEST(PaletteRules, LongGimpPaletteWritesTheFirst256)
{
    const fs::path dir = fresh_dir("palette_300");
    std::vector<std::string> lines;
    // Each entry a display colour of its own: red in steps of 8, green of 4.
    for (unsigned e = 0; e < 300; ++e) {
        lines.push_back(std::to_string(e % 32 * 8) + " " + std::to_string(e / 32 * 4) + " 7");
    }
    write_text(dir / "long.gpl", gpl(lines));
    write_file(dir / "img.png", rgba_png(1, 1, {{248, 28, 7, 255}}));
    const outputs o = convert(dir, "img.png", {"-8", "--palette", "long.gpl"});
    ASSERT_EQ(o.result.status, 0) << o.result.out;
    const std::vector<unsigned> palette = array_numbers(o.source, "out_pal[] = {");
    ASSERT_EQ(palette.size(), 256u);
    EXPECT_EQ(palette[255], rgb565(248, 28, 7));
    EXPECT_EQ(indices_of(o.source), std::vector<unsigned>{255});
    EXPECT_EQ(o.header.find("TRANSPARENT_INDEX"), std::string::npos) << o.header;
}

// The palette file is an input: an output named after it is refused, and it
// stays as it was.
TEST(PaletteRules, PaletteFileIsNotAnOutput)
{
    const fs::path dir = fresh_dir("palette_as_output");
    const std::string palette = gpl({"0 0 0", "255 255 255"});
    write_text(dir / "pal.gpl", palette);
    write_file(dir / "img.png", rgba_png(2, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}}));
    for (const std::vector<std::string>& outputs :
         {std::vector<std::string>{"-o", "pal.gpl"}, std::vector<std::string>{"--header", "./pal.gpl"},
          std::vector<std::string>{"--preview", "pal.gpl"}}) {
        std::vector<std::string> args = {"img.png", "-8", "--palette", "pal.gpl"};
        args.insert(args.end(), outputs.begin(), outputs.end());
        const tool_result r = run_tool(dir, args);
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(ends_with(r.out, "error opening out file " + outputs[1] + "\nIt is the palette file.\n")) << r.out;
        EXPECT_EQ(read_file(dir / "pal.gpl"), palette);
        EXPECT_EQ(dir_entries(dir), (std::vector<std::string>{"img.png", "pal.gpl"}));
    }
}

// Aseprite's GIMP palette of RGBA entries: the first of alpha 0 is the
// transparent entry; the others are opaque whatever their alpha.
TEST(PaletteRules, GimpPaletteOfRgbaEntries)
{
    const fs::path dir = fresh_dir("palette_rgba_gpl");
    write_text(dir / "sprites.gpl", gpl({"Name: sprites", "Columns: 4", "Channels: RGBA", "#", "255 0 0 255 red",
                                         "0 255 0 100 faint", "9 9 9 0 clear", "0 0 0 0 second clear"}));
    write_file(dir / "img.png", rgba_png(4, 1, {{1, 2, 3, 0}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 0, 255}}));
    const outputs o = convert(dir, "img.png", {"-8", "--palette", "sprites.gpl", "--preview", "p.png"});
    ASSERT_EQ(o.result.status, 0) << o.result.out;
    EXPECT_EQ(indices_of(o.source), (std::vector<unsigned>{2, 0, 1, 3}));
    EXPECT_EQ(array_numbers(o.source, "out_pal[] = {"),
              (std::vector<unsigned>{rgb565(255, 0, 0), rgb565(0, 255, 0), rgb565(9, 9, 9), 0}));
    EXPECT_NE(o.header.find("#define OUT_TRANSPARENT_INDEX 2"), std::string::npos) << o.header;
    const std::vector<rgba> shown = preview_of(dir / "p.png", 4);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0][3], 0);
    EXPECT_EQ(shown[3], (rgba{0, 0, 0, 255}));

    // A channel line of another kind, or an entry short of its alpha, is no palette.
    for (const std::string& bad : {gpl({"Channels: CMYK", "1 2 3 4"}), gpl({"Channels: RGBA", "1 2 3"})}) {
        write_text(dir / "bad.gpl", bad);
        const tool_result r = run_tool(dir, {"img.png", "-8", "--palette", "bad.gpl"});
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(ends_with(r.out, "Error reading palette file bad.gpl\n")) << r.out;
    }
}

// An indexed image of more pixels than are indexed again at once, taking a
// given palette of its colours in another order: every pixel its colour's
// entry.
TEST(PaletteRules, LargeIndexedImageTakesAGivenPalette)
{
    const bmp_fixture image = random_image(201, 100, 4, 4);
    const fs::path dir = fresh_dir("palette_large");
    write_file(dir / "big.bmp", build_bmp(image));
    std::vector<std::string> lines;
    for (unsigned e = 4; e-- > 0;) {
        const colour& c = image.palette[e];
        lines.push_back(std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b));
    }
    write_text(dir / "reversed.gpl", gpl(lines));
    const outputs o = convert(dir, "big.bmp", {"-8", "--allow-wide", "--palette", "reversed.gpl"});
    ASSERT_EQ(o.result.status, 0) << o.result.out;
    const std::vector<unsigned> indices = indices_of(o.source);
    ASSERT_EQ(indices.size(), image.pixels.size());
    std::size_t wrong = 0;
    for (std::size_t p = 0; p < indices.size(); ++p) wrong += indices[p] != 3u - image.pixels[p];
    EXPECT_EQ(wrong, 0u);
}

// Transparent pixels and a palette without a transparent entry: that is the
// failure, with or without --reduce, whatever colours are missing too.
TEST(PaletteRules, TransparentPixelsNeedATransparentEntry)
{
    const fs::path dir = fresh_dir("palette_no_clear");
    write_text(dir / "opaque.gpl", gpl({"0 0 0", "255 255 255"}));
    write_file(dir / "img.png", rgba_png(3, 1, {{0, 0, 0, 0}, {200, 10, 10, 255}, {255, 255, 255, 255}}));
    for (const std::vector<std::string>& more : {std::vector<std::string>{}, std::vector<std::string>{"--reduce"},
                                                 std::vector<std::string>{"--reduce", "--dither"}}) {
        std::vector<std::string> args = {"img.png", "-4", "--palette", "opaque.gpl"};
        args.insert(args.end(), more.begin(), more.end());
        const tool_result r = run_tool(dir, args);
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(ends_with(r.out, "The image has transparent pixels, but the palette opaque.gpl has no "
                                     "transparent entry.\n"))
            << r.out;
        EXPECT_EQ(dir_entries(dir), (std::vector<std::string>{"img.png", "opaque.gpl"}));
    }
}

// An indexed image whose pixels use the first 4 of its 256 entries, with
// --reduce --colors 4: 4 entries written, the pixels as they are.
TEST(PaletteRules, ColorsIsTheMostEntriesWritten)
{
    png_fixture f;
    f.width = 4;
    f.height = 2;
    f.pixels = {0, 1, 2, 3, 3, 2, 1, 0};
    for (unsigned e = 0; e < 256; ++e) {
        f.palette.push_back({static_cast<std::uint8_t>(e), static_cast<std::uint8_t>(255 - e), 40});
    }
    const fs::path dir = fresh_dir("colors_most");
    write_file(dir / "img.png", build_png(f));
    for (const char* n : {"4", "5", "255"}) {
        SCOPED_TRACE(n);
        const outputs o = convert(dir, "img.png", {"-8", "--reduce", "--colors", n});
        ASSERT_EQ(o.result.status, 0) << o.result.out;
        EXPECT_EQ(array_numbers(o.source, "out_pal[] = {").size(), static_cast<std::size_t>(std::stoi(n)));
        EXPECT_EQ(indices_of(o.source), (std::vector<unsigned>{0, 1, 2, 3, 3, 2, 1, 0}));
    }
}

// An indexed PNG with a clear entry, its pixels past -4's entries, indexed
// again by --reduce: the transparent entry has the background's colour when
// one is given, else the image's own; an RGBA twin agrees with the background.
TEST(PaletteRules, ReducedIndexedImageKeepsItsTransparentColour)
{
    png_fixture f;
    f.width = 20;
    f.height = 2;
    // Two clear entries: the first one's colour is the image's own.
    f.palette.push_back({10, 20, 30});
    f.palette.push_back({90, 90, 90});
    f.alpha = {0, 0};
    std::vector<rgba> twin;
    for (unsigned e = 2; e < 20; ++e) f.palette.push_back({static_cast<std::uint8_t>(12 * e), 200, 100});
    for (unsigned p = 0; p < 40; ++p) {
        const auto index = static_cast<std::uint8_t>(p % 20);
        f.pixels.push_back(index);
        const colour& c = f.palette[index];
        twin.push_back({c.r, c.g, c.b, static_cast<std::uint8_t>(index < 2 ? 0 : 255)});
    }
    const fs::path dir = fresh_dir("reduced_clear_colour");
    write_file(dir / "img.png", build_png(f));
    write_file(dir / "twin.png", rgba_png(20, 2, twin));
    const struct {
        std::vector<std::string> args;
        unsigned want;
    } cases[] = {{{"-4", "--reduce"}, rgb565(10, 20, 30)},
                 {{"-4", "--reduce", "--dither"}, rgb565(10, 20, 30)},
                 {{"-4", "--reduce", "--background", "112233"}, rgb565(0x11, 0x22, 0x33)},
                 {{"-8", "--reduce", "--colors", "16", "--background", "112233"}, rgb565(0x11, 0x22, 0x33)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const outputs o = convert(dir, "img.png", c.args);
        ASSERT_EQ(o.result.status, 0) << o.result.out;
        const std::vector<unsigned> palette = array_numbers(o.source, "out_pal[] = {");
        ASSERT_FALSE(palette.empty());
        EXPECT_EQ(palette[0], c.want);
        EXPECT_NE(o.header.find("#define OUT_TRANSPARENT_INDEX 0"), std::string::npos) << o.header;
        if (c.args.back() == "112233") {
            const outputs rgba_twin = convert(dir, "twin.png", c.args);
            ASSERT_EQ(rgba_twin.result.status, 0) << rgba_twin.result.out;
            EXPECT_EQ(array_numbers(rgba_twin.source, "out_pal[] = {")[0], c.want);
        }
    }
}

} // namespace
