// Sets end to end: several images converted into one source with one
// palette. The palette against one image of all their pixels in a row, each
// bitmap compiled and unpacked through it, the file's text against one
// image's, the console, the names, the limits and the preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "image_checks.h"
#include "png_builder.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

const std::string banner = "Vantoro BMP to Vantoro bitmap conversion utility\n";

struct sprite {
    std::string file;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<rgba> pixels;
};

// Three RGBA sprites of different sizes whose colours overlap: red, blue and
// clear in all three, colours of their own, two 8-bit colours that look the
// same in RGB565, partly transparent pixels.
std::vector<sprite> overlapping_sprites()
{
    const rgba clear{0, 0, 0, 0};
    const rgba red{255, 0, 0, 255};
    const rgba blue{0, 0, 255, 255};
    std::vector<sprite> s(3);
    s[0] = {"walk-1.png", 4, 3, {}};
    s[1] = {"walk_2.png", 2, 5, {}};
    s[2] = {"hit.png", 5, 1, {}};
    s[0].pixels = {clear, red,   red,  blue, {10, 200, 30, 255},   {12, 201, 31, 255},
                   red,   clear, blue, blue, {250, 250, 250, 255}, {40, 40, 40, 200}};
    s[1].pixels = {blue,           {250, 250, 250, 255}, clear, red, {90, 0, 90, 255}, {90, 0, 90, 255}, red,
                   {0, 0, 0, 255}, {40, 40, 40, 60},     blue};
    s[2].pixels = {{12, 201, 31, 255}, clear, {255, 255, 0, 255}, red, {0, 0, 0, 255}};
    return s;
}

void write_sprites(const fs::path& dir, const std::vector<sprite>& sprites)
{
    for (const sprite& s : sprites) write_file(dir / s.file, rgba_png(s.width, s.height, s.pixels));
}

#if !defined(_WIN32)
// The C compilers are host programs that Wine cannot start; the host suite
// compiles these files.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<sprite>& sprites, std::size_t at)
{
    std::vector<std::string> files;
    for (const sprite& s : sprites) files.push_back(s.file);
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(at), files.begin(), files.end());
    return args;
}

// A pixel as the display shows it: clear below alpha 128, else its RGB565 colour.
bool clear_pixel(const rgba& p)
{
    return p[3] < 128;
}

// The palette's listing and array are those of one image holding every
// pixel of the set in a row, in the images' order: one palette, each colour
// from its first pixel. Each bitmap, compiled in strict C and unpacked
// through it, gives its image's display pixels; a colour has one index in
// every image, and the clear pixels the header's transparent index.
TEST(Set, OnePaletteHoldsEveryImagesDisplayPixels)
{
    const std::vector<sprite> sprites = overlapping_sprites();
    for (const int bits : {4, 8}) {
        SCOPED_TRACE(bits);
        const fs::path dir = fresh_dir("set_sprites_" + std::to_string(bits));
        write_sprites(dir, sprites);
        std::vector<rgba> row;
        for (const sprite& s : sprites) row.insert(row.end(), s.pixels.begin(), s.pixels.end());
        write_file(dir / "row.png", rgba_png(static_cast<std::uint32_t>(row.size()), 1, row));
        const std::string mode = bits == 4 ? "-4" : "-8";
        const tool_result one = run_tool(dir, {"row.png", mode, "-q"});
        ASSERT_EQ(one.status, 0) << one.out;
        const tool_result r = run_tool(dir, with({"--set", "walk", mode, "--header", "walk.h"}, sprites, 2));
        ASSERT_EQ(r.status, 0) << r.out;

        const std::string source = read_output(dir / "walk.c");
        const std::string single = read_output(dir / "row.c");
        const std::string palette_end = "};\n\n";
        const std::size_t at = single.find("const uint16_t row_pal[] = {\n");
        const std::string palette = single.substr(at, single.find(palette_end, at) + palette_end.size() - at);
        EXPECT_NE(source.find(std::regex_replace(palette, std::regex("row_pal"), "walk_pal")), std::string::npos);
        EXPECT_EQ(std::count(source.begin(), source.end(), '{'), 4) << "one palette and three bitmaps";
        // The listing is the row's, after each image's line.
        const tool_result listed = run_tool(dir, {"row.png", mode});
        const std::string row_listing = listed.out.substr(listed.out.find("Number of colours used"));
        EXPECT_EQ(r.out, banner +
                             "Image walk-1.png: 4 x 3 pixels\nImage walk_2.png: 2 x 5 pixels\n"
                             "Image hit.png: 5 x 1 pixels\n" +
                             row_listing.substr(0, row_listing.find("Outputting")) +
                             "Outputting c file: walk.c\nWARNING! \n2 of 27 pixels are partly transparent; the "
                             "display draws them opaque or not at all.\n");

        const std::string header = read_output(dir / "walk.h");
        EXPECT_NE(header.find("#define WALK_TRANSPARENT_INDEX 0\n"), std::string::npos) << header;
        EXPECT_NE(header.find("#define WALK_WALK_1_WIDTH 4\n#define WALK_WALK_1_HEIGHT 3\n"), std::string::npos);
        EXPECT_NE(header.find("#define WALK_HIT_WIDTH 5\n#define WALK_HIT_HEIGHT 1\n"), std::string::npos);
        std::map<std::uint16_t, unsigned> index_of_colour;
        for (const sprite& s : sprites) {
            const std::string name = "walk_" + fs::path(s.file).stem().string();
            const std::string array = name == "walk_walk-1" ? "walk_walk_1" : name;
            const auto entries = compiled_entries(dir, "walk.c", array, "walk_pal", s.pixels.size(), bits);
            ASSERT_EQ(entries.size(), s.pixels.size()) << array;
            for (std::size_t i = 0; i < s.pixels.size(); ++i) {
                const rgba& p = s.pixels[i];
                if (clear_pixel(p)) {
                    EXPECT_EQ(entries[i].first, 0u) << array << " pixel " << i;
                    continue;
                }
                const std::uint16_t shown = rgb565(p[0], p[1], p[2]);
                EXPECT_EQ(entries[i].second, shown) << array << " pixel " << i;
                const auto [known, fresh] = index_of_colour.emplace(shown, entries[i].first);
                EXPECT_TRUE(fresh || known->second == entries[i].first) << "colour " << shown << " in " << array;
            }
        }
        EXPECT_EQ(index_of_colour.size(), 8u);
    }
}
#endif

