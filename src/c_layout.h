// The generated file's C text around the bitmap numbers, in file order:
// the opening comment and include, the palette array, the bitmap array's
// opening with its dimension line, and the closing text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bmp_header.h"
#include "helpers.h"

// The mode's header comment, its end and the include line.
std::string file_opening(const run_options& options);

std::uint16_t to_rgb565(const RGBQUAD& colour);

// The most palette entries the mode can index: 256, 16 or 4.
std::uint32_t palette_limit(const run_options& options);

// The console warning for an image with more colours than the mode can
// index, or "" when the palette fits.
std::string palette_warning(const run_options& options, std::uint32_t colours);

// The palette array: the first min(limit, colours) entries in RGB565, all on
// one line, and the blank line behind the array.
std::string palette_array(const run_options& options, const std::string& identifier, std::uint32_t colours,
                          const RGBQUAD* palette);

// The bitmap array's first two lines: its name and the width and height.
std::string bitmap_opening(const std::string& identifier, std::uint32_t width, std::uint32_t height);

// What follows the last number. The file ends on it, without a line end.
#if defined(_WIN32)
inline constexpr std::string_view file_closing = "\r\n};";
#else
inline constexpr std::string_view file_closing = "\n};";
#endif
