// The manual page documents every message the converter prints.
#include <gtest/gtest.h>

#include "bmp_builder.h"

namespace {

TEST(ManPage, NamesEveryMessage)
{
    const std::string page = read_file(MAN_PAGE);
    // The fixed parts of each message, as the page's source holds them.
    const char* fragments[] = {
        "Vantoro BMP to Vantoro bitmap conversion utility",
        "usage:",
        "\"Error opening input file \"",
        "Error reading BMP header",
        "Error reading BMP info",
        "\"Unsupported BMP header size \"",
        "\"Number of colours used: \"",
        "Only 8bpp BMP files are supported",
        "\"Unsupported BMP compression \"",
        "\"Invalid BMP dimensions \"",
        "Width is not divisible by 4",
        "\"Ignoring \" n \" padding bytes at each line\"",
        "Error allocating temporary data buffer, is image too big?",
        "error reading BMP data",
        "Only palette PNG files are supported",
        "error reading PNG data",
        "\"Outputting c file: \"",
        "\"error opening out file \"",
        "WARNING!",
        "\"Your image has \" n \" different colors.\"",
        "But 4bpp mode only allows 16 different colors in the palette.",
        "But 2bpp mode only allows 4 different colors in the palette.",
        "The program will automatically IGNORE any colors used above this limit.",
        "\"error writing out file \"",
    };
    for (const char* fragment : fragments) {
        EXPECT_NE(page.find(fragment), std::string::npos) << fragment;
    }
}

} // namespace
