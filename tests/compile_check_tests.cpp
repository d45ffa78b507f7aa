// The generated file is the product: compile it in strict mode with the
// system's C compilers and unpack every pixel back out of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "bmp_builder.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

// Runs the tool on BMP and PNG pictures, then proves the C it writes by compiling it with warnings
// as errors and running programs that read the arrays back. Two generators fill compile_case
// records with input bytes and expected pixels; the parameterised test writes the input to a
// directory, calls the tool, compiles its output alone, then builds the pixel checker against a
// header made by expected_header. The plain tests cover declared sizes, wide pictures and frames
// with the same helpers. The steps depend on each other's files, so a failed tool run or compile
// ends the test at once.
struct compile_case {
    std::string name;
    std::string compiler;
    std::string standard;
    // Mode passed to the tool as "-2", "-4" or "-8"; it also sets how many palette entries
    // expected_header counts.
    int bits;
    std::vector<std::uint8_t> input; // the BMP file
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels; // top row first
    std::vector<colour> palette;      // the colour table as the file holds it
    std::string argument;             // the input as named on the command line
    // C expression for the bitmap array, which the frame test sets to an element such as sheet[5].
    // The palette's name is this text plus "_pal" unless the caller redefines IMAGE_PAL.
    std::string identifier;
};

// Makes a path one shell word, so "9 lives.c" is not split at its space. The path itself must hold
// no single quote, as that would end the quoting early.
std::string quoted(const fs::path& p)
{
    return "'" + p.string() + "'";
}

