// A BMP's pixels: an indexed one's decoded whole into the image record
// (stored rows of 1, 4 or 8 bits, bottom-up or top-down, or RLE8 or RLE4
// codes), a truecolour one's handed on as RGBA.
#pragma once

#include <cstdint>
#include <functional>

#include "bmp_header.h"
#include "failure.h"
#include "image.h"

class input_file;

// Fills `img` (its size, palette and indices) from `in`, whose headers have
// passed the checks. Fails with the allocation message past the pixel limit
// (before any memory is taken) or without memory, and with the read message
// when the file does not hold the pixels the headers describe. The padding behind the last
// stored row is never read, so it need not be there.
outcome decode_bmp(const input_file& in, const bmp_headers& headers, image& img);

// Whether the stored rows the headers describe are all in the file (RLE
// codes always may be), which they must be before memory is taken for
// them; the last row's padding need not be.
bool rows_in_file(const input_file& in, const bmp_headers& headers);

// A truecolour BMP's pixels (16, 24 or 32 bits, each channel where its mask
// says, scaled to 8 bits and rounded; opaque without an alpha mask) handed
// to `take` as 8-bit RGBA in reading order, some at a time, the file read in
// pieces of about 64 KiB. The same failures as `decode_bmp`.
outcome decode_bmp_rgba(const input_file& in, const bmp_headers& headers,
                        const std::function<void(const std::uint8_t* rgba, std::uint64_t count)>& take);
