// End-to-end cases: arguments and a BMP built in code, run through the real
// executable, compared exactly with console text, exit status and output file.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <filesystem>
#include <functional>
#include <optional>

#include "e2e_cases.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

// One row of the test table. The cases fill it by position in braces, so the order of the fields
// is part of its use: a field added or moved changes what the existing initialisers mean, and two
// neighbouring strings swapped would still compile.
struct e2e_case {
    // Serves as the test's name and, after "case_", as its folder's name. It has to be unique
    // among the cases and keep to letters, digits and underscores, which googletest requires of
    // parameterised names.
    std::string name;
    std::vector<std::string> args;
    // May be empty, as for the version case and the missing input; the test checks for that before
    // it calls it.
    std::function<void(const fs::path&)> setup; // writes the inputs into the folder
    int status = 0;
    std::string console;
    // Left empty, the run is expected to leave the folder's listing as it was, and output_text is
    // not looked at.
    std::string output_name; // the file a successful run writes
    std::string output_text;
};

// One input file written from a fixture.
std::function<void(const fs::path&)> input(const std::string& name, const bmp_fixture& fixture)
{
    // The name and the fixture are captured by value because the setup runs long after the
    // function that made the case has returned and its local fixtures are gone. The BMP itself is
    // built at that later moment.
    return [name, fixture](const fs::path& dir) { write_file(dir / name, build_bmp(fixture)); };
}

// For images whose bytes were altered after building, which a fixture cannot express. As with
// input(), the lambda owns its copy of the bytes.
std::function<void(const fs::path&)> input_bytes(const std::string& name, std::vector<std::uint8_t> bytes)
{
    return [name, bytes](const fs::path& dir) { write_file(dir / name, bytes); };
}

// Shortens a file image to its first size bytes. Since resize also grows a vector, a size beyond
// the end would append zeros instead of cutting.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// Takes and returns the bytes by value, so one valid image can serve many cases unchanged and
// calls can be nested, as when width (offset 18) and height (offset 22) are both replaced.
std::vector<std::uint8_t> with_le32(std::vector<std::uint8_t> bytes, std::size_t offset, std::uint32_t value)
{
    put_le32(bytes, offset, value);
    return bytes;
}

// The fixture's 4 x 2 image: top row 1 1 0 0, bottom row 0 1 0 1.
const bmp_fixture four_by_two = black_white(4, 2, {1, 1, 0, 0, 0, 1, 0, 1});
// The whole console text of a successful run on this image, the same in the three modes. The 8 is
// the length of "logo.bmp", and justfile is that name without its extension. Runs that fail at the
// output file print this much first.
const std::string four_by_two_console = banner +
                                        "file: logo.bmp strlen file: 8 justfile: logo Number of colours used: 2\n" +
                                        black_white_listing + "Outputting c file: logo.c\n";

// A 6 x 4 image whose rows need padding, each row alternating 0 and 1.
bmp_fixture six_by_four()
{
    // Row 0 is 0 1 0 1 0 1 and row 1 is 1 0 1 0 1 0. In -4 the left pixel takes the high four
    // bits, so the pairs of row 0 give 0 * 16 + 1 = 1 and those of row 1 give 1 * 16 + 0 = 16. Six
    // pixels are stored as 6 + 2 padding bytes, and a padding byte taken for a pixel would break
    // this pattern.
    std::vector<std::uint8_t> px;
    for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 6; ++x) px.push_back(static_cast<std::uint8_t>((x + r) % 2));
    return black_white(6, 4, px);
}

// The file's name is echoed before the file is opened, so args_echo belongs even in the text of a
// run whose input does not exist. The rest is what follows up to and including the error.
std::string failed(const std::string& args_echo, const std::string& rest)
{
    return banner + args_echo + rest;
}

// A run that must fail with exit status 255 and leave no output.
e2e_case rejected(std::string name, std::vector<std::string> args, std::function<void(const fs::path&)> setup,
                  std::string console)
{
    // The two empty strings at the end stand for no output file, which makes the test demand an
    // unchanged folder. An exit code of -1 is seen as 255 where a parent gets just the low eight
    // bits.
    return {std::move(name), std::move(args), std::move(setup), 255, std::move(console), "", ""};
}

