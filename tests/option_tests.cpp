// The options, end to end: where the outputs go and what the arrays are
// called, the header and the preview, quiet and strict runs, the help, the
// warnings for pixels and sizes the bitmap cannot hold, and files of other
// kinds.
#include <gtest/gtest.h>

#include <spng.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_cases.h"
#include "png_builder.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

// The 4 x 2 black and white image of the README.
const bmp_fixture logo = black_white(4, 2, {1, 1, 0, 0, 0, 1, 0, 1});
const std::string logo_listing = "Number of colours used: 2\n" + black_white_listing;

fs::path folder_with(const std::string& name, const std::string& file, const std::vector<std::uint8_t>& bytes)
{
    const fs::path dir = fresh_dir(name);
    write_file(dir / file, bytes);
    return dir;
}

// An indexed PNG of these pixels, palette and alpha.
std::vector<std::uint8_t> indexed_png(std::uint32_t width, std::uint32_t height, std::uint8_t depth,
                                      std::vector<colour> palette, std::vector<std::uint8_t> alpha,
                                      std::vector<std::uint8_t> pixels)
{
    png_fixture png;
    png.width = width;
    png.height = height;
    png.bit_depth = depth;
    png.palette = std::move(palette);
    png.alpha = std::move(alpha);
    png.pixels = std::move(pixels);
    return build_png(png);
}

struct placement_case {
    const char* name;
    std::vector<std::string> args;
    const char* output;     // the file written
    const char* identifier; // the arrays' name
};

void PrintTo(const placement_case& c, std::ostream* os)
{
    *os << c.name;
}

class Options : public testing::TestWithParam<placement_case> {};

// Options before, between and after the positional arguments, with their
// values apart or after "=", and "--" ending them: the file lands where it
// is asked for, its arrays named as asked (else after the output's own
// stem, else after the input's), and its text otherwise the same.
TEST_P(Options, PlaceTheOutputAndNameTheArrays)
{
    const placement_case& c = GetParam();
    const fs::path dir = folder_with(std::string("options_") + c.name, "logo.bmp", build_bmp(logo));
    fs::create_directories(dir / "out");
    const tool_result r = run_tool(dir, c.args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, banner + logo_echo + logo_listing + "Outputting c file: " + c.output + "\n");
    EXPECT_EQ(read_output(dir / c.output), generated_file(4, c.identifier, "0,65535\n", "4,2,", "17,0,1,1,\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Options,
    testing::Values(
        placement_case{"None", {"logo.bmp", "-4"}, "logo.c", "logo"},
        placement_case{"OutputBefore", {"--output", "out/wifi-on.c", "logo.bmp", "-4"}, "out/wifi-on.c", "wifi_on"},
        placement_case{"ShortOutputAfter", {"logo.bmp", "-4", "-o", "x.c"}, "x.c", "x"},
        placement_case{"OutputWithEquals", {"logo.bmp", "--output=y.c", "-4", "-p"}, "y.c", "y"},
        placement_case{"OutputWithTwoDots", {"logo.bmp", "-4", "-o", "out/icon.v2.c"}, "out/icon.v2.c", "icon_v2"},
        placement_case{"OutputOfKeyword", {"logo.bmp", "-4", "-o", "out/int.c"}, "out/int.c", "int_"},
        placement_case{"OutputWithoutExtension", {"logo.bmp", "-4", "-o", "out/9"}, "out/9", "_9"},
        placement_case{"Name", {"--name", "ui_logo", "logo.bmp", "-4"}, "logo.c", "ui_logo"},
        placement_case{"NameAndOutput", {"logo.bmp", "-4", "--name=splash", "-o", "out/s.c"}, "out/s.c", "splash"},
        placement_case{"DashesEndOptions", {"--", "logo.bmp", "-4"}, "logo.c", "logo"}),
    [](const testing::TestParamInfo<placement_case>& info) { return std::string(info.param.name); });

struct refusal_case {
    std::vector<std::string> args;
    std::string console; // what follows the banner
    bool banner = true;
};

// What the command line cannot mean is refused, status 255, nothing written:
// an option's error on one line with the hint to --help (no banner when
// quiet, no name in front), and the positional arguments' errors with the
// usage text, an option after "--" among them, since it is positional there.
TEST(Options, RefusedWithWhatIsWrong)
{
    const std::string hint = "Try 'bmp2vantoro --help' for more information.\n";
    const auto not_a_name = [&hint](const std::string& name) {
        return name +
               " is not a name the arrays can have: it must be a C identifier, not a keyword or a <stdint.h> "
               "name\n" +
               hint;
    };
    const std::vector<refusal_case> refused = {
        {{"--name", "int", "logo.bmp", "-4"}, not_a_name("int")},
        {{"--name", "9lives", "logo.bmp", "-4"}, not_a_name("9lives")},
        {{"--name", "a-b", "logo.bmp", "-4"}, not_a_name("a-b")},
        {{"--name", "uint8_t", "logo.bmp", "-4"}, not_a_name("uint8_t")},
        {{"--name", "INT8_MAX", "logo.bmp", "-4"}, not_a_name("INT8_MAX")},
        {{"--name", "caf\xc3\xa9", "logo.bmp", "-4"}, not_a_name("caf\xc3\xa9")},
        {{"--name=", "logo.bmp", "-4"}, "Option --name needs a value\n" + hint},
        {{"--colour", "logo.bmp", "-4"}, "Unknown option --colour\n" + hint},
        {{"--frobnicate", "logo.bmp", "-4"}, "Unknown option --frobnicate\n" + hint},
        {{"logo.bmp", "-4", "--output"}, "Option --output needs a value\n" + hint},
        {{"-o", "", "logo.bmp", "-4"}, "Option -o needs a value\n" + hint},
        {{"logo.bmp", "-4", "--header="}, "Option --header needs a value\n" + hint},
        {{"--quiet=yes", "logo.bmp", "-4"}, "Unknown option --quiet=yes\n" + hint},
        // The first error stands; a quiet run has no banner.
        {{"-q", "--colour", "logo.bmp", "-4", "--output"}, "Unknown option --colour\n" + hint, false},
        {{"logo.bmp", "-4", "--", "--quiet"}, usage},
        {{"logo.bmp", "-4", "--", "--help"}, usage},
        {{"-q", "logo.bmp"}, usage, false},
    };
    for (const refusal_case& c : refused) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const fs::path dir = folder_with("options_refused", "logo.bmp", build_bmp(logo));
        const tool_result r = run_tool(dir, c.args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, (c.banner ? banner : "") + c.console);
        EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"logo.bmp"});
    }
}