// A set of one image is that image's file with the set's names. Each array
// of a larger set is written as one image's file has it (the same indices
// through the palette given), one empty line between two, the file ending as
// one image's does.
TEST(Set, ArraysAreWrittenAsOneImagesAre)
{
    const std::vector<sprite> sprites = overlapping_sprites();
    const fs::path dir = fresh_dir("set_text");
    write_sprites(dir, sprites);
    std::string gpl = "GIMP Palette\nChannels: RGBA\n0 0 0 0 clear\n";
    for (const char* entry :
         {"255 0 0", "0 0 255", "10 200 30", "250 250 250", "40 40 40", "90 0 90", "0 0 0", "255 255 0"}) {
        gpl += std::string(entry) + " 255 c\n";
    }
    write_text(dir / "all.gpl", gpl);
    const std::vector<std::vector<std::string>> framings = {{}, {"--frames", "1x1"}};
    for (const std::string mode : {"-2", "-4", "-8"}) {
        for (const std::vector<std::string>& frames : framings) {
            SCOPED_TRACE(mode + (frames.empty() ? "" : " frames"));
            std::vector<std::string> args = {"hit.png", mode, "-q", "--reduce", "--name", "s_hit", "-o", "one.c"};
            args.insert(args.end(), frames.begin(), frames.end());
            ASSERT_EQ(run_tool(dir, args).status, 0);
            args = {"--set", "s", "hit.png", mode, "-q", "--reduce", "-o", "set.c"};
            args.insert(args.end(), frames.begin(), frames.end());
            ASSERT_EQ(run_tool(dir, args).status, 0);
            const std::string one = std::regex_replace(read_output(dir / "one.c"), std::regex("s_hit_pal"), "s_pal");
            EXPECT_EQ(read_output(dir / "set.c"), one);
            if (mode == "-2") continue;

            std::string expected;
            for (const sprite& sp : sprites) {
                const std::string name =
                    "s_" + std::regex_replace(fs::path(sp.file).stem().string(), std::regex("-"), "_");
                args = {sp.file, mode, "-q", "--palette", "all.gpl", "--name", name, "-o", "one.c"};
                args.insert(args.end(), frames.begin(), frames.end());
                ASSERT_EQ(run_tool(dir, args).status, 0);
                std::string text = read_output(dir / "one.c");
                const std::size_t bitmap = text.find("const uint8_t ");
                if (expected.empty()) {
                    expected = std::regex_replace(text.substr(0, bitmap), std::regex(name + "_pal"), "s_pal");
                } else {
                    expected += "\n\n";
                }
                expected += text.substr(bitmap);
            }
            args = {"--set",     "s",       "walk-1.png", "walk_2.png", "hit.png", mode,
                    "--palette", "all.gpl", "-q",         "-o",         "all.c"};
            args.insert(args.end(), frames.begin(), frames.end());
            ASSERT_EQ(run_tool(dir, args).status, 0);
            EXPECT_EQ(read_output(dir / "all.c"), expected);
        }
    }
}

