// Reduction end to end: images that fit convert as without it; a reduced
// image's palette, console line, compiled pixels and preview agree; --colors
// and --palette; the options' errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "e2e_cases.h"
#include "image_checks.h"
#include "png_builder.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

// A photo-like field: two gradients and a ripple, with a clear band where
// `clear` is set.
std::vector<rgba> field(std::uint32_t w, std::uint32_t h, bool clear)
{
    std::vector<rgba> out;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto v = [](double t) { return static_cast<std::uint8_t>(std::clamp(t, 0.0, 255.0)); };
            const bool gone = clear && y >= h / 2 && y < h / 2 + 2;
            out.push_back({v(x * 255.0 / (w - 1)), v(y * 255.0 / (h - 1)), v(128 + 60 * std::sin((x + y) / 3.0)),
                           static_cast<std::uint8_t>(gone ? 0 : 255)});
        }
    }
    return out;
}

// What a run wrote: the console and each output's bytes.
struct written {
    tool_result result;
    std::string source;
    std::string header;
    std::string preview;
};

written convert_in(const fs::path& dir, const std::string& image, std::vector<std::string> args)
{
    fs::remove(dir / "out.c");
    fs::remove(dir / "out.h");
    fs::remove(dir / "p.png");
    std::vector<std::string> all = {image};
    all.insert(all.end(), args.begin(), args.end());
    for (const char* more : {"-o", "out.c", "--name", "out", "--header", "out.h", "--preview", "p.png"}) {
        all.emplace_back(more);
    }
    written w;
    w.result = run_tool(dir, all);
    if (w.result.status == 0) {
        w.source = read_output(dir / "out.c");
        w.header = read_output(dir / "out.h");
        w.preview = read_file(dir / "p.png");
    }
    return w;
}

struct fitting_case {
    const char* name;
    std::string file;
    std::vector<std::uint8_t> bytes;
    std::string mode;
    std::string colours; // the mode's count
};

// An image whose colours fit: the same console and the same files with or
// without --reduce, --dither and --colors.
TEST(Reduce, ImagesThatFitConvertAsWithout)
{
    std::vector<rgba> few;
    for (int p = 0; p < 60; ++p) {
        few.push_back({static_cast<std::uint8_t>(p % 9 * 30), 40, 200, static_cast<std::uint8_t>(p % 7 ? 255 : 0)});
    }
    // A 40-entry table whose pixels use its first 16: its warning, and no change.
    bmp_fixture bmp = random_image(10, 6, 40, 16);
    png_fixture indexed;
    indexed.width = 6;
    indexed.height = 4;
    indexed.palette = {{1, 2, 3}, {200, 10, 10}, {10, 200, 10}, {9, 9, 250}};
    indexed.pixels = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1, 2, 2, 3, 3, 0, 1, 2, 3, 3, 2, 1, 0};
    const std::vector<fitting_case> cases = {
        {"truecolour", "few.png", rgba_png(10, 6, few), "-4", "16"},
        {"indexed BMP", "table.bmp", build_bmp(bmp), "-4", "16"},
        {"indexed PNG", "four.png", build_png(indexed), "-2", "4"},
    };
    for (const fitting_case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fresh_dir(std::string("fit_") + c.file);
        write_file(dir / c.file, c.bytes);
        const written plain = convert_in(dir, c.file, {c.mode});
        ASSERT_EQ(plain.result.status, 0) << plain.result.out;
        for (const std::vector<std::string>& more :
             {std::vector<std::string>{"--reduce"}, {"--reduce", "--dither"}, {"--reduce", "--colors", c.colours}}) {
            std::vector<std::string> args = {c.mode};
            args.insert(args.end(), more.begin(), more.end());
            const written reduced = convert_in(dir, c.file, args);
            EXPECT_EQ(reduced.result.out, plain.result.out) << more.back();
            EXPECT_EQ(reduced.source, plain.source);
            EXPECT_EQ(reduced.header, plain.header);
            EXPECT_EQ(reduced.preview, plain.preview);
        }
    }
}