// Runs that end at the arguments. The version case has no setup and expects no banner; the others
// expect the banner followed by the usage text.
std::vector<e2e_case> usage_cases()
{
    // The version alone, and nothing else, for build scripts to check.
    std::vector<e2e_case> cases = {{"Version", {"--version"}, {}, 0, "bmp2vantoro 1.0.0\n", "", ""}};
    // Close misses of valid command lines: the mode is missing, is followed by a space, or has the
    // palette flag in its place; the flag is in upper case; or a fourth argument follows. Matching
    // by prefix or without regard to case would let some of them through.
    const std::vector<std::pair<std::string, std::vector<std::string>>> bad = {
        {"UsageNoArguments", {}},
        {"UsageOneArgument", {"logo.bmp"}},
        {"UsageUnknownMode", {"logo.bmp", "-x"}},
        {"UsageModeCase", {"logo.bmp", "-8 "}},
        {"UsagePaletteFlagFirst", {"logo.bmp", "-p", "-2"}},
        {"UsageWrongThirdArgument", {"logo.bmp", "-4", "-P"}},
        {"UsageTooManyArguments", {"logo.bmp", "-4", "-p", "extra"}},
    };
    // A valid logo.bmp is present in each of these, so the arguments alone can be the reason for
    // the refusal, and a conversion started by mistake would show as a new logo.c.
    for (const auto& [name, args] : bad) {
        cases.push_back(rejected(name, args, input("logo.bmp", four_by_two), banner + usage));
    }
    return cases;
}

