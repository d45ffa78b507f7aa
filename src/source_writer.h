// Writing the generated C source: layout, RGB565 palette and packed bitmap.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "bmp_reader.h"
#include "helpers.h"

std::uint16_t to_rgb565(const RGBQUAD& colour);

// The console warning for an image with more colours than the mode can
// index, or "" when the palette fits.
std::string palette_warning(const run_options& options, std::uint32_t colours);

// Writes the palette array, as many entries as the mode can index. Returns
// false when a write failed.
bool write_palette_array(std::FILE* out, const run_options& options, const std::string& identifier,
                         std::uint32_t colours, const RGBQUAD* palette);

// Writes the packed pixel values of the bitmap array, a comma behind each
// number and a line end behind every `width`-th. Returns false when a write failed.
bool write_bitmap_array(std::FILE* out, const run_options& options, const std::uint8_t* pixels, std::uint32_t count,
                        std::uint32_t width);

enum class write_outcome { written, input_failed, output_failed };

// Announces and writes `of_name` whole, taking the pixels from `pixels` as it
// goes, or leaves it as it was and prints why.
write_outcome write_source_file(const run_options& options, const std::string& justfile, const std::string& of_name,
                                const bmp_file& bmp, pixel_source& pixels);
