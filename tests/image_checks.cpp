/*
 * Supplies the reference side of the end-to-end tests: expected colours and console text computed
 * independently, and readers that turn written outputs back into numbers or pixels to compare.
 * Generated C is read in two ways, as text by picking the numbers out of an array, or by compiling
 * it with a small dump program and parsing what that prints. Helpers that fail to find or decode
 * something record a test failure and still return a value, so the calling test goes on.
 */
#include "image_checks.h"

#include <gtest/gtest.h>

#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "bmp_builder.h"
#include "png_builder.h"

// Drops the low bits of each channel, which must be at most 255 or it spills into its neighbour:
// 200, 100, 50 becomes 25, 25, 6, packed as 52006.
std::uint16_t rgb565(unsigned r, unsigned g, unsigned b)
{
    return static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// Repeats each field's top bits in the freed low bits, so 0 stays 0 and a full field reaches 255;
// 25, 25, 6 widens to 206, 101, 49.
rgba widened(std::uint16_t v)
{
    const unsigned r = v >> 11;
    const unsigned g = (v >> 5) & 63;
    const unsigned b = v & 31;
    return {static_cast<std::uint8_t>(r << 3 | r >> 2), static_cast<std::uint8_t>(g << 2 | g >> 4),
            static_cast<std::uint8_t>(b << 3 | b >> 2), 255};
}

std::string listing_of(const std::vector<rgba>& palette)
{
    std::string text = "Number of colours used: " + std::to_string(palette.size()) + "\n";
    for (std::size_t i = 0; i < palette.size(); ++i) {
        char line[64];
        // Pads on the right to three columns: 9 gets two spaces, 99 one, 255 none.
        const auto pad = [](unsigned v) { return std::to_string(v) + std::string(v <= 9 ? 2 : v <= 99 ? 1 : 0, ' '); };
        std::snprintf(line, sizeof line, "Colour: %zu%s r:%s g:%s b:%s\n", i, i <= 9 ? " " : "",
                      pad(palette[i][0]).c_str(), pad(palette[i][1]).c_str(), pad(palette[i][2]).c_str());
        text += line;
    }
    return text;
}

std::vector<unsigned> array_numbers(const std::string& source, const std::string& opening)
{
    const std::size_t at = source.find(opening);
    EXPECT_NE(at, std::string::npos) << opening;
    std::vector<unsigned> numbers;
    if (at == std::string::npos) return numbers;
    std::istringstream in(source.substr(at + opening.size(), source.find('}', at) - at - opening.size()));
    for (std::string n; std::getline(in, n, ',');) {
        // A piece without digits, such as the line end after a trailing comma, is skipped because
        // std::stoul would throw on it.
        if (n.find_first_of("0123456789") != std::string::npos) numbers.push_back(static_cast<unsigned>(std::stoul(n)));
    }
    return numbers;
}

std::vector<rgba> preview_of(const std::filesystem::path& png, std::size_t pixels)
{
    const std::string bytes = read_file(png);
    spng_ctx* ctx = spng_ctx_new(0);
    std::vector<rgba> out(pixels);
    // The context reads from `bytes` without copying it, so the string has to outlive the
    // decoding. SPNG_DECODE_TRNS carries the PNG's transparency into the alpha channel.
    const bool decoded = ctx != nullptr && spng_set_png_buffer(ctx, bytes.data(), bytes.size()) == 0 &&
                         spng_decode_image(ctx, out.data(), out.size() * 4, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
    spng_ctx_free(ctx);
    EXPECT_TRUE(decoded);
    return out;
}

std::vector<std::uint8_t> rgba_png(std::uint32_t width, std::uint32_t height, const std::vector<rgba>& pixels)
{
    png_fixture f;
    f.width = width;
    f.height = height;
    f.colour_type = 6;
    for (const rgba& p : pixels) f.samples.insert(f.samples.end(), p.begin(), p.end());
    return build_png(f);
}

#if !defined(_WIN32)
namespace {

// `command` run through the shell, its output into `log`; whether it succeeded.
bool shell(const std::string& command, const std::filesystem::path& log)
{
    // The file redirection comes first so that 2>&1 sends errors to the log too; swapped, they
    // would go to the original output.
    const std::string line = command + " >'" + log.string() + "' 2>&1";
    return std::system(line.c_str()) == 0;
}

} // namespace

// `bits` must divide 8. `bitmap` and `palette` are pasted into the program as C expressions, so an
// element of an array of frames works as well as a plain array.
std::vector<std::pair<unsigned, unsigned>> compiled_entries(const std::filesystem::path& dir, const std::string& file,
                                                            const std::string& bitmap, const std::string& palette,
                                                            std::size_t pixels, int bits)
{
    const unsigned per_byte = 8u / static_cast<unsigned>(bits);
    const unsigned mask = (1u << bits) - 1;
    std::string dump = "#include <stdio.h>\n#include \"" + file + "\"\nint main(void)\n{\n    unsigned long i;\n";
    dump += "    for (i = 0; i < " + std::to_string(pixels) + "ul; ++i) {\n";
    // The first pixel sits in the highest bits: at 4 bits, byte 17 gives 17 >> 4 & 15 = 1, then 17
    // & 15 = 1. The 2 added to the index skips the width and height bytes.
    dump += "        const unsigned shift = " + std::to_string(bits) + "u * (" + std::to_string(per_byte - 1) +
            "u - i % " + std::to_string(per_byte) + "u);\n";
    dump += "        const unsigned v = " + bitmap + "[2 + i / " + std::to_string(per_byte) + "u] >> shift & " +
            std::to_string(mask) + "u;\n";
    dump += "        printf(\"%u %u\\n\", v, (unsigned)" + palette + "[v]);\n    }\n    return 0;\n}\n";
    write_text(dir / "dump.c", dump);
    const std::string compiler = SYSTEM_C_COMPILER;
    // With -Werror, a mere warning in the generated file fails the test, and the compiler's log
    // becomes the failure message.
    if (!shell(compiler + " -std=c99 -Wall -Wextra -pedantic -Werror -o '" + (dir / "dump").string() + "' '" +
                   (dir / "dump.c").string() + "'",
               dir / "log")) {
        ADD_FAILURE() << read_file(dir / "log");
        return {};
    }
    std::string run = "'";
    run += (dir / "dump").string();
    run += "'";
    if (!shell(run, dir / "out")) return {};
    std::istringstream dumped(read_file(dir / "out"));
    std::vector<std::pair<unsigned, unsigned>> entries;
    for (unsigned index = 0, value = 0; dumped >> index >> value;) entries.emplace_back(index, value);
    return entries;
}

std::vector<unsigned> compiled_pixels(const std::filesystem::path& dir, const std::string& name, std::size_t pixels,
                                      int bits)
{
    std::vector<unsigned> values;
    for (const auto& [index, value] : compiled_entries(dir, name + ".c", name, name + "_pal", pixels, bits)) {
        values.push_back(value);
    }
    return values;
}
#endif
