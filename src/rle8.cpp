#include "rle8.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace {

// The decoder's fast path stores each run or literal of up to this many
// pixels as one block of this size.
constexpr std::uint64_t fast_block = 32;

// A run's value repeated over a block, in 8-byte stores of one multiplied
// number (twice as fast here as the vector stores a 32-byte memset gives).
inline void store_block(std::uint8_t* to, std::uint8_t value)
{
    const std::uint64_t repeated = value * std::uint64_t{0x0101010101010101};
    for (std::uint64_t i = 0; i < fast_block; i += 8) std::memcpy(to + i, &repeated, 8);
}

// A code is at most 2 + 255 + 1 bytes: a literal with its pad byte.
constexpr std::size_t longest_code = 258;

// The pixel data from some offset on, read a piece at a time into one buffer
// with room for one code past each piece.
class code_reader {
public:
    static constexpr std::size_t piece = std::size_t{1} << 18;

    code_reader(const rle8_read& read, std::uint64_t offset)
        : read_(read), buffer_(new std::uint8_t[capacity]), next_(offset)
    {
        at = end = buffer_.get();
    }

    const std::uint8_t* at;  // the next code
    const std::uint8_t* end; // the end of what has been read

    std::uint64_t offset() const { return next_ - static_cast<std::uint64_t>(end - at); }

    // Makes `need` bytes from `at` on available, unless the data ends first.
    bool have(std::size_t need)
    {
        while (static_cast<std::size_t>(end - at) < need && !ended_) {
            const auto kept = static_cast<std::size_t>(end - at);
            std::memmove(buffer_.get(), at, kept);
            const std::size_t got = read_(next_, buffer_.get() + kept, capacity - kept);
            next_ += got;
            ended_ = got == 0;
            at = buffer_.get();
            end = at + kept + got;
        }
        return static_cast<std::size_t>(end - at) >= need;
    }

private:
    static constexpr std::size_t capacity = piece + longest_code;
    const rle8_read& read_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint64_t next_; // the offset of the byte at `end`
    bool ended_ = false;
};

// Where a scan of the codes is: the offset of its next code, the row and
// column there, and the line ends it has seen. A scan that starts where a
// code may or may not begin counts rows and columns from 0 where it starts,
// since it cannot know the true ones.
struct scan_place {
    std::uint64_t offset = 0;
    std::uint64_t row = 0;
    std::uint64_t column = 0;
    std::uint64_t lines = 0;
};

// A place where decoding can start, or the end of the bitmap (whose offset
// is just past the code).
struct scan_mark {
    scan_place place;
    bool end_of_bitmap = false;
};

enum class scan_end { limit, stopped, cut_short };

// Steps through the codes from `codes`' position, whose place is `place`,
// until the next code starts at or after `limit`. Places where rows start
// (after a line end, or after a delta to a later row), a place at least
// every rle8_checkpoint_bytes within a row, and ends of the bitmap go to
// `marks`. Given the height, the place is a true one: the scan stops at the
// end of the bitmap or once the row passes the last, and marks neither.
scan_end scan_codes(code_reader& codes, scan_place& place, std::uint64_t limit, std::uint64_t height,
                    std::vector<scan_mark>& marks)
{
    const bool stops = height != 0;
    const std::uint64_t began = codes.offset();
    std::uint64_t column = place.column;
    const auto mark = [&](bool end_of_bitmap = false) {
        place.offset = codes.offset();
        place.column = column;
        marks.push_back({place, end_of_bitmap});
    };
    const auto result = [&](scan_end how) {
        place.offset = codes.offset();
        place.column = column;
        return how;
    };
    while (true) {
        const std::uint64_t here = codes.offset();
        if (here >= limit) return result(scan_end::limit);
        // A long row gets places to start within it, so that a range of its
        // columns is decoded from near where the range begins.
        std::uint64_t marked = marks.empty() ? began : std::max(began, marks.back().place.offset);
        if (here - marked >= rle8_checkpoint_bytes) {
            mark();
            marked = here;
        }
        const std::uint64_t stop = std::min(limit, marked + rle8_checkpoint_bytes);
        // Runs and literals are most of the codes. Where a whole code of any
        // length is in the buffer, they are stepped over in a loop of their
        // own, runs (most of them) first; only the rarer codes, the limit and
        // the next place due leave the loop.
        const std::uint8_t* at = codes.at;
        const std::uint8_t* fast_end = codes.end - std::min<std::size_t>(codes.end - at, longest_code - 1);
        if (stop - here < static_cast<std::uint64_t>(fast_end - at)) fast_end = at + (stop - here);
        bool rare = false;
        while (!rare && at < fast_end) {
#if defined(__SSE2__) || defined(_M_X64)
            // Eight codes at once while all of them are runs: their counts,
            // the even bytes, none of them 0, summed in one step.
            while (fast_end - at >= 16) {
                const __m128i counts =
                    _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), _mm_set1_epi16(0x00FF));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(counts, _mm_setzero_si128())) != 0) break;
                const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
                column += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
                          static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
                at += 16;
            }
