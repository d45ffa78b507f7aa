// A BMP's pixels, decoded whole into the image record: stored rows, bottom-up
// or top-down, or RLE8 codes.
#pragma once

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
