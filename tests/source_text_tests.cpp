// The generated text as the formatter makes it from an image in memory: the
// whole layout, the bitmap array's numbers piece after piece, and a sink that
// fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messages.h"
#include "source_text.h"
#include "unit_support.h"

namespace {

// What stands between the bitmap array's dimension line and its closing text.
std::string bitmap_text(int bits, const std::vector<std::uint8_t>& pixels, std::uint32_t width)
{
    const image img = image_of(pixels, width);
    const std::string text = with_lf(c_source_text(img, mode(bits), "x"));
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

// A sink that fails ends the formatting at once.
TEST(CSource, SinkFailingEndsTheCall)
{
    const image img = image_of(std::vector<std::uint8_t>(std::size_t{4096} * 1024, 7), 4096);
    for (const int fail_at : {1, 2, 5}) {
        int calls = 0;
        const failure full = fail(message::write_output_failed, {"x.c"});
        const text_sink refuse = [&](std::string_view) { return ++calls < fail_at ? outcome() : full; };
        EXPECT_EQ(write_c_source(img, pixel_mode::bits8, "x", refuse), full);
        EXPECT_EQ(calls, fail_at);
    }
}

} // namespace