// The error of the preview's opaque pixels against the image's, as the
// console line gives it.
std::string error_line(const std::vector<rgba>& pixels, const std::vector<rgba>& preview, std::size_t before,
                       std::size_t after)
{
    double sum = 0;
    std::size_t opaque = 0;
    for (std::size_t p = 0; p < pixels.size(); ++p) {
        if (pixels[p][3] == 0) continue;
        ++opaque;
        for (int ch = 0; ch < 3; ++ch) sum += (pixels[p][ch] - preview[p][ch]) * (pixels[p][ch] - preview[p][ch]);
    }
    const double mse = sum / (3.0 * static_cast<double>(opaque));
    char line[160];
    std::snprintf(line, sizeof line, "Reduced %zu colors to %zu; the RMS error is %.2f per channel (PSNR %.1f dB).\n",
                  before, after, std::sqrt(mse), 10 * std::log10(255.0 * 255.0 / mse));
    return line;
}

std::size_t display_colours(const std::vector<rgba>& pixels)
{
    std::vector<unsigned> seen;
    bool clear = false;
    for (const rgba& p : pixels) {
        clear = clear || p[3] == 0;
        if (p[3] != 0) seen.push_back(rgb565(p[0], p[1], p[2]));
    }
    std::sort(seen.begin(), seen.end());
    return static_cast<std::size_t>(std::unique(seen.begin(), seen.end()) - seen.begin()) + (clear ? 1 : 0);
}

struct reduced_case {
    const char* name;
    std::string mode;
    int bits;
    std::vector<std::string> more;
    std::size_t entries; // at most
};

