// Broken and hostile inputs: each ends in its exact message and exit status
// 255 with no file left behind, or in a correct conversion.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e_cases.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

// One kind of BMP file whose every shorter version is tried. `pixel_padding` decides which cuts
// must still convert: a row of 5 pixels is stored in 8 bytes, so the last 3 bytes may go, while 0
// means that the loss of a single byte is an error.
struct prefix_kind {
    std::string name;
    bmp_fixture fixture;
    std::size_t pixel_padding; // bytes behind the last stored row that may be missing
};

void PrintTo(const prefix_kind& k, std::ostream* os)
{
    *os << k.name;
}

class HostileEveryPrefix : public testing::TestWithParam<prefix_kind> {};

// A file cut at each byte: the message names where the cut fell, and a file
// missing only its last padding still converts to the full file's output.
TEST_P(HostileEveryPrefix, EndsCleanly)
{
    const prefix_kind& k = GetParam();
    // The uncut file is converted first, as the yardstick for the cuts that lose only padding. If
    // it fails, the test stops here, since the comparisons below would mean nothing.
    const std::vector<std::uint8_t> full = build_bmp(k.fixture);
    const conversion whole = convert(k.name + "_whole", full, 8);
    ASSERT_EQ(whole.result.status, 0) << whole.result.out;
    // The file header takes 14 bytes and the info header follows it, so a 12-byte header ends at
    // 26 and a 40-byte one at 54.
    const std::size_t info_end = 14 + k.fixture.header_size;

    // The loop stops one byte short of the full file, which `whole` has covered, and starts with
    // the empty file.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const conversion o = convert(k.name + "_cut", std::vector<std::uint8_t>(full.begin(), full.begin() + cut), 8);
        if (cut < info_end) {
            // A cut at 13 leaves the file header short; a cut at 14 leaves it whole and the info
            // header empty, hence the other message.
            const std::string message = cut < 14 ? "Error reading BMP header\n" : "Error reading BMP info\n";
            expect_failure(o, message);
            // The whole console text is compared, so nothing else may be printed between the echo
            // of the arguments and the error.
            EXPECT_EQ(o.result.out, banner + logo_echo + message);
        } else if (cut >= full.size() - k.pixel_padding) {
            // With a padding of 0 this branch is never reached, because `cut` stays below the full
            // size. Otherwise the console text must equal the full file's too, so the missing
            // padding may not even be mentioned.
            EXPECT_EQ(o.result.status, 0);
            EXPECT_EQ(o.result.out, whole.result.out);
            EXPECT_EQ(o.output, whole.output);
        } else {
            // This range starts right behind the info header, so a cut in the palette gives the
            // same message as one in the pixels.
            expect_failure(o, "error reading BMP data\n");
        }
    }
}

// A small RLE8 image of every kind of code, behind an info header of `header_size` bytes.
bmp_fixture rle8_image_with_header(std::uint32_t header_size)
{
    bmp_fixture fixture = random_image(4, 3, 6, 6);
    fixture.header_size = header_size;
    fixture.compression = 1;
    // Stored rows, bottom first: a run of four 1s and an end of line; three literal pixels 1, 2, 3
    // with a fill byte to keep an even length, then a run of one 4 and an end of line; a run of
    // four 5s and the end of the bitmap. Each row comes to 4 pixels.
    fixture.rle_data = {4, 1, 0, 0, 0, 3, 1, 2, 3, 0, 1, 4, 0, 0, 4, 5, 0, 1};
    return fixture;
}

bmp_fixture with_header(bmp_fixture fixture, std::uint32_t header_size)
{
    fixture.header_size = header_size;
    return fixture;
}

// The paddings follow from the widths, as rows are stored in multiples of 4 bytes: 5 leaves 3, 6
// leaves 2, 7 leaves 1. The RLE8 kinds have none, so losing even the last byte of the end code
// must fail.
INSTANTIATE_TEST_SUITE_P(Files, HostileEveryPrefix,
                         testing::Values(prefix_kind{"Plain", random_image(5, 3, 3, 3), 3},
                                         prefix_kind{"Core", with_header(random_image(6, 2, 4, 4), 12), 2},
                                         prefix_kind{"TopDown", random_image(7, -2, 2, 2), 1},
                                         prefix_kind{"Rle8", rle8_image_with_header(40), 0},
                                         prefix_kind{"Rle8Version5", rle8_image_with_header(124), 0}),
                         [](const testing::TestParamInfo<prefix_kind>& info) { return info.param.name; });

// One 32-bit header field overwritten in an otherwise good file. A `status` other than 0 selects
// the failure check, which does not look at `output`; those rows leave it empty.
struct forged {
    std::string name;
    std::size_t offset;
    std::uint32_t value;
    int status;
    std::string console_tail; // the end of the console text
    std::string output;       // the generated file of a correct conversion
};

