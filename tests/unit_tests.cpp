// Unit tables for the name rules, the identifier rule, RGB565, the colour
// count, the palette listing and the bitmap packer, and the packer's threads
// stopping on a failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_reader.h"
#include "c_layout.h"
#include "helpers.h"
#include "main.h"
#include "source_writer.h"

namespace {

struct name_case {
    const char* argument;
    // The name to open: the argument itself, with .bmp added when its last component has no dot.
    const char* file;
    const char* justfile;
    // Carries the length and the base only for an argument with an extension. The length is that
    // of the argument as typed: 12 for art/logo.bmp.
    const char* echo;
};

void PrintTo(const name_case& c, std::ostream* os)
{
    *os << '"' << c.argument << '"';
}

class NameRules : public testing::TestWithParam<name_case> {};

TEST_P(NameRules, DerivesInputBaseAndEcho)
{
    const name_case& c = GetParam();
    const derived_names names = derive_names(c.argument);
    EXPECT_EQ(names.file, c.file);
    EXPECT_EQ(names.justfile, c.justfile);
    EXPECT_EQ(names.echo, c.echo);
    // The base alone decides the output name, so logo.bmp and logo.jpeg both lead to logo.c.
    EXPECT_EQ(output_name(names.justfile), std::string(c.justfile) + ".c");
}

// The last dot starts the extension, so a.tar.gz has the base a.tar, but only within the last
// component: the dot of old.set/logo belongs to a folder, and .bmp is added. A slash, a backslash
// and a drive's colon each end a component. In 100%s.bmp the percent sign must come through as
// plain text.
INSTANTIATE_TEST_SUITE_P(
    Table, NameRules,
    testing::Values(
        name_case{"logo", "logo.bmp", "logo", "file: logo "},
        name_case{"logo.bmp", "logo.bmp", "logo", "file: logo.bmp strlen file: 8 justfile: logo "},
        name_case{"art/logo.bmp", "art/logo.bmp", "art/logo", "file: art/logo.bmp strlen file: 12 justfile: art/logo "},
        name_case{"logo.jpeg", "logo.jpeg", "logo", "file: logo.jpeg strlen file: 9 justfile: logo "},
        name_case{"logo.x", "logo.x", "logo", "file: logo.x strlen file: 6 justfile: logo "},
        name_case{"logo.", "logo.", "logo", "file: logo. strlen file: 5 justfile: logo "},
        name_case{"a.bc", "a.bc", "a", "file: a.bc strlen file: 4 justfile: a "},
        name_case{"a.b", "a.b", "a", "file: a.b strlen file: 3 justfile: a "},
        name_case{".bmp", ".bmp", "", "file: .bmp strlen file: 4 justfile:  "}, name_case{"", ".bmp", "", "file:  "},
        name_case{"a.tar.gz", "a.tar.gz", "a.tar", "file: a.tar.gz strlen file: 8 justfile: a.tar "},
        name_case{"old.set/logo", "old.set/logo.bmp", "old.set/logo", "file: old.set/logo "},
        name_case{"old.set\\logo", "old.set\\logo.bmp", "old.set\\logo", "file: old.set\\logo "},
        name_case{"dir\\logo.bmp", "dir\\logo.bmp", "dir\\logo",
                  "file: dir\\logo.bmp strlen file: 12 justfile: dir\\logo "},
        name_case{"x.y/", "x.y/.bmp", "x.y/", "file: x.y/ "},
        name_case{"C:logo", "C:logo.bmp", "C:logo", "file: C:logo "},
        name_case{"C:logo.bmp", "C:logo.bmp", "C:logo", "file: C:logo.bmp strlen file: 10 justfile: C:logo "},
        // The drive is no part of a component, dots and all.
        name_case{".:x", ".:x.bmp", ".:x", "file: .:x "},
        name_case{"100%s.bmp", "100%s.bmp", "100%s", "file: 100%s.bmp strlen file: 9 justfile: 100%s "}));

TEST(NameRules, LongArgumentsAreKeptWhole)
{
    // The names are compared as strings and no file is opened, so file system limits on length
    // play no part.
    const std::string stem(5000, 'n');
    const derived_names names = derive_names(stem + ".bmp");
    EXPECT_EQ(names.justfile, stem);
    EXPECT_EQ(names.file, stem + ".bmp");
    EXPECT_EQ(output_name(names.justfile), stem + ".c");
}

struct identifier_case {
    const char* base;
    const char* identifier;
};

void PrintTo(const identifier_case& c, std::ostream* os)
{
    *os << '"' << c.base << '"';
}

class IdentifierRule : public testing::TestWithParam<identifier_case> {};

TEST_P(IdentifierRule, MakesValidCIdentifier)
{
    EXPECT_EQ(c_identifier(GetParam().base), GetParam().identifier);
}

// A byte that is no letter, digit or underscore becomes one underscore, so the two UTF-8 bytes of
// an accented letter give two. A leading digit gets an underscore in front, and an empty base
// becomes a lone one. A keyword or a name from <stdint.h> gets one at the end; the match is exact,
// so Int and while_ stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Table, IdentifierRule,
    testing::Values(
        identifier_case{"logo", "logo"}, identifier_case{"art/logo", "art_logo"}, identifier_case{"my logo", "my_logo"},
        identifier_case{"9lives", "_9lives"}, identifier_case{"int", "int_"}, identifier_case{"", "_"},
        identifier_case{"logo.v2", "logo_v2"}, identifier_case{"a-b+c", "a_b_c"},
        identifier_case{"caf\xc3\xa9", "caf__"}, identifier_case{"_Bool", "_Bool_"},
        identifier_case{"_Thread_local", "_Thread_local_"}, identifier_case{"typeof_unqual", "typeof_unqual_"},
        identifier_case{"nullptr", "nullptr_"}, identifier_case{"Int", "Int"}, identifier_case{"while_", "while_"},
        identifier_case{"..", "__"}, identifier_case{"C:\\art\\9", "C__art_9"}, identifier_case{"0", "_0"},
        // what <stdint.h> declares, and names beside them that it does not
        identifier_case{"uint8_t", "uint8_t_"}, identifier_case{"int64_t", "int64_t_"},
        identifier_case{"int_least16_t", "int_least16_t_"}, identifier_case{"uint_fast32_t", "uint_fast32_t_"},
        identifier_case{"intptr_t", "intptr_t_"}, identifier_case{"uintmax_t", "uintmax_t_"},
        identifier_case{"INT8_MAX", "INT8_MAX_"}, identifier_case{"INT8_MIN", "INT8_MIN_"},
        identifier_case{"UINT16_MAX", "UINT16_MAX_"}, identifier_case{"INT_FAST64_MIN", "INT_FAST64_MIN_"},
        identifier_case{"UINT_LEAST8_WIDTH", "UINT_LEAST8_WIDTH_"}, identifier_case{"INTPTR_MAX", "INTPTR_MAX_"},
        identifier_case{"UINTMAX_MAX", "UINTMAX_MAX_"}, identifier_case{"INT32_C", "INT32_C_"},
        identifier_case{"UINTMAX_C", "UINTMAX_C_"}, identifier_case{"PTRDIFF_MIN", "PTRDIFF_MIN_"},
        identifier_case{"SIG_ATOMIC_WIDTH", "SIG_ATOMIC_WIDTH_"}, identifier_case{"SIZE_MAX", "SIZE_MAX_"},
        identifier_case{"WCHAR_MAX", "WCHAR_MAX_"}, identifier_case{"WINT_MIN", "WINT_MIN_"},
        identifier_case{"uint8", "uint8"}, identifier_case{"UINT8_MIN", "UINT8_MIN"},
        identifier_case{"SIZE_MIN", "SIZE_MIN"}, identifier_case{"int7_t", "int7_t"},
        identifier_case{"Uint8_t", "Uint8_t"}));

