#include "rle8.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A code is at most 2 + 255 + 1 bytes: a literal with its pad byte.
constexpr std::size_t longest_code = 258;
constexpr std::size_t piece = std::size_t{1} << 16;

// The pixel data from some offset on, read a piece at a time into the
// calling thread's buffer, which keeps room for one code past each piece.
class code_stream {
public:
    code_stream(const rle8_read& read, std::uint64_t offset, std::uint64_t limit)
        : read_(read), next_(offset), limit_(limit)
    {
        thread_local std::vector<std::uint8_t> buffer;
        buffer.resize(piece + longest_code);
        buffer_ = buffer.data();
        at_ = end_ = buffer_;
    }

    // `n` bytes from the next code on, or null when the data ends first.
    const std::uint8_t* need(std::size_t n)
    {
        if (static_cast<std::size_t>(end_ - at_) >= n) return at_;
        return refill(n);
    }
    void advance(std::size_t n) { at_ += n; }
    // The bytes buffered from the next code on.
    std::size_t buffered() const { return static_cast<std::size_t>(end_ - at_); }
    std::uint64_t offset() const { return next_ - static_cast<std::uint64_t>(end_ - at_); }

private:
    const std::uint8_t* refill(std::size_t n)
    {
        std::size_t kept = static_cast<std::size_t>(end_ - at_);
        std::memmove(buffer_, at_, kept);
        at_ = buffer_;
        while (kept < n && next_ < limit_) {
            const auto room =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece + longest_code - kept, limit_ - next_));
            const std::size_t got = read_(next_, buffer_ + kept, room);
            if (got == 0) break;
            next_ += got;
            kept += got;
        }
        end_ = buffer_ + kept;
        return kept >= n ? at_ : nullptr;
    }

    const rle8_read& read_;
    std::uint8_t* buffer_ = nullptr;
    const std::uint8_t* at_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint64_t next_;  // the offset of the byte at end_
    std::uint64_t limit_; // nothing at or past it is read
};

// Runs and literals are mostly a few pixels long, where a call to memset or
// memcpy would cost more than the pixels: up to 16 are stored as two
// overlapping pieces of a fixed size, which stay within the n bytes.
void fill_pixels(std::uint8_t* to, std::uint8_t value, std::uint64_t n)
{
    if (n > 16) {
        std::memset(to, value, n);
        return;
    }
    const std::uint64_t repeated = value * std::uint64_t{0x0101010101010101};
    if (n >= 8) {
        std::memcpy(to, &repeated, 8);
        std::memcpy(to + n - 8, &repeated, 8);
    } else if (n >= 4) {
        std::memcpy(to, &repeated, 4);
        std::memcpy(to + n - 4, &repeated, 4);
    } else {
        to[0] = value;
        to[n / 2] = value;
        to[n - 1] = value;
    }
}