// A set whose colours do not fit: the set's count, with and without
// --quiet, the transparent entry counted; nothing written.
TEST(Set, TooManyColoursCountsTheSet)
{
    const fs::path dir = fresh_dir("set_too_many");
    std::vector<rgba> a;
    std::vector<rgba> b;
    a.push_back({0, 0, 0, 0});
    for (unsigned i = 1; i < 8; ++i) a.push_back({static_cast<std::uint8_t>(i * 30), 0, 0, 255});
    for (unsigned i = 1; i < 9; ++i) b.push_back({0, static_cast<std::uint8_t>(i * 28), 0, 255});
    write_file(dir / "a.png", rgba_png(8, 1, a));
    write_file(dir / "b.png", rgba_png(4, 2, b));
    write_file(dir / "c.png", rgba_png(1, 1, {{0, 0, 255, 255}, {0, 0, 255, 255}}));
    // The clear entry, 7 reds and 8 greens fit; one blue more does not.
    const tool_result fits = run_tool(dir, {"--set", "t", "a.png", "b.png", "-4", "-q"});
    EXPECT_EQ(fits.status, 0) << fits.out;
    fs::remove(dir / "t.c");
    const tool_result r = run_tool(dir, {"--set", "t", "a.png", "b.png", "c.png", "-4"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, banner + "Image a.png: 8 x 1 pixels\nImage b.png: 4 x 2 pixels\nImage c.png: 1 x 1 pixels\n"
                              "The set has 17 colors as the display shows them; 4bpp mode allows 16.\nUse --reduce to "
                              "choose 16 of them.\n");
    const tool_result quiet = run_tool(dir, {"-q", "--set=t", "a.png", "c.png", "b.png", "-4"});
    EXPECT_EQ(quiet.status, 255);
    EXPECT_EQ(quiet.out, "t: The set has 17 colors as the display shows them; 4bpp mode allows 16.\nt: Use --reduce "
                         "to choose 16 of them.\n");
    EXPECT_FALSE(fs::exists(dir / "t.c"));
}

// --reduce chooses one palette from all the images' pixels: its error is no
// worse than that of the images joined side by side as one image, dithered
// or not, beyond what each may give for its small features (0.1 dB, an RMS
// error 1.0116 times; the seams of the joined image change which pixels are
// features); every bitmap's indices are below the entries.
TEST(Set, ReduceIsNoWorseThanTheImagesJoined)
{
    const fs::path dir = fresh_dir("set_reduce");
    const std::uint32_t w = 24;
    const std::uint32_t h = 16;
    std::vector<std::vector<rgba>> parts(3);
    std::vector<rgba> joined(std::size_t{3} * w * h);
    for (std::uint32_t k = 0; k < 3; ++k) {
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const rgba p{static_cast<std::uint8_t>(k == 0 ? x * 10 : 40 + y * 9),
                             static_cast<std::uint8_t>(k == 1 ? x * 10 : y * 13),
                             static_cast<std::uint8_t>(k == 2 ? 255 - x * 7 : x * y % 200), 255};
                parts[k].push_back(p);
                joined[std::size_t{y} * 3 * w + std::size_t{k} * w + x] = p;
            }
        }
        std::string file = "p";
        file += std::to_string(k);
        file += ".png";
        write_file(dir / file, rgba_png(w, h, parts[k]));
    }
    write_file(dir / "joined.png", rgba_png(3 * w, h, joined));
    const auto rms_of = [](const std::string& out) {
        const std::size_t at = out.find("the RMS error is ");
        EXPECT_NE(at, std::string::npos) << out;
        return at == std::string::npos ? 1e9 : std::stod(out.substr(at + 17));
    };
    for (const bool dither : {false, true}) {
        SCOPED_TRACE(dither);
        std::vector<std::string> one = {"joined.png", "-4", "--reduce"};
        std::vector<std::string> set = {"--set", "r", "p0.png", "p1.png", "p2.png", "-4", "--reduce"};
        if (dither) {
            one.emplace_back("--dither");
            set.emplace_back("--dither");
        }
        const tool_result a = run_tool(dir, one);
        const tool_result b = run_tool(dir, set);
        ASSERT_EQ(a.status, 0) << a.out;
        ASSERT_EQ(b.status, 0) << b.out;
        EXPECT_LE(rms_of(b.out), rms_of(a.out) * (dither ? 1.02 : 1.0116) + 1e-9) << a.out << b.out;
        const std::string source = read_output(dir / "r.c");
        for (const std::string name : {"r_p0", "r_p1", "r_p2"}) {
            const std::vector<unsigned> numbers = array_numbers(source, "const uint8_t " + name + "[] = {\n");
            ASSERT_EQ(numbers.size(), 2u + w * h / 2);
            EXPECT_EQ(numbers[0], w);
            EXPECT_EQ(numbers[1], h);
        }
    }
}