struct rgb_case {
    std::uint8_t r, g, b;
    unsigned value;
};

void PrintTo(const rgb_case& c, std::ostream* os)
{
    *os << +c.r << "," << +c.g << "," << +c.b;
}

class Rgb565 : public testing::TestWithParam<rgb_case> {};

TEST_P(Rgb565, DropsLowBits)
{
    const rgb_case& c = GetParam();
    // RGBQUAD stores blue first, hence the reversed order. The fourth byte is not zero, so a
    // conversion that let it into the result would fail.
    EXPECT_EQ(to_rgb565(RGBQUAD{c.b, c.g, c.r, 0x5A}), c.value);
}

// Bits are cut off, not rounded: red and blue lose three and green two, so 7, 3, 7 gives 0. For 0,
// 4, 8 green gives 1 x 32 and blue 1, together 33. Green 0xFB is 62 and gives 1984, while 0xFC is
// the first to reach 63 and 2016.
INSTANTIATE_TEST_SUITE_P(Table, Rgb565,
                         testing::Values(rgb_case{0, 0, 0, 0}, rgb_case{0, 4, 8, 33}, rgb_case{7, 3, 7, 0},
                                         rgb_case{0x07, 0x07, 0x07, 32}, rgb_case{0x08, 0x08, 0x08, 2113},
                                         rgb_case{255, 255, 255, 65535}, rgb_case{255, 0, 0, 63488},
                                         rgb_case{0, 255, 0, 2016}, rgb_case{0, 0, 255, 31}, rgb_case{0, 0xFC, 0, 2016},
                                         rgb_case{0, 0xFB, 0, 1984}));

