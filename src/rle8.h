// RLE8 pixel data, indexed as it is read (in parts at once on large files)
// and then decoded a row range at a time from just the codes that range
// needs, so that neither the decoded image nor the codes are held whole and
// rows decode independently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// A place where decoding can start: the offset of a code in the pixel data,
// the stored row it belongs to and the column decoding is at there (capped at
// the width). Each written row has one where its codes begin (after a line
// end, or after a delta, at the column the delta left), and long rows have
// more, one at least every rle8_checkpoint_bytes of codes. Rows without any
// are never written: all their pixels are index 0.
struct rle8_row_start {
    std::uint32_t row = 0; // stored row, 0 the bottom one
    std::uint32_t column = 0;
    std::uint64_t offset = 0;
    bool operator==(const rle8_row_start&) const = default;
};

inline constexpr std::uint64_t rle8_checkpoint_bytes = std::uint64_t{1} << 16;

struct rle8_image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<rle8_row_start> rows; // in stream order: by offset, row and column alike
    std::uint64_t end = 0;            // the offset just past the last code decoding reads
};

enum class rle8_scan { complete, cut_short, out_of_memory };

// Reads the pixel data's bytes from `offset` on into `to` (at most `room` of
// them) and returns how many; 0 past the data's end or when it cannot be
// read. Called from several threads at once.
using rle8_read = std::function<std::size_t(std::uint64_t offset, std::uint8_t* to, std::size_t room)>;

// Parts of the data at least this long are indexed at once on their own threads.
inline constexpr std::uint64_t rle8_part_bytes = std::uint64_t{1} << 21;

// Reads the codes as the BMP rules do (runs, literals with their pad byte,
// line ends, deltas, the end of the bitmap; decoding ends there or once the
// position has moved past the last row) and records where rows begin.
// cut_short when the data ends before decoding does. The data is `size`
// bytes long, cut into at most `parts` parts of at least `part_bytes`.
rle8_scan index_rle8(rle8_image& image, const rle8_read& read, std::uint64_t size, unsigned parts,
                     std::uint64_t part_bytes = rle8_part_bytes);

// The bytes of pixel data, [begin, end), that decoding columns [x0, x1) of
// stored row `row` reads; empty for a row without codes.
struct rle8_span {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};
rle8_span rle8_codes(const rle8_image& image, std::uint32_t row, std::uint32_t x0, std::uint32_t x1);

// Columns [x0, x1) of stored row `row`, decoded into `out` (x1 - x0 bytes)
// from `codes`, which hold the pixel data's bytes [held.begin, held.end), a
// span that covers rle8_codes for the same columns. Runs and literals that
// pass the row's end are cut there.
void decode_rle8_row(const rle8_image& image, const std::uint8_t* codes, rle8_span held, std::uint32_t row,
                     std::uint32_t x0, std::uint32_t x1, std::uint8_t* out);