#endif
            // Then a few codes one at a time, past what stopped the eights.
            for (int i = 0; i < 8 && at < fast_end; ++i) {
                if (at[0] != 0) {
                    column += at[0];
                    at += 2;
                    continue;
                }
                const std::uint8_t code = at[1];
                if (code < 3) {
                    rare = true;
                    break;
                }
                column += code;
                at += 2 + code + (code % 2);
            }
        }
        codes.at = at;
        if (codes.offset() >= stop) continue;
        if (!codes.have(2)) return result(scan_end::cut_short);
        const std::uint8_t count = codes.at[0];
        const std::uint8_t code = codes.at[1];
        codes.at += 2;
        if (count != 0) {
            column += count;
        } else if (code == 0 || code == 2) {
            std::uint64_t rows = 1;
            if (code == 2) {
                if (!codes.have(2)) return result(scan_end::cut_short);
                column += codes.at[0];
                rows = codes.at[1];
                codes.at += 2;
            } else {
                column = 0;
                ++place.lines;
            }
            if (rows > 0) {
                place.row += rows;
                if (stops && place.row >= height) return result(scan_end::stopped);
                mark();
            }
        } else if (code == 1) {
            if (stops) return result(scan_end::stopped);
            mark(true);
        } else {
            const std::size_t bytes = code + (code % 2);
            // The literal's pixels must be there; a missing pad byte also ends the data early.
            if (!codes.have(bytes)) return result(scan_end::cut_short);
            column += code;
            codes.at += bytes;
        }
    }
}

void record(rle8_image& image, std::uint64_t row, std::uint64_t column, std::uint64_t offset)
{
    image.rows.push_back({static_cast<std::uint32_t>(row),
                          static_cast<std::uint32_t>(std::min<std::uint64_t>(column, image.width)), offset});
}

// A part of the data scanned from its first byte as if a code began there:
// what it marked, its places at its first codes, and its place at the first
// code past its end.
struct part_scan {
    std::vector<scan_mark> marks;
    std::vector<scan_place> firsts;
    scan_place exit;
    scan_end how = scan_end::limit;
    bool out_of_memory = false;
};

// The places of a part's first codes: where a scan from the true place is
// likely to meet the part's own scan.
constexpr std::size_t first_codes = 64;

void scan_part(const rle8_read& read, std::uint64_t begin, std::uint64_t end, part_scan& part)
{
    try {
        code_reader codes(read, begin);
        part.exit = {begin, 0, 0, 0};
        for (std::size_t i = 0; i < first_codes && part.how == scan_end::limit && part.exit.offset < end; ++i) {
            part.firsts.push_back(part.exit);
            part.how = scan_codes(codes, part.exit, part.exit.offset + 1, 0, part.marks);
        }
        if (part.how == scan_end::limit) part.how = scan_codes(codes, part.exit, end, 0, part.marks);
    } catch (const std::bad_alloc&) {
        part.out_of_memory = true;
    }
}