struct count_case {
    std::uint16_t bit_count;
    std::uint32_t clr_used;
    std::uint32_t off_bits;
    std::uint32_t expected;
};

void PrintTo(const count_case& c, std::ostream* os)
{
    *os << c.bit_count << "bit_used" << c.clr_used << "_off" << c.off_bits;
}

class ColourCount : public testing::TestWithParam<count_case> {};

TEST_P(ColourCount, IsBoundedByFormatAndFile)
{
    const count_case& c = GetParam();
    BITMAPFILEHEADER bf;
    bf.bfOffBits = c.off_bits;
    BITMAPINFOHEADER bmi;
    // With the 14 bytes of the file header this puts the colour table at offset 54, from which the
    // cases below count.
    bmi.biSize = 40;
    bmi.biBitCount = c.bit_count;
    bmi.biClrUsed = c.clr_used;
    EXPECT_EQ(palette_length(bf, bmi), c.expected);
}

// With biClrUsed 0 an 8-bit image has as many entries as fit before the pixels, at 4 bytes each:
// 54 + 40 gives 10, 54 + 3 gives none. Offset 20 lies inside the headers and must give 0, not a
// wrapped difference. A count that is set wins over the offset, as 16 at offset 54 shows, and 256
// is the upper limit either way. A 24-bit image has entries only when the count asks for them.
INSTANTIATE_TEST_SUITE_P(Table, ColourCount,
                         testing::Values(count_case{8, 0, 54 + 1024, 256}, count_case{8, 0, 54 + 1030, 256},
                                         count_case{8, 0, 54 + 40, 10}, count_case{8, 0, 54 + 3, 0},
                                         count_case{8, 0, 54, 0}, count_case{8, 0, 20, 0},
                                         count_case{8, 0, 0xFFFFFFFF, 256}, count_case{8, 16, 54, 16},
                                         count_case{8, 256, 54, 256}, count_case{8, 257, 2000, 256},
                                         count_case{8, 0xFFFFFFFF, 54, 256}, count_case{24, 0, 54 + 1024, 0},
                                         count_case{24, 300, 54, 256}, count_case{4, 16, 118, 16}));

struct listing_case {
    std::uint32_t index;
    std::uint8_t r, g, b;
    const char* line;
};

void PrintTo(const listing_case& c, std::ostream* os)
{
    *os << "entry" << c.index;
}

class PaletteListing : public testing::TestWithParam<listing_case> {};

TEST_P(PaletteListing, PadsToColumns)
{
    const listing_case& c = GetParam();
    EXPECT_EQ(palette_line(c.index, RGBQUAD{c.b, c.g, c.r, 0}), c.line);
}

// The components are padded to three columns, even before the line end. The index is padded to
// two, so 255 moves its line one column to the right.
INSTANTIATE_TEST_SUITE_P(Table, PaletteListing,
                         testing::Values(listing_case{3, 255, 128, 0, "Colour: 3  r:255 g:128 b:0  \n"},
                                         listing_case{12, 7, 40, 200, "Colour: 12 r:7   g:40  b:200\n"},
                                         listing_case{9, 9, 10, 99, "Colour: 9  r:9   g:10  b:99 \n"},
                                         listing_case{10, 100, 0, 255, "Colour: 10 r:100 g:0   b:255\n"},
                                         listing_case{255, 1, 2, 3, "Colour: 255 r:1   g:2   b:3  \n"}));