void copy_pixels(std::uint8_t* to, const std::uint8_t* from, std::uint64_t n)
{
    if (n > 16) {
        std::memcpy(to, from, n);
        return;
    }
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    if (n >= 8) {
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else {
        const std::uint8_t a = from[0];
        const std::uint8_t b = from[n / 2];
        const std::uint8_t c = from[n - 1];
        to[0] = a;
        to[n / 2] = b;
        to[n - 1] = c;
    }
}

// Where decoding is: the next code's offset, the stored row and the column
// (not capped: runs may carry it past the row's end).
struct cursor {
    std::uint64_t offset = 0;
    std::uint64_t row = 0;
    std::uint64_t column = 0;
};

enum class walk_end { stopped, ended, cut_short };

// The bytes of a literal of `n` pixels: the escape, the pixels, and a pad
// byte after an odd count.
std::size_t literal_bytes(std::uint8_t n)
{
    return 2 + std::size_t{n} + (n % 2);
}

// The bytes and the pixels of the run or literal at `p`.
std::size_t code_bytes(const std::uint8_t* p)
{
    return p[0] != 0 ? 2 : literal_bytes(p[1]);
}
std::uint8_t code_pixels(const std::uint8_t* p)
{
    return p[0] != 0 ? p[0] : p[1];
}

// Whether the run or literal at `p`, of `size` of the `bytes` buffered, is a
// stretch of its own: the next code, if buffered, is no run nor literal.
// Rows of one run each (a tall image's) are then taken without working out
// how far a stretch may go.
bool alone(const std::uint8_t* p, std::size_t size, std::size_t bytes)
{
    return bytes - size < 2 || (p[size] == 0 && p[size + 1] < 3);
}

// Steps through the codes from `at` by the BMP rules until `before` (called
// ahead of each code) says stop, the bitmap ends or the position passes the
// last row. Most codes are runs and literals, which change neither the row
// nor the bitmap's end. One followed by another is handed to `stretch`, with
// the `bytes` buffered from it on, to take as many of those that follow as
// it may without `before` being asked for each (only runs and literals whose
// bytes are all there) and return the bytes it took. One on its own is
// handed to `one`.
template <class Before, class One, class Stretch>
walk_end walk_codes(code_stream& codes, cursor& at, std::uint32_t height, Before&& before, One&& one, Stretch&& stretch)
{
    for (; at.row < height; at.offset = codes.offset()) {
        if (!before(at)) return walk_end::stopped;
        const std::uint8_t* p = codes.need(2);
        if (p == nullptr) return walk_end::cut_short;
        const std::uint8_t count = p[0];
        const std::uint8_t code = p[1];
        if (count != 0 || code > 2) {
            const std::size_t size = code_bytes(p);
            if (count == 0) {
                // A literal's pixels and its pad byte must all be there.
                p = codes.need(size);
                if (p == nullptr) return walk_end::cut_short;
            }
            if (alone(p, size, codes.buffered())) {
                one(at, p);
                at.column += code_pixels(p);
                codes.advance(size);
            } else {
                codes.advance(stretch(at, p, codes.buffered()));
            }
        } else if (code == 0) {
            at.column = 0;
            ++at.row;
            codes.advance(2);
        } else if (code == 1) {
            codes.advance(2);
            at.offset = codes.offset();
            return walk_end::ended;
        } else {
            p = codes.need(4);
            if (p == nullptr) return walk_end::cut_short;
            at.column += p[2];
            at.row += p[3];
            codes.advance(4);
        }
    }
    return walk_end::ended;
}

// The position in stored order, the column capped at the width.
std::uint64_t position(std::uint64_t row, std::uint64_t column, std::uint32_t width)
{
    return row * width + std::min<std::uint64_t>(column, width);
}

} // namespace

rle8_scan index_rle8(rle8_index& index, const rle8_read& read, const rle8_spacing& spacing)
{
    index.places.clear();
    index.end = 0;
    if (index.height == 0) return rle8_scan::complete;
    try {
        code_stream codes(read, 0, UINT64_MAX);
        cursor at;
        index.places.push_back({});
        std::uint64_t last_position = 0;
        const auto place_when_due = [&](const cursor& c) {
            const std::uint64_t here = position(c.row, c.column, index.width);
            if (c.offset - index.places.back().offset >= spacing.bytes || here - last_position >= spacing.pixels) {
                index.places.push_back({c.offset, static_cast<std::uint32_t>(c.row),
                                        static_cast<std::uint32_t>(std::min<std::uint64_t>(c.column, index.width))});
                last_position = here;
            }
            return true;
        };
        // A code moves the position at most 255: the codes of a stretch
        // for which no place can come due, by offset or by position, are
        // passed with a look at each only to add its count.
        const auto skip_stretch = [&](cursor& c, const std::uint8_t* p, std::size_t bytes) {
            const std::uint64_t here = position(c.row, c.column, index.width);
            // Codes may start before this many bytes on: each is two bytes
            // or more, and an even number of them.
            const std::size_t starts = static_cast<std::size_t>(
                std::min<std::uint64_t>(spacing.bytes - (c.offset - index.places.back().offset), bytes - 1));
            // At most 255 pixels a code: these many codes cannot reach the
            // pixel spacing (a shift where a division by 255 would cost
            // a row of a tall image as much as its codes).
            std::uint64_t codes_left = ((spacing.pixels - (here - last_position) - 1) >> 8) + 1;
            std::uint64_t column = c.column;
            const std::uint8_t* q = p;
            while (q < p + starts && codes_left != 0) {
                const auto runs = std::min<std::uint64_t>(codes_left, (p + starts - q + 1) / 2);
                const std::uint8_t* const runs_end = q + 2 * runs;
                const std::uint8_t* const from = q;
                while (q != runs_end && q[0] != 0) {
                    column += q[0];
                    q += 2;
                }
                codes_left -= static_cast<std::uint64_t>(q - from) / 2;
                if (q == runs_end) break;
                // A literal, or an escape that ends the stretch.
                if (q[1] < 3 || q - p + literal_bytes(q[1]) > bytes) break;
                column += q[1];
                q += literal_bytes(q[1]);
                --codes_left;
            }
            c.column = column;
            return static_cast<std::size_t>(q - p);
        };
        const auto skip_one = [](const cursor&, const std::uint8_t*) {};
        const walk_end how = walk_codes(codes, at, index.height, place_when_due, skip_one, skip_stretch);
        index.end = at.offset;
        return how == walk_end::cut_short ? rle8_scan::cut_short : rle8_scan::complete;
    } catch (const std::bad_alloc&) {
        return rle8_scan::out_of_memory;
    }
}