// A field with a clear band, reduced: the palette listed, then the line with
// the error the preview has; the transparent entry first, for the clear
// pixels only; the file compiled in strict C holds the preview's pixels; the
// same bytes on a second run; --strict does not mind.
TEST(Reduce, ReducedImageHoldsItsPreviewsPixels)
{
    const std::vector<reduced_case> cases = {
        {"8-bit", "-8", 8, {}, 256},
        {"4-bit", "-4", 4, {}, 16},
        {"2-bit dithered", "-2", 2, {"--dither"}, 4},
        {"8-bit dithered", "-8", 8, {"--dither"}, 256},
        {"8 colours", "-8", 8, {"--colors", "8"}, 8},
        {"4-bit, 2 colours", "-4", 4, {"--colors=2", "--dither"}, 2},
    };
    const std::uint32_t w = 48;
    const std::uint32_t h = 30;
    const std::vector<rgba> pixels = field(w, h, true);
    const fs::path dir = fresh_dir("reduced_field");
    write_file(dir / "field.png", rgba_png(w, h, pixels));
    for (const reduced_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {c.mode, "--reduce", "--strict"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const written first = convert_in(dir, "field.png", args);
        ASSERT_EQ(first.result.status, 0) << first.result.out;
        const std::vector<unsigned> palette = array_numbers(first.source, "out_pal[] = {");
        ASSERT_LE(palette.size(), c.entries);
        const std::vector<rgba> preview = preview_of(dir / "p.png", pixels.size());
        const std::string line = error_line(pixels, preview, display_colours(pixels), palette.size());
        EXPECT_NE(first.result.out.find(line + "Outputting c file: out.c\n"), std::string::npos)
            << line << first.result.out;
        EXPECT_NE(first.header.find("#define OUT_TRANSPARENT_INDEX 0\n"), std::string::npos);
        const std::vector<unsigned> bitmap = array_numbers(first.source, "out[] = {");
        std::size_t misplaced = 0;
        for (std::size_t p = 0; p < pixels.size(); ++p) {
            const unsigned shift = static_cast<unsigned>(c.bits) * (8u / c.bits - 1 - p % (8u / c.bits));
            const unsigned index = bitmap[2 + p / (8u / c.bits)] >> shift & ((1u << c.bits) - 1);
            misplaced += (index == 0) != (pixels[p][3] == 0);
        }
        EXPECT_EQ(misplaced, 0u);
#if !defined(_WIN32)
        const std::vector<unsigned> values = compiled_pixels(dir, "out", pixels.size(), c.bits);
        ASSERT_EQ(values.size(), pixels.size());
        std::size_t wrong = 0;
        for (std::size_t p = 0; p < pixels.size(); ++p) {
            wrong += preview[p][3] == 0 ? values[p] != palette[0]
                                        : widened(static_cast<std::uint16_t>(values[p])) != preview[p];
        }
        EXPECT_EQ(wrong, 0u);
#endif
        const written again = convert_in(dir, "field.png", args);
        EXPECT_EQ(again.source, first.source);
        EXPECT_EQ(again.preview, first.preview);
    }
}

// --colors on an opaque image with more colours: at most that many entries,
// every one used.
TEST(Reduce, ColorsLimitsTheEntries)
{
    const std::vector<rgba> pixels = field(32, 20, false);
    const fs::path dir = fresh_dir("colors_limit");
    write_file(dir / "field.png", rgba_png(32, 20, pixels));
    for (const char* n : {"1", "2", "3", "5", "16"}) {
        SCOPED_TRACE(n);
        const written w = convert_in(dir, "field.png", {"-8", "--reduce", "--colors", n});
        ASSERT_EQ(w.result.status, 0) << w.result.out;
        const std::vector<unsigned> palette = array_numbers(w.source, "out_pal[] = {");
        EXPECT_EQ(palette.size(), std::stoul(n));
        std::vector<unsigned> used = array_numbers(w.source, "out[] = {");
        used.erase(used.begin(), used.begin() + 2);
        std::sort(used.begin(), used.end());
        EXPECT_EQ(static_cast<std::size_t>(std::unique(used.begin(), used.end()) - used.begin()), palette.size());
    }
}

// With a palette given, each pixel takes the nearest of its entries as the
// display shows them, ties to the lowest index, never the transparent entry
// for an opaque pixel, even one of its very colour; a BMP whose pixels use
// indices past the mode is reduced from its colours.
TEST(Reduce, MapsToTheNearestEntryOfAGivenPalette)
{
    png_fixture palette;
    palette.width = 1;
    palette.height = 1;
    palette.pixels = {0};
    palette.palette = {{255, 0, 0}, {250, 0, 0}, {0, 0, 255}, {0, 0, 255}, {255, 255, 255}, {40, 40, 40}};
    palette.alpha = {0};
    std::mt19937 random(5);
    std::vector<rgba> pixels = {{255, 0, 0, 255}, {0, 0, 0, 0}};
    for (int p = 0; p < 98; ++p) {
        pixels.push_back({static_cast<std::uint8_t>(random() % 256), static_cast<std::uint8_t>(random() % 256),
                          static_cast<std::uint8_t>(random() % 256), 255});
    }
    const fs::path dir = fresh_dir("nearest_given");
    write_file(dir / "pal.png", build_png(palette));
    write_file(dir / "noise.png", rgba_png(10, 10, pixels));
    const written w = convert_in(dir, "noise.png", {"-8", "--reduce", "--palette", "pal.png"});
    ASSERT_EQ(w.result.status, 0) << w.result.out;
    const std::vector<unsigned> bitmap = array_numbers(w.source, "out[] = {");
    ASSERT_EQ(bitmap.size(), pixels.size() + 2);
    std::size_t wrong = 0;
    for (std::size_t p = 0; p < pixels.size(); ++p) {
        unsigned want = 0;
        if (pixels[p][3] != 0) {
            int least = std::numeric_limits<int>::max();
            for (unsigned e = 1; e < palette.palette.size(); ++e) {
                const colour& c = palette.palette[e];
                const rgba shown = widened(rgb565(c.r, c.g, c.b));
                int d = 0;
                for (int ch = 0; ch < 3; ++ch) d += (shown[ch] - pixels[p][ch]) * (shown[ch] - pixels[p][ch]);
                if (d < least) {
                    least = d;
                    want = e;
                }
            }
        }
        wrong += bitmap[2 + p] != want;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(bitmap[2], 1u); // (255, 0, 0): the entry of (250, 0, 0), not the transparent one
    EXPECT_NE(w.result.out.find(listing_of({{255, 0, 0, 0},
                                            {250, 0, 0, 255},
                                            {0, 0, 255, 255},
                                            {0, 0, 255, 255},
                                            {255, 255, 255, 255},
                                            {40, 40, 40, 255}}) +
                                "Reduced 100 colors to 6;"),
              std::string::npos)
        << w.result.out;

    // 64 colours, indices up to 63, in -4: reduced, not cut, from the colours used.
    const bmp_fixture greys_image = random_image(16, 8, 64, 64);
    std::vector<rgba> used;
    for (const std::uint8_t i : greys_image.pixels) {
        const colour& c = greys_image.palette[i];
        used.push_back({c.r, c.g, c.b, 255});
    }
    write_file(dir / "greys.bmp", build_bmp(greys_image));
    const written greys = convert_in(dir, "greys.bmp", {"-4", "--reduce", "--strict"});
    ASSERT_EQ(greys.result.status, 0) << greys.result.out;
    EXPECT_EQ(greys.result.out.find("IGNORE"), std::string::npos);
    ASSERT_GT(display_colours(used), 16u);
    EXPECT_NE(greys.result.out.find("Reduced " + std::to_string(display_colours(used)) + " colors to 16;"),
              std::string::npos)
        << greys.result.out;
    EXPECT_EQ(array_numbers(greys.source, "out_pal[] = {").size(), 16u);
}

struct option_case {
    std::vector<std::string> args;
    std::string line;
};

// The reduction's options given wrong: their line and the hint, nothing written.
TEST(Reduce, OptionErrors)
{
    const std::vector<option_case> cases = {
        {{"-4", "--dither"}, "Option --dither needs --reduce\n"},
        {{"-4", "--colors", "4"}, "Option --colors needs --reduce\n"},
        {{"-4", "--reduce", "--colors", "0"}, "0 is not a color count for 4bpp mode: give 1 to 16\n"},
        {{"-4", "--reduce", "--colors", "17"}, "17 is not a color count for 4bpp mode: give 1 to 16\n"},
        {{"-2", "--reduce", "--colors=5"}, "5 is not a color count for 2bpp mode: give 1 to 4\n"},
        {{"-8", "--reduce", "--colors", "257"}, "257 is not a color count for 8bpp mode: give 1 to 256\n"},
        {{"-8", "--reduce", "--colors", "-1"}, "-1 is not a color count for 8bpp mode: give 1 to 256\n"},
        {{"-8", "--reduce", "--colors", "8x"}, "8x is not a color count for 8bpp mode: give 1 to 256\n"},
        {{"-8", "--reduce", "--colors", "0016"}, "0016 is not a color count for 8bpp mode: give 1 to 256\n"},
        {{"-8", "--reduce", "--colors="}, "Option --colors needs a value\n"},
        {{"-8", "--reduce=yes"}, "Unknown option --reduce=yes\n"},
    };
    const fs::path dir = fresh_dir("reduce_options");
    write_file(dir / "field.png", rgba_png(8, 8, field(8, 8, false)));
    for (const option_case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> args = {"field.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const tool_result r = run_tool(dir, args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, banner + c.line + "Try 'bmp2vantoro --help' for more information.\n");
        EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"field.png"});
    }
}

// One entry for an image with clear and opaque pixels leaves no room for a
// colour beside the transparent one; one for an opaque image is its mean.
TEST(Reduce, OneEntryLeavesNoRoomBesideTheTransparentOne)
{
    const fs::path dir = fresh_dir("one_entry");
    write_file(dir / "icon.png", rgba_png(3, 1, {{0, 0, 0, 0}, {200, 0, 0, 255}, {0, 200, 0, 255}}));
    const tool_result r = run_tool(dir, {"icon.png", "-4", "--reduce", "--colors", "1"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, banner + "file: icon.png strlen file: 8 justfile: icon "
                              "1 is not a color count for 4bpp mode: give 1 to 16\n");
    EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"icon.png"});
    write_file(dir / "pair.png", rgba_png(2, 1, {{200, 0, 0, 255}, {0, 200, 0, 255}}));
    const written w = convert_in(dir, "pair.png", {"-4", "--reduce", "--colors", "1"});
    ASSERT_EQ(w.result.status, 0) << w.result.out;
    // The mean, (100, 100, 0), as the nearest levels: 99 of red (12 widened), 101 of green (25).
    EXPECT_EQ(array_numbers(w.source, "out_pal[] = {"), std::vector<unsigned>{rgb565(99, 101, 0)});
}

