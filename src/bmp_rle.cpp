#include "bmp_rle.h"

#include <algorithm>
#include <cstring>

#include "byte_stream.h"

namespace {

// A run of `n` pixels from `code`: each the byte for RLE8; for RLE4 its high
// and its low half by turns.
template <unsigned Bits>
void put_run(std::uint8_t* to, std::uint64_t n, std::uint8_t code)
{
    if constexpr (Bits == 8) {
        std::memset(to, code, static_cast<std::size_t>(n));
    } else {
        for (std::uint64_t i = 0; i < n; ++i) to[i] = static_cast<std::uint8_t>(i % 2 == 0 ? code >> 4 : code & 15);
    }
}

// A literal's first `n` pixels from its bytes at `from`.
template <unsigned Bits>
void put_literal(std::uint8_t* to, std::uint64_t n, const std::uint8_t* from)
{
    if constexpr (Bits == 8) {
        std::memcpy(to, from, static_cast<std::size_t>(n));
    } else {
        for (std::uint64_t i = 0; i < n; ++i) {
            to[i] = static_cast<std::uint8_t>(i % 2 == 0 ? from[i / 2] >> 4 : from[i / 2] & 15);
        }
    }
}

template <unsigned Bits>
bool decode_rle(byte_stream& codes, std::uint32_t width, std::uint32_t height, std::uint8_t* out)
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
            if (const std::uint64_t n = span(count, to); n != 0) put_run<Bits>(to, n, code);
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
            // A literal of `code` pixels, its bytes padded to an even count.
            const std::size_t data = Bits == 8 ? code : (std::size_t{code} + 1) / 2;
            const std::size_t bytes = 2 + data + (data % 2);
            p = codes.need(bytes);
            if (p == nullptr) return false;
            if (const std::uint64_t n = span(code, to); n != 0) put_literal<Bits>(to, n, p + 2);
            column += code;
            codes.advance(bytes);
        }
    }
    return true;
}

} // namespace

bool decode_rle8(byte_stream& codes, std::uint32_t width, std::uint32_t height, std::uint8_t* out)
{
    return decode_rle<8>(codes, width, height, out);
}

bool decode_rle4(byte_stream& codes, std::uint32_t width, std::uint32_t height, std::uint8_t* out)
{
    return decode_rle<4>(codes, width, height, out);
}