// Builds the C text that ties the checker to one case: it includes the generated source, names its
// arrays through macros and lists the expected values.
std::string expected_header(const compile_case& c)
{
    // COLOURS is the smaller of what the mode can index and what the palette holds: 200 colours
    // give 200 at 8 bits, 16 at 4 bits and 4 at 2 bits.
    const unsigned limit = c.bits == 8 ? 256 : c.bits == 4 ? 16 : 4;
    const auto colours = std::min<std::size_t>(limit, c.palette.size());
    const std::string base = fs::path(c.argument).replace_extension().string();
    std::string h = "#include \"" + base + ".c\"\n";
    h += "#define IMAGE " + c.identifier + "\n#define IMAGE_PAL " + c.identifier + "_pal\n";
    h += "#define BITS " + std::to_string(c.bits) + "u\n";
    h += "#define WIDTH " + std::to_string(c.width) + "u\n#define HEIGHT " + std::to_string(c.height) + "u\n";
    h += "#define COLOURS " + std::to_string(colours) + "u\n";
    // The leading 0 lets each value be added with a comma before it and keeps the initialiser from
    // being empty, which strict C99 and C11 reject.
    h += "static const unsigned char expected_pixels[] = {0";
    for (const std::uint8_t p : c.pixels) h += "," + std::to_string(p);
    // Steps over the leading 0, so expected_pixels[0] is the first real pixel. A macro is not
    // expanded again inside itself, so the inner name still means the array; the define has to
    // follow the array, or it would rewrite the definition. After it the name is a pointer
    // expression, so sizeof no longer gives the array's size.
    h += "};\n#define expected_pixels (expected_pixels + 1)\n";
    h += "static const unsigned char expected_rgb[][3] = {{0,0,0}";
    // The whole palette is listed, even entries past COLOURS.
    for (const colour& k : c.palette) {
        h += ",{" + std::to_string(k.r) + "," + std::to_string(k.g) + "," + std::to_string(k.b) + "}";
    }
    h += "};\n#define expected_rgb (expected_rgb + 1)\n";
    return h;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// compile_case. Without it a failure would dump the struct's raw bytes.
void PrintTo(const compile_case& c, std::ostream* os)
{
    *os << c.name;
}

// The instantiations run as RealFiles/CompileCheck and Generated/CompileCheck, which is why the
// plain TESTs below can use the same suite name without this fixture.
class CompileCheck : public testing::TestWithParam<compile_case> {};

TEST_P(CompileCheck, CompilesAndHoldsEveryPixel)
{
    SKIP_ON_WINDOWS("the C compilers are host programs that Wine cannot start; the host suite compiles these files");
    const compile_case& c = GetParam();
    // The case name picks the directory, so names need to differ across both generators for cases
    // not to share one.
    const fs::path dir = fresh_dir("compile_" + c.name);
    write_file(dir / c.argument, c.input);
    const tool_result r = run_tool(dir, {c.argument, "-" + std::to_string(c.bits)});
    ASSERT_EQ(r.status, 0) << r.out;

    const std::string generated = fs::path(c.argument).replace_extension(".c").string();
    std::string flags = "-std=" + c.standard + " -Wall -Wextra -pedantic -Werror";
    // Clang's -pedantic reports a file that does not end in a line end, and -Werror would make
    // that fatal. The compiler is recognised by "clang" anywhere in its path.
    if (c.compiler.find("clang") != std::string::npos) flags += " -Wno-newline-eof";
    const std::string log = quoted(dir / "compiler.log");

    // Compiling with -c and nothing else included shows that the generated file brings in every
    // declaration it needs.
    const std::string alone = c.compiler + " " + flags + " -c " + quoted(dir / generated) + " -o " +
                              quoted(dir / "alone.o") + " >" + log + " 2>&1";
    // Each command overwrites the same log, so it has to be read here, before the next one starts.
    ASSERT_EQ(std::system(alone.c_str()), 0) << read_file(dir / "compiler.log");

    write_text(dir / "expected.h", expected_header(c));
    const std::string checker = c.compiler + " " + flags + " -I" + quoted(dir) + " " + PIXEL_CHECKER_SOURCE + " -o " +
                                quoted(dir / "checker") + " >" + log + " 2>&1";
    ASSERT_EQ(std::system(checker.c_str()), 0) << read_file(dir / "compiler.log");
    const std::string run = quoted(dir / "checker") + " >" + log + " 2>&1";
    // A nonzero exit from the checker means a mismatch; what it printed is in the log.
    EXPECT_EQ(std::system(run.c_str()), 0) << read_file(dir / "compiler.log");
}

// The header declares the arrays as the C source defines them: one unit
// that includes both compiles in strict C only if every size agrees, and
// its defines describe the image.
TEST(CompileCheck, HeaderAgreesWithItsSource)
{
    SKIP_ON_WINDOWS("the C compilers are host programs that Wine cannot start; the host suite compiles these files");
    struct shape {
        std::int32_t width, height;
        unsigned colours;
    };
    // The shapes cover a palette below every mode's limit (3), one above the smaller limits (256),
    // a pixel count that leaves the last byte part full (7x5 = 35), and a side too big for one
    // byte (300).
    for (const shape s : {shape{7, 5, 3}, shape{16, 16, 16}, shape{3, 1, 256}, shape{300, 2, 4}}) {
        for (const int bits : {8, 4, 2}) {
            const std::string name =
                std::to_string(s.width) + "x" + std::to_string(s.height) + "_" + std::to_string(bits);
            SCOPED_TRACE(name);
            const fs::path dir = fresh_dir("header_" + name);
            write_file(dir / "img.bmp", build_bmp(random_image(s.width, s.height, s.colours, s.colours)));
            const tool_result r =
                run_tool(dir, {"img.bmp", "-" + std::to_string(bits), "--header", "img.h", "--name", "art"});
            ASSERT_EQ(r.status, 0) << r.out;
            const unsigned limit = 1u << bits;
            const unsigned colours = std::min(limit, s.colours);
            const unsigned per_byte = 8 / static_cast<unsigned>(bits);
            const auto pixels = static_cast<unsigned>(s.width * s.height);
            // The expected sizes are worked out here, apart from the tool: two bytes per palette
            // colour, and two side bytes plus the pixels rounded up to whole bytes. For 7x5 at 4
            // bits that is 2 + (35 + 1) / 2 = 20.
            write_text(dir / "both.c", "#include \"img.h\"\n#include \"img.c\"\n"
                                       "_Static_assert(ART_WIDTH == " +
                                           std::to_string(s.width) +
                                           ", \"width\");\n"
                                           "_Static_assert(ART_HEIGHT == " +
                                           std::to_string(s.height) +
                                           ", \"height\");\n"
                                           "_Static_assert(ART_BPP == " +
                                           std::to_string(bits) +
                                           ", \"bpp\");\n"
                                           "_Static_assert(ART_COLORS == " +
                                           std::to_string(colours) +
                                           ", \"colours\");\n"
                                           "_Static_assert(sizeof art_pal == " +
                                           std::to_string(2 * colours) +
                                           ", \"pal\");\n"
                                           "_Static_assert(sizeof art == " +
                                           std::to_string(2 + (pixels + per_byte - 1) / per_byte) +
                                           ", \"bitmap\");\n"
                                           "int main(void) { return art[0] == (uint8_t)ART_WIDTH ? 0 : 1; }\n");
            // _Static_assert is a C11 feature, so c99 with -pedantic would refuse both.c.
            std::string flags = "-std=c11 -Wall -Wextra -pedantic -Werror";
            // This run does not pass --allow-wide, and a constant 300 stored in a uint8_t draws an
            // overflow warning that -Werror would make fatal. Only that warning is dropped; main
            // still compares art[0] with 300 mod 256 = 44.
            if (s.width > 255) flags += " -Wno-overflow";
            const std::string log = quoted(dir / "compiler.log");
            const std::string compile = std::string(SYSTEM_C_COMPILER) + " " + flags + " -I" + quoted(dir) + " " +
                                        quoted(dir / "both.c") + " -o " + quoted(dir / "both") + " >" + log + " 2>&1";
            ASSERT_EQ(std::system(compile.c_str()), 0) << read_file(dir / "compiler.log");
            EXPECT_EQ(std::system((quoted(dir / "both") + " >" + log + " 2>&1").c_str()), 0);
        }
    }
}

// A full-screen picture meant to be wide: its sides are written as the bytes
// hold them (320 as 64), so that the file compiles in strict C with GCC and
// Clang and as C++ with no flag for it, while the header keeps the true sides.
TEST(CompileCheck, FullScreenImageCompilesAsItIs)
{
    SKIP_ON_WINDOWS("the C compilers are host programs that Wine cannot start; the host suite compiles these files");
    const fs::path dir = fresh_dir("full_screen");
    write_file(dir / "splash.bmp", build_bmp(random_image(320, 240, 16, 16)));
    const tool_result r = run_tool(dir, {"splash.bmp", "-4", "--allow-wide", "--header", "splash.h"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string source = read_file(dir / "splash.c");
    // The match includes the line breaks, so it also fixes the layout: the two sides stand alone
    // on the line after the brace.
    EXPECT_NE(source.find("const uint8_t splash[] = {\n64,240,\n"), std::string::npos);
    const std::string header = read_file(dir / "splash.h");
    EXPECT_NE(header.find("#define SPLASH_WIDTH 320\n"), std::string::npos) << header;
    EXPECT_NE(header.find("#define SPLASH_HEIGHT 240\n"), std::string::npos) << header;
    // The header keeps 320, so the cast brings it down to 64 before it is compared with the stored
    // byte.
    write_text(dir / "use.c", "#include \"splash.h\"\n#include \"splash.c\"\n"
                              "int main(void) { return splash[0] == (uint8_t)SPLASH_WIDTH ? 0 : 1; }\n");
    // No -Wno-overflow here, unlike the 300 wide shape above: the file must compile without it.
    // The -x c++ states the language, since use.c carries a C extension.
    std::vector<std::string> compiles = {std::string(SYSTEM_C_COMPILER) + " -std=c11 -Wall -Wextra -pedantic -Werror",
                                         std::string(SYSTEM_CXX_COMPILER) +
                                             " -x c++ -std=c++17 -Wall -Wextra -pedantic -Werror"};
    const std::string clang = CLANG_C_COMPILER;
    // Clang's -pedantic names the file's end without a line end, which the format has.
    if (!clang.empty()) compiles.push_back(clang + " -std=c11 -Wall -Wextra -pedantic -Werror -Wno-newline-eof");
    for (const std::string& compile : compiles) {
        SCOPED_TRACE(compile);
        const std::string log = quoted(dir / "compiler.log");
        const std::string command = compile + " -I" + quoted(dir) + " " + quoted(dir / "use.c") + " -o " +
                                    quoted(dir / "use") + " >" + log + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir / "compiler.log");
        EXPECT_EQ(std::system((quoted(dir / "use") + " >" + log + " 2>&1").c_str()), 0);
    }
}

// A sheet cut into frames: each frame of the two-dimensional array, unpacked
// by the pixel checker as a bitmap of its own, holds that frame's pixels, in
// every mode, frames of a pixel count that does not fill the last byte among
// them; the header gives the frame's sides and the count.
TEST(CompileCheck, FramesHoldEachFramesPixels)
{
    SKIP_ON_WINDOWS("the C compilers are host programs that Wine cannot start; the host suite compiles these files");
    // A 12x6 sheet cut into 3x3 gives 4 columns by 2 rows, so 8 frames. Four colours keep each
    // index within reach of the 2-bit mode.
    const bmp_fixture image = random_image(12, 6, 4, 4);
    const std::uint32_t fw = 3;
    const std::uint32_t fh = 3;
    for (const int bits : {8, 4, 2}) {
        SCOPED_TRACE(bits);
        const fs::path dir = fresh_dir("frames_" + std::to_string(bits));
        write_file(dir / "sheet.bmp", build_bmp(image));
        const tool_result r =
            run_tool(dir, {"sheet.bmp", "-" + std::to_string(bits), "--frames", "3x3", "--header", "sheet.h"});
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string header = read_file(dir / "sheet.h");
        EXPECT_NE(header.find("#define SHEET_WIDTH 3\n#define SHEET_HEIGHT 3\n#define SHEET_FRAMES 8\n"),
                  std::string::npos)
            << header;
        const unsigned per_byte = 8 / static_cast<unsigned>(bits);
        // Every frame carries its own two side bytes and is padded to a whole byte by itself. Nine
        // pixels take 2 + 9 = 11 bytes at 8 bits, 2 + 5 = 7 at 4 bits and 2 + 3 = 5 at 2 bits.
        const std::string bytes = std::to_string(2 + (fw * fh + per_byte - 1) / per_byte);
        EXPECT_NE(header.find("extern const uint8_t sheet[8][" + bytes + "];"), std::string::npos) << header;
        EXPECT_NE(read_file(dir / "sheet.c").find("const uint8_t sheet[8][" + bytes + "] = {\n{\n3,3,\n"),
                  std::string::npos);
        for (std::uint32_t k = 0; k < 8; ++k) {
            compile_case c;
            c.bits = bits;
            c.width = fw;
            c.height = fh;
            c.palette = image.palette;
            c.argument = "sheet.bmp";
            c.identifier = "sheet[" + std::to_string(k) + "]";
            for (std::uint32_t y = 0; y < fh; ++y) {
                for (std::uint32_t x = 0; x < fw; ++x) {
                    // Frames count left to right, then down. For k = 5 the frame is in row 1,
                    // column 1, so its first pixel is at (1 * 3 + 0) * 12 + 1 * 3 + 0 = 39 in the
                    // sheet.
                    c.pixels.push_back(image.pixels[(k / 4 * fh + y) * 12 + k % 4 * fw + x]);
                }
            }
            std::string h = expected_header(c);
            // expected_header would have made the palette sheet[5]_pal, which is not valid C; all
            // frames share sheet_pal. The #undef comes first because redefining a macro with
            // different text is an error.
            h += "#undef IMAGE_PAL\n#define IMAGE_PAL sheet_pal\n";
            write_text(dir / "expected.h", h);
            const std::string log = quoted(dir / "compiler.log");
            const std::string checker = std::string(SYSTEM_C_COMPILER) +
                                        " -std=c99 -Wall -Wextra -pedantic -Werror -I" + quoted(dir) + " " +
                                        PIXEL_CHECKER_SOURCE + " -o " + quoted(dir / "checker") + " >" + log + " 2>&1";
            ASSERT_EQ(std::system(checker.c_str()), 0) << read_file(dir / "compiler.log");
            EXPECT_EQ(std::system((quoted(dir / "checker") + " >" + log + " 2>&1").c_str()), 0)
                << "frame " << k << ": " << read_file(dir / "compiler.log");
        }
    }
}

std::vector<compile_case> compile_cases()
{
    std::vector<std::string> compilers = {SYSTEM_C_COMPILER};
    const std::string clang = CLANG_C_COMPILER;
    // Resolving links stops the same compiler from being tested twice under two names.
    // fs::canonical throws for a path that does not exist, so the empty check comes first and both
    // compilers must be given as real paths.
    if (!clang.empty() && fs::canonical(clang) != fs::canonical(compilers[0])) compilers.push_back(clang);

    struct image {
        const char* name;
        std::int32_t width, height;
        unsigned colours, index_limit;
    };
    // Small pixel counts leave the last byte part full in different ways, such as 3 or 6 pixels at
    // 2 bits, four to a byte; 255 is the widest side that one byte holds.
    const image images[] = {
        {"1x1", 1, 1, 2, 2},         {"3x1", 3, 1, 4, 4},       {"6x1", 6, 1, 4, 4},
        {"2x2", 2, 2, 16, 16},       {"5x3", 5, 3, 16, 16},     {"7x2", 7, 2, 3, 3},
        {"16x16", 16, 16, 256, 256}, {"33x7", 33, 7, 200, 256}, {"255x3", 255, 3, 16, 256},
    };
    std::vector<compile_case> cases;
    std::uint32_t seed = 1;
    for (const std::string& cc : compilers) {
        const std::string cc_name = fs::path(cc).filename().string();
        for (const char* standard : {"c99", "c11"}) {
            for (const image& im : images) {
                for (int bits : {2, 4, 8}) {
                    compile_case c;
                    c.compiler = cc;
                    c.standard = standard;
                    c.bits = bits;
                    // Every case gets its own seed, yet the seeds are the same on each run, so a
                    // failure can be repeated.
                    const bmp_fixture image = random_image(im.width, im.height, im.colours, im.index_limit, seed++);
                    c.input = build_bmp(image);
                    c.width = static_cast<std::uint32_t>(image.width);
                    c.height = static_cast<std::uint32_t>(image.height);
                    c.pixels = image.pixels;
                    c.palette = image.palette;
                    // The seed has already moved on: the first case sees 2 and is logo, the second
                    // sees 3 and is "9 lives". As the mode loop is three long too, the odd name
                    // always lands on the 4-bit cases. It checks that a space becomes an
                    // underscore and that a leading digit gets one in front, since no C identifier
                    // starts with a digit.
                    c.argument = seed % 3 == 0 ? "9 lives.bmp" : "logo.bmp";
                    c.identifier = seed % 3 == 0 ? "_9_lives" : "logo";
                    c.name = cc_name + "_" + standard + "_" + im.name + "_" + std::to_string(bits) + "bit";
                    // GoogleTest accepts only letters, digits and underscores in a parameter name,
                    // and a compiler's file name may hold others, such as a hyphen.
                    std::replace_if(
                        c.name.begin(), c.name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                    cases.push_back(c);
                }
            }
        }
    }
    // Base names that <stdint.h>, which the generated file includes, declares.
    for (const char* name : {"uint8_t", "int_least16_t", "uint_fast64_t", "intptr_t", "uintmax_t", "INT8_MAX",
                             "UINT_LEAST32_MAX", "INT_FAST16_MIN", "INTPTR_MIN", "UINT64_C", "INTMAX_C", "PTRDIFF_MAX",
                             "SIG_ATOMIC_MIN", "SIZE_MAX", "WCHAR_MIN", "WINT_MAX", "INT32_WIDTH"}) {
        for (const std::string& cc : compilers) {
            compile_case c;
            c.compiler = cc;
            c.standard = "c11";
            c.bits = 4;
            const bmp_fixture image = random_image(5, 3, 16, 16, seed++);
            c.input = build_bmp(image);
            c.width = 5;
            c.height = 3;
            c.pixels = image.pixels;
            c.palette = image.palette;
            c.argument = std::string(name) + ".bmp";
            // The expected name gains an underscore, so uint8_t.bmp becomes uint8_t_; the bare
            // name would clash with the type or macro from the header.
            c.identifier = std::string(name) + "_";
            c.name = fs::path(cc).filename().string() + "_stdint_" + name;
            std::replace_if(
                c.name.begin(), c.name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
            cases.push_back(c);
        }
    }
    return cases;
}

// BMP and PNG files saved once by other programs (Pillow, ImageMagick, netpbm), each with
// the pixels and palette that Pillow decodes from it, ImageMagick agreeing.
std::vector<compile_case> real_file_cases()
{
    std::vector<compile_case> cases;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(REAL_FILES_DIR)) {
        if (e.path().extension() == ".bmp" || e.path().extension() == ".png") files.push_back(e.path());
    }
    // Directory iteration has no set order; sorting keeps the test order the same between runs and
    // machines.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        compile_case base;
        const std::string bytes = read_file(file);
        base.input.assign(bytes.begin(), bytes.end());
        // The expectation is plain text split by white space: width, height, colour count, then
        // red, green and blue per colour, then one palette index per pixel, row by row.
        std::ifstream expected(fs::path(file).replace_extension(".expected"));
        std::size_t colours = 0;
        expected >> base.width >> base.height >> colours;
        for (std::size_t i = 0; i < colours; ++i) {
            // Read as unsigned first, because >> into a uint8_t takes one character: "65" would
            // give the code of '6'.
            unsigned r = 0, g = 0, b = 0;
            expected >> r >> g >> b;
            base.palette.push_back(
                {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)});
        }
        // Widened before multiplying, so the product is not cut to 32 bits where size_t is larger.
        for (std::size_t i = 0; i < std::size_t{base.width} * base.height; ++i) {
            unsigned p = 0;
            expected >> p;
            base.pixels.push_back(static_cast<std::uint8_t>(p));
        }
        // A failed read leaves the stream failed, so this one check covers an absent, short or
        // non-numeric file. It throws while cases are still being gathered, before a test could
        // run on half-read data.
        if (!expected) throw std::runtime_error("bad expectation for " + file.string());
        base.argument = file.filename().string();
        // Taken over unchanged, so a file's stem must already be a valid C identifier that the
        // tool has no reason to alter.
        base.identifier = file.stem().string();
        base.compiler = SYSTEM_C_COMPILER;
        for (const char* standard : {"c99", "c11"}) {
            for (int bits : {2, 4, 8}) {
                compile_case c = base;
                c.standard = standard;
                c.bits = bits;
                // Not cleaned up as in compile_cases, so the stem may hold only letters, digits
                // and underscores. A .bmp and a .png with the same stem would yield duplicate
                // names, which GoogleTest refuses, and would read the same expectation file.
                c.name = file.stem().string() + "_" + standard + "_" + std::to_string(bits) + "bit";
                cases.push_back(c);
            }
        }
    }
    return cases;
}

// The lambda puts the case's name in the test's name in place of a bare index, so one file,
// standard and mode can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(RealFiles, CompileCheck, testing::ValuesIn(real_file_cases()),
                         [](const testing::TestParamInfo<compile_case>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Generated, CompileCheck, testing::ValuesIn(compile_cases()),
                         [](const testing::TestParamInfo<compile_case>& info) { return info.param.name; });

} // namespace
