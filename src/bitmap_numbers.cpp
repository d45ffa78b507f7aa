#include "bitmap_numbers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "display_model.h"
#include "line_end.h"

namespace {

// The text of every byte value with its comma, "0," to "255,", each entry
// with its length in one 8-byte load.
struct number_entry {
    std::array<char, 4> text;
    std::uint32_t length;
};

constexpr std::array<number_entry, 256> make_number_texts()
{
    std::array<number_entry, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned n = 0;
        if (v >= 100) t[v].text[n++] = static_cast<char>('0' + v / 100);
        if (v >= 10) t[v].text[n++] = static_cast<char>('0' + v / 10 % 10);
        t[v].text[n++] = static_cast<char>('0' + v % 10);
        t[v].text[n] = ',';
        t[v].length = n + 1;
    }
    return t;
}

constexpr std::array<number_entry, 256> numbers = make_number_texts();

// Four bytes loaded in one piece, as a little-endian number.
std::uint32_t little_endian(std::uint32_t loaded)
{
    if constexpr (std::endian::native == std::endian::big) {
        return (loaded >> 24) | (loaded >> 8 & 0xFF00u) | (loaded << 8 & 0xFF0000u) | (loaded << 24);
    }
    return loaded;
}

// One whole number from `Bits`-bit fields, earliest pixel in the top bits.
// Indices are cut to their field, the mode's index_field in each byte. The
// fields are gathered by one multiply:
// each pixel's field, masked in its own byte of a little-endian load, is
// shifted into place by one term of the factor, and no two terms' bits meet.
template <unsigned Bits>
unsigned pack_whole(const std::uint8_t* p)
{
    if constexpr (Bits == 8) {
        return p[0];
    } else if constexpr (Bits == 4) {
        const unsigned x = (p[0] | unsigned{p[1]} << 8) & (index_field(pixel_mode::bits4) * 0x0101u);
        return (x * 0x1001u) >> 8 & 0xFFu;
    } else {
        std::uint32_t x = 0;
        std::memcpy(&x, p, 4);
        x = little_endian(x) & (index_field(pixel_mode::bits2) * 0x01010101u);
        return (x * 0x40100401u) >> 24;
    }
}

// The hot loop: the text of `n` whole numbers from `pixels` at `p`; returns
// the new end. A free function over locals, so that stores through `p`
// cannot touch its state.
template <unsigned Bits>
char* format_numbers(char* p, const std::uint8_t* pixels, std::uint32_t n)
{
    constexpr unsigned per_number = 8 / Bits;
    for (std::uint32_t i = 0; i < n; ++i) {
        const number_entry& t = numbers[pack_whole<Bits>(pixels + std::size_t{i} * per_number)];
        std::memcpy(p, t.text.data(), 4);
        p += t.length;
    }
    return p;
}

char* format_numbers(char* p, const std::uint8_t* pixels, std::uint32_t n, unsigned per_number)
{
    if (per_number == 1) return format_numbers<8>(p, pixels, n);
    if (per_number == 2) return format_numbers<4>(p, pixels, n);
    return format_numbers<2>(p, pixels, n);
}

} // namespace

std::size_t text_capacity(std::uint64_t count, unsigned per_number)
{
    return static_cast<std::size_t>((count + per_number - 1) / per_number * (4 + line_end.size()) + 8);
}

char* format_run(char* p, const std::uint8_t* pixels, std::uint64_t first, std::uint64_t count, unsigned per_number,
                 std::uint32_t width)
{
    auto on_line = static_cast<std::uint32_t>(first / per_number % width);
    std::uint64_t whole = count / per_number;
    while (whole != 0) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(width - on_line, whole));
        p = format_numbers(p, pixels, n, per_number);
        pixels += std::size_t{n} * per_number;
        whole -= n;
        on_line += n;
        if (on_line == width) {
            std::memcpy(p, line_end.data(), line_end.size());
            p += line_end.size();
            on_line = 0;
        }
    }
    const auto left = static_cast<unsigned>(count % per_number);
    if (left != 0) {
        // The pixels left over, the missing ones 0.
        std::uint8_t last[4] = {};
        std::memcpy(last, pixels, left);
        p = format_numbers(p, last, 1, per_number);
        if (++on_line == width) {
            std::memcpy(p, line_end.data(), line_end.size());
            p += line_end.size();
        }
    }
    return p;
}