// Scans from `place`, a true one, to the end of `part` (whose first byte is
// at or before it), adopting the part's own scan from where the two meet.
// Completes `image` and returns true when decoding ends in the part.
bool follow_part(rle8_image& image, const rle8_read& read, scan_place& place, std::uint64_t end, const part_scan& part,
                 rle8_scan& result)
{
    const auto finish = [&](std::uint64_t at, rle8_scan how) {
        image.end = at;
        result = how;
        return true;
    };
    code_reader codes(read, place.offset);
    std::vector<scan_mark> marks;
    std::size_t next = 0;
    while (place.offset < end) {
        while (next < part.firsts.size() && part.firsts[next].offset < place.offset) ++next;
        if (next < part.firsts.size() && part.firsts[next].offset == place.offset) break;
        const std::uint64_t limit = next < part.firsts.size() ? part.firsts[next].offset : end;
        const scan_end how = scan_codes(codes, place, limit, image.height, marks);
        for (const scan_mark& m : marks) record(image, m.place.row, m.place.column, m.place.offset);
        marks.clear();
        if (how == scan_end::stopped) return finish(place.offset, rle8_scan::complete);
        if (how == scan_end::cut_short) return finish(place.offset, rle8_scan::cut_short);
    }
    if (place.offset >= end) return false; // the part's own scan was never met
    // Met: from here on the two scans read the same codes. The part's rows
    // differ from the true ones by what they differ by here, and so do its
    // columns until the next line end, after which both count from 0. The
    // place met is a true one, recorded so that places stay near each other.
    const scan_place met = part.firsts[next];
    if (image.rows.back().offset != place.offset) record(image, place.row, place.column, place.offset);
    const auto true_place = [&](const scan_place& p) {
        return scan_place{p.offset, p.row + (place.row - met.row),
                          p.lines == met.lines ? p.column + (place.column - met.column) : p.column, 0};
    };
    for (const scan_mark& m : part.marks) {
        if (m.place.offset <= met.offset) continue;
        const scan_place p = true_place(m.place);
        if (m.end_of_bitmap || p.row >= image.height) return finish(p.offset, rle8_scan::complete);
        record(image, p.row, p.column, p.offset);
    }
    if (part.how == scan_end::cut_short) return finish(part.exit.offset, rle8_scan::cut_short);
    place = true_place(part.exit);
    return false;
}

using row_iterator = std::vector<rle8_row_start>::const_iterator;

bool before(const rle8_row_start& s, std::uint32_t row, std::uint32_t column)
{
    return s.row < row || (s.row == row && s.column < column);
}

// Where decoding columns from x0 of `row` starts: the last place in the row at
// or left of x0, else the row's first (a delta started it right of x0).
row_iterator start_of(const rle8_image& image, std::uint32_t row, std::uint32_t x0)
{
    const auto after = std::upper_bound(image.rows.begin(), image.rows.end(), std::pair{row, x0},
                                        [](std::pair<std::uint32_t, std::uint32_t> p, const rle8_row_start& s) {
                                            return !before(s, p.first, p.second + 1);
                                        });
    if (after != image.rows.begin() && std::prev(after)->row == row) return std::prev(after);
    if (after != image.rows.end() && after->row == row) return after;
    return image.rows.end();
}

// Threads that are joined however the scope is left.
struct joined_threads {
    std::vector<std::thread> list;
    void join()
    {
        for (std::thread& t : list) {
            if (t.joinable()) t.join();
        }
    }
    ~joined_threads() { join(); }
};

} // namespace

rle8_scan index_rle8(rle8_image& image, const rle8_read& read, std::uint64_t size, unsigned parts,
                     std::uint64_t part_bytes)
{
    image.rows.clear();
    image.end = 0;
    if (image.height == 0) return rle8_scan::complete;
    try {
        record(image, 0, 0, 0);
        // Parts of the data are scanned at once on their own threads, each
        // from its first byte as if a code began there; then, in order, a
        // scan from the true place at each part's start follows it until it
        // meets the part's own scan, which mostly happens within a few codes.
        parts = static_cast<unsigned>(
            std::clamp<std::uint64_t>(size / std::max<std::uint64_t>(part_bytes, 2), 1, std::max(parts, 1u)));
        std::vector<std::uint64_t> bounds;
        for (unsigned k = 0; k < parts; ++k) bounds.push_back(size / parts * k & ~std::uint64_t{1});
        bounds.push_back(UINT64_MAX);
        std::vector<part_scan> scans(parts);
        joined_threads threads;
        try {
            for (unsigned k = 1; k < parts; ++k) {
                threads.list.emplace_back(scan_part, std::cref(read), bounds[k], bounds[k + 1], std::ref(scans[k]));
            }
        } catch (const std::system_error&) {
            // A thread that cannot be started leaves its part to the calling thread.
        }
        for (auto k = static_cast<unsigned>(threads.list.size() + 1); k < parts; ++k) {
            scan_part(read, bounds[k], bounds[k + 1], scans[k]);
        }
        scan_place place;
        rle8_scan result = rle8_scan::cut_short;
        bool ended = false;
        {
            code_reader codes(read, 0);
            std::vector<scan_mark> marks;
            const scan_end how = scan_codes(codes, place, bounds[1], image.height, marks);
            for (const scan_mark& m : marks) record(image, m.place.row, m.place.column, m.place.offset);
            if (how != scan_end::limit) {
                image.end = place.offset;
                result = how == scan_end::stopped ? rle8_scan::complete : rle8_scan::cut_short;
                ended = true;
            }
        }
        threads.join();
        for (unsigned k = 1; k < parts && !ended; ++k) {
            if (scans[k].out_of_memory) return rle8_scan::out_of_memory;
            ended = follow_part(image, read, place, bounds[k + 1], scans[k], result);
        }
        // The last part ends with the data, so decoding has ended by its end.
        return result;
    } catch (const std::bad_alloc&) {
        return rle8_scan::out_of_memory;
    }
}