// Sets one of the three mode flags; a number other than 8 or 4 selects 2-bit mode.
run_options mode(int bits)
{
    run_options o;
    (bits == 8 ? o.use8 : bits == 4 ? o.use4 : o.use2) = 1;
    return o;
}

std::string bitmap_text(int bits, const std::vector<std::uint8_t>& pixels, std::uint32_t width)
{
    std::string text;
    // Text may arrive in several pieces, so they are appended by size. Returning true tells the
    // packer to go on; false ends the call, as the PackerFailure test shows.
    const text_sink collect = [&text](const char* data, std::size_t size) {
        text.append(data, size);
        return true;
    };
    EXPECT_TRUE(
        write_bitmap_array(collect, mode(bits), pixels.data(), static_cast<std::uint32_t>(pixels.size()), width));
    return text;
}

struct pack_case {
    const char* name;
    int bits;
    // Also the count of numbers after which a line ends, whatever the mode.
    std::uint32_t width;
    std::vector<std::uint8_t> pixels; // reading order
    const char* text;
};

void PrintTo(const pack_case& c, std::ostream* os)
{
    *os << c.name;
}

class Packer : public testing::TestWithParam<pack_case> {};

TEST_P(Packer, WritesNumbersAndLines)
{
    const pack_case& c = GetParam();
    EXPECT_EQ(bitmap_text(c.bits, c.pixels, c.width), c.text);
}

// The first pixel takes the highest bits: 1,1,0,0 at 2 bits is 64 + 16 = 80. Lines end after width
// numbers, not after a row, so Four4x2 puts both rows on one line and Two4x2, with two numbers,
// gets no line end. Rows are not padded: in TwoAcrossRows the 90 holds two pixels of each row. A
// last number with pixels missing is filled with zeros, so a lone 3 at 4 bits gives 48. Indices
// too big for the mode lose their high bits: 20 becomes 4.
INSTANTIATE_TEST_SUITE_P(
    Table, Packer,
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
TEST(Packer, LineWiderThanOneBlock)
{
    const std::uint32_t width = 600000;
    std::vector<std::uint8_t> pixels(std::size_t{width} * 2);
    // 7 is odd, so the products run through all 256 byte values, with one, two and three digits. A
    // row comes to about 2.1 million characters.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
    const std::string text = bitmap_text(8, pixels, width);

    std::string expected;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        expected += std::to_string(pixels[i]) + ",";
        if ((i + 1) % width == 0) expected += '\n';
    }
    EXPECT_EQ(text.size(), expected.size());
    // A plain comparison, so a mismatch does not print millions of characters; the size check
    // before it still gives a figure to start from.
    EXPECT_TRUE(text == expected);
}

// Small images are cut into smaller runs than large ones; the text is the
// same either way: an image large enough for the largest runs, in each mode,
// against numbers packed one by one (first pixel in the high bits) with a
// line end after every `width` numbers.
TEST(Packer, LargestRunsPackAsOneByOne)
{
    // The width is odd, so at 4 and 2 bits rows can begin in the middle of a number.
    const std::uint32_t width = 4099;
    // Three pixels past the last full row make 16,805,903, so the last number holds one pixel at 4
    // bits and three at 2 bits. At 8 bits the text ends in a line of three numbers without a line
    // end.
    std::vector<std::uint8_t> pixels(std::size_t{width} * 4100 + 3);
    // The values go past 15 and 3, so the smaller modes have to mask them here too.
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
                // Positions past the last pixel count as 0, which is the filling expected of the
                // packer.
                const unsigned pixel = i + k < pixels.size() ? pixels[i + k] & ((1u << bits) - 1) : 0;
                // At 2 bits the shifts are 6, 4, 2 and 0, at 4 bits 4 and 0, at 8 bits just 0.
                value |= pixel << (8 - bits * static_cast<int>(k + 1));
            }
            expected += std::to_string(value);
            expected += ',';
            // Counts numbers and not pixels, so a line covers two rows at 4 bits and four at 2
            // bits.
            if (++numbers % width == 0) expected += '\n';
        }
        const std::string text = bitmap_text(bits, pixels, width);
        EXPECT_EQ(text.size(), expected.size());
        EXPECT_TRUE(text == expected);
    }
}

