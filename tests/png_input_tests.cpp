// PNG input, end to end: an indexed PNG converts to exactly what a BMP with
// the same palette and indices gives, console text included (less the BMP's
// padding notes); every other PNG is refused with its message, exit status
// 255 and the output left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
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
    const std::string unreadable = "error reading PNG data\n";
    const std::string too_big = "Error allocating temporary data buffer, is image too big?\n";

    struct refusal {
        std::string name;
        std::vector<std::uint8_t> png;
        std::string console; // after the echo of the arguments
    };
    std::vector<refusal> cases;
    // Truecolour with more display colours than the mode has entries: refused
    // before any listing.
    for (const std::uint8_t type : {2, 6}) {
        png_fixture many;
        many.width = 20;
        many.height = 15;
        many.colour_type = type;
        for (unsigned i = 0; i < 300; ++i) {
            many.samples.insert(many.samples.end(), {static_cast<std::uint16_t>((i & 31) << 3),
                                                     static_cast<std::uint16_t>((i >> 5) << 2), 0});
            if (type == 6) many.samples.push_back(255);
        }
        cases.push_back({"too many colours, colour type " + std::to_string(type), build_png(many),
                         "The image has 300 colors as the display shows them; 8bpp mode allows 256.\n"
                         "Use --reduce to choose 256 of them.\n"});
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
    cases.push_back({"past 2^24 pixels", with_ihdr_size(good_png, 4097, 4096), listing + too_big});
    png_fixture interlaced = good;
    interlaced.interlaced = true;
    cases.push_back(
        {"past 2^24 pixels, interlaced", with_ihdr_size(build_png(interlaced), 16384, 16384), listing + too_big});
    cases.push_back({"2^24 pixels, its data short", with_ihdr_size(good_png, 4096, 4096), listing + unreadable});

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

#if !defined(_WIN32)
// `png` with all its pixel data in chunks of `piece` bytes each.
std::vector<std::uint8_t> with_idat_pieces(const std::vector<std::uint8_t>& png, std::size_t piece)
{
    std::vector<std::uint8_t> data;
    std::size_t first = 0;
    std::size_t end = 0;
    for (std::optional<std::size_t> at = find_chunk(png, "IDAT"); at; at = find_chunk(png, "IDAT", end)) {
        if (first == 0) first = *at;
        end = *at + chunk_size(png, *at);
        data.insert(data.end(), png.begin() + static_cast<std::ptrdiff_t>(*at + 8),
                    png.begin() + static_cast<std::ptrdiff_t>(end - 4));
    }
    std::vector<std::uint8_t> out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(first));
    for (std::size_t i = 0; i < data.size(); i += piece) {
        const std::size_t n = std::min(piece, data.size() - i);
        const std::size_t at = out.size();
        out.insert(out.end(),
                   {0, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 'I', 'D', 'A', 'T'});
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                   data.begin() + static_cast<std::ptrdiff_t>(i + n));
        out.insert(out.end(), 4, 0);
        fix_crc(out, at);
    }
    out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(end), png.end());
    return out;
}

// Read calls follow the file's size, not its structure: one per 64 KiB of
// input and a few more, whether a PNG's pixel data comes in one chunk or in
// tens of thousands of 1-byte ones, and whatever follows an RLE8 end of
// bitmap. Each converts as the plain file does.
TEST(PngInput, ReadsFollowTheFileSize)
{
    const bmp_fixture image = random_image(255, 255, 256, 256, 5);
    const std::vector<std::uint8_t> whole = build_png(png_of(image, 8, false));
    bmp_fixture rle = image;
    rle.compression = 1;
    rle.rle_data = rle8_encoded(image);
    std::vector<std::uint8_t> rle_bmp = build_bmp(rle);
    const std::size_t rle_size = rle_bmp.size();
    rle_bmp.resize(rle_size + (std::size_t{8} << 20), 0); // line ends that decoding never reaches
    struct reads_case {
        const char* name;
        const char* file;
        std::vector<std::uint8_t> bytes;
        std::size_t read_size; // the bytes a converter needs to read
    };
    const std::vector<std::uint8_t> split = with_idat_pieces(whole, 1);
    const std::vector<reads_case> cases = {
        {"one IDAT", "img.png", whole, whole.size()},
        {"1-byte IDATs", "img.png", split, split.size()},
        {"stored rows", "img.bmp", build_bmp(image), build_bmp(image).size()},
        {"RLE8 and 8 MiB after its end", "img.bmp", rle_bmp, rle_size},
    };
    ASSERT_GT(split.size(), 10 * whole.size());
    std::string plain;
    for (const reads_case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fresh_dir("reads");
        write_file(dir / c.file, c.bytes);
        run_limits limits;
        limits.shim = {{"SHIM_COUNT_READS", (dir.parent_path() / "reads.count").string()}};
        const tool_result r = run_tool(dir, {c.file, "-8"}, limits);
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string output = read_file(dir / "img.c");
        if (plain.empty()) plain = output;
        EXPECT_TRUE(output == plain);
        const long reads = std::stol(read_file(dir.parent_path() / "reads.count"));
        EXPECT_LE(reads, static_cast<long>(c.read_size / 65536 + 4)) << c.bytes.size() << " bytes";
    }
}
#endif

} // namespace