namespace {

// Decodes stored positions [from, to) (row * width + column) and puts each
// pixel that falls in reading-order pixels [first, first + count) into `out`.
bool decode_span(const rle8_index& index, const rle8_read& read, std::uint64_t from, std::uint64_t to,
                 std::uint64_t first, std::uint64_t count, std::uint8_t* out)
{
    const std::uint32_t width = index.width;
    const std::uint32_t height = index.height;
    // The last place at or before `from`: nothing in front of it writes a
    // position after it.
    const auto after = std::upper_bound(
        index.places.begin(), index.places.end(), from,
        [width](std::uint64_t p, const rle8_place& place) { return p < position(place.row, place.column, width); });
    const rle8_place& start = *std::prev(after);
    code_stream codes(read, start.offset, index.end);
    cursor at{start.offset, start.row, start.column};
    const std::uint64_t last = first + count;
    // Where the part of [first, last) that `n` pixels from `c` cover goes
    // in `out`, how many of the pixels are skipped in front of it and how
    // many it holds (0 for none).
    struct placed {
        std::uint64_t at = 0;
        std::uint64_t skip = 0;
        std::uint64_t length = 0;
    };
    // The reading-order index of the current row's first pixel, worked out
    // again only when the row changes.
    std::uint64_t row = UINT64_MAX;
    std::uint64_t row_begin = 0;
    const auto window = [&](const cursor& c, std::uint64_t n) {
        if (c.column >= width) return placed{};
        if (c.row != row) {
            row = c.row;
            row_begin = (height - 1 - row) * width;
        }
        const std::uint64_t begin = row_begin + c.column;
        const std::uint64_t end = begin + std::min<std::uint64_t>(n, width - c.column);
        const std::uint64_t lo = std::max(begin, first);
        const std::uint64_t hi = std::min(end, last);
        return lo < hi ? placed{lo - first, lo - begin, hi - lo} : placed{};
    };
    // Decoding goes on until the position reaches `to`. Past a row's end
    // the position stays at that end; codes there write nothing, so going on
    // to the next row's first code gives the same pixels.
    const std::uint64_t to_row = to / width;
    const std::uint64_t to_column = to % width;
    const auto before = [&](const cursor& c) { return c.row < to_row || (c.row == to_row && c.column < to_column); };
    // A run or literal through the window: the part of it in the range.
    const auto one = [&](const cursor& c, const std::uint8_t* p) {
        const placed w = window(c, code_pixels(p));
        if (w.length == 0) return;
        if (p[0] != 0) {
            fill_pixels(out + w.at, p[1], w.length);
        } else {
            copy_pixels(out + w.at, p + 2 + w.skip, w.length);
        }
    };
    // A stretch of runs and literals on one row; on the last row only those
    // that start before `to`. Runs and literals of up to 16 pixels that start
    // at least 16 before the end of the row's part of the range are each one
    // 16-byte store: the next code writes over what passes the code, and what
    // no code does is made 0 again at the stretch's end. Others are taken as
    // `one` takes them.
    const auto stretch = [&](cursor& c, const std::uint8_t* p, std::size_t bytes) {
        const std::uint64_t column_end = c.row == to_row ? to_column : UINT64_MAX;
        const std::uint64_t begin = (height - 1 - c.row) * width;
        // Columns [lo, hi) of this row are in the range.
        const std::uint64_t lo = first > begin ? first - begin : 0;
        const std::uint64_t hi = last > begin ? std::min<std::uint64_t>(width, last - begin) : 0;
        // A 16-byte store may start at columns [lo, store_end).
        const std::uint64_t store_end = hi >= 16 ? std::min(hi - 15, column_end) : 0;
        // Copies of what the loops use: stores through `out` could otherwise
        // change what the closure refers to, as far as the compiler knows.
        std::uint8_t* const row_out = out;
        const std::uint64_t shift = begin - first; // column + shift: the column's place in `out`, wrapping
        // Codes are an even number of bytes: each starts before `end`.
        const std::uint8_t* q = p;
        const std::uint8_t* const end = p + (bytes & ~std::size_t{1});
        std::uint64_t column = c.column;
        std::uint64_t stored_to = 0; // the 16-byte stores reach this column
        for (;;) {
            if (column >= lo) {
                while (q != end && column < store_end && static_cast<unsigned>(q[0] - 1) < 16) {
                    const std::uint64_t repeated = q[1] * std::uint64_t{0x0101010101010101};
                    std::uint8_t* to = row_out + (column + shift);
                    std::memcpy(to, &repeated, 8);
                    std::memcpy(to + 8, &repeated, 8);
                    stored_to = column + 16;
                    column += q[0];
                    q += 2;
                }
            }
            if (q == end || column >= column_end) break;
            const bool literal = q[0] == 0;
            const auto left = static_cast<std::size_t>(end - q);
            if (literal && (q[1] < 3 || literal_bytes(q[1]) > left)) break;
            if (literal && q[1] <= 16 && column >= lo && column < store_end && left >= 18) {
                std::memcpy(row_out + (column + shift), q + 2, 16);
                stored_to = column + 16;
            } else {
                one(cursor{0, c.row, column}, q);
            }
            column += code_pixels(q);
            q += code_bytes(q);
        }
        if (stored_to > column) std::memset(row_out + (column + shift), 0, stored_to - column);
        c.column = column;
        return static_cast<std::size_t>(q - p);
    };
    return walk_codes(codes, at, height, before, one, stretch) != walk_end::cut_short;
}

} // namespace

