// The generated file is the product: compile it in strict mode with the
// system's C compilers and unpack every pixel back out of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "bmp_builder.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

struct compile_case {
    std::string name;
    std::string compiler;
    std::string standard;
    int bits;
    bmp_spec image;
    std::string argument; // the input as named on the command line
    std::string identifier;
};

std::string quoted(const fs::path& p)
{
    return "'" + p.string() + "'";
}

std::string expected_header(const compile_case& c)
{
    const std::int64_t height = c.image.height < 0 ? -std::int64_t{c.image.height} : c.image.height;
    const unsigned limit = c.bits == 8 ? 256 : c.bits == 4 ? 16 : 4;
    const auto colours = std::min<std::size_t>(limit, c.image.palette.size());
    const std::string base = fs::path(c.argument).replace_extension().string();
    std::string h = "#include \"" + base + ".c\"\n";
    h += "#define IMAGE " + c.identifier + "\n#define IMAGE_PAL " + c.identifier + "_pal\n";
    h += "#define BITS " + std::to_string(c.bits) + "u\n";
    h += "#define WIDTH " + std::to_string(c.image.width) + "u\n#define HEIGHT " + std::to_string(height) + "u\n";
    h += "#define COLOURS " + std::to_string(colours) + "u\n";
    h += "static const unsigned char expected_pixels[] = {0";
    for (const std::uint8_t p : c.image.pixels) h += "," + std::to_string(p);
    h += "};\n#define expected_pixels (expected_pixels + 1)\n";
    h += "static const unsigned char expected_rgb[][3] = {{0,0,0}";
    for (const colour& k : c.image.palette) {
        h += ",{" + std::to_string(k.r) + "," + std::to_string(k.g) + "," + std::to_string(k.b) + "}";
    }
    h += "};\n#define expected_rgb (expected_rgb + 1)\n";
    return h;
}

void PrintTo(const compile_case& c, std::ostream* os)
{
    *os << c.name;
}

class StrictCompile : public testing::TestWithParam<compile_case> {};

TEST_P(StrictCompile, CompilesAndHoldsEveryPixel)
{
    const compile_case& c = GetParam();
    const fs::path dir = fresh_dir("compile_" + c.name);
    write_file(dir / c.argument, build_bmp(c.image));
    const tool_result r = run_tool(dir, {c.argument, "-" + std::to_string(c.bits)});
    ASSERT_EQ(r.status, 0) << r.out;

    const std::string generated = fs::path(c.argument).replace_extension(".c").string();
    std::string flags = "-std=" + c.standard + " -Wall -Wextra -pedantic -Werror";
    if (c.compiler.find("clang") != std::string::npos) flags += " -Wno-newline-eof";
    const std::string log = quoted(dir / "compiler.log");

    const std::string alone = c.compiler + " " + flags + " -c " + quoted(dir / generated) + " -o " +
                              quoted(dir / "alone.o") + " >" + log + " 2>&1";
    ASSERT_EQ(std::system(alone.c_str()), 0) << read_file(dir / "compiler.log");

    write_text(dir / "expected.h", expected_header(c));
    const std::string checker = c.compiler + " " + flags + " -I" + quoted(dir) + " " + PIXEL_CHECKER_SOURCE +
                                " -o " + quoted(dir / "checker") + " >" + log + " 2>&1";
    ASSERT_EQ(std::system(checker.c_str()), 0) << read_file(dir / "compiler.log");
    const std::string run = quoted(dir / "checker") + " >" + log + " 2>&1";
    EXPECT_EQ(std::system(run.c_str()), 0) << read_file(dir / "compiler.log");
}

std::vector<compile_case> compile_cases()
{
    std::vector<std::string> compilers = {SYSTEM_C_COMPILER};
    const std::string clang = CLANG_C_COMPILER;
    if (!clang.empty() && fs::canonical(clang) != fs::canonical(compilers[0])) compilers.push_back(clang);

    struct image {
        const char* name;
        std::int32_t width, height;
        unsigned colours, index_limit;
    };
    const image images[] = {
        {"1x1", 1, 1, 2, 2},       {"3x1", 3, 1, 4, 4},        {"6x1", 6, 1, 4, 4},
        {"2x2", 2, 2, 16, 16},     {"5x3", 5, 3, 16, 16},      {"7x2", 7, 2, 3, 3},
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
                    c.image = random_image(im.width, im.height, im.colours, im.index_limit, seed++);
                    c.argument = seed % 3 == 0 ? "9 lives.bmp" : "logo.bmp";
                    c.identifier = seed % 3 == 0 ? "_9_lives" : "logo";
                    c.name = cc_name + "_" + standard + "_" + im.name + "_" + std::to_string(bits) + "bit";
                    std::replace_if(c.name.begin(), c.name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                    cases.push_back(c);
                }
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Generated, StrictCompile, testing::ValuesIn(compile_cases()),
                         [](const testing::TestParamInfo<compile_case>& info) { return info.param.name; });

} // namespace
