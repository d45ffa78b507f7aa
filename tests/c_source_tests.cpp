// The generated text as the formatter makes it from an image in memory: the
// whole layout, the bitmap array's numbers piece after piece, and how the
// writer ends when the sink, the input or the output fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "c_source.h"
#include "messages.h"
#include "source_writer.h"
#include "unit_support.h"

namespace fs = std::filesystem;

namespace {

// `pixels` (reading order, rows of `width`) as an image record.
image image_of(const std::vector<std::uint8_t>& pixels, std::uint32_t width)
{
    image img;
    img.width = width;
    img.height = width == 0 ? 0 : static_cast<std::uint32_t>(pixels.size() / width);
    img.indices = allocate_pixels(pixels.size());
    EXPECT_TRUE(img.indices) << "within the pixel limit";
    if (!img.indices) return img;
    std::copy(pixels.begin(), pixels.end(), img.indices.get());
    return img;
}

// What stands between the bitmap array's dimension line and its closing text.
std::string bitmap_text(int bits, const std::vector<std::uint8_t>& pixels, std::uint32_t width)
{
    const image img = image_of(pixels, width);
    const std::string text = with_lf(c_source_text(img, mode(bits).mode, "x"));
    const std::string opening =
        "const uint8_t x[] = {\n" + std::to_string(img.width) + "," + std::to_string(img.height) + ",\n";
    const std::size_t start = text.find(opening);
    EXPECT_NE(start, std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 3), "\n};");
    return text.substr(start + opening.size(), text.size() - 3 - start - opening.size());
}

struct pack_case {
    const char* name;
    int bits;
    std::uint32_t width;
    std::vector<std::uint8_t> pixels; // reading order
    const char* text;
};

void PrintTo(const pack_case& c, std::ostream* os)
{
    *os << c.name;
}

class SourceWriterPacker : public testing::TestWithParam<pack_case> {};

TEST_P(SourceWriterPacker, WritesNumbersAndLines)
{
    const pack_case& c = GetParam();
    EXPECT_EQ(bitmap_text(c.bits, c.pixels, c.width), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SourceWriterPacker,
    testing::Values(pack_case{"Eight4x2", 8, 4, {1, 1, 0, 0, 0, 1, 0, 1}, "1,1,0,0,\n0,1,0,1,\n"},
                    pack_case{"Four4x2", 4, 4, {1, 1, 0, 0, 0, 1, 0, 1}, "17,0,1,1,\n"},
                    pack_case{"Two4x2", 2, 4, {1, 1, 0, 0, 0, 1, 0, 1}, "80,17,"},
                    pack_case{"EightWide", 8, 3, {200, 8, 255, 0, 10, 99}, "200,8,255,\n0,10,99,\n"},
                    pack_case{"FourOddCount", 4, 3, {1, 2, 3}, "18,48,"},
                    pack_case{"TwoPartialLast", 2, 6, {1, 2, 3, 0, 1, 1}, "108,80,"},
                    pack_case{"TwoPartialOne", 2, 1, {3}, "192,\n"},
                    pack_case{"TwoPartialThree", 2, 3, {1, 2, 3}, "108,"},
                    pack_case{"TwoAcrossRows", 2, 6, {1, 2, 3, 0, 1, 1, 2, 2, 3, 3, 0, 1}, "108,90,241,"},
                    pack_case{"FourTwoRowsOneLine", 4, 2, {1, 2, 3, 4}, "18,52,\n"},
                    pack_case{"FourMasksIndices", 4, 2, {20, 3, 0xFF, 0x10}, "67,240,\n"},
                    pack_case{"TwoMasksIndices", 2, 4, {5, 6, 7, 255}, "111,"},
                    pack_case{"FourMasksPartial", 4, 1, {0x3F}, "240,\n"}, pack_case{"Empty", 8, 0, {}, ""},
                    pack_case{"EmptyTwo", 2, 5, {}, ""}),
    [](const testing::TestParamInfo<pack_case>& info) { return std::string(info.param.name); });

// A line longer than one piece of text must still carry exactly one line end.
TEST(CSource, LineWiderThanOnePiece)
{
    const std::uint32_t width = 600000;
    std::vector<std::uint8_t> pixels(std::size_t{width} * 2);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
    const std::string text = bitmap_text(8, pixels, width);

    std::string expected;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        expected += std::to_string(pixels[i]) + ",";
        if ((i + 1) % width == 0) expected += '\n';
    }
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text == expected);
}