// The names of a set: each image's NAME_STEM by the identifier rule; two
// equal, equal in upper case, or the palette's name, refused after the
// banner, nothing written.
TEST(Set, NamesThatClashAreRefused)
{
    const fs::path dir = fresh_dir("set_names");
    fs::create_directories(dir / "art");
    const std::vector<rgba> px = {{1, 2, 3, 255}};
    for (const char* f : {"a-b.png", "a_b.png", "A.png", "a.png", "pal.png", "art/x.png", "x.png", "int.png"}) {
        write_file(dir / f, rgba_png(1, 1, px));
    }
    struct clash {
        std::vector<std::string> images;
        std::string line;
    };
    const std::vector<clash> clashes = {
        {{"a-b.png", "a_b.png"}, "Two images of the set would both be named s_a_b: a-b.png and a_b.png.\n"},
        {{"x.png", "A.png", "a.png"}, "Two images of the set would both be named s_a: A.png and a.png.\n"},
        {{"x.png", "pal.png"}, "Two images of the set would both be named s_pal: pal.png and pal.png.\n"},
        {{"art/x.png", "x.png"}, "Two images of the set would both be named s_x: art/x.png and x.png.\n"},
    };
    for (const clash& c : clashes) {
        std::vector<std::string> args = {"--set", "s"};
        args.insert(args.end(), c.images.begin(), c.images.end());
        args.emplace_back("-8");
        const tool_result r = run_tool(dir, args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, banner + c.line);
        EXPECT_FALSE(fs::exists(dir / "s.c"));
    }
    const tool_result ok = run_tool(dir, {"--set", "s", "a-b.png", "A.png", "int.png", "-8", "--header", "s.h"});
    ASSERT_EQ(ok.status, 0) << ok.out;
    const std::string source = read_output(dir / "s.c");
    for (const char* name : {"s_a_b[]", "s_A[]", "s_int[]"}) {
        EXPECT_NE(source.find(std::string("const uint8_t ") + name), std::string::npos) << name;
    }
    EXPECT_NE(read_output(dir / "s.h").find("#define S_A_HEIGHT 1\n"), std::string::npos);
}

// The command line of a set: --name beside it, standard input, a name that
// is no identifier, each an option error with the hint; without --set, more
// than one image is the usage text; -o names the file.
TEST(Set, CommandLine)
{
    const fs::path dir = fresh_dir("set_line");
    write_file(dir / "a.png", rgba_png(1, 1, {{1, 2, 3, 255}}));
    const std::string hint = "Try 'bmp2vantoro --help' for more information.\n";
    struct wrong {
        std::vector<std::string> args;
        std::string line;
    };
    const std::vector<wrong> wrongs = {
        {{"--set", "s", "--name", "n", "a.png", "-4"}, "Options --set and --name cannot be used together\n"},
        {{"--set", "s", "a.png", "-", "-4"}, "Options --set and - cannot be used together\n"},
        {{"--set", "9s", "a.png", "-4"},
         "9s is not a name the arrays can have: it must be a C identifier, not a keyword or a <stdint.h> name\n"},
        {{"--set", "s", "a.png", "-4", "--frames", "0x1"}, "0x1 is not a frame size: give WxH or all\n"},
    };
    for (const wrong& w : wrongs) {
        const tool_result r = run_tool(dir, w.args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, banner + w.line + hint);
    }
    const tool_result usage = run_tool(dir, {"a.png", "a.png", "-4"});
    EXPECT_EQ(usage.status, 255);
    EXPECT_NE(usage.out.find("usage:"), std::string::npos);
    const tool_result no_mode = run_tool(dir, {"--set", "s", "a.png", "a.png"});
    EXPECT_EQ(no_mode.status, 255);
    EXPECT_NE(no_mode.out.find("usage:"), std::string::npos);
    fs::create_directories(dir / "gen");
    const tool_result named = run_tool(dir, {"a.png", "--set", "s", "-4", "-p", "-o", "gen/icons.c", "-q"});
    EXPECT_EQ(named.status, 0) << named.out;
    EXPECT_NE(read_output(dir / "gen" / "icons.c").find("const uint8_t s_a[]"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "s.c"));
}

