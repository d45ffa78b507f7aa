// RLE8 pixel data: indexed in one pass over the codes, then decoded a range
// of pixels at a time from the nearest recorded place in front of it, so that
// neither the codes nor the decoded image are ever held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// A place where decoding can start: the offset of a code in the pixel data,
// and the stored row (0 the bottom one) and column decoding is at there, the
// column capped at the width (past it, pixels are dropped either way).
struct rle8_place {
    std::uint64_t offset = 0;
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    bool operator==(const rle8_place&) const = default;
};

// How far apart the index's places are: a new one once decoding has moved
// this many bytes of codes or this many pixel positions past the last. A
// range is then decoded from at most that much in front of it, and a file's
// places take little memory whatever its codes or its declared size.
struct rle8_spacing {
    std::uint64_t bytes = std::uint64_t{1} << 14;
    std::uint64_t pixels = std::uint64_t{1} << 18;
};

struct rle8_index {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<rle8_place> places; // in stream order: by offset and position alike
    std::uint64_t end = 0;          // the offset just past the last code decoding reads
};

// Reads the pixel data's bytes from `offset` on into `to` (at most `room` of
// them) and returns how many; 0 past the data's end or when it cannot be
// read. Called from several threads at once.
using rle8_read = std::function<std::size_t(std::uint64_t offset, std::uint8_t* to, std::size_t room)>;

enum class rle8_scan { complete, cut_short, out_of_memory };

// Reads the codes as the BMP rules do (runs, literals with their pad byte,
// line ends, deltas, the end of the bitmap; decoding ends there or once the
// position has moved past the last row) and records places to start from.
// cut_short when the data ends before decoding does.
rle8_scan index_rle8(rle8_index& index, const rle8_read& read, const rle8_spacing& spacing = {});

enum class rle8_decode { decoded, read_failed, out_of_memory };

// Pixels [first, first + count) in reading order (the top row, stored last,
// first; each row left to right) into `out`. Pixels no code writes are index
// 0; runs and literals that pass a row's end are cut there. read_failed when
// the codes the index found can no longer be read.
rle8_decode decode_rle8(const rle8_index& index, const rle8_read& read, std::uint64_t first, std::uint64_t count,
                        std::uint8_t* out);
