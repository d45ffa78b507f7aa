#include "rle8.h"

#include <algorithm>
#include <cstring>

#include "byte_stream.h"

bool decode_rle8(byte_stream& codes, std::uint32_t width, std::uint32_t height, std::uint8_t* out)
{
    // The stored row (0 the bottom one) and the column decoding is at; a
    // column may pass the width, where pixels are dropped.
    std::uint64_t row = 0;
    std::uint64_t column = 0;
    // The pixels [column, column + n) of the current row that are in the
    // image, as a place in `out` and a count.
    const auto span = [&](std::uint64_t n, std::uint8_t*& to) {
        if (column >= width) return std::uint64_t{0};
        to = out + (height - 1 - row) * std::uint64_t{width} + column;
        return std::min<std::uint64_t>(n, width - column);
    };
    while (row < height) {
        const std::uint8_t* p = codes.need(2);
        if (p == nullptr) return false;
        const std::uint8_t count = p[0];
        const std::uint8_t code = p[1];
        std::uint8_t* to = nullptr;
        if (count != 0) {
            // A run: `count` pixels of index `code`.
            if (const std::uint64_t n = span(count, to); n != 0) std::memset(to, code, n);
            column += count;
            codes.advance(2);
        } else if (code == 0) {
            // The end of a line.
            column = 0;
            ++row;
            codes.advance(2);
        } else if (code == 1) {
            // The end of the bitmap.
            codes.advance(2);
            break;
        } else if (code == 2) {
            // A delta: right and up by the next two bytes.
            p = codes.need(4);
            if (p == nullptr) return false;
            column += p[2];
            row += p[3];
            codes.advance(4);
        } else {
            // A literal of `code` pixels, padded to an even count of bytes.
            const std::size_t bytes = 2 + std::size_t{code} + (code % 2);
            p = codes.need(bytes);
            if (p == nullptr) return false;
            if (const std::uint64_t n = span(code, to); n != 0) std::memcpy(to, p + 2, n);
            column += code;
            codes.advance(bytes);
        }
    }
    return true;
}