// No output of a set may be one of its images, or its palette file: the
// reason line says which; nothing is written.
TEST(Set, OutputThatIsAnInputIsRefused)
{
    const fs::path dir = fresh_dir("set_output_input");
    write_file(dir / "a.png", rgba_png(1, 1, {{1, 2, 3, 255}}));
    write_file(dir / "b.png", rgba_png(1, 1, {{4, 5, 6, 255}}));
    write_text(dir / "p.gpl", "GIMP Palette\n1 2 3 a\n4 5 6 b\n");
    const std::string b = read_file(dir / "b.png");
    struct refusal {
        std::vector<std::string> where;
        std::string line;
    };
    const std::vector<refusal> refusals = {
        {{"-o", "b.png"}, "s: error opening out file b.png\ns: It is the input file.\n"},
        {{"--header", "./b.png"}, "s: error opening out file ./b.png\ns: It is the input file.\n"},
        {{"--preview", "p.gpl"}, "s: error opening out file p.gpl\ns: It is the palette file.\n"},
    };
    for (const refusal& r : refusals) {
        std::vector<std::string> args = {"--set", "s", "a.png", "b.png", "-4", "-q", "--palette", "p.gpl"};
        args.insert(args.end(), r.where.begin(), r.where.end());
        const tool_result run = run_tool(dir, args);
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, r.line);
        EXPECT_EQ(read_file(dir / "b.png"), b);
        EXPECT_FALSE(fs::exists(dir / "s.c"));
    }
}