// Runs that succeed. The expected arrays begin with width and height, then hold the pixels packed
// with the first one in the highest bits: in -2 the row 1 1 0 0 is 64 + 16 = 80, in -4 it is 17
// and 0. A line ends after as many bytes as the image is wide, whatever the mode, so the two bytes
// of the -2 example have no line break.
std::vector<e2e_case> conversion_cases()
{
    const std::string dims42 = "4,2,";
    std::vector<e2e_case> c = {
        {"PaddedRowsByBaseName",
         {"logo", "-4"},
         input("logo.bmp", six_by_four()),
         0,
         banner + "file: logo Number of colours used: 2\n" + black_white_listing +
             "Width is not divisible by 4\nIgnoring 2 padding bytes at each line\nOutputting c file: logo.c\n",
         "logo.c",
         generated_file(4, "logo", "0,65535\n", "6,4,", "1,1,1,16,16,16,\n1,1,1,16,16,16,\n")},
        {"FourBitExample",
         {"logo.bmp", "-4"},
         input("logo.bmp", four_by_two),
         0,
         four_by_two_console,
         "logo.c",
         generated_file(4, "logo", "0,65535\n", dims42, "17,0,1,1,\n")},
        {"EightBitExample",
         {"logo.bmp", "-8"},
         input("logo.bmp", four_by_two),
         0,
         four_by_two_console,
         "logo.c",
         generated_file(8, "logo", "0,65535\n", dims42, "1,1,0,0,\n0,1,0,1,\n")},
        {"TwoBitExample",
         {"logo.bmp", "-2"},
         input("logo.bmp", four_by_two),
         0,
         four_by_two_console,
         "logo.c",
         generated_file(2, "logo", "0,65535\n", dims42, "80,17,")},
        {"PaletteFlagChangesNothing",
         {"logo.bmp", "-2", "-p"},
         input("logo.bmp", four_by_two),
         0,
         four_by_two_console,
         "logo.c",
         generated_file(2, "logo", "0,65535\n", dims42, "80,17,")},
        {"DirectoryInBaseName",
         {"art/logo.bmp", "-8"},
         [](const fs::path& d) {
             // The output is expected beside the input, inside art/, while the array's name has
             // the slash turned into an underscore: art_logo.
             fs::create_directory(d / "art");
             write_file(d / "art/logo.bmp", build_bmp(four_by_two));
         },
         0,
         banner + "file: art/logo.bmp strlen file: 12 justfile: art/logo Number of colours used: 2\n" +
             black_white_listing + "Outputting c file: art/logo.c\n",
         "art/logo.c",
         generated_file(8, "art_logo", "0,65535\n", dims42, "1,1,0,0,\n0,1,0,1,\n")},
        {"EmptyBaseName",
         {".bmp", "-8"},
         input(".bmp", four_by_two),
         0,
         banner + "file: .bmp strlen file: 4 justfile:  Number of colours used: 2\n" + black_white_listing +
             "Outputting c file: .c\n",
         ".c",
         generated_file(8, "_", "0,65535\n", dims42, "1,1,0,0,\n0,1,0,1,\n")},
        {"KeywordAndDigitNames",
         {"9 int.jpeg", "-8"},
         input("9 int.jpeg", four_by_two),
         0,
         banner + "file: 9 int.jpeg strlen file: 10 justfile: 9 int Number of colours used: 2\n" + black_white_listing +
             "Outputting c file: 9 int.c\n",
         "9 int.c",
         generated_file(8, "_9_int", "0,65535\n", dims42, "1,1,0,0,\n0,1,0,1,\n")},
        {"PercentInName",
         {"%s%n.bmp", "-8"},
         input("%s%n.bmp", four_by_two),
         0,
         banner + "file: %s%n.bmp strlen file: 8 justfile: %s%n Number of colours used: 2\n" + black_white_listing +
             "Outputting c file: %s%n.c\n",
         "%s%n.c",
         generated_file(8, "_s_n", "0,65535\n", dims42, "1,1,0,0,\n0,1,0,1,\n")},
    };

    // Zero-sized images: only the dimension line, and the padding notes first.
    c.push_back(
        {"ZeroWidth",
         {"logo.bmp", "-8"},
         input("logo.bmp", black_white(0, 3, {})),
         0,
         banner + logo_echo + "Number of colours used: 2\n" + black_white_listing + "Outputting c file: logo.c\n",
         "logo.c",
         generated_file(8, "logo", "0,65535\n", "0,3,", "")});
    // The padding note depends on the width alone: 5 pixels need 3 more bytes to reach 8, and it
    // is printed although there are no rows.
    c.push_back({"ZeroHeight",
                 {"logo.bmp", "-2"},
                 input("logo.bmp", black_white(5, 0, {})),
                 0,
                 banner + logo_echo + "Number of colours used: 2\n" + black_white_listing +
                     "Width is not divisible by 4\nIgnoring 3 padding bytes at each line\nOutputting c file: logo.c\n",
                 "logo.c",
                 generated_file(2, "logo", "0,65535\n", "5,0,", "")});

    // Every padding width: a stored row of width + padding bytes, the padding never taken for pixels.
    for (int width = 1; width <= 8; ++width) {
        // The pixels and the expected text grow together in the loops below, top row first, so
        // they cannot drift apart. In -8 one byte is one pixel, hence one text line for each row.
        std::vector<std::uint8_t> px;
        std::string body;
        for (int r = 0; r < 3; ++r) {
            for (int x = 0; x < width; ++x) {
                // Both factors are odd, so this is a chequerboard: neighbours differ across and
                // down. A row read from one byte too early or too late would not match.
                const int v = (x * 3 + r * 5) % 2;
                px.push_back(static_cast<std::uint8_t>(v));
                body += std::to_string(v) + ",";
            }
            body += "\n";
        }
        // The outer remainder turns 4 into 0 for widths that are multiples of 4. Width 5 gives (4
        // - 1) % 4 = 3, width 8 gives (4 - 0) % 4 = 0 and so no note at all.
        const int pad = (4 - width % 4) % 4;
        const std::string notes =
            pad == 0 ? ""
                     : "Width is not divisible by 4\nIgnoring " + std::to_string(pad) + " padding bytes at each line\n";
        c.push_back({"PaddingWidth" + std::to_string(width),
                     {"logo.bmp", "-8"},
                     input("logo.bmp", black_white(width, 3, px)),
                     0,
                     banner + logo_echo + "Number of colours used: 2\n" + black_white_listing + notes +
                         "Outputting c file: logo.c\n",
                     "logo.c",
                     generated_file(8, "logo", "0,65535\n", std::to_string(width) + ",3,", body)});
    }

    // The padding behind the last stored row is never read, so it may be missing.
    bmp_fixture no_last_pad = black_white(6, 2, {1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 0});
    // The file then ends right after the sixth pixel of its last stored row. LastPixelMissing
    // among the error cases takes one byte more and must fail, so the two together fix where the
    // limit lies.
    no_last_pad.drop_last_padding = true;
    c.push_back({"MissingLastPaddingConverts",
                 {"logo.bmp", "-4"},
                 input("logo.bmp", no_last_pad),
                 0,
                 banner + logo_echo + "Number of colours used: 2\n" + black_white_listing +
                     "Width is not divisible by 4\nIgnoring 2 padding bytes at each line\nOutputting c file: logo.c\n",
                 "logo.c",
                 generated_file(4, "logo", "0,65535\n", "6,2,", "16,0,1,1,17,16,\n")});

    // Colour counts and the warning for more colours than the mode indexes.
    bmp_fixture eight_colours = black_white(4, 1, {7, 6, 5, 4});
    // Drops the two entries that came with black_white, so that the loop below can supply eight.
    // The pixels 7 6 5 4 stay.
    eight_colours.palette.clear();
    std::string listing8;
    for (int i = 0; i < 8; ++i) {
        // The table entries in the output are 5-6-5 values: red loses three bits and moves up by
        // 11, green loses two and moves up by 5, blue loses three. For i = 1 that is 3 * 2048 + 1
        // * 32 + 1 = 6177.
        eight_colours.palette.push_back({static_cast<std::uint8_t>(i * 30), 4, 8});
        const std::string r = std::to_string(i * 30);
        // Red is padded to three characters: two spaces after 0, one after 30, 60 and 90, none
        // from 120 on.
        listing8 += "Colour: " + std::to_string(i) + "  r:" + r +
                    std::string(i == 0   ? "  "
                                : i <= 3 ? " "
                                         : "") +
                    " g:4   b:8  \n";
    }
    // The table is cut to its first four entries and each pixel keeps its low two bits: 7 6 5 4
    // become 3 2 1 0, packed as 192 + 32 + 4 + 0 = 228. The four indexes were all 4 or more, hence
    // 4 of 4.
    c.push_back({"TwoBitWarning",
                 {"logo.bmp", "-2"},
                 input("logo.bmp", eight_colours),
                 0,
                 banner + logo_echo + "Number of colours used: 8\n" + listing8 +
                     "Outputting c file: logo.c\nWARNING! \nYour image has 8 different colors.\n"
                     "But 2bpp mode only allows 4 different colors in the palette.\n"
                     "The program will automatically IGNORE any colors used above this limit.\n"
                     "4 of 4 pixels use colors above this limit.\n",
                 "logo.c",
                 generated_file(2, "logo", "33,6177,14369,22561\n", "4,1,", "228,")});
    // How many pixels the table's cut changes: some, or none, when no pixel
    // uses the entries left out (then the console is only the warning).
    const std::string two_bit_warning = banner + logo_echo + "Number of colours used: 8\n" + listing8 +
                                        "Outputting c file: logo.c\nWARNING! \nYour image has 8 different colors.\n"
                                        "But 2bpp mode only allows 4 different colors in the palette.\n"
                                        "The program will automatically IGNORE any colors used above this limit.\n";
    bmp_fixture some_above = eight_colours;
    // The indexes 6 and 4 lie above the limit and become 2 and 0, while 3 and 1 stay, so the
    // packed byte is 228 again and just the count differs.
    some_above.pixels = {3, 6, 1, 4};
    c.push_back({"TwoBitWarningSomeAbove",
                 {"logo.bmp", "-2"},
                 input("logo.bmp", some_above),
                 0,
                 two_bit_warning + "2 of 4 pixels use colors above this limit.\n",
                 "logo.c",
                 generated_file(2, "logo", "33,6177,14369,22561\n", "4,1,", "228,")});
    bmp_fixture none_above = eight_colours;
    // The same packed byte once more, now without loss. The warning remains, because it goes by
    // the size of the table, but the line with the count is not printed.
    none_above.pixels = {3, 2, 1, 0};
    c.push_back({"TwoBitWarningNoneAbove",
                 {"logo.bmp", "-2"},
                 input("logo.bmp", none_above),
                 0,
                 two_bit_warning,
                 "logo.c",
                 generated_file(2, "logo", "33,6177,14369,22561\n", "4,1,", "228,")});
    // A table that fits has no warning and no count, whatever the pixels.
    bmp_fixture fits = eight_colours;
    // Index 20 lies outside the table of eight, yet the table fits the 16 entries of this mode, so
    // nothing is reported. Its low four bits are 4, which gives 4 * 16 + 1 = 65, then 2 * 16 + 3 =
    // 35.
    fits.pixels = {20, 1, 2, 3};
    c.push_back({"FourBitTableFitsNoCount",
                 {"logo.bmp", "-4"},
                 input("logo.bmp", fits),
                 0,
                 banner + logo_echo + "Number of colours used: 8\n" + listing8 + "Outputting c file: logo.c\n",
                 "logo.c",
                 generated_file(4, "logo", "33,6177,14369,22561,30753,36897,45089,53281\n", "4,1,", "65,35,")});
    c.push_back({"FourBitNoWarningForEight",
                 {"logo.bmp", "-4"},
                 input("logo.bmp", eight_colours),
                 0,
                 banner + logo_echo + "Number of colours used: 8\n" + listing8 + "Outputting c file: logo.c\n",
                 "logo.c",
                 generated_file(4, "logo", "33,6177,14369,22561,30753,36897,45089,53281\n", "4,1,", "118,84,")});

    // One colour more than four bits can index, while the pixels stay at 15 or below. This run
    // therefore warns without a count and packs to 15 * 16 + 14 = 254 and 16.
    bmp_fixture seventeen_colours = black_white(4, 1, {15, 14, 1, 0});
    seventeen_colours.palette.clear();
    std::string listing17;
    std::string first16;
    // The text must not be longer than w: the subtraction is unsigned and would wrap to a huge
    // length. The largest values here, 16 in two places and 128 in three, just fit.
    const auto padded = [](int v, std::size_t w) {
        const std::string t = std::to_string(v);
        return t + std::string(w - t.size(), ' ');
    };
    for (int i = 0; i < 17; ++i) {
        seventeen_colours.palette.push_back({static_cast<std::uint8_t>(i * 8), 0, 0});
        listing17 += "Colour: " + padded(i, 2) + " r:" + padded(i * 8, 3) + " g:0   b:0  \n";
        // Entry 16 appears in the console's listing but not in the output's table, which ends at
        // 15. Red i * 8 reduces to i in five bits, so the entry is i * 2048.
        if (i > 0 && i < 16) first16 += ',';
        if (i < 16) first16 += std::to_string(i * 2048);
    }
    c.push_back({"FourBitWarning",
                 {"logo.bmp", "-4"},
                 input("logo.bmp", seventeen_colours),
                 0,
                 banner + logo_echo + "Number of colours used: 17\n" + listing17 +
                     "Outputting c file: logo.c\nWARNING! \nYour image has 17 different colors.\n"
                     "But 4bpp mode only allows 16 different colors in the palette.\n"
                     "The program will automatically IGNORE any colors used above this limit.\n",
                 "logo.c",
                 generated_file(4, "logo", first16 + "\n", "4,1,", "254,16,")});
    bmp_fixture sixteen_used = seventeen_colours;
    // Index 16 has its low four bits clear and becomes 0, so the first pair packs to 0 * 16 + 14 =
    // 14, and one pixel is counted.
    sixteen_used.pixels = {16, 14, 1, 0};
    c.push_back({"FourBitWarningSomeAbove",
                 {"logo.bmp", "-4"},
                 input("logo.bmp", sixteen_used),
                 0,
                 banner + logo_echo + "Number of colours used: 17\n" + listing17 +
                     "Outputting c file: logo.c\nWARNING! \nYour image has 17 different colors.\n"
                     "But 4bpp mode only allows 16 different colors in the palette.\n"
                     "The program will automatically IGNORE any colors used above this limit.\n"
                     "1 of 4 pixels use colors above this limit.\n",
                 "logo.c",
                 generated_file(4, "logo", first16 + "\n", "4,1,", "14,16,")});

    // A colour table that the file ends inside reads as zeros.
    bmp_fixture short_table = black_white(0, 0, {});
    // The headers take 54 bytes and two entries of four bytes follow, up to offset 62. The cut at
    // 59 leaves the first entry whole and one byte of the second. Entries are stored blue first,
    // so that byte is the blue 255, and green and red read as 0: 31 in the output.
    short_table.off_bits = 54 + 8;
    std::vector<std::uint8_t> short_bytes = cut(build_bmp(short_table), 54 + 5);
    // Offset 46 is the header's count of colours. Set to 2, it promises eight bytes of table where
    // five are left. With no pixels in the image, the missing end matters to the table alone.
    put_le32(short_bytes, 46, 2);
    c.push_back({"ColourTableCutShort",
                 {"logo.bmp", "-8"},
                 input_bytes("logo.bmp", short_bytes),
                 0,
                 banner + logo_echo + "Number of colours used: 2\nColour: 0  r:0   g:0   b:0  \n" +
                     "Colour: 1  r:0   g:0   b:255\nOutputting c file: logo.c\n",
                 "logo.c",
                 generated_file(8, "logo", "0,31\n", "0,0,", "")});
    return c;
}