// An interlaced file, decoded whole into the pixels the reduction keeps,
// gives what the same pixels stored row by row give.
TEST(Reduce, InterlacedFileGivesTheSameAsRowByRow)
{
    std::vector<rgba> pixels = field(37, 23, true);
    for (std::size_t p = 3; p < pixels.size(); p += 11) pixels[p][3] = 90; // partly transparent: below the threshold
    png_fixture f;
    f.width = 37;
    f.height = 23;
    f.colour_type = 6;
    for (const rgba& p : pixels) f.samples.insert(f.samples.end(), p.begin(), p.end());
    const fs::path dir = fresh_dir("reduce_interlaced");
    write_file(dir / "rows.png", build_png(f));
    f.interlaced = true;
    write_file(dir / "passes.png", build_png(f));
    for (const char* dither : {"--reduce", "--dither"}) {
        SCOPED_TRACE(dither);
        const written rows = convert_in(dir, "rows.png", {"-4", "--reduce", dither});
        const written passes = convert_in(dir, "passes.png", {"-4", "--reduce", dither});
        ASSERT_EQ(rows.result.status, 0) << rows.result.out;
        EXPECT_NE(rows.result.out.find("Reduced "), std::string::npos);
        EXPECT_EQ(passes.source, rows.source);
        EXPECT_EQ(passes.preview, rows.preview);
    }
}

