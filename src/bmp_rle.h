// RLE8 and RLE4 pixel data, decoded in one pass by the BMP rules.
#pragma once

#include <cstdint>

class byte_stream;

// Decodes the codes that `codes` reads into `out`, width * height bytes in
// reading order (the top row, stored last, first; each row left to right),
// which the caller has zeroed: pixels no code writes stay index 0. Runs,
// literals (with the pad byte after an odd count), line ends, deltas and the
// end of the bitmap are taken as the BMP rules say; runs and literals that
// pass a row's end are cut there; decoding ends at the end of the bitmap or
// once the position has moved past the last row. False when the data ends
// before decoding does.
bool decode_rle8(byte_stream& codes, std::uint32_t width, std::uint32_t height, std::uint8_t* out);

// The same for RLE4: a run's pixels are the high and the low half of its
// byte by turns, and a literal's pixels the halves of its bytes in order.
bool decode_rle4(byte_stream& codes, std::uint32_t width, std::uint32_t height, std::uint8_t* out);