// A quiet set's lines: a line about one image after that image (a size
// warning, a missing colour at its own coordinates, a sheet its frames do not
// divide, a file that cannot be opened), the others after the set's name.
TEST(Set, QuietLinesSayWhatTheyAreAbout)
{
    const fs::path dir = fresh_dir("set_quiet");
    write_file(dir / "wide.png", rgba_png(300, 1, std::vector<rgba>(300, {9, 9, 9, 255})));
    std::vector<rgba> soft(4, {200, 0, 0, 255});
    soft[1] = {200, 0, 0, 100};
    write_file(dir / "soft.png", rgba_png(2, 2, soft));
    const tool_result r = run_tool(dir, {"--set", "q", "soft.png", "wide.png", "-8", "-q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "q: WARNING! \nq: 1 of 304 pixels are partly transparent; the display draws them opaque or not "
                     "at all.\nwide.png: WARNING! \nwide.png: The image is 300 x 1 pixels, but the bitmap's width and "
                     "height bytes hold at most 255.\n");
    // --strict fails the set on its partly transparent pixels, writing nothing.
    const tool_result strict = run_tool(dir, {"--set", "q", "soft.png", "wide.png", "-8", "-q", "--strict"});
    EXPECT_EQ(strict.status, 255);
    EXPECT_TRUE(strict.out.find("q: 1 of 304 pixels are partly transparent") != std::string::npos &&
                strict.out.find("q: Nothing was written: --strict does not allow pixels to lose their color.\n") !=
                    std::string::npos)
        << strict.out;
    fs::remove(dir / "q.c");
    ASSERT_EQ(run_tool(dir, {"--set", "q", "soft.png", "wide.png", "-8", "-q", "--strict"}).status, 255);
    EXPECT_FALSE(fs::exists(dir / "q.c"));
    // Blended over --background, they lose nothing: no warning, and strict passes.
    const tool_result blended = run_tool(
        dir, {"--set", "q", "soft.png", "wide.png", "-8", "-q", "--strict", "--background", "000000", "--allow-wide"});
    EXPECT_EQ(blended.status, 0);
    EXPECT_EQ(blended.out, "");
    fs::remove(dir / "q.c");
    write_text(dir / "red.gpl", "GIMP Palette\n200 0 0 red\n9 9 9 grey\n");
    std::vector<rgba> odd(4, {9, 9, 9, 255});
    odd[3] = {1, 2, 3, 255};
    write_file(dir / "odd.png", rgba_png(2, 2, odd));
    const tool_result missing =
        run_tool(dir, {"--set", "q", "wide.png", "odd.png", "-8", "-q", "--palette", "red.gpl"});
    EXPECT_EQ(missing.status, 255);
    EXPECT_EQ(missing.out, "odd.png: 1 of 4 pixels have colors that are not in the palette red.gpl; the first, at x 1 "
                           "y 1, is #010203.\n");
    const tool_result cut = run_tool(dir, {"--set", "q", "wide.png", "odd.png", "-8", "-q", "--frames", "3x1"});
    EXPECT_EQ(cut.status, 255);
    EXPECT_EQ(cut.out, "odd.png: The image odd.png is 2 x 2 pixels, which frames of 3 x 1 do not divide.\n");
    const tool_result frames = run_tool(dir, {"--set", "q", "odd.png", "wide.png", "-8", "--frames", "1x1", "-o", "-"});
    EXPECT_EQ(frames.status, 0);
    EXPECT_NE(frames.err.find("Image odd.png: 2 x 2 pixels, 4 frames of 1 x 1\nImage wide.png: 300 x 1 pixels, 300 "
                              "frames of 1 x 1\n"),
              std::string::npos)
        << frames.err;
    EXPECT_NE(frames.out.find("const uint8_t q_wide[300][3] = {"), std::string::npos);
    // `all`: each still image one frame of its own sides.
    const tool_result all =
        run_tool(dir, {"--set", "q", "odd.png", "wide.png", "-8", "--frames", "all", "-o", "-", "--allow-wide"});
    EXPECT_EQ(all.status, 0);
    EXPECT_NE(all.err.find("Image odd.png: 2 x 2 pixels, 1 frames of 2 x 2\nImage wide.png: 300 x 1 pixels, 1 frames "
                           "of 300 x 1\n"),
              std::string::npos)
        << all.err;
    EXPECT_NE(all.out.find("const uint8_t q_odd[1][6] = {"), std::string::npos);
    EXPECT_NE(all.out.find("const uint8_t q_wide[1][302] = {"), std::string::npos);
    const tool_result gone = run_tool(dir, {"--set", "q", "odd.png", "none.png", "-8", "-q"});
    EXPECT_EQ(gone.status, 255);
    EXPECT_EQ(gone.out, "none.png: Error opening input file none.png\n");
}

#if !defined(_WIN32)
// The C compilers are host programs that Wine cannot start; the host suite
// compiles these files.
// A sheet in a set cut into frames: each frame, compiled and unpacked, holds
// its pixels through the set's palette; --dither dithers each frame alone,
// so a frame converts as it does cut out on its own.
TEST(Set, FramesOfASheetHoldTheirPixels)
{
    const fs::path dir = fresh_dir("set_frames");
    const bmp_fixture sheet = random_image(6, 4, 12, 12, 7);
    write_file(dir / "sheet.bmp", build_bmp(sheet));
    write_file(dir / "dot.png", rgba_png(3, 2, std::vector<rgba>(6, {255, 255, 255, 255})));
    const tool_result r = run_tool(dir, {"--set", "g", "dot.png", "sheet.bmp", "-4", "--frames", "3x2", "-q"});
    ASSERT_EQ(r.status, 0) << r.out;
    for (std::uint32_t k = 0; k < 4; ++k) {
        const auto entries =
            compiled_entries(dir, "g.c", "g_sheet[" + std::to_string(k) + "]", "g_pal", std::size_t{6}, 4);
        ASSERT_EQ(entries.size(), 6u);
        for (std::uint32_t i = 0; i < 6; ++i) {
            const std::uint32_t x = k % 2 * 3 + i % 3;
            const std::uint32_t y = k / 2 * 2 + i / 3;
            const colour& c = sheet.palette[sheet.pixels[y * 6 + x]];
            EXPECT_EQ(entries[i].second, rgb565(c.r, c.g, c.b)) << "frame " << k << " pixel " << i;
        }
    }
}
#endif

// Dithered frames are dithered alone: a frame of a sheet takes the indices
// it takes as an image of its own against the same palette.
TEST(Set, DitheredFramesAreDitheredAlone)
{
    const fs::path dir = fresh_dir("set_dither_frames");
    std::vector<rgba> sheet;
    const std::uint32_t w = 16;
    const std::uint32_t h = 8;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            sheet.push_back({static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 30), 90, 255});
        }
    }
    write_file(dir / "sheet.png", rgba_png(w, h, sheet));
    write_text(dir / "four.gpl", "GIMP Palette\n0 0 0 a\n255 0 90 b\n0 255 90 c\n255 255 90 d\n");
    const tool_result r = run_tool(dir, {"sheet.png", "-4", "--frames", "8x8", "--palette", "four.gpl", "--reduce",
                                         "--dither", "-q", "-o", "cut.c"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<rgba> right;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 8; x < w; ++x) right.push_back(sheet[y * w + x]);
    }
    write_file(dir / "right.png", rgba_png(8, h, right));
    const tool_result alone = run_tool(dir, {"right.png", "-4", "--palette", "four.gpl", "--reduce", "--dither", "-q"});
    ASSERT_EQ(alone.status, 0) << alone.out;
    const std::string cut = read_output(dir / "cut.c");
    const std::size_t second = cut.find("},\n{\n");
    ASSERT_NE(second, std::string::npos);
    const std::vector<unsigned> frame = array_numbers(cut.substr(second + 3), "{\n");
    const std::vector<unsigned> own = array_numbers(read_output(dir / "right.c"), "const uint8_t right[] = {\n");
    EXPECT_EQ(frame, own);
}