// At the edge of each mode: as many display colours as it has entries (a
// transparent entry counted) convert exactly; one more fails without
// --reduce and is reduced with it. --colors N is such an edge too.
TEST(Reduce, ExactlyTheCountAndOneMore)
{
    const fs::path dir = fresh_dir("count_edges");
    const struct {
        std::string mode;
        std::vector<std::string> more;
        unsigned count;
    } edges[] = {{"-2", {}, 4}, {"-4", {}, 16}, {"-8", {}, 256}, {"-8", {"--colors", "7"}, 7}};
    for (const auto& e : edges) {
        for (const bool clear : {false, true}) {
            for (const unsigned colours : {e.count, e.count + 1}) {
                SCOPED_TRACE(e.mode + " " + std::to_string(e.more.size()) + (clear ? " clear " : " ") +
                             std::to_string(colours));
                std::vector<rgba> pixels;
                for (unsigned c = 0; c < colours; ++c) {
                    const bool transparent = clear && c == 0;
                    pixels.push_back({static_cast<std::uint8_t>(c % 16 * 16), static_cast<std::uint8_t>(c / 16 * 15),
                                      99, static_cast<std::uint8_t>(transparent ? 0 : 255)});
                }
                write_file(dir / "edge.png", rgba_png(colours, 1, pixels));
                const bool fits = colours == e.count;
                if (e.more.empty()) {
                    const tool_result plain = run_tool(dir, {"edge.png", e.mode, "-o", "plain.c"});
                    EXPECT_EQ(plain.status, fits ? 0 : 255) << plain.out;
                    fs::remove(dir / "plain.c");
                }
                std::vector<std::string> args = {e.mode, "--reduce"};
                args.insert(args.end(), e.more.begin(), e.more.end());
                const written w = convert_in(dir, "edge.png", args);
                ASSERT_EQ(w.result.status, 0) << w.result.out;
                if (fits) {
                    EXPECT_EQ(w.result.out.find("Reduced "), std::string::npos) << w.result.out;
                } else {
                    EXPECT_NE(w.result.out.find("Reduced " + std::to_string(colours) + " colors to " +
                                                std::to_string(e.count) + ";"),
                              std::string::npos)
                        << w.result.out;
                }
                EXPECT_EQ(array_numbers(w.source, "out_pal[] = {").size(), e.count);
            }
        }
    }
}

