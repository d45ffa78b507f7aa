#include "rle8.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Most runs and literals are a few pixels long, for which a library call
// costs more than the bytes: up to 16 are stored in a few fixed-size writes,
// exactly as many as there are.
inline void copy_small(std::uint8_t* to, const std::uint8_t* from, std::uint64_t n)
{
    if (n & 16) {
        std::memcpy(to, from, 16);
        return;
    }
    if (n & 8) {
        std::memcpy(to, from, 8);
        to += 8;
        from += 8;
    }
    if (n & 4) {
        std::memcpy(to, from, 4);
        to += 4;
        from += 4;
    }
    if (n & 2) {
        std::memcpy(to, from, 2);
        to += 2;
        from += 2;
    }
    if (n & 1) *to = *from;
}

inline void fill(std::uint8_t* to, std::uint8_t value, std::uint64_t n)
{
    if (n > 16) {
        std::memset(to, value, n);
        return;
    }
    std::uint8_t pattern[16];
    std::memset(pattern, value, sizeof pattern);
    copy_small(to, pattern, n);
}

inline void copy(std::uint8_t* to, const std::uint8_t* from, std::uint64_t n)
{
    if (n > 16) {
        std::memcpy(to, from, n);
        return;
    }
    copy_small(to, from, n);
}

void record(rle8_image& image, std::uint64_t row, std::uint64_t column, std::size_t offset)
{
    image.rows.push_back({static_cast<std::uint32_t>(row),
                          static_cast<std::uint32_t>(std::min<std::uint64_t>(column, image.width)), offset});
}

} // namespace

rle8_scan index_rle8(rle8_image& image)
{
    const std::uint8_t* data = image.data.get();
    const std::size_t size = image.size;
    std::size_t at = 0;
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    try {
        image.rows.clear();
        if (image.height == 0) return rle8_scan::complete;
        record(image, 0, 0, 0);
        while (y < image.height) {
            // Runs are most of the codes: skip them in a loop of their own.
            while (size - at >= 2 && data[at] != 0) {
                x += data[at];
                at += 2;
            }
            if (size - at < 2) return rle8_scan::cut_short;
            const std::uint8_t code = data[at + 1];
            at += 2;
            if (code == 0) {
                x = 0;
                ++y;
                if (y < image.height) record(image, y, 0, at);
            } else if (code == 1) {
                break;
            } else if (code == 2) {
                if (size - at < 2) return rle8_scan::cut_short;
                x += data[at];
                const std::uint8_t dy = data[at + 1];
                at += 2;
                if (dy > 0) {
                    y += dy;
                    if (y < image.height) record(image, y, x, at);
                }
            } else {
                const std::size_t bytes = code + (code % 2);
                // The literal's pixels must be there; a missing pad byte also ends the data early.
                if (size - at < bytes) return rle8_scan::cut_short;
                x += code;
                at += bytes;
            }
        }
    } catch (const std::bad_alloc&) {
        return rle8_scan::out_of_memory;
    }
    return rle8_scan::complete;
}

void decode_rle8_row(const rle8_image& image, std::uint32_t row, std::uint32_t x0, std::uint32_t x1, std::uint8_t* out)
{
    std::memset(out, 0, x1 - x0);
    const auto start = std::lower_bound(image.rows.begin(), image.rows.end(), row,
                                        [](const rle8_row_start& s, std::uint32_t r) { return s.row < r; });
    if (start == image.rows.end() || start->row != row) return;

    const std::uint8_t* data = image.data.get();
    const std::size_t size = image.size;
    std::size_t at = start->offset;
    std::uint64_t x = start->column;
    // Puts pixels [from, from + n) of the row, as far as they fall in [x0, x1).
    const auto overlap = [&](std::uint64_t from, std::uint64_t n, std::uint64_t& lo, std::uint64_t& hi) {
        lo = std::max<std::uint64_t>(from, x0);
        hi = std::min<std::uint64_t>(from + n, x1);
        return lo < hi;
    };
    while (x < x1 && size - at >= 2) {
        // Runs wholly inside the wanted columns, most of them, in a loop of their own.
        while (x >= x0 && size - at >= 2 && data[at] != 0 && x + data[at] <= x1) {
            fill(out + (x - x0), data[at + 1], data[at]);
            x += data[at];
            at += 2;
        }
        if (x >= x1 || size - at < 2) break;
        const std::uint8_t count = data[at];
        const std::uint8_t code = data[at + 1];
        at += 2;
        std::uint64_t lo = 0;
        std::uint64_t hi = 0;
        if (count > 0) {
            if (overlap(x, count, lo, hi)) fill(out + (lo - x0), code, hi - lo);
            x += count;
        } else if (code == 0 || code == 1) {
            return; // the row ends, or the bitmap
        } else if (code == 2) {
            if (size - at < 2 || data[at + 1] > 0) return; // a delta to a later row ends this one
            x += data[at];
            at += 2;
        } else {
            if (size - at < code) return;
            if (overlap(x, code, lo, hi)) copy(out + (lo - x0), data + at + (lo - x), hi - lo);
            x += code;
            at += code + (code % 2);
        }
    }
}