// The first --help or --version before any "--" answers alone, wherever it
// stands and whatever else the line holds.
TEST(Options, HelpAndVersionWinOverEveryCheck)
{
    const std::vector<std::pair<std::vector<std::string>, bool>> lines = {
        {{"--version"}, false},
        {{"-q", "--version"}, false},
        {{"--version", "logo.bmp", "-4"}, false},
        {{"--frobnicate", "--version", "--help"}, false},
        {{"--name", "int", "-h"}, true},
        {{"logo.bmp", "--help", "-x", "--version"}, true},
    };
    for (const auto& [args, help] : lines) {
        SCOPED_TRACE(args.front());
        const fs::path dir = folder_with("help_wins", "logo.bmp", build_bmp(logo));
        const tool_result r = run_tool(dir, args);
        EXPECT_EQ(r.status, 0);
        if (help) {
            EXPECT_EQ(r.out.rfind("Usage: bmp2vantoro [OPTION]... IMAGE -2|-4|-8 [-p]\n", 0), 0u) << r.out;
        } else {
            EXPECT_EQ(r.out.rfind("bmp2vantoro ", 0), 0u) << r.out;
            EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
        }
        EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"logo.bmp"});
    }
}

TEST(Options, HelpNamesEveryOptionAndTheManual)
{
    for (const char* help : {"--help", "-h"}) {
        const tool_result r = run_tool(fresh_dir("help"), {help});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("Usage: bmp2vantoro [OPTION]... IMAGE -2|-4|-8 [-p]\n", 0), 0u) << r.out;
        for (const char* word : {"PNG", "BMP", "-8", "-4", "-2", "--output", "--name", "--header", "--preview",
                                 "--quiet", "--strict", "--allow-wide", "--version", "man bmp2vantoro"}) {
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
        }
    }
}