// The preview draws the images side by side, top-aligned, a clear column
// between two; a set past the pixel limit, or whose preview would be, fails
// with the allocation message before any pixel is decoded.
TEST(Set, PreviewAndLimits)
{
    const fs::path dir = fresh_dir("set_preview");
    write_file(dir / "a.png", rgba_png(2, 1, {{255, 0, 0, 255}, {0, 0, 255, 255}}));
    write_file(dir / "b.png", rgba_png(1, 2, {{0, 255, 0, 255}, {255, 255, 255, 255}}));
    const tool_result r = run_tool(dir, {"--set", "p", "a.png", "b.png", "-4", "--preview", "p.png", "-q"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<rgba> shown = preview_of(dir / "p.png", 8);
    const rgba none{0, 0, 0, 0};
    const std::vector<rgba> expected = {{255, 0, 0, 255},    {0, 0, 255, 255}, none, {0, 255, 0, 255}, none, none, none,
                                        {255, 255, 255, 255}};
    EXPECT_EQ(shown, expected);

    // Whole files of 4096 x 2048 pixels: two and a pixel more are past the
    // limit, and beside a column of 4096 the preview is.
    const bmp_fixture big = random_image(4096, 2048, 4, 4);
    const std::vector<std::uint8_t> big_file = build_bmp(big);
    write_file(dir / "big.bmp", big_file);
    write_file(dir / "big2.bmp", big_file);
    bmp_fixture tall = random_image(1, 4096, 4, 4);
    write_file(dir / "tall.bmp", build_bmp(tall));
    const std::string too_big = "Error allocating temporary data buffer, is image too big?\n";
    const tool_result past = run_tool(dir, {"--set", "p", "big.bmp", "big2.bmp", "a.png", "-8", "-q"});
    EXPECT_EQ(past.status, 255);
    EXPECT_EQ(past.out, "p: " + too_big);
    const tool_result preview = run_tool(dir, {"--set", "p", "tall.bmp", "big.bmp", "-8", "-q", "--preview", "x.png"});
    EXPECT_EQ(preview.status, 255);
    EXPECT_EQ(preview.out, "p: " + too_big);
    // A file that does not hold the pixels its header declares fails as it
    // is read, before memory is taken for the set's pixels.
    std::vector<std::uint8_t> cut = big_file;
    cut.resize(2000);
    write_file(dir / "cut.bmp", cut);
    const tool_result decoded = run_tool(dir, {"--set", "p", "tall.bmp", "cut.bmp", "-8", "-q"});
    EXPECT_EQ(decoded.status, 255);
    EXPECT_EQ(decoded.out, "cut.bmp: error reading BMP data\n");
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

} // namespace
