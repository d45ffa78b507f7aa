// JPEG input through libjpeg-turbo: baseline, progressive or arithmetic
// coded, grey or colour, decoded with the library's default (accurate)
// method to 8-bit RGBA. Orientation tags are not read. A file whose data
// is cut short or corrupt fails with the read message, CMYK and YCCK files
// (and any other colour space) with their own.
#pragma once

#include "failure.h"
#include "picture.h"

class input_file;

// The sides from the headers; past the pixel limit, the allocation message.
outcome read_jpeg_sides(const input_file& in, picture_sides& sides);

// The pixels, to `take`.
outcome decode_jpeg(const input_file& in, const rgba_taker& take);