// The header declares the arrays with their real sizes and describes the
// image; with the same text it is not written again.
TEST(Options, HeaderDeclaresTheArraysWithTheirSizes)
{
    const fs::path dir = folder_with("header", "logo.bmp", build_bmp(logo));
    const tool_result r = run_tool(dir, {"logo.bmp", "-2", "--name", "ui_logo", "--header", "ui_logo.h"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_output(dir / "ui_logo.h"),
              "/* The arrays ui_logo and ui_logo_pal, generated by bmp2vantoro. */\n"
              "#ifndef BMP2VANTORO_UI_LOGO_H\n#define BMP2VANTORO_UI_LOGO_H\n\n#include <stdint.h>\n\n"
              "#define UI_LOGO_WIDTH 4\n#define UI_LOGO_HEIGHT 2\n#define UI_LOGO_BPP 2\n#define UI_LOGO_COLORS 2\n\n"
              "#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n"
              "/* RGB565 colours. */\nextern const uint16_t ui_logo_pal[2];\n"
              "/* The width and the height, one byte each, then the pixel indices, 4 pixels a byte. */\n"
              "extern const uint8_t ui_logo[4];\n\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n");
    const auto written = fs::last_write_time(dir / "ui_logo.h");
    fs::last_write_time(dir / "ui_logo.h", written - std::chrono::hours(1));
    const auto aged = fs::last_write_time(dir / "ui_logo.h");
    ASSERT_EQ(run_tool(dir, {"logo.bmp", "-2", "--name", "ui_logo", "--header", "ui_logo.h"}).status, 0);
    EXPECT_EQ(fs::last_write_time(dir / "ui_logo.h"), aged) << "a header of the same text was written again";
    ASSERT_EQ(run_tool(dir, {"logo.bmp", "-4", "--name", "ui_logo", "--header", "ui_logo.h"}).status, 0);
    EXPECT_NE(read_output(dir / "ui_logo.h").find("#define UI_LOGO_BPP 4\n"), std::string::npos);
}

// A PNG's fully transparent entry is named in the header: the lowest one
// among the entries written.
TEST(Options, HeaderNamesTheTransparentIndex)
{
    const fs::path dir =
        folder_with("transparent", "icon.png",
                    indexed_png(3, 1, 4, {{9, 9, 9}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {255, 128, 0, 0}, {0, 2, 3}));
    ASSERT_EQ(run_tool(dir, {"icon.png", "-4", "--header", "icon.h"}).status, 0);
    const std::string header = read_output(dir / "icon.h");
    EXPECT_NE(header.find("#define ICON_TRANSPARENT_INDEX 2\n"), std::string::npos) << header;
    EXPECT_NE(header.find("#define ICON_COLORS 4\n"), std::string::npos) << header;
    // A BMP has no transparency.
    const fs::path bmp_dir = folder_with("opaque", "icon.bmp", build_bmp(logo));
    ASSERT_EQ(run_tool(bmp_dir, {"icon.bmp", "-4", "--header", "icon.h"}).status, 0);
    EXPECT_EQ(read_output(bmp_dir / "icon.h").find("TRANSPARENT"), std::string::npos);
}

// The preview decoded: each pixel its index cut to the mode's field, through
// the palette as written and widened back from RGB565; transparent entries
// clear; indices past the palette magenta.
TEST(Options, PreviewShowsWhatTheDisplayShows)
{
    const fs::path dir = folder_with("preview", "img.png",
                                     indexed_png(4, 2, 8, {{255, 255, 255}, {200, 100, 50}, {0, 0, 0}}, {255, 255, 0},
                                                 {0, 1, 2, 3, 17, 18, 200, 1}));
    const tool_result r = run_tool(dir, {"img.png", "-4", "--preview", "img_preview.png"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::uint8_t> bytes = [&] {
        const std::string text = read_file(dir / "img_preview.png");
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }();
    spng_ctx* ctx = spng_ctx_new(0);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(spng_set_png_buffer(ctx, bytes.data(), bytes.size()), 0);
    spng_ihdr ihdr{};
    ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
    EXPECT_EQ(ihdr.width, 4u);
    EXPECT_EQ(ihdr.height, 2u);
    EXPECT_EQ(ihdr.color_type, SPNG_COLOR_TYPE_INDEXED);
    EXPECT_EQ(ihdr.bit_depth, 8);
    std::vector<std::uint8_t> rgba(4 * 8);
    ASSERT_EQ(spng_decode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS), 0);
    spng_ctx_free(ctx);
    // 200, 100, 50 is RGB565 25, 25, 6: widened 206, 101, 49.
    const std::vector<std::uint8_t> white = {255, 255, 255, 255}, orange = {206, 101, 49, 255}, clear = {0, 0, 0, 0},
                                    magenta = {255, 0, 255, 255};
    // Indices 0 1 2 3 | 17 18 200 1, cut to 4 bits: 0 1 2 3 | 1 2 8 1.
    const std::vector<std::vector<std::uint8_t>> want = {white, orange, clear, magenta, orange, clear, magenta, orange};
    for (std::size_t p = 0; p < want.size(); ++p) {
        EXPECT_EQ(std::vector<std::uint8_t>(rgba.begin() + 4 * p, rgba.begin() + 4 * p + 4), want[p]) << "pixel " << p;
    }
}

// A preview at either side of the size past which its rows are stored rather
// than compressed: every pixel as the display shows it.
TEST(Options, LargePreviewsHoldEveryPixel)
{
    for (const std::int32_t width : {2048, 2049}) {
        SCOPED_TRACE(width);
        const bmp_fixture image = random_image(width, 2048, 256, 256, static_cast<std::uint32_t>(width));
        const fs::path dir = folder_with("large_preview", "big.bmp", build_bmp(image));
        const tool_result r = run_tool(dir, {"big.bmp", "-4", "--allow-wide", "--preview", "big.png"});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string png = read_file(dir / "big.png");
        spng_ctx* ctx = spng_ctx_new(0);
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(spng_set_png_buffer(ctx, png.data(), png.size()), 0);
        std::vector<std::uint8_t> rgba(std::size_t{4} * static_cast<std::size_t>(width) * 2048);
        ASSERT_EQ(spng_decode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS), 0);
        spng_ctx_free(ctx);
        std::size_t wrong = 0;
        for (std::size_t p = 0; p < image.pixels.size(); ++p) {
            // In -4 the index's low 4 bits reach one of the first 16 entries.
            const colour& c = image.palette[image.pixels[p] & 15];
            const auto widen = [](unsigned v, unsigned bits) {
                const unsigned top = v >> (8 - bits);
                return (top << (8 - bits)) | (top >> (2 * bits - 8));
            };
            const std::uint8_t* got = &rgba[4 * p];
            wrong += got[0] != widen(c.r, 5) || got[1] != widen(c.g, 6) || got[2] != widen(c.b, 5) || got[3] != 255;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// A quiet run shows nothing after a success but its warnings, and each line
// it shows starts with the image's name; a failure shows its message so.
TEST(Options, QuietShowsWarningsAndFailuresOnly)
{
    const fs::path dir = folder_with("quiet", "logo.bmp", build_bmp(logo));
    tool_result r = run_tool(dir, {"-q", "logo.bmp", "-4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::exists(dir / "logo.c"));
    write_file(dir / "many.bmp", build_bmp(random_image(20, 10, 256, 256)));
    r = run_tool(dir, {"many.bmp", "--quiet", "-4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("many.bmp: WARNING! \nmany.bmp: Your image has 256 different colors.\n"
                          "many.bmp: But 4bpp mode only allows 16 different colors in the palette.\n"
                          "many.bmp: The program will automatically IGNORE any colors used above this limit.\n"
                          "many.bmp: ",
                          0),
              0u)
        << r.out;
    EXPECT_TRUE(ends_with(r.out, " of 200 pixels use colors above this limit.\n")) << r.out;
    // A table larger than the mode whose left-out entries no pixel uses is a
    // note, which a quiet run keeps to itself.
    write_file(dir / "fits.bmp", build_bmp(random_image(20, 10, 256, 16)));
    r = run_tool(dir, {"fits.bmp", "--quiet", "-4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    r = run_tool(dir, {"--quiet", "missing.bmp", "-4"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "missing.bmp: Error opening input file missing.bmp\n");
}

// A strict run in which pixels lose their colour fails after the warning,
// and leaves every output as it was; one in which none do converts.
TEST(Options, StrictFailsWhenPixelsLoseTheirColour)
{
    const fs::path dir = fresh_dir("strict");
    write_file(dir / "many.bmp", build_bmp(random_image(20, 10, 256, 256)));
    write_file(dir / "short.bmp", build_bmp(black_white(4, 1, {0, 1, 5, 1})));
    write_file(dir / "fits.bmp", build_bmp(random_image(20, 10, 256, 16)));
    for (const char* name : {"many", "short"}) {
        SCOPED_TRACE(name);
        const std::string c = std::string(name) + ".c";
        const std::string h = std::string(name) + ".h";
        write_text(dir / c, "kept");
        write_text(dir / h, "kept too");
        const tool_result r = run_tool(dir, {"--strict", std::string(name) + ".bmp", "-4", "--header", h});
        EXPECT_EQ(r.status, 255);
        const std::string strict = "Nothing was written: --strict does not allow pixels to lose their color.\n";
        EXPECT_TRUE(ends_with(r.out, (name == std::string("many") ? " of 200 pixels use colors above this limit.\n"
                                                                  : "1 of 4 pixels use indices past the 2 colors in "
                                                                    "the palette.\n") +
                                         strict))
            << r.out;
        EXPECT_EQ(read_file(dir / c), "kept");
        EXPECT_EQ(read_file(dir / h), "kept too");
    }
    EXPECT_EQ(run_tool(dir, {"--strict", "fits.bmp", "-4"}).status, 0);
}

// The warnings for pixels the display would get wrong and for sides the
// bitmap's bytes cannot hold, exactly, after the colour warning and before
// the bitmap is written, in every run.
TEST(Options, WarnsOfIndicesPastThePaletteAndOfWideImages)
{
    const fs::path dir = fresh_dir("warnings");
    write_file(dir / "short.bmp", build_bmp(black_white(4, 1, {0, 1, 5, 200})));
    tool_result r = run_tool(dir, {"short.bmp", "-8"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(ends_with(r.out, "Outputting c file: short.c\nWARNING! \n"
                                 "2 of 4 pixels use indices past the 2 colors in the palette.\n"))
        << r.out;
    write_file(dir / "wide.bmp", build_bmp(random_image(320, 2, 4, 4)));
    r = run_tool(dir, {"wide.bmp", "-2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(ends_with(r.out, "Outputting c file: wide.c\nWARNING! \nThe image is 320 x 2 pixels, but the "
                                 "bitmap's width and height bytes hold at most 255.\n"))
        << r.out;
    // A side past 255 that is meant: no warning, and the header gives the
    // real sides.
    r = run_tool(dir, {"wide.bmp", "-2", "--allow-wide", "--header", "wide.h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(ends_with(r.out, "Outputting c file: wide.c\n")) << r.out;
    EXPECT_NE(read_output(dir / "wide.h").find("#define WIDE_WIDTH 320\n#define WIDE_HEIGHT 2\n"), std::string::npos);
    // Both, after the colour warning and its count.
    write_file(dir / "both.bmp", build_bmp(random_image(2, 300, 20, 20)));
    r = run_tool(dir, {"both.bmp", "-4"});
    const std::size_t colour = r.out.find("Your image has 20 different colors.\n");
    const std::size_t count = r.out.find("pixels use colors above this limit.\n");
    const std::size_t wide = r.out.find("The image is 2 x 300 pixels");
    EXPECT_TRUE(colour < count && count < wide && wide != std::string::npos) << r.out;
}

// Files that begin as other image formats do are named as such, where the
// BMP header's message would be.
TEST(Options, OtherImageFormatsAreNamed)
{
    struct start_case {
        const char* name;
        std::string bytes;
        std::string says;
    };
    const std::string other = "Only PNG, JPEG, GIF, WebP and BMP files are supported\n";
    const std::vector<start_case> starts = {
        // The formats read, cut short after their first bytes: each its own read message.
        {"jpeg", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11), "error reading JPEG data\n"},
        {"gif", "GIF89a\x01\0\x01\0", "error reading GIF data\n"},
        {"webp", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), "error reading WebP data\n"},
        // The formats not read.
        {"tiff", std::string("II*\0\x08\0\0\0", 8), other},
        {"tiff_be", std::string("MM\0*\0\0\0\x08", 8), other},
        {"qoi", std::string("qoif\0\0\0\x01\0\0\0\x01\x04\0", 14), other},
    };
    for (const start_case& c : starts) {
        SCOPED_TRACE(c.name);
        const fs::path dir =
            folder_with("other_format", "photo.img", std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
        const tool_result r = run_tool(dir, {"photo.img", "-4"});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, banner + "file: photo.img strlen file: 9 justfile: photo " + c.says);
        EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"photo.img"});
    }
}

// A run whose header cannot be written leaves every output as it was, the
// C source included.
TEST(Options, AnOutputThatFailsKeepsThemAll)
{
    const fs::path dir = folder_with("outputs_kept", "logo.bmp", build_bmp(logo));
    write_text(dir / "logo.c", "kept");
    const tool_result r = run_tool(dir, {"logo.bmp", "-4", "--header", "no/such/folder/logo.h"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(ends_with(r.out, "Outputting c file: logo.c\nerror opening out file no/such/folder/logo.h\n"
                                 "No such file or directory\n"))
        << r.out;
    EXPECT_EQ(read_file(dir / "logo.c"), "kept");
    EXPECT_EQ(dir_entries(dir), (std::vector<std::string>{"logo.bmp", "logo.c"}));
}

// --frames given wrong: its line and the hint, nothing written; a sheet that
// the frames do not divide: its line, nothing written; a frame wider than 255
// warns of the frame's sides, not the sheet's.
TEST(Options, FrameSizesAndSheetsThatTheyDoNotDivide)
{
    const fs::path dir = folder_with("frames", "sheet.bmp", build_bmp(random_image(300, 4, 4, 4)));
    for (const char* bad : {"0x2", "4096x4097", "4x", "x4", "4X4", "All", "all4", "0x0", "04x4", "4x4x4", "-4x4"}) {
        SCOPED_TRACE(bad);
        const tool_result r = run_tool(dir, {"sheet.bmp", "-8", "--frames", bad});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, banner + bad +
                             " is not a frame size: give WxH or all\nTry 'bmp2vantoro --help' for more information.\n");
    }
    const tool_result r = run_tool(dir, {"sheet.bmp", "-8", "--frames=7x4"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(ends_with(r.out, "The image sheet.bmp is 300 x 4 pixels, which frames of 7 x 4 do not divide.\n"))
        << r.out;
    EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"sheet.bmp"});
    // `all` on a still image: one frame, the image whole, its size warning the image's.
    const tool_result all =
        run_tool(dir, {"sheet.bmp", "-8", "--frames", "all", "-q", "-o", "all.c", "--header", "all.h"});
    EXPECT_EQ(all.status, 0);
    EXPECT_NE(all.out.find("The image is 300 x 4 pixels"), std::string::npos) << all.out;
    const std::string all_text = read_output(dir / "all.c");
    EXPECT_NE(all_text.find("const uint8_t all[1][1202] = {\n{\n300,4,\n"), std::string::npos);
    EXPECT_TRUE(ends_with(all_text, "\n}\n};"));
    EXPECT_NE(read_output(dir / "all.h").find("#define ALL_WIDTH 300\n#define ALL_HEIGHT 4\n#define ALL_FRAMES 1\n"),
              std::string::npos);
    fs::remove(dir / "all.c");
    fs::remove(dir / "all.h");
    const tool_result wide = run_tool(dir, {"sheet.bmp", "-8", "--frames", "300x2", "-q"});
    EXPECT_EQ(wide.status, 0);
    EXPECT_EQ(wide.out, "sheet.bmp: WARNING! \nsheet.bmp: The image is 300 x 2 pixels, but the bitmap's width and "
                        "height bytes hold at most 255.\n");
    const tool_result narrow = run_tool(dir, {"sheet.bmp", "-8", "--frames", "100x4", "-q", "-o", "narrow.c"});
    EXPECT_EQ(narrow.status, 0);
    EXPECT_EQ(narrow.out, "");
    EXPECT_NE(read_output(dir / "narrow.c").find("const uint8_t narrow[3][402] = {\n{\n100,4,\n"), std::string::npos);

    // Frames of one pixel, far more text than one piece: each frame once, in
    // reading order, a comma behind every frame but the last.
    const bmp_fixture small = random_image(200, 150, 4, 4);
    write_file(dir / "dots.bmp", build_bmp(small));
    ASSERT_EQ(run_tool(dir, {"dots.bmp", "-8", "--frames", "1x1", "-q"}).status, 0);
    const std::string text = read_output(dir / "dots.c");
    const std::string opening = "const uint8_t dots[30000][3] = {\n";
    ASSERT_NE(text.find(opening), std::string::npos);
    ASSERT_TRUE(ends_with(text, "\n}\n};"));
    std::size_t at = text.find(opening) + opening.size();
    std::size_t wrong = 0;
    for (std::size_t k = 0; k < small.pixels.size(); ++k) {
        const std::string frame =
            "{\n1,1,\n" + std::to_string(small.pixels[k]) + ",\n}" + (k + 1 < small.pixels.size() ? ",\n" : "\n");
        wrong += text.compare(at, frame.size(), frame) != 0;
        at += frame.size();
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(at + 2, text.size());
}

} // namespace