// The text is formatted a piece at a time; across all of them it is the same
// as numbers packed one by one (first pixel in the high bits) with a line
// end after every `width` numbers, for the largest image, in each mode.
TEST(CSource, LargestImagePacksAsOneByOne)
{
    const std::uint32_t width = 4095;
    // 4097 rows of an odd width, just within the pixel limit: the last number
    // is short of pixels in -4 and -2.
    std::vector<std::uint8_t> pixels(std::size_t{width} * 4097);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 13 + i / 5);
    for (const int bits : {8, 4, 2}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        const std::size_t per_number = 8 / static_cast<std::size_t>(bits);
        std::string expected;
        expected.reserve(pixels.size() * 4);
        std::size_t numbers = 0;
        for (std::size_t i = 0; i < pixels.size(); i += per_number) {
            unsigned value = 0;
            for (std::size_t k = 0; k < per_number; ++k) {
                const unsigned pixel = i + k < pixels.size() ? pixels[i + k] & ((1u << bits) - 1) : 0;
                value |= pixel << (8 - bits * static_cast<int>(k + 1));
            }
            expected += std::to_string(value);
            expected += ',';
            if (++numbers % width == 0) expected += '\n';
        }
        const std::string text = bitmap_text(bits, pixels, width);
        EXPECT_EQ(text.size(), expected.size());
        EXPECT_TRUE(text == expected);
    }
}

// The whole file for the example of a 4 x 2 image with two colours, in -4.
TEST(CSource, WholeFileText)
{
    image img = image_of({1, 1, 0, 0, 0, 1, 0, 1}, 4);
    img.palette.colours = 2;
    img.palette.entries[1] = {255, 255, 255};
    EXPECT_EQ(with_lf(c_source_text(img, pixel_mode::bits4, "logo")),
              "\n\n/*\n * BMP image as 4bpp (16 color index) data\n */\n\n#include <stdint.h>\n\n"
              "const uint16_t logo_pal[] = {\n0,65535\n};\n\n"
              "const uint8_t logo[] = {\n4,2,\n17,0,1,1,\n\n};");
}

// The pixels at or above a limit are counted, each pixel once, however the
// count is blocked.
TEST(CSource, CountsThePixelsAboveTheLimit)
{
    for (const std::int32_t side : {1, 17, 300, 700}) {
        SCOPED_TRACE(side);
        const bmp_fixture fixture = random_image(side, side, 256, 256, static_cast<std::uint32_t>(side));
        const image img = image_of(fixture.pixels, static_cast<std::uint32_t>(side));
        for (const unsigned limit : {4U, 16U, 255U, 256U}) {
            std::uint64_t expected = 0;
            for (const std::uint8_t p : fixture.pixels) expected += p >= limit ? 1 : 0;
            EXPECT_EQ(pixels_at_or_above(img, limit), expected) << "limit " << limit;
        }
        // Indices cut to a mode's field first.
        for (const std::uint8_t mask : {std::uint8_t{3}, std::uint8_t{15}}) {
            for (const unsigned limit : {0U, 1U, 3U, mask + 1U}) {
                std::uint64_t expected = 0;
                for (const std::uint8_t p : fixture.pixels) expected += (p & mask) >= limit ? 1 : 0;
                EXPECT_EQ(pixels_at_or_above(img, limit, mask), expected) << "limit " << limit << " mask " << +mask;
            }
        }
    }
}

// A sink that fails ends the formatting at once.
TEST(CSource, SinkFailingEndsTheCall)
{
    const image img = image_of(std::vector<std::uint8_t>(std::size_t{4096} * 1024, 7), 4096);
    for (const int fail_at : {1, 2, 5}) {
        int calls = 0;
        const text_sink refuse = [&calls, fail_at](std::string_view) { return ++calls < fail_at; };
        EXPECT_EQ(write_c_source(img, pixel_mode::bits8, "x", refuse), format_result::sink_failed);
        EXPECT_EQ(calls, fail_at);
    }
}

// The input changed after it was decoded (it shrank meanwhile): a read
// failure, and no output or temporary is left.
TEST(SourceWriter, InputChangedIsAReadFailure)
{
    const fs::path dir = fresh_unit_dir("cut");
    const bmp_fixture fixture = random_image(64, 64, 4, 4);
    const fs::path input = written(dir, "cut.bmp", fixture);
    const opened_image file(input);
    ASSERT_TRUE(file.ready);
    fs::resize_file(input, fs::file_size(input) - 100);

    testing::internal::CaptureStdout();
    output_request request;
    request.options = mode(8);
    request.of_name = (dir / "cut.c").string();
    request.identifier = "cut";
    request.input_name = input.string();
    const write_outcome outcome = write_outputs(request, file.in, file.pixels);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), say(message::bmp_read_failed));
    EXPECT_EQ(outcome, write_outcome::input_failed);
    EXPECT_EQ(fs::directory_iterator(dir)->path(), input);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

} // namespace
