// Writing the generated C source: layout, RGB565 palette and packed bitmap.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "bmp_reader.h"
#include "helpers.h"

std::uint16_t to_rgb565(const RGBQUAD& colour);

// Writes the palette array and prints the colour warning when the image has
// more colours than the mode can index. Returns false when a write failed.
bool write_palette_array(std::FILE* out, const run_options& options, const std::string& identifier,
                         std::uint32_t colours, const RGBQUAD* palette);

// Writes the packed pixel values of the bitmap array, a comma behind each
// number and a line end behind every `width`-th. Returns false when a write failed.
bool write_bitmap_array(std::FILE* out, const run_options& options, const std::uint8_t* pixels,
                        std::uint32_t count, std::uint32_t width);

// Announces and writes `of_name` whole, or leaves it as it was and prints why.
bool write_source_file(const run_options& options, const std::string& justfile, const std::string& of_name,
                       const bmp_file& bmp, const pixel_buffer& pixels);
