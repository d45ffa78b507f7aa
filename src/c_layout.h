// The generated file's C text around the bitmap numbers, in file order:
// the opening comment and include, the palette array, the bitmap array's
// opening with its dimension line, and the closing text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "image.h"
#include "output_file.h"
#include "pixel_mode.h"

// The generated file's line end: the platform's text line end, written by the
// formatter itself so that the file is written in binary mode, in large
// pieces, everywhere.
inline constexpr std::string_view line_end = text_line_end;

// `text` with each "\n" made the platform's line end.
std::string platform_text(std::string_view text);

// The mode's header comment, its end and the include line.
std::string file_opening(pixel_mode mode);

std::uint16_t to_rgb565(const palette_colour& colour);

// The console warning for an image with more colours than the mode can
// index, or "" when the palette fits.
std::string palette_warning(pixel_mode mode, std::uint32_t colours);

// Palette entries the palette array holds: as many as the mode indexes, or
// fewer when the palette has fewer.
std::uint32_t colours_written(pixel_mode mode, const palette_table& palette);

// The palette array: the first colours_written entries in RGB565, all on
// one line, and the blank line behind the array.
std::string palette_array(pixel_mode mode, const std::string& identifier, const palette_table& palette);

// The bitmap array's first two lines: its name and the width and height.
std::string bitmap_opening(const std::string& identifier, std::uint32_t width, std::uint32_t height);

// What follows the last number. The file ends on it, without a line end.
std::string file_closing();