rle8_span rle8_codes(const rle8_image& image, std::uint32_t row, std::uint32_t x0, std::uint32_t x1)
{
    const row_iterator start = start_of(image, row, x0);
    if (start == image.rows.end()) return {};
    // Decoding stops once the position reaches x1 or the row ends, before the
    // next place at or right of x1 or in a later row.
    const auto stop = std::lower_bound(start, image.rows.end(), std::pair{row, x1},
                                       [](const rle8_row_start& s, std::pair<std::uint32_t, std::uint32_t> p) {
                                           return before(s, p.first, p.second);
                                       });
    const std::uint64_t end = stop == image.rows.end() ? image.end : stop->offset;
    return {start->offset, std::max(end, start->offset)};
}

void decode_rle8_row(const rle8_image& image, const std::uint8_t* codes, rle8_span held, std::uint32_t row,
                     std::uint32_t x0, std::uint32_t x1, std::uint8_t* out)
{
    const row_iterator start = start_of(image, row, x0);
    if (start == image.rows.end()) {
        std::memset(out, 0, x1 - x0);
        return;
    }

    const std::uint8_t* data = codes;
    const std::uint64_t size = held.end - held.begin;
    std::uint64_t at = start->offset - held.begin;
    std::uint64_t x = start->column;
    // Pixels no code writes are index 0: those before the row's first code
    // and, at each delta within the row and at the row's end, those skipped.
    const auto zero = [&](std::uint64_t from, std::uint64_t to) {
        from = std::max<std::uint64_t>(from, x0);
        to = std::min<std::uint64_t>(to, x1);
        if (from < to) std::memset(out + (from - x0), 0, to - from);
    };
    zero(x0, x);
    // Puts pixels [from, from + n) of the row, as far as they fall in [x0, x1).
    const auto overlap = [&](std::uint64_t from, std::uint64_t n, std::uint64_t& lo, std::uint64_t& hi) {
        lo = std::max<std::uint64_t>(from, x0);
        hi = std::min<std::uint64_t>(from + n, x1);
        return lo < hi;
    };
    while (x < x1 && size - at >= 2) {
        // Most codes are runs and literals of at most 32 pixels. Where 32
        // bytes of room and of data lie ahead, each is stored as one 32-byte
        // block, whatever its length: the bytes past its end are overwritten
        // by the codes that follow, or zeroed.
        if (x >= x0 && x1 - x >= fast_block && size - at >= 2 + fast_block) {
            const std::uint8_t* p = data + at;
            const std::uint8_t* const last_p = data + (size - 2 - fast_block);
            std::uint8_t* to = out + (x - x0);
            std::uint8_t* const last_to = out + (x1 - x0 - fast_block);
            while (p <= last_p && to <= last_to) {
                const std::uint8_t count = p[0];
                const std::uint8_t code = p[1];
                if (count != 0) {
                    if (count > fast_block) break;
                    store_block(to, code);
                    to += count;
                    p += 2;
                    continue;
                }
                if (code < 3 || code > fast_block) break;
                std::memcpy(to, p + 2, fast_block);
                to += code;
                p += 2 + code + (code % 2);
            }
            x = x0 + static_cast<std::uint64_t>(to - out);
            at = static_cast<std::uint64_t>(p - data);
        }
        if (x >= x1 || size - at < 2) break;
        const std::uint8_t count = data[at];
        const std::uint8_t code = data[at + 1];
        at += 2;
        std::uint64_t lo = 0;
        std::uint64_t hi = 0;
        if (count > 0) {
            if (overlap(x, count, lo, hi)) std::memset(out + (lo - x0), code, hi - lo);
            x += count;
        } else if (code == 0 || code == 1) {
            break; // the row ends, or the bitmap
        } else if (code == 2) {
            if (size - at < 2 || data[at + 1] > 0) break; // a delta to a later row ends this one
            zero(x, x + data[at]);
            x += data[at];
            at += 2;
        } else {
            if (size - at < code) break;
            if (overlap(x, code, lo, hi)) std::memcpy(out + (lo - x0), data + at + (lo - x), hi - lo);
            x += code;
            at += code + (code % 2);
        }
    }
    zero(x, x1);
}