rle8_decode decode_rle8(const rle8_index& index, const rle8_read& read, std::uint64_t first, std::uint64_t count,
                        std::uint8_t* out)
{
    if (count == 0) return rle8_decode::decoded;
    std::memset(out, 0, count);
    if (index.places.empty()) return rle8_decode::decoded;
    const std::uint64_t width = index.width;
    const std::uint64_t r0 = first / width; // reading rows r0..r1 hold the range
    const std::uint64_t r1 = (first + count - 1) / width;
    const auto stored = [&](std::uint64_t r) { return index.height - 1 - r; };
    try {
        if (r0 == r1 || 2 * width <= count) {
            // Rows narrow against the range: all of them in one pass, from
            // the start of the lowest stored row to the end of the highest.
            const std::uint64_t from = r0 == r1 ? stored(r0) * width + first % width : stored(r1) * width;
            const std::uint64_t to = r0 == r1 ? from + count : (stored(r0) + 1) * width;
            return decode_span(index, read, from, to, first, count, out) ? rle8_decode::decoded
                                                                         : rle8_decode::read_failed;
        }
        // Wide rows: each row's part from its own place, so that the columns
        // between two parts are never decoded.
        for (std::uint64_t r = r0; r <= r1; ++r) {
            const std::uint64_t x0 = r == r0 ? first % width : 0;
            const std::uint64_t x1 = r == r1 ? (first + count - 1) % width + 1 : width;
            if (!decode_span(index, read, stored(r) * width + x0, stored(r) * width + x1, first, count, out)) {
                return rle8_decode::read_failed;
            }
        }
        return rle8_decode::decoded;
    } catch (const std::bad_alloc&) {
        return rle8_decode::out_of_memory;
    }
}
