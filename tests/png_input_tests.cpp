// PNG input, end to end: an indexed PNG converts to exactly what a BMP with
// the same palette and indices gives, console text included (less the BMP's
// padding notes); every other PNG is refused with its message, exit status
// 255 and the output left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e_cases.h"
#include "png_builder.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

// The console text of a BMP run less the padding notes, which a PNG's rows
// do not have, with the name the PNG has.
std::string as_png_console(std::string text)
{
    const std::string note = "Width is not divisible by 4\n";
    if (const std::size_t at = text.find(note); at != std::string::npos) {
        text.erase(at, text.find('\n', at + note.size()) + 1 - at);
    }
    for (std::size_t at = text.find("img.bmp"); at != std::string::npos; at = text.find("img.bmp", at)) {
        text.replace(at, 7, "img.png");
    }
    return text;
}

TEST(PngInput, SameIndicesAsABmpGiveTheSameOutput)
{
    std::uint32_t seed = 11;
    for (const std::uint8_t depth : {1, 2, 4, 8}) {
        for (const bool interlaced : {false, true}) {
            for (const std::int32_t width : {1, 3, 7, 255}) {
                const unsigned colours = 1U << depth;
                const bmp_fixture image = random_image(width, 3, colours, colours, seed++);
                const std::string trace = std::to_string(depth) + " bits" + (interlaced ? ", interlaced" : "") + ", " +
                                          std::to_string(width) + " wide";
                SCOPED_TRACE(trace);
                const fs::path bmp_dir = fresh_dir("png_same_bmp");
                const fs::path png_dir = fresh_dir("png_same_png");
                write_file(bmp_dir / "img.bmp", build_bmp(image));
                write_file(png_dir / "img.png", build_png(png_of(image, depth, interlaced)));
                for (const std::vector<std::string>& mode :
                     {std::vector<std::string>{"-2"}, {"-4"}, {"-8"}, {"-4", "-p"}}) {
                    std::vector<std::string> bmp_args = {"img.bmp"};
                    std::vector<std::string> png_args = {"img.png"};
                    bmp_args.insert(bmp_args.end(), mode.begin(), mode.end());
                    png_args.insert(png_args.end(), mode.begin(), mode.end());
                    SCOPED_TRACE(mode.front());
                    const tool_result from_bmp = run_tool(bmp_dir, bmp_args);
                    const tool_result from_png = run_tool(png_dir, png_args);
                    ASSERT_EQ(from_bmp.status, 0) << from_bmp.out;
                    EXPECT_EQ(from_png.status, 0);
                    EXPECT_EQ(from_png.out, as_png_console(from_bmp.out));
                    EXPECT_EQ(read_output(png_dir / "img.c"), read_output(bmp_dir / "img.c"));
                }
            }
        }
    }
}

// The converter goes by the signature, not the name: a PNG called .bmp is a
// PNG, and a bare name still gets ".bmp".
TEST(PngInput, SignatureDecidesWhateverTheName)
{
    const bmp_fixture image = black_white(4, 2, {1, 1, 0, 0, 0, 1, 0, 1});
    const std::vector<std::uint8_t> png = build_png(png_of(image, 1, false));
    const std::string expected_file = generated_file(4, "logo", "0,65535\n", "4,2,", "17,0,1,1,\n");
    const std::string rest = "Number of colours used: 2\n" + black_white_listing + "Outputting c file: logo.c\n";
    for (const auto& [argument, file, echo] :
         {std::tuple<std::string, std::string, std::string>{"logo", "logo.bmp", "file: logo "},
          {"logo.bmp", "logo.bmp", logo_echo},
          {"logo.png", "logo.png", "file: logo.png strlen file: 8 justfile: logo "}}) {
        SCOPED_TRACE(argument);
        const fs::path dir = fresh_dir("png_named");
        write_file(dir / file, png);
        const tool_result r = run_tool(dir, {argument, "-4"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, banner + echo + rest);
        EXPECT_EQ(read_output(dir / "logo.c"), expected_file);
    }
}

TEST(PngInput, RefusalsSayWhyAndLeaveTheOutput)
{
    png_fixture good;
    good.width = 6;
    good.height = 5;
    good.bit_depth = 2;
    good.palette = {{0, 0, 0}, {255, 255, 255}};
    good.pixels.assign(30, 1);
    const std::vector<std::uint8_t> good_png = build_png(good);
    const std::string listing = "Number of colours used: 2\n" + black_white_listing;
    const std::string not_palette = "Only palette PNG files are supported\n";
    const std::string unreadable = "error reading PNG data\n";
    const std::string too_big = "Error allocating temporary data buffer, is image too big?\n";

    struct refusal {
        std::string name;
        std::vector<std::uint8_t> png;
        std::string console; // after the echo of the arguments
    };
    std::vector<refusal> cases;
    for (const std::uint8_t type : {0, 2, 4, 6}) {
        png_fixture other = good;
        other.colour_type = type;
        other.bit_depth = 8;
        cases.push_back({"colour type " + std::to_string(type), build_png(other), not_palette});
    }
    std::vector<std::uint8_t> png = good_png;
    png.erase(png.begin() + 4); // the signature's CR LF made LF, as a text-mode copy does
    cases.push_back({"signature", png, unreadable});
    png = good_png;
    png[29] ^= 1; // IHDR's CRC
    cases.push_back({"IHDR CRC", png, unreadable});
    png = good_png;
    const std::size_t idat = find_chunk(png, "IDAT").value();
    png[idat + 10] ^= 0x33;
    cases.push_back({"IDAT CRC", png, listing + unreadable});
    fix_crc(png, idat);
    cases.push_back({"zlib data", png, listing + unreadable});
    png = good_png;
    png.resize(idat + 12);
    cases.push_back({"cut in the pixels", png, listing + unreadable});
    cases.push_back({"2^32 pixels", with_ihdr_size(good_png, 65536, 65536), listing + too_big});

    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fresh_dir("png_refused");
        write_file(dir / "logo.png", c.png);
        write_text(dir / "logo.c", "kept");
        const tool_result r = run_tool(dir, {"logo.png", "-8"});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, banner + "file: logo.png strlen file: 8 justfile: logo " + c.console);
        EXPECT_EQ(read_file(dir / "logo.c"), "kept");
        EXPECT_EQ(dir_entries(dir), (std::vector<std::string>{"logo.c", "logo.png"}));
    }
}

} // namespace