void PrintTo(const forged& f, std::ostream* os)
{
    *os << f.name;
}

class HostileForgedField : public testing::TestWithParam<forged> {};

TEST_P(HostileForgedField, EndsInMessageOrCorrectConversion)
{
    const forged& f = GetParam();
    std::vector<std::uint8_t> bytes = build_bmp(black_white(4, 2, {1, 1, 0, 0, 0, 1, 0, 1}));
    // The field is changed after the file is built, so the palette and pixels still are those of
    // the 4 x 2 image and only the header disagrees with them.
    put_le32(bytes, f.offset, f.value);
    const conversion o = convert("forged_" + f.name, bytes, 8);
    if (f.status != 0) {
        expect_failure(o, f.console_tail);
        return;
    }
    EXPECT_EQ(o.result.status, 0);
    EXPECT_TRUE(ends_with(o.result.out, f.console_tail)) << o.result.out;
    EXPECT_EQ(o.output, f.output);
}

// 0x7FFFFFFF leaves 3 when divided by 4, so one padding byte completes the row. The note is
// printed before the allocation fails.
const std::string pad_notes_1 = "Width is not divisible by 4\nIgnoring 1 padding bytes at each line\n";
const std::string too_big = "Error allocating temporary data buffer, is image too big?\n";
const std::string read_error = "error reading BMP data\n";

// The palette expected when the header claims more than 256 colours: the count is held to 256, the
// file's black and white come first, and the other 254 entries are 0.
std::string full_palette_file(const std::string& dims, const std::string& body)
{
    std::string values = "0,65535";
    for (int i = 2; i < 256; ++i) values += ",0";
    return generated_file(8, "logo", values + "\n", dims, body);
}

// The pixels start at 62: 14 + 40 bytes of headers and two 4-byte palette entries. The file is
// thus 70 bytes long, and offset 67 leaves 3 bytes where 8 are needed. With offset 0 the first
// stored row is 66, 77 ("BM"), 70 (the file size's low byte) and 0; it is printed last, as rows
// are stored bottom first.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileForgedField,
    testing::Values(forged{"WidthMaxPositive", 18, 0x7FFFFFFF, 255, pad_notes_1 + too_big, ""},
                    forged{"WidthLowest", 18, 0x80000000, 255, "Invalid BMP dimensions -2147483648 x 2\n", ""},
                    forged{"HeightMaxPositive", 22, 0x7FFFFFFF, 255, too_big, ""},
                    // -1 is one row stored top first: the file's first stored row.
                    forged{"HeightMinusOne", 22, 0xFFFFFFFF, 0, "Outputting c file: logo.c\n",
                           generated_file(8, "logo", "0,65535\n", "4,1,", "0,1,0,1,\n")},
                    forged{"ColoursMaxPositive", 46, 0x7FFFFFFF, 0, "Outputting c file: logo.c\n",
                           full_palette_file("4,2,", "1,1,0,0,\n0,1,0,1,\n")},
                    forged{"ColoursHighBit", 46, 0x80000000, 0, "Outputting c file: logo.c\n",
                           full_palette_file("4,2,", "1,1,0,0,\n0,1,0,1,\n")},
                    forged{"ColoursAllOnes", 46, 0xFFFFFFFF, 0, "Outputting c file: logo.c\n",
                           full_palette_file("4,2,", "1,1,0,0,\n0,1,0,1,\n")},
                    forged{"OffsetJustPastEnd", 10, 62 + 8 - 3, 255, read_error, ""},
                    forged{"OffsetMaxPositive", 10, 0x7FFFFFFF, 255, read_error, ""},
                    forged{"OffsetHighBit", 10, 0x80000000, 255, read_error, ""},
                    forged{"OffsetAllOnes", 10, 0xFFFFFFFF, 255, read_error, ""},
                    // The headers taken as pixels: indices 66, 77 and 70 have no entry in the 2 colours.
                    forged{"OffsetInsideHeaders", 10, 0, 0,
                           "Outputting c file: logo.c\nWARNING! \n3 of 8 pixels use indices past the 2 colors in the "
                           "palette.\n",
                           generated_file(8, "logo", "0,65535\n", "4,2,", "0,0,0,0,\n66,77,70,0,\n")}),
    [](const testing::TestParamInfo<forged>& info) { return info.param.name; });

// With no pixels to read, an offset far beyond the file's end must not matter. The value has its
// top bit set, so it would be negative as a signed number.
TEST(HostileForgedField, OffsetAboveTwoGigabytesForEmptyImage)
{
    std::vector<std::uint8_t> bytes = build_bmp(black_white(0, 0, {}));
    put_le32(bytes, 10, 0xF0000000);
    const conversion o = convert("forged_empty_far_offset", bytes, 8);
    EXPECT_EQ(o.result.status, 0);
    EXPECT_EQ(o.output, generated_file(8, "logo", "0,65535\n", "0,0,", ""));
}

} // namespace