#if !defined(_WIN32)
// 2^24 pixels in one row, or 2^22 in one column, as RLE8 codes of a few
// bytes: with every costly option they convert within 256 MiB of address
// space, what the pixels need (16 MiB of indices, 64 MiB kept for the
// reduction) and the rest bounded whatever the shape.
TEST(Reduce, OneRowOrOneColumnNeedsNoMoreThanItsPixels)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
    const struct {
        std::int32_t width;
        std::int32_t height;
    } shapes[] = {{1 << 24, 1}, {1, 1 << 22}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height));
        bmp_fixture image;
        image.width = shape.width;
        image.height = shape.height;
        image.compression = 1;
        for (unsigned i = 0; i < 256; ++i) {
            image.palette.push_back(
                {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7)});
        }
        // Runs of 255 pixels across a row; a pixel and a line end a row down a column.
        std::uint32_t run = 0;
        for (std::int64_t left = shape.width; shape.height == 1 && left > 0; left -= 255, ++run) {
            image.rle_data.insert(image.rle_data.end(), {static_cast<std::uint8_t>(std::min<std::int64_t>(left, 255)),
                                                         static_cast<std::uint8_t>(run % 256)});
        }
        for (std::int32_t y = 0; shape.width == 1 && y < shape.height; ++y) {
            image.rle_data.insert(image.rle_data.end(), {1, static_cast<std::uint8_t>(y / 64 % 256), 0, 0});
        }
        image.rle_data.insert(image.rle_data.end(), {0, 1});
        const fs::path dir = fresh_dir("one_row");
        write_file(dir / "line.bmp", build_bmp(image));
        run_limits limits;
        limits.address_space = std::uint64_t{256} << 20;
        const tool_result r = run_tool(dir,
                                       {"line.bmp", "-2", "--reduce", "--dither", "--allow-wide", "--header", "line.h",
                                        "--preview", "line.png", "--quiet"},
                                       limits);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir_entries(dir), (std::vector<std::string>{"line.bmp", "line.c", "line.h", "line.png"}));
    }
}
#endif

// Partly transparent pixels are counted in their warning when the image is
// reduced, past the point where its colours overflow the mode too.
TEST(Reduce, CountsPartlyTransparentPixels)
{
    std::vector<rgba> pixels = field(40, 20, false);
    std::size_t partly = 0;
    for (std::size_t p = 0; p < pixels.size(); p += 7) {
        pixels[p][3] = static_cast<std::uint8_t>(p % 2 ? 100 : 200);
        ++partly;
    }
    const fs::path dir = fresh_dir("reduce_partly");
    write_file(dir / "field.png", rgba_png(40, 20, pixels));
    const written w = convert_in(dir, "field.png", {"-4", "--reduce"});
    ASSERT_EQ(w.result.status, 0) << w.result.out;
    EXPECT_NE(w.result.out.find("WARNING! \n" + std::to_string(partly) + " of 800 pixels are partly transparent"),
              std::string::npos)
        << w.result.out;
}

} // namespace

namespace {

// A flat field stays one entry, its colour's, under --dither, in each mode:
// residuals below one RGB565 step are not passed on until a far entry fires. Near-black behind a patch of many colours,
// flat blue behind white, and a white screen with a grey bar.
TEST(Reduce, FlatAreaOfAnEntrysColourStaysThatEntryDithered)
{
    const fs::path dir = fresh_dir("flat_dither");
    struct field {
        rgba background;
        rgba patch_from;
    };
    const std::uint32_t w = 160;
    const std::uint32_t h = 96;
    for (const field& f : {field{{2, 1, 1, 255}, {30, 6, 2, 255}}, field{{32, 80, 160, 255}, {170, 190, 210, 255}},
                           field{{250, 250, 250, 255}, {170, 170, 170, 255}}}) {
        std::vector<rgba> pixels(std::size_t{w} * h, f.background);
        // A patch of 30 x 30 in many colours not far from the field's, which
        // forces a reduction and gives entries that a field's piled-up error
        // would reach.
        for (std::uint32_t y = 10; y < 40; ++y) {
            for (std::uint32_t x = 10; x < 40; ++x) {
                pixels[std::size_t{y} * w + x] = {static_cast<std::uint8_t>(f.patch_from[0] + x % 13 * 3),
                                                  static_cast<std::uint8_t>(f.patch_from[1] + y % 11 * 3),
                                                  static_cast<std::uint8_t>(f.patch_from[2] + (x + y) % 7 * 5), 255};
            }
        }
        write_file(dir / "field.png", rgba_png(w, h, pixels));
        for (const char* mode : {"-2", "-4", "-8"}) {
            SCOPED_TRACE(std::string(mode) + " on " + std::to_string(f.background[0]));
            const tool_result r =
                run_tool(dir, {"field.png", mode, "--reduce", "--dither", "-q", "-o", "f.c", "--preview", "p.png"});
            ASSERT_EQ(r.status, 0) << r.out;
            const std::vector<rgba> shown = preview_of(dir / "p.png", pixels.size());
            // Whether the palette has the field's colour, to within a display step.
            bool has_field = false;
            for (const unsigned v : array_numbers(read_output(dir / "f.c"), "const uint16_t f_pal[] = {\n")) {
                const rgba e = widened(static_cast<std::uint16_t>(v));
                bool near = true;
                for (int ch = 0; ch < 3; ++ch) near = near && std::abs(e[ch] - f.background[ch]) <= (ch == 1 ? 4 : 8);
                has_field = has_field || near;
            }
            // With 16 and 256 entries it always has; with 4 the field may be
            // a mix of entries, which dithering draws as one.
            if (std::string(mode) != "-2") {
                EXPECT_TRUE(has_field);
            }
            if (!has_field) continue;
            // The field away from the patch's edges (where its error is
            // diffused, as it should be): every pixel the field's own entry.
            std::size_t other = 0;
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    if (y < 60 && x < 60) continue;
                    other += shown[std::size_t{y} * w + x] != shown[std::size_t{h - 1} * w + (w - 1)];
                }
            }
            EXPECT_EQ(other, 0u);
            // That entry is the field's colour, to within a display step.
            const rgba& got = shown[std::size_t{h - 1} * w + (w - 1)];
            for (int ch = 0; ch < 3; ++ch) EXPECT_LE(std::abs(got[ch] - f.background[ch]), ch == 1 ? 4 : 8) << ch;
        }
    }
}

} // namespace

