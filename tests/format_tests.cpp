// JPEG, GIF, WebP and BMP files that other programs write, each converted
// and checked pixel for pixel, as the display shows them, against an
// independent decoding of the same file: Pillow's for JPEG, WebP and BMP
// (the same libraries' default decoding), ImageMagick's -coalesce for GIF
// frames. The files are written by Pillow, ImageMagick, GIMP and cjpeg. Then broken files of each format: a clear
// failure, nothing written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "image_checks.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

#if !defined(_WIN32)

const std::string magick = "/usr/bin/convert-im6.q16";
const std::string python = "/usr/bin/python3";

bool have_tools()
{
    return fs::exists(magick) && std::system((python + " -c 'import PIL' 2>/dev/null").c_str()) == 0;
}

// The path in single quotes, built in steps (GCC 12 warns of a false
// overlap in a chain of string additions).
std::string shell_word(const fs::path& p)
{
    std::string word = "'";
    word += p.string();
    word += "'";
    return word;
}

// How a fixture is made: Pillow's fixture of that name, or an ImageMagick
// command line whose last word is the file.
struct format_case {
    std::string name;
    std::string file;
    std::string pillow;               // the fixture's name in pillow_tool.py, or empty
    std::string magick_args;          // else ImageMagick's arguments before the file
    std::vector<std::string> options; // the converter's options beyond -8 and the preview
    std::size_t pixels;               // the pixels converted: the canvas times the frames
    bool all_frames = false;          // the reference decodes every frame
    bool opaque = true;               // compiled and unpacked too, when every pixel is opaque
};

void PrintTo(const format_case& c, std::ostream* os)
{
    *os << c.name;
}

// What the display shows of an 8-bit RGBA pixel without a background.
rgba shown(const rgba& p)
{
    if (p[3] < 128) return {0, 0, 0, 0};
    return widened(rgb565(p[0], p[1], p[2]));
}

// The reference's pixels of `file`: ImageMagick's coalesced frames for a GIF,
// else Pillow's decoding.
std::vector<rgba> reference(const fs::path& dir, const format_case& c)
{
    const fs::path raw = dir / (c.name + ".rgba");
    std::string command;
    if (c.file.ends_with(".gif")) {
        command = magick + " " + shell_word(dir / c.file) + " -coalesce -depth 8 " + shell_word("RGBA:" + raw.string());
    } else {
        command = python + " " + PILLOW_TOOL + " decode " + shell_word(dir / c.file) + " " + shell_word(raw) +
                  (c.all_frames ? " all" : "");
    }
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string bytes = read_file(raw);
    std::vector<rgba> pixels;
    for (std::size_t i = 0; i + 4 <= bytes.size() && pixels.size() < c.pixels; i += 4) {
        pixels.push_back(shown({static_cast<std::uint8_t>(bytes[i]), static_cast<std::uint8_t>(bytes[i + 1]),
                                static_cast<std::uint8_t>(bytes[i + 2]), static_cast<std::uint8_t>(bytes[i + 3])}));
    }
    return pixels;
}

const std::string gimp = "/usr/bin/gimp-console";
const std::string cjpeg = "/usr/bin/cjpeg";

// GIMP's export of `kind` into `file`, run in batch mode without a display.
std::string gimp_command(const std::string& kind, const fs::path& file)
{
    return gimp + " -i -d -f --batch-interpreter plug-in-script-fu-eval -b \"$(cat " + GIMP_FIXTURES +
           ") (fixture \\\"" + kind + "\\\" \\\"" + file.string() + "\\\")\" -b '(gimp-quit 0)' >/dev/null 2>&1";
}