// Runs that fail after the arguments were accepted. The expected texts also fix the order of the
// checks: opening the file, the bit depth after the colour count, the dimensions after the colour
// listing, then the padding notes, the size limit and last the pixel data. Moving a check in the
// converter changes these texts.
std::vector<e2e_case> error_cases()
{
    const std::vector<std::uint8_t> valid = build_bmp(four_by_two);
    const std::string counted = "Number of colours used: 2\n" + black_white_listing;
    // Two bits per pixel with an empty table: the count of 0 is still printed, and the refusal
    // comes before anything else about the image.
    bmp_fixture two_bits = black_white(2, 2, {});
    two_bits.palette.clear();
    two_bits.bit_count = 2;
    bmp_fixture pixel_cut = black_white(6, 2, {});
    pixel_cut.drop_last_padding = true;
    std::vector<std::uint8_t> last_pixel_missing = build_bmp(pixel_cut);
    // With the padding already dropped, the last byte of the file is a pixel, so this leaves the
    // final row with five of its six.
    last_pixel_missing.pop_back();

    // The altered sizes aim at the arithmetic. 0xFFFFFFFD is -3 as a signed number; 65536 x 65536
    // is 2^32, which a 32-bit product would turn into 0; 4097 x 4096 is 16781312, beyond the
    // 16777216 pixels allowed, and 4096 x 4096 is exactly that many. A width of 0x7FFFFFFF leaves
    // the remainder 3, hence the note about 1 byte.
    return {
        rejected("MissingInput", {"nothere", "-8"}, nullptr,
                 failed("file: nothere ", "Error opening input file nothere.bmp\n")),
        rejected(
            "InputIsFolder", {"dir.bmp", "-8"}, [](const fs::path& d) { fs::create_directory(d / "dir.bmp"); },
            // A folder is no file to read.
            failed("file: dir.bmp strlen file: 7 justfile: dir ", "Error opening input file dir.bmp\n")),
        rejected(
            "TwoBits", {"logo.bmp", "-8"}, input("logo.bmp", two_bits),
            failed(logo_echo, "Number of colours used: 0\nOnly 1, 4, 8, 16, 24 and 32bpp BMP files are supported\n")),
        rejected("NegativeWidth", {"logo.bmp", "-8"}, input_bytes("logo.bmp", with_le32(valid, 18, 0xFFFFFFFD)),
                 failed(logo_echo, counted + "Invalid BMP dimensions -3 x 2\n")),
        rejected("LowestHeight", {"logo.bmp", "-8"}, input_bytes("logo.bmp", with_le32(valid, 22, 0x80000000)),
                 failed(logo_echo, counted + "Invalid BMP dimensions 4 x -2147483648\n")),
        rejected("TooManyPixels", {"logo.bmp", "-8"},
                 input_bytes("logo.bmp", with_le32(with_le32(valid, 18, 65536), 22, 65536)),
                 failed(logo_echo, counted + "Error allocating temporary data buffer, is image too big?\n")),
        rejected("TooManyPixelsAfterNotes", {"logo.bmp", "-8"},
                 input_bytes("logo.bmp", with_le32(with_le32(valid, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF)),
                 failed(logo_echo, counted + "Width is not divisible by 4\nIgnoring 1 padding bytes at each line\n"
                                             "Error allocating temporary data buffer, is image too big?\n")),
        // One pixel row past the 2^24-pixel limit: refused before any pixel is read.
        rejected("JustPastPixelLimit", {"logo.bmp", "-8"},
                 input_bytes("logo.bmp", with_le32(with_le32(valid, 18, 4097), 22, 4096)),
                 failed(logo_echo, counted + "Width is not divisible by 4\nIgnoring 3 padding bytes at each line\n"
                                             "Error allocating temporary data buffer, is image too big?\n")),
        // At the limit the pixels are looked for, and the file does not hold them.
        rejected("PixelAreaBeyondFile", {"logo.bmp", "-8"},
                 input_bytes("logo.bmp", with_le32(with_le32(valid, 18, 4096), 22, 4096)),
                 failed(logo_echo, counted + "error reading BMP data\n")),
        rejected("PixelOffsetBeyondFile", {"logo.bmp", "-8"}, input_bytes("logo.bmp", with_le32(valid, 10, 0xFFFFFFF0)),
                 failed(logo_echo, counted + "error reading BMP data\n")),
        rejected("LastPixelMissing", {"logo.bmp", "-8"}, input_bytes("logo.bmp", last_pixel_missing),
                 failed(logo_echo, counted + "Width is not divisible by 4\nIgnoring 2 padding bytes at each line\n"
                                             "error reading BMP data\n")),
    };
}

std::vector<e2e_case> all_cases()
{
    std::vector<e2e_case> all = usage_cases();
    for (auto* group : {conversion_cases, error_cases}) {
        // Kept in a variable because both iterators must come from the same vector; calling
        // group() once for begin and once for end would give iterators into two different ones.
        std::vector<e2e_case> more = group();
        all.insert(all.end(), more.begin(), more.end());
    }
    return all;
}

// Test names carry the case; gtest need not print the whole record.
void PrintTo(const e2e_case& c, std::ostream* os)
{
    *os << c.name;
}

class Conversion : public testing::TestWithParam<e2e_case> {};

// Prepares a folder, lists it, runs the tool in it and compares everything that can be seen from
// outside: status, both output streams, the output file and the names in the folder.
TEST_P(Conversion, MatchesExactly)
{
    const e2e_case& c = GetParam();
    const fs::path dir = fresh_dir("case_" + c.name);
    if (c.setup) c.setup(dir);
    // Taken after the setup and before the run, so the inputs belong to the expected names and
    // whatever the run adds stands out.
    std::vector<std::string> before = dir_entries(dir);

    const tool_result r = run_tool(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.console);
    // Error messages are expected in the ordinary output, so text in the error stream fails the
    // case even when the status is right.
    EXPECT_EQ(r.err, "");

    std::vector<std::string> expected_entries = before;
    if (!c.output_name.empty()) {
        // An ASSERT, so that a missing file ends the test here instead of going on to read it.
        ASSERT_TRUE(fs::exists(dir / c.output_name));
        EXPECT_EQ(read_output(dir / c.output_name), c.output_text);
        // The listing holds top-level names, so for art/logo.c the name to look for is art, which
        // the setup made already, and nothing is added. For logo.c the name is new and is sorted
        // in, because the comparison below is by order.
        const std::string top = fs::path(c.output_name).begin()->string();
        if (std::find(before.begin(), before.end(), top) == before.end()) {
            expected_entries.push_back(top);
            std::sort(expected_entries.begin(), expected_entries.end());
        }
    }
    // Nothing else is left behind, by a failed run least of all.
    EXPECT_EQ(dir_entries(dir), expected_entries);
}

INSTANTIATE_TEST_SUITE_P(Cases, Conversion, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<e2e_case>& info) { return info.param.name; });