namespace {

// The mean squared error of rows [from, to) of a preview against the image.
double rows_error(const std::vector<rgba>& image, const std::vector<rgba>& shown, std::uint32_t width,
                  std::uint32_t from, std::uint32_t to)
{
    double sum = 0;
    for (std::uint32_t y = from; y < to; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                const double d = image[std::size_t{y} * width + x][ch] - shown[std::size_t{y} * width + x][ch];
                sum += d * d;
            }
        }
    }
    return sum / (3.0 * width * (to - from));
}

// A gradient whose first and last rows mirror each other in colour is as
// close at its foot as at its head, dithered or not: the colours are chosen
// from every row.
TEST(Reduce, GradientsLastRowsAreAsCloseAsItsFirst)
{
    const fs::path dir = fresh_dir("gradient_rows");
    // A splash's size: more pixels than a reduction looks at all of, were it to sample them.
    const std::uint32_t w = 320;
    const std::uint32_t h = 240;
    std::vector<rgba> pixels;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Sky blue to pale and back to sky blue, each half a mirror of the other.
        const double t = 1.0 - std::abs(2.0 * y / (h - 1) - 1.0);
        for (std::uint32_t x = 0; x < w; ++x) {
            pixels.push_back({static_cast<std::uint8_t>(58 + t * 150), static_cast<std::uint8_t>(111 + t * 116),
                              static_cast<std::uint8_t>(196 + t * 51), 255});
        }
    }
    write_file(dir / "sky.png", rgba_png(w, h, pixels));
    for (const bool dither : {false, true}) {
        SCOPED_TRACE(dither);
        std::vector<std::string> args = {"sky.png", "-2", "--reduce", "-q", "-o", "s.c", "--preview", "p.png"};
        if (dither) args.emplace_back("--dither");
        ASSERT_EQ(run_tool(dir, args).status, 0);
        const std::vector<rgba> shown = preview_of(dir / "p.png", pixels.size());
        const double first = rows_error(pixels, shown, w, 0, 16);
        const double last = rows_error(pixels, shown, w, h - 16, h);
        EXPECT_LE(last, first * 1.25 + 1.0) << first << " " << last;
        EXPECT_LE(first, last * 1.25 + 1.0) << first << " " << last;
    }
}

// A small high-contrast feature keeps an entry near its colour: 40 yellow
// pixels of 12,000 on a grey gradient, at 4 colours, dithered or not.
TEST(Reduce, SmallContrastingFeatureKeepsAnEntry)
{
    const fs::path dir = fresh_dir("small_feature");
    const std::uint32_t w = 200;
    const std::uint32_t h = 60;
    std::vector<rgba> pixels;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto grey = static_cast<std::uint8_t>(96 + y * 64 / h);
            const bool caption = y >= 28 && y < 30 && x >= 50 && x < 70;
            pixels.push_back(caption ? rgba{255, 212, 0, 255} : rgba{grey, grey, grey, 255});
        }
    }
    write_file(dir / "caption.png", rgba_png(w, h, pixels));
    for (const bool dither : {false, true}) {
        SCOPED_TRACE(dither);
        std::vector<std::string> args = {"caption.png", "-2", "--reduce", "-q", "-o", "c.c"};
        if (dither) args.emplace_back("--dither");
        ASSERT_EQ(run_tool(dir, args).status, 0);
        bool near = false;
        for (const unsigned v : array_numbers(read_output(dir / "c.c"), "const uint16_t c_pal[] = {\n")) {
            const rgba e = widened(static_cast<std::uint16_t>(v));
            near = near || (std::abs(e[0] - 255) <= 16 && std::abs(e[1] - 212) <= 16 && e[2] <= 16);
        }
        EXPECT_TRUE(near);
    }
}

