// The bitmap array's numbers as the writer makes them from an image file,
// run after run, and how the writer ends when the input or the output fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "palette_listing.h"
#include "source_writer.h"
#include "unit_support.h"

namespace fs = std::filesystem;

namespace {

// `pixels` (reading order, rows of `width`) as a bottom-up image file.
bmp_fixture image_of(const std::vector<std::uint8_t>& pixels, std::uint32_t width)
{
    bmp_fixture fixture;
    fixture.width = static_cast<std::int32_t>(width);
    fixture.height = width == 0 ? 0 : static_cast<std::int32_t>(pixels.size() / width);
    fixture.pixels = pixels;
    return fixture;
}

std::string bitmap_text(int bits, const std::vector<std::uint8_t>& pixels, std::uint32_t width)
{
    const opened_image image(written(fresh_unit_dir("packer"), "image.bmp", image_of(pixels, width)));
    EXPECT_TRUE(image.ready);
    std::string text;
    const text_sink collect = [&text](const char* data, std::size_t size) {
        text.append(data, size);
        return true;
    };
    std::uint64_t above = 0;
    EXPECT_EQ(write_bitmap_body(collect, mode(bits), image.pixels, 256, above), body_outcome::written);
    EXPECT_EQ(above, 0u);
    return with_lf(text);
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

// A line longer than one output block must still carry exactly one line end.
TEST(SourceWriter, LineWiderThanOneBlock)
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

// Small images are cut into smaller runs than large ones; the text is the
// same either way: an image large enough for the largest runs, in each mode,
// against numbers packed one by one (first pixel in the high bits) with a
// line end after every `width` numbers.
TEST(SourceWriter, LargestRunsPackAsOneByOne)
{
    const std::uint32_t width = 4099;
    // 4101 rows of an odd width: the last number is short of pixels in -4 and -2.
    std::vector<std::uint8_t> pixels(std::size_t{width} * 4101);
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

// Many more runs than slots, so that workers are waiting for a slot when the
// conversion fails; they must give up rather than keep the call from returning.
constexpr std::uint32_t many_runs_width = 4096;
constexpr std::uint32_t many_runs_height = 1024;

// The pixels at or above the mode's limit are counted over every run, each
// pixel once, however the count is blocked.
TEST(SourceWriter, CountsThePixelsAboveTheLimit)
{
    for (const std::int32_t side : {1, 17, 300, 700}) {
        SCOPED_TRACE(side);
        const bmp_fixture fixture = random_image(side, side, 256, 256, static_cast<std::uint32_t>(side));
        const opened_image image(written(fresh_unit_dir("above"), "image.bmp", fixture));
        ASSERT_TRUE(image.ready);
        const text_sink ignore = [](const char*, std::size_t) { return true; };
        for (const unsigned limit : {4U, 16U, 255U}) {
            std::uint64_t expected = 0;
            for (const std::uint8_t p : fixture.pixels) expected += p >= limit ? 1 : 0;
            std::uint64_t above = 0;
            EXPECT_EQ(write_bitmap_body(ignore, mode(2), image.pixels, limit, above), body_outcome::written);
            EXPECT_EQ(above, expected) << "limit " << limit;
        }
    }
}

TEST(SourceWriter, WriteFailingOnFirstRunEndsTheCall)
{
    const std::vector<std::uint8_t> pixels(std::size_t{many_runs_width} * many_runs_height, 7);
    const opened_image image(written(fresh_unit_dir("refused"), "image.bmp", image_of(pixels, many_runs_width)));
    ASSERT_TRUE(image.ready);
    int calls = 0;
    const text_sink refuse = [&calls](const char*, std::size_t) {
        ++calls;
        return false;
    };
    std::uint64_t above = 0;
    EXPECT_EQ(write_bitmap_body(refuse, mode(8), image.pixels, 256, above), body_outcome::output_failed);
    EXPECT_EQ(calls, 1);
}

// The input ends part way through the pixels (it shrank after it was
// checked): a read failure, and no output or temporary is left.
TEST(SourceWriter, InputEndingPartWayIsAReadFailure)
{
    const fs::path dir = fresh_unit_dir("cut");
    const std::vector<std::uint8_t> pixels(std::size_t{many_runs_width} * many_runs_height, 1);
    const fs::path input = written(dir, "cut.bmp", image_of(pixels, many_runs_width));
    const opened_image image(input);
    ASSERT_TRUE(image.ready);
    fs::resize_file(input, fs::file_size(input) - pixels.size() * 2 / 3);

    testing::internal::CaptureStdout();
    const write_outcome outcome = write_source_file(mode(8), "cut", (dir / "cut.c").string(), input.string(),
                                                    image.headers.colours, image.headers.palette.data(), image.pixels);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), read_error_message);
    EXPECT_EQ(outcome, write_outcome::input_failed);
    EXPECT_EQ(fs::directory_iterator(dir)->path(), input);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

} // namespace
