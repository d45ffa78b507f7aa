// The text of the bitmap array's numbers: packing the pixel indices and
// writing each number with its comma and the line breaks.
#pragma once

#include <cstddef>
#include <cstdint>

// The most text `count` pixels can give: 4 bytes a number and a line end each.
std::size_t text_capacity(std::uint64_t count, unsigned per_number);

// Writes the text of pixels [first, first + count) of the whole sequence at
// `p` and returns its end. `first` is a multiple of 4, so no number starts
// before it. Each number is followed by a comma, and every `width`-th number
// of the whole array by a line end. A last number short of pixels has its
// low fields 0.
char* format_run(char* p, const std::uint8_t* pixels, std::uint64_t first, std::uint64_t count, unsigned per_number,
                 std::uint32_t width);