TEST(PaletteArray, ListsEntriesUpToModeLimit)
{
    std::vector<RGBQUAD> palette;
    // Only red is set, in steps of 8, which is one step of its five bits. Entry i becomes i x
    // 2048, so a number in the text tells which entry it came from.
    for (unsigned i = 0; i < 20; ++i) palette.push_back(RGBQUAD{0, 0, static_cast<std::uint8_t>(i * 8), 0});
    struct {
        int bits;
        // May exceed the mode's limit: of 20 colours at 2 bits the first four are listed. With
        // none the braces stay empty, and the last entry has no comma after it.
        std::uint32_t colours;
        const char* text;
    } cases[] = {
        {2, 20, "const uint16_t x_pal[] = {\n0,2048,4096,6144\n};\n\n"},
        {4, 2, "const uint16_t x_pal[] = {\n0,2048\n};\n\n"},
        {8, 0, "const uint16_t x_pal[] = {\n};\n\n"},
        {8, 1, "const uint16_t x_pal[] = {\n0\n};\n\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(palette_array(mode(c.bits), "x", c.colours, palette.data()), c.text)
            << c.bits << " bits, " << c.colours << " colours";
    }
}

// Many more runs than slots, so that workers are waiting for a slot when the
// conversion fails; they must give up rather than keep the call from returning.
constexpr std::uint32_t many_runs_width = 4096;
// Together 4096 x 1024 = 4,194,304 pixels.
constexpr std::uint32_t many_runs_height = 1024;

TEST(PackerFailure, WriteFailingOnFirstRunEndsTheCall)
{
    const std::vector<std::uint8_t> pixels(std::size_t{many_runs_width} * many_runs_height, 7);
    int calls = 0;
    const text_sink refuse = [&calls](const char*, std::size_t) {
        ++calls;
        return false;
    };
    // Returning at all is part of the test: a worker left waiting for a slot would hang the call
    // here.
    EXPECT_FALSE(
        write_bitmap_array(refuse, mode(8), pixels.data(), static_cast<std::uint32_t>(pixels.size()), many_runs_width));
    // After the first refusal the sink must not be called again, even if other runs are packed
    // already.
    EXPECT_EQ(calls, 1);
}

// The input ends part way through the pixels (it shrank after it was
// checked): a read failure, and no output or temporary is left.
TEST(PackerFailure, InputEndingPartWayIsAReadFailure)
{
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("bmp2vantoro-unit-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    // A third of the pixels is 1,398,101 bytes, which is 341 full rows and part of the next, so
    // the input also ends within a row. The value 1 is a valid index for the two colours set
    // below, which leaves the missing data as the cause of failure.
    const std::vector<char> some_rows(std::size_t{many_runs_width} * many_runs_height / 3, 1);
    ASSERT_EQ(std::fwrite(some_rows.data(), 1, some_rows.size(), in), some_rows.size());
    pixel_source source;
    source.width = many_runs_width;
    source.height = many_runs_height;
    // Claims the full image, about three times what the file holds.
    source.size = many_runs_width * many_runs_height;
    // Hands the stream to the source, so the test does not close it itself. A file from tmpfile is
    // removed once it is closed.
    source.stream.reset(in);
    // 4096 is a multiple of 4, so rows at one byte a pixel need no padding.
    source.stored_row = many_runs_width;
    source.top_down = true;
    bmp_file bmp;
    bmp.colours = 2;

    // The failure is reported on standard output, which is held back so that the message can be
    // compared in full.
    testing::internal::CaptureStdout();
    const write_outcome outcome = write_source_file(mode(8), "cut", (dir / "cut.c").string(), "", bmp, source);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), read_error_message);
    EXPECT_EQ(outcome, write_outcome::input_failed);
    // An entry of any name makes this fail, so it covers a temporary file as well as cut.c.
    EXPECT_TRUE(fs::is_empty(dir));
    fs::remove_all(dir);
}

} // namespace
