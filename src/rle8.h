// RLE8 pixel data, indexed once and then decoded a row range at a time, so
// that the decoded image is never held whole and rows decode independently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Where a stored row's codes begin: the offset into the pixel data and the
// column a delta left the position at (capped at the width). Rows without an
// entry are never written: all their pixels are index 0.
struct rle8_row_start {
    std::uint32_t row = 0; // stored row, 0 the bottom one
    std::uint32_t column = 0;
    std::uint64_t offset = 0;
};

struct rle8_image {
    std::unique_ptr<std::uint8_t[]> data; // the pixel data as the file holds it
    std::size_t size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<rle8_row_start> rows; // by stored row, ascending
};

enum class rle8_scan { complete, cut_short, out_of_memory };

// Reads the codes of `image.data` as the BMP rules do (runs, literals with
// their pad byte, line ends, deltas, the end of the bitmap; decoding ends
// there or once the position has moved past the last row) and records where
// each stored row begins. cut_short when the data ends before decoding does.
rle8_scan index_rle8(rle8_image& image);

// Columns [x0, x1) of stored row `row`, decoded into `out` (x1 - x0 bytes):
// runs and literals that pass the row's end are cut there.
void decode_rle8_row(const rle8_image& image, std::uint32_t row, std::uint32_t x0, std::uint32_t x1, std::uint8_t* out);