void make_fixture(const fs::path& dir, const format_case& c)
{
    std::string command;
    if (c.pillow.starts_with("gimp:")) {
        command = gimp_command(c.pillow.substr(5), dir / c.file);
    } else if (c.pillow.starts_with("cjpeg:")) {
        // libjpeg-turbo's own compressor, given ImageMagick's drawing as PPM.
        command = magick + " " + c.magick_args + " ppm:- | " + cjpeg + " " + c.pillow.substr(6) + " > " +
                  shell_word(dir / c.file);
    } else if (c.pillow.empty()) {
        command = magick + " " + c.magick_args + " " + shell_word(dir / c.file);
    } else {
        command = python + " " + PILLOW_TOOL + " write " + c.pillow + " " + shell_word(dir / c.file);
    }
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

const std::string drawing = "-size 15x11 gradient:red-blue -fill yellow -draw 'circle 7,5 7,8' "
                            "-fill '#1020c0' -draw 'rectangle 11,0 13,10'";
const std::string clear_corner = "-alpha set -fill none -draw 'color 0,0 point' -draw 'rectangle 0,8 4,10'";
// An animation of 8 x 6 whose seven frames use every disposal method (none
// given, none, the background, the previous canvas): the first whole, then
// smaller frames placed on it, one partly clear.
const std::string animation =
    "-dispose None -page 8x6+0+0 -size 8x6 gradient:blue-cyan "
    "-dispose Background -page 8x6+1+1 -size 4x3 xc:red "
    "-dispose Previous -page 8x6+3+2 -size 3x3 xc:lime "
    "-dispose None -page 8x6+2+0 -size 4x4 xc:none -fill white -draw 'point 1,1' -draw 'point 2,2' "
    "-dispose Background -page 8x6+0+3 -size 5x2 xc:yellow "
    "-dispose Undefined -page 8x6+5+4 -size 3x2 xc:magenta -page 8x6+4+1 -size 2x2 xc:black -loop 0";

std::vector<format_case> format_cases()
{
    return {
        {"PillowJpeg", "a.jpg", "jpeg_colour", "", {}, 165},
        {"PillowJpeg444", "a.jpg", "jpeg_444", "", {}, 165},
        {"PillowJpegProgressive", "a.jpg", "jpeg_progressive", "", {}, 165},
        {"PillowJpegGrey", "a.jpg", "jpeg_grey", "", {}, 165},
        {"MagickJpeg", "a.jpg", "", drawing + " -quality 85", {}, 165},
        {"MagickJpegGrey", "a.jpg", "", drawing + " -colorspace gray", {}, 165},
        {"MagickJpegProgressive", "a.jpg", "", drawing + " -interlace JPEG", {}, 165},
        {"PillowWebpLossy", "a.webp", "webp_lossy", "", {}, 165},
        {"PillowWebpLossyAlpha", "a.webp", "webp_lossy_alpha", "", {}, 165, false, false},
        {"PillowWebpLosslessAlpha", "a.webp", "webp_lossless_alpha", "", {}, 165, false, false},
        {"PillowWebpFirstFrame", "a.webp", "webp_animation", "", {}, 48, false, false},
        {"PillowWebpEveryFrame", "a.webp", "webp_animation", "", {"--frames", "all"}, 144, true, false},
        {"MagickWebpLossless",
         "a.webp",
         "",
         drawing + " " + clear_corner + " -define webp:lossless=true",
         {},
         165,
         false,
         false},
        {"MagickWebpLossy", "a.webp", "", drawing + " -quality 75", {}, 165},
        {"PillowGifTransparent", "a.gif", "gif_transparent", "", {}, 165, false, false},
        {"MagickGifTransparent", "a.gif", "", drawing + " " + clear_corner, {}, 165, false, false},
        {"MagickGifInterlaced", "a.gif", "", drawing + " -interlace GIF", {}, 165},
        {"MagickGifFirstFrame", "a.gif", "", animation, {}, 48},
        {"MagickGifEveryFrame", "a.gif", "", animation, {"--frames", "all"}, 336, true, false},
        {"MagickGifFirstFrameCut", "a.gif", "", animation, {"--frames", "4x3"}, 48},
        {"MagickGifStillAll", "a.gif", "", drawing, {"--frames", "all"}, 165, true},
        {"PillowBmp1", "a.bmp", "bmp_1", "", {}, 165},
        {"PillowBmp8", "a.bmp", "bmp_8", "", {}, 165},
        {"PillowBmpGrey", "a.bmp", "bmp_grey", "", {}, 165},
        {"PillowBmp24", "a.bmp", "bmp_24", "", {}, 165},
        {"PillowBmp32", "a.bmp", "bmp_32", "", {}, 165, false, false},
        {"GimpJpeg", "a.jpg", "gimp:jpeg", "", {}, 165},
        {"CjpegArithmetic", "a.jpg", "cjpeg:-arithmetic -quality 90", drawing, {}, 165},
        {"CjpegProgressiveArithmetic", "a.jpg", "cjpeg:-arithmetic -progressive", drawing, {}, 165},
        {"CjpegRestartMarkers", "a.jpg", "cjpeg:-restart 1 -quality 80", drawing, {}, 165},
        // An orientation tag (EXIF 6, turned right) changes nothing: the pixels as stored.
        {"PillowJpegOriented", "a.jpg", "jpeg_oriented", "", {}, 165},
        {"GimpGif", "a.gif", "gimp:gif", "", {}, 165, false, false},
        {"GimpWebp", "a.webp", "gimp:webp", "", {}, 165, false, false},
        {"GimpBmp", "a.bmp", "gimp:bmp", "", {}, 165},
    };
}

class Formats : public ::testing::TestWithParam<format_case> {};

TEST_P(Formats, ConvertAsTheIndependentDecoderSeesThem)
{
    if (!have_tools()) GTEST_SKIP() << "Pillow or ImageMagick 6 is not installed";
    const format_case& c = GetParam();
    if (c.pillow.starts_with("gimp:") && !fs::exists(gimp)) GTEST_SKIP() << "GIMP is not installed";
    if (c.pillow.starts_with("cjpeg:") && !fs::exists(cjpeg)) GTEST_SKIP() << "cjpeg is not installed";
    const fs::path dir = fresh_dir("formats_" + c.name);
    make_fixture(dir, c);
    const std::vector<rgba> expected = reference(dir, c);
    ASSERT_EQ(expected.size(), c.pixels);
    std::vector<std::string> args = {c.file, "-8", "--preview", "p.png", "-o", "a.c", "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const tool_result run = run_tool(dir, args);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(preview_of(dir / "p.png", c.pixels), expected);
    if (c.opaque && c.options.empty()) {
        // The generated file compiled and unpacked: each pixel's palette colour.
        std::vector<unsigned> colours;
        for (const rgba& p : expected) colours.push_back(rgb565(p[0], p[1], p[2]));
        EXPECT_EQ(compiled_pixels(dir, "a", c.pixels, 8), colours);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Formats, ::testing::ValuesIn(format_cases()),
                         [](const ::testing::TestParamInfo<format_case>& info) { return info.param.name; });

// A set of a JPEG and a GIF animation, every frame: one palette, each image
// as its own decoder sees it, side by side in the set's preview (top-aligned,
// a clear column between them).
TEST(FormatSets, JpegAndAnimationShareOnePalette)
{
    if (!have_tools()) GTEST_SKIP() << "Pillow or ImageMagick 6 is not installed";
    const fs::path dir = fresh_dir("formats_set");
    const format_case photo{"photo", "photo.jpg", "jpeg_colour", "", {}, 165};
    const format_case anim{"anim", "anim.gif", "", animation, {}, 336, true};
    make_fixture(dir, photo);
    make_fixture(dir, anim);
    const std::vector<rgba> first = reference(dir, photo);
    const std::vector<rgba> second = reference(dir, anim);
    ASSERT_EQ(first.size(), 165u);
    ASSERT_EQ(second.size(), 336u);
    const tool_result run = run_tool(dir, {"--set", "art", "photo.jpg", "anim.gif", "-8", "--frames", "all",
                                           "--preview", "p.png", "--header", "art.h", "-q"});
    ASSERT_EQ(run.status, 0) << run.out;
    // 15 + 1 + 8 columns, 42 rows (the animation's 7 frames of 6).
    std::vector<rgba> expected;
    for (std::size_t y = 0; y < 42; ++y) {
        for (std::size_t x = 0; x < 24; ++x) {
            if (x < 15) {
                expected.push_back(y < 11 ? first[y * 15 + x] : rgba{0, 0, 0, 0});
            } else if (x == 15) {
                expected.push_back({0, 0, 0, 0});
            } else {
                expected.push_back(second[y * 8 + (x - 16)]);
            }
        }
    }
    EXPECT_EQ(preview_of(dir / "p.png", expected.size()), expected);
    const std::string header = read_file(dir / "art.h");
    EXPECT_NE(header.find("#define ART_ANIM_FRAMES 7\n"), std::string::npos) << header;
    EXPECT_NE(header.find("#define ART_PHOTO_FRAMES 1\n"), std::string::npos) << header;
}

// A progressive JPEG of 2,080 scans, a valid progression that Pillow
// decodes, which the system's libjpeg writes (tests/many_scans.c): each scan
// costs a pass over the image, and more than 1000 is refused as a broken file.
TEST(JpegScans, MoreThanAThousandAreRefused)
{
    if (!fs::exists("/usr/include/jpeglib.h")) GTEST_SKIP() << "the system's libjpeg headers are not installed";
    const fs::path dir = fresh_dir("many_scans");
    const std::string build = std::string(SYSTEM_C_COMPILER) + " -std=c99 " + MANY_SCANS_SOURCE + " -ljpeg -o " +
                              shell_word(dir / "many_scans");
    ASSERT_EQ(std::system(build.c_str()), 0) << build;
    ASSERT_EQ(std::system((shell_word(dir / "many_scans") + " " + shell_word(dir / "a.jpg")).c_str()), 0);
    fs::remove(dir / "many_scans");
    const tool_result run = run_tool(dir, {"a.jpg", "-8", "-q"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "a.jpg: error reading JPEG data\n");
    EXPECT_EQ(dir_entries(dir), std::vector<std::string>{"a.jpg"});
}

// Bytes between markers (here before the frame's header) are read past
// with libjpeg's warning, which changes no pixel: the same source as without.
TEST(JpegWarnings, BytesBetweenMarkersChangeNoPixel)
{
    if (!have_tools()) GTEST_SKIP() << "Pillow or ImageMagick 6 is not installed";
    const fs::path dir = fresh_dir("jpeg_extraneous");
    make_fixture(dir, {"plain", "plain.jpg", "jpeg_colour", "", {}, 165});
    std::string bytes = read_file(dir / "plain.jpg");
    const std::size_t frame = bytes.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    bytes.insert(frame, std::string("\x00\x11\x22", 3));
    write_text(dir / "padded.jpg", bytes);
    ASSERT_EQ(run_tool(dir, {"plain.jpg", "-8", "-q", "-o", "plain.c", "--name", "a"}).status, 0);
    const tool_result padded = run_tool(dir, {"padded.jpg", "-8", "-q", "-o", "padded.c", "--name", "a"});
    ASSERT_EQ(padded.status, 0) << padded.out;
    EXPECT_EQ(read_file(dir / "padded.c"), read_file(dir / "plain.c"));
}

// A broken file: a fixture made as above, then changed.
struct broken_case {
    std::string name;
    format_case made;
    std::function<void(std::string&)> change; // the file's bytes, changed in place
    std::vector<std::string> options;
    std::string says; // the failure's line, after the file's name
};

void PrintTo(const broken_case& c, std::ostream* os)
{
    *os << c.name;
}

const std::string jpeg_failed = "error reading JPEG data\n";
const std::string gif_failed = "error reading GIF data\n";
const std::string webp_failed = "error reading WebP data\n";
const std::string too_big = "Error allocating temporary data buffer, is image too big?\n";

// Cuts the bytes to `share` of their length.
std::function<void(std::string&)> cut_to(double share)
{
    return [share](std::string& b) { b.resize(static_cast<std::size_t>(static_cast<double>(b.size()) * share)); };
}

// Writes `value` big- or little-endian, `count` bytes, at the first byte
// after `marker`, plus `skip`.
std::function<void(std::string&)> set_after(std::string marker, std::size_t skip, unsigned value, int count,
                                            bool big_endian)
{
    return [=](std::string& b) {
        const std::size_t at = b.find(marker);
        ASSERT_NE(at, std::string::npos) << marker;
        for (int i = 0; i < count; ++i) {
            const int shift = 8 * (big_endian ? count - 1 - i : i);
            b[at + marker.size() + skip + static_cast<std::size_t>(i)] = static_cast<char>((value >> shift) & 0xFF);
        }
    };
}

std::function<void(std::string&)> unchanged_bytes()
{
    return [](std::string&) {};
}

std::vector<broken_case> broken_cases()
{
    const format_case jpeg{"j", "a.jpg", "jpeg_colour", "", {}, 0};
    const format_case progressive{"p", "a.jpg", "jpeg_progressive", "", {}, 0};
    const format_case gif{"g", "a.gif", "", drawing, {}, 0};
    const format_case anim{"a", "a.gif", "", animation, {}, 0};
    const format_case webp{"w", "a.webp", "webp_lossy", "", {}, 0};
    const format_case lossless{"l", "a.webp", "webp_lossless_alpha", "", {}, 0};
    const format_case webp_anim{"n", "a.webp", "webp_animation", "", {}, 0};
    const std::string sof0("\xFF\xC0", 2);
    return {
        {"JpegCutShort", jpeg, cut_to(0.6), {}, jpeg_failed},
        {"ProgressiveJpegCutShort", progressive, cut_to(0.7), {}, jpeg_failed},
        {"JpegHeadersOnly", jpeg, cut_to(0.2), {}, jpeg_failed},
        // Twelve bits a sample, which the 8-bit decoder does not take.
        {"JpegBadPrecision", jpeg, set_after(sof0, 2, 12, 1, true), {}, jpeg_failed},
        {"JpegNoWidth", jpeg, set_after(sof0, 5, 0, 2, true), {}, jpeg_failed},
        // 4097 x 4097.
        {"JpegPastTheLimit", jpeg, set_after(sof0, 3, 0x1001'1001u, 4, true), {}, too_big},
        {"JpegCmyk",
         {"c", "a.jpg", "jpeg_cmyk", "", {}, 0},
         unchanged_bytes(),
         {},
         "Only grey and color JPEG files are supported\n"},
        {"JpegBomb", {"b", "a.jpg", "", "-size 5000x4000 xc:white -quality 50", {}, 0}, unchanged_bytes(), {}, too_big},
        {"GifCutShort", gif, cut_to(0.6), {}, gif_failed},
        {"GifHeaderOnly", gif, [](std::string& b) { b.resize(10); }, {}, gif_failed},
        {"AnimationCutShort", anim, cut_to(0.8), {"--frames", "all"}, gif_failed},
        // The screen descriptor's sides past the limit.
        {"GifPastTheLimit", gif, set_after("GIF89a", 0, 0x1001'1001u, 4, false), {}, too_big},
        // 4096 x 4096, within the limit alone, but not with a second frame.
        {"AnimationPastTheLimit", anim, set_after("GIF89a", 0, 0x1000'1000u, 4, false), {"--frames", "all"}, too_big},
        // The second frame's width, 0: its descriptor follows the second
        // graphic control extension (the first is before the loop's).
        {"GifFrameOfNoPixels",
         anim,
         [](std::string& b) {
             const std::string control("\x21\xF9\x04", 3);
             const std::size_t at = b.find(control, b.find(control) + 1);
             ASSERT_NE(at, std::string::npos);
             ASSERT_EQ(b[at + 8], ',');
             b[at + 13] = 0;
             b[at + 14] = 0;
         },
         {"--frames", "all"},
         gif_failed},
        {"GifBomb", {"b", "a.gif", "", "-size 5000x4000 xc:white", {}, 0}, unchanged_bytes(), {}, too_big},
        {"WebpCutShort", webp, cut_to(0.6), {}, webp_failed},
        {"LosslessWebpCutShort", lossless, cut_to(0.6), {}, webp_failed},
        {"AnimatedWebpCutShort", webp_anim, cut_to(0.7), {"--frames", "all"}, webp_failed},
        {"WebpBadRiffSize", webp, set_after("RIFF", 0, 0xFFFFFF00u, 4, false), {}, webp_failed},
        // A lossless bitstream's sides (14 bits each, less one): 16384 x 16384.
        {"WebpPastTheLimit", lossless, set_after("VP8L", 5, 0x0FFF'FFFFu, 4, false), {}, too_big},
        {"WebpBomb",
         {"b", "a.webp", "", "-size 5000x4000 xc:white -define webp:lossless=true", {}, 0},
         unchanged_bytes(),
         {},
         too_big},
    };
}

// A WebP is read whole, up to 64 MiB: a larger file (here a sparse one) is
// the allocation message, before any of it is read.
TEST(WebpSize, PastSixtyFourMebibytesIsRefused)
{
    const fs::path dir = fresh_dir("webp_size");
    write_text(dir / "big.webp", std::string("RIFF\xF8\xFF\xFF\x03WEBPVP8 ", 16));
    fs::resize_file(dir / "big.webp", (std::uintmax_t{64} << 20) + 1);
    const tool_result run = run_tool(dir, {"big.webp", "-8", "-q"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "big.webp: " + too_big);
    fs::remove(dir / "big.webp");
}

class BrokenFormats : public ::testing::TestWithParam<broken_case> {};

TEST_P(BrokenFormats, FailClearlyAndWriteNothing)
{
    if (!have_tools()) GTEST_SKIP() << "Pillow or ImageMagick 6 is not installed";
    const broken_case& c = GetParam();
    const fs::path dir = fresh_dir("broken_" + c.name);
    make_fixture(dir, c.made);
    std::string bytes = read_file(dir / c.made.file);
    c.change(bytes);
    write_text(dir / c.made.file, bytes);
    std::vector<std::string> args = {c.made.file, "-8", "--reduce", "--preview", "p.png", "--header", "a.h", "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const tool_result run = run_tool(dir, args);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, c.made.file + ": " + c.says);
    EXPECT_EQ(dir_entries(dir), std::vector<std::string>{c.made.file});
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenFormats, ::testing::ValuesIn(broken_cases()),
                         [](const ::testing::TestParamInfo<broken_case>& info) { return info.param.name; });

#endif

} // namespace
