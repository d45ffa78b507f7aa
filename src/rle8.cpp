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

// Steps through the codes from `at` by the BMP rules until `before` (called
// ahead of each code) says stop, the bitmap ends or the position passes the
// last row. Most codes are runs, and runs change neither the row nor the
// bitmap's end: a stretch of them is handed to `runs` whole, with the codes
// buffered (`pairs` of two bytes, the first a run), to take as many as it
// may without `before` being asked for each: at least the first, and only
// while they are runs. Literals are handed to `literal` with the place they
// start at.
template <class Before, class Runs, class Literal>
walk_end walk_codes(code_stream& codes, cursor& at, std::uint32_t height, Before&& before, Runs&& runs,
                    Literal&& literal)
{
    for (; at.row < height; at.offset = codes.offset()) {
        if (!before(at)) return walk_end::stopped;
        const std::uint8_t* p = codes.need(2);
        if (p == nullptr) return walk_end::cut_short;
        const std::uint8_t count = p[0];
        const std::uint8_t code = p[1];
        if (count != 0) {
            codes.advance(2 * runs(at, p, codes.buffered() / 2));
        } else if (code == 0) {
            at.column = 0;
            ++at.row;
            codes.advance(2);
        } else if (code == 1) {
            codes.advance(2);
            at.offset = codes.offset();
            return walk_end::ended;
        } else if (code == 2) {
            p = codes.need(4);
            if (p == nullptr) return walk_end::cut_short;
            at.column += p[2];
            at.row += p[3];
            codes.advance(4);
        } else {
            // The literal's pixels and its pad byte must all be there.
            const std::size_t bytes = 2 + code + (code % 2);
            p = codes.need(bytes);
            if (p == nullptr) return walk_end::cut_short;
            literal(at, code, p + 2);
            at.column += code;
            codes.advance(bytes);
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
        // A stretch of runs moves the position at most 255 a code and the
        // offset 2 a code: the codes for which no place can come due are
        // passed without a look at each.
        const auto skip_runs = [&](cursor& c, const std::uint8_t* p, std::size_t pairs) {
            const std::uint64_t here = position(c.row, c.column, index.width);
            const std::uint64_t by_bytes = (spacing.bytes - (c.offset - index.places.back().offset) + 1) / 2;
            const std::uint64_t by_pixels = (spacing.pixels - (here - last_position) + 254) / 255;
            const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>({pairs, by_bytes, by_pixels}));
            std::uint64_t column = c.column + p[0];
            std::size_t taken = 1;
            while (taken < most && p[2 * taken] != 0) column += p[2 * taken++];
            c.column = column;
            return taken;
        };
        const auto skip_literal = [](const cursor&, std::uint8_t, const std::uint8_t*) {};
        const walk_end how = walk_codes(codes, at, index.height, place_when_due, skip_runs, skip_literal);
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
    // A stretch of runs on one row; on the last row only those that start
    // before `to`. Runs of up to 16 pixels that start at least 16 before
    // the end of the row's part of the range are each one 16-byte store: the
    // next code writes over what passes the run, and what no code does is
    // made 0 again at the stretch's end. Other runs go through the window.
    const auto runs = [&](cursor& c, const std::uint8_t* codes, std::size_t pairs) {
        const std::uint64_t column_end = c.row == to_row ? to_column : UINT64_MAX;
        const std::uint64_t begin = (height - 1 - c.row) * width;
        // Columns [lo, hi) of this row are in the range.
        const std::uint64_t lo = first > begin ? first - begin : 0;
        const std::uint64_t hi = last > begin ? std::min<std::uint64_t>(width, last - begin) : 0;
        // A 16-byte store may start at columns [lo, store_end).
        const std::uint64_t store_end = hi >= 16 ? std::min(hi - 15, column_end) : 0;
        const std::uint8_t* p = codes;
        const std::uint8_t* const end = codes + 2 * pairs;
        std::uint64_t column = c.column;
        std::uint64_t stored_to = 0; // the 16-byte stores reach this column
        for (;;) {
            if (column >= lo) {
                while (p != end && column < store_end && static_cast<unsigned>(p[0] - 1) < 16) {
                    const std::uint64_t repeated = p[1] * std::uint64_t{0x0101010101010101};
                    std::uint8_t* to = out + (begin + column - first);
                    std::memcpy(to, &repeated, 8);
                    std::memcpy(to + 8, &repeated, 8);
                    stored_to = column + 16;
                    column += p[0];
                    p += 2;
                }
            }
            if (p == end || p[0] == 0 || column >= column_end) break;
            const placed w = window(cursor{0, c.row, column}, p[0]);
            if (w.length != 0) fill_pixels(out + w.at, p[1], w.length);
            column += p[0];
            p += 2;
        }
        if (stored_to > column) std::memset(out + (begin + column - first), 0, stored_to - column);
        c.column = column;
        return static_cast<std::size_t>(p - codes) / 2;
    };
    const auto literal = [&](const cursor& c, std::uint8_t n, const std::uint8_t* pixels) {
        const placed p = window(c, n);
        if (p.length != 0) copy_pixels(out + p.at, pixels + p.skip, p.length);
    };
    return walk_codes(codes, at, height, before, runs, literal) != walk_end::cut_short;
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
