// Shared pieces of the end-to-end tests: expected console texts and files.
#pragma once

#include <string>

#include "bmp_builder.h"

inline const std::string banner = "Vantoro BMP to Vantoro bitmap conversion utility\n";

// What the program echoes of the arguments "logo.bmp" and a mode.
inline const std::string logo_echo = "file: logo.bmp strlen file: 8 justfile: logo ";

inline const std::string usage = "bmp2vantoro: usage:\n\tbmp2vantoro infile -2/-4 [-p]\nwhere\n"
                                 "\tinfile is an 8bpp Microsoft(tm) BMP file\n"
                                 "\t-2 will generate 2-bit colors\n\t-4 will generate 4-bit colors\n"
                                 "\t-p will include palette in output\n";

inline const std::string black_white_listing = "Colour: 0  r:0   g:0   b:0  \nColour: 1  r:255 g:255 b:255\n";

inline std::string header_comment(int bits)
{
    if (bits == 8) return "\n\n/*\n * BMP image as 8bpp (up to 256 color index) data\n";
    if (bits == 4) return "\n\n/*\n * BMP image as 4bpp (16 color index) data\n";
    return "\n\n/*\n * BMP image as 2bpp (4 color) data\n";
}

// The whole generated file around a given palette line and bitmap body.
inline std::string generated_file(int bits, const std::string& identifier, const std::string& palette_values,
                                  const std::string& dimensions, const std::string& body)
{
    return header_comment(bits) + " */\n\n#include <stdint.h>\n\nconst uint16_t " + identifier + "_pal[] = {\n" +
           palette_values + "};\n\nconst uint8_t " + identifier + "[] = {\n" + dimensions + "\n" + body + "\n};";
}

inline bmp_fixture black_white(std::int32_t width, std::int32_t height, std::vector<std::uint8_t> pixels)
{
    bmp_fixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.palette = {{0, 0, 0}, {255, 255, 255}};
    fixture.pixels = std::move(pixels);
    return fixture;
}