// A row of black padding added at the top changes the rest of the result
// little: the mean squared error of the image's own rows, with and without
// the row, within 10 % (and 1 level squared) of each other, at each count,
// dithered or not.
TEST(Reduce, RowOfPaddingAtTheTopChangesLittle)
{
    const fs::path dir = fresh_dir("padding_row");
    const std::uint32_t w = 160;
    const std::uint32_t h = 120;
    const std::vector<rgba> image = field(w, h, false);
    std::vector<rgba> padded(w, rgba{0, 0, 0, 255});
    padded.insert(padded.end(), image.begin(), image.end());
    write_file(dir / "plain.png", rgba_png(w, h, image));
    write_file(dir / "padded.png", rgba_png(w, h + 1, padded));
    for (const char* mode : {"-2", "-4", "-8"}) {
        for (const bool dither : {false, true}) {
            SCOPED_TRACE(std::string(mode) + (dither ? " dithered" : ""));
            const auto convert = [&](const char* file, const char* preview) {
                std::vector<std::string> args = {file, mode, "--reduce", "-q", "-o", "x.c", "--preview", preview};
                if (dither) args.emplace_back("--dither");
                return run_tool(dir, args).status;
            };
            ASSERT_EQ(convert("plain.png", "p.png"), 0);
            ASSERT_EQ(convert("padded.png", "q.png"), 0);
            const std::vector<rgba> alone = preview_of(dir / "p.png", image.size());
            std::vector<rgba> below = preview_of(dir / "q.png", padded.size());
            below.erase(below.begin(), below.begin() + w);
            const double without = rows_error(image, alone, w, 0, h);
            const double with = rows_error(image, below, w, 0, h);
            EXPECT_LE(with, without * 1.1 + 1.0) << without << " " << with;
            EXPECT_LE(without, with * 1.1 + 1.0) << without << " " << with;
        }
    }
}

// Dithered, a palette of 256 chosen for a hue wheel of many colours has no
// entry twice, and its pixels use every entry.
TEST(Reduce, DitheredPaletteHasEveryEntryUsedOnce)
{
    const fs::path dir = fresh_dir("hue_wheel");
    const std::uint32_t side = 256;
    std::vector<rgba> pixels;
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const double a = std::atan2(double(y) - side / 2.0, double(x) - side / 2.0);
            const double r = std::hypot(double(x) - side / 2.0, double(y) - side / 2.0) / (side / 2.0);
            const auto channel = [&](double phase) {
                return static_cast<std::uint8_t>(
                    std::clamp(128 + 127 * std::min(r, 1.0) * std::cos(a + phase), 0.0, 255.0));
            };
            pixels.push_back({channel(0), channel(2.094), channel(4.189), 255});
        }
    }
    write_file(dir / "wheel.png", rgba_png(side, side, pixels));
    ASSERT_EQ(run_tool(dir, {"wheel.png", "-8", "--reduce", "--dither", "-q", "-o", "w.c"}).status, 0);
    const std::string source = read_output(dir / "w.c");
    const std::vector<unsigned> palette = array_numbers(source, "const uint16_t w_pal[] = {\n");
    ASSERT_EQ(palette.size(), 256u);
    std::vector<unsigned> sorted = palette;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    const std::vector<unsigned> numbers = array_numbers(source, "const uint8_t w[] = {\n");
    std::vector<bool> used(256);
    for (std::size_t i = 2; i < numbers.size(); ++i) used[numbers[i]] = true;
    EXPECT_EQ(std::count(used.begin(), used.end(), true), 256);
}

} // namespace