// Holds just the input. The conversion is left to the caller, which can first put something in the
// way of logo.c.
fs::path converted_dir(const std::string& name)
{
    const fs::path dir = fresh_dir(name);
    write_file(dir / "logo.bmp", build_bmp(four_by_two));
    return dir;
}

const std::string four_by_two_8bit = generated_file(8, "logo", "0,65535\n", "4,2,", "1,1,0,0,\n0,1,0,1,\n");

TEST(ConversionOutput, ReplacesExistingFile)
{
    const fs::path dir = converted_dir("replace");
    // Far longer than the new text, so a file overwritten from its start without being shortened
    // would keep a tail of x and fail the comparison.
    write_text(dir / "logo.c", std::string(100000, 'x'));
    const tool_result r = run_tool(dir, {"logo.bmp", "-8"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_output(dir / "logo.c"), four_by_two_8bit);
    EXPECT_EQ(dir_entries(dir), (std::vector<std::string>{"logo.bmp", "logo.c"}));
}

TEST(ConversionOutput, NewFileGetsOrdinaryPermissions)
{
    SKIP_ON_WINDOWS("no umask or mode bits");
#if !defined(_WIN32)
    const fs::path dir = converted_dir("permissions");
    // The mask belongs to the process and is inherited by the tool it starts. It is put back
    // straight after the run, before the first ASSERT could leave the test with it still set.
    const mode_t old = umask(027);
    const tool_result r = run_tool(dir, {"logo.bmp", "-8"});
    umask(old);
    ASSERT_EQ(r.status, 0);
    struct stat st {};
    ASSERT_EQ(stat((dir / "logo.c").c_str(), &st), 0);
    // An ordinary new file asks for 0666, and the mask 027 takes away group write and all access
    // for others: 0640. A file made with private permissions, such as 0600, would fail here.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
}

TEST(ConversionOutput, FolderThatCannotTakeNewFiles)
{
    SKIP_ON_WINDOWS("folder permission bits are not Windows access control");
    const fs::path dir = converted_dir("readonly");
    write_text(dir / "logo.c", "kept");
    // Must come after both files are written. It replaces the folder's permissions with read and
    // search for everyone, so names in it can be looked up but not added.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    // Permission bits do not hold back root, so without unprivileged() the conversion could
    // succeed when the tests run as root.
    const tool_result r = run_tool(dir, {"logo.bmp", "-8"}, unprivileged());
    // Gives the owner write access again before the checks, so that the folder can be cleared
    // later whatever their result.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, four_by_two_console + "error opening out file logo.c\nPermission denied\n");
    EXPECT_EQ(read_file(dir / "logo.c"), "kept");
    EXPECT_EQ(dir_entries(dir), (std::vector<std::string>{"logo.bmp", "logo.c"}));
}

TEST(ConversionOutput, FolderWhereOutputShouldGo)
{
    const fs::path dir = converted_dir("folder_in_place");
    fs::create_directory(dir / "logo.c");
    // Shows that the folder in the output's place is neither replaced nor emptied.
    write_text(dir / "logo.c" / "inside", "kept");
    const tool_result r = run_tool(dir, {"logo.bmp", "-8"});
    EXPECT_EQ(r.status, 255);
    // Refused before anything is written, as any output that cannot stand there.
    EXPECT_EQ(r.out, four_by_two_console + "error opening out file logo.c\nIt is not a file that can be written.\n");
    EXPECT_EQ(read_file(dir / "logo.c" / "inside"), "kept");
    EXPECT_EQ(dir_entries(dir), (std::vector<std::string>{"logo.bmp", "logo.c"}));
}

TEST(ConversionOutput, FullTableWhenCountIsZero)
{
    const fs::path dir = fresh_dir("full_table");
    bmp_fixture fixture = random_image(8, 2, 256, 256);
    // In a BMP a count of 0 stands for the full table of the bit depth, 2^8 = 256 entries here.
    fixture.clr_used = 0;
    write_file(dir / "logo.bmp", build_bmp(fixture));
    const tool_result r = run_tool(dir, {"logo.bmp", "-8"});
    EXPECT_EQ(r.status, 0);
    // The colours are random, so the console is searched for telling lines instead of being
    // compared whole. Entry 255 proves that the listing reaches the end of the table, and 256
    // colours fit -8, so no warning may appear.
    EXPECT_NE(r.out.find("Number of colours used: 256\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nColour: 255 "), std::string::npos);
    EXPECT_EQ(r.out.find("WARNING"), std::string::npos);
}

} // namespace
