// The RLE8 decoder: rows indexed once and decoded independently must give
// what decoding the whole stream in order gives, row by row and for any
// range of columns.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "bmp_reader.h"
#include "rle8.h"

void PrintTo(const rle8_row_start& s, std::ostream* os)
{
    *os << "row " << s.row << " column " << s.column << " at " << s.offset;
}

namespace {

// Where each code begins, with the row and column (capped at the width)
// decoding is at there.
using place_map = std::map<std::uint64_t, rle8_row_start>;

// The whole image decoded in one pass by the BMP rules, stored rows bottom
// first, and, given `places`, the place of each code; false when the stream
// ends before decoding does.
bool decode_whole(const std::vector<std::uint8_t>& s, std::uint32_t width, std::uint32_t height,
                  std::vector<std::uint8_t>& image, place_map* places = nullptr)
{
    image.assign(std::size_t{width} * height, 0);
    std::size_t at = 0;
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    const auto next = [&](std::uint8_t& b) {
        if (at == s.size()) return false;
        b = s[at++];
        return true;
    };
    while (y < height) {
        if (places != nullptr) {
            (*places)[at] = {static_cast<std::uint32_t>(y),
                             static_cast<std::uint32_t>(std::min<std::uint64_t>(x, width)), at};
        }
        std::uint8_t count = 0;
        std::uint8_t code = 0;
        if (!next(count) || !next(code)) return false;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i, ++x) {
                if (x < width) image[y * width + x] = code;
            }
        } else if (code == 0) {
            x = 0;
            ++y;
        } else if (code == 1) {
            break;
        } else if (code == 2) {
            std::uint8_t dx = 0;
            std::uint8_t dy = 0;
            if (!next(dx) || !next(dy)) return false;
            x += dx;
            y += dy;
        } else {
            for (unsigned i = 0; i < code; ++i, ++x) {
                std::uint8_t b = 0;
                if (!next(b)) return false;
                if (x < width && y < height) image[y * width + x] = b;
            }
            std::uint8_t pad = 0;
            if (code % 2 != 0 && !next(pad)) return false;
        }
    }
    return true;
}

// Indexes `stream`, handed over at most `piece` bytes at a time (and fewer
// where the reader asks for fewer), so that codes are cut at every place, in
// up to `parts` parts of at least `part_bytes`.
rle8_image indexed(const std::vector<std::uint8_t>& stream, std::uint32_t width, std::uint32_t height, rle8_scan& scan,
                   std::size_t piece, unsigned parts = 1, std::uint64_t part_bytes = rle8_part_bytes)
{
    rle8_image image;
    image.width = width;
    image.height = height;
    const rle8_read read = [&](std::uint64_t offset, std::uint8_t* to, std::size_t room) -> std::size_t {
        if (offset >= stream.size()) return 0;
        const std::size_t n = std::min({room, piece, static_cast<std::size_t>(stream.size() - offset)});
        std::memcpy(to, stream.data() + offset, n);
        return n;
    };
    scan = index_rle8(image, read, stream.size(), parts, part_bytes);
    return image;
}

// Decodes columns [x0, x1) of `row` from a copy of just the bytes that
// rle8_codes names, so that a read outside them is caught.
std::vector<std::uint8_t> decoded(const rle8_image& image, const std::vector<std::uint8_t>& stream, std::uint32_t row,
                                  std::uint32_t x0, std::uint32_t x1)
{
    const rle8_span span = rle8_codes(image, row, x0, x1);
    EXPECT_LE(span.begin, span.end);
    EXPECT_LE(span.end, stream.size());
    const std::unique_ptr<std::uint8_t[]> held(new std::uint8_t[span.end - span.begin]);
    std::copy(stream.begin() + static_cast<std::ptrdiff_t>(span.begin),
              stream.begin() + static_cast<std::ptrdiff_t>(span.end), held.get());
    std::vector<std::uint8_t> got(x1 - x0, 0xEE);
    decode_rle8_row(image, held.get(), span, row, x0, x1, got.data());
    return got;
}

// Each place the index records is where a code begins, with the row and
// column that decoding the whole stream in order has there; places are in
// stream order.
void expect_true_places(const std::vector<std::uint8_t>& s, std::uint32_t width, std::uint32_t height,
                        const rle8_image& image)
{
    place_map places;
    std::vector<std::uint8_t> whole;
    decode_whole(s, width, height, whole, &places);
    for (std::size_t i = 0; i < image.rows.size(); ++i) {
        const rle8_row_start& r = image.rows[i];
        const auto found = places.find(r.offset);
        ASSERT_NE(found, places.end()) << "no code begins at " << r.offset;
        EXPECT_EQ(r, found->second);
        if (i > 0) {
            EXPECT_LT(image.rows[i - 1].offset, r.offset);
        }
    }
}

// Every row whole, and every range of columns of every row, against the
// whole-stream decoding, with the stream indexed as it comes in pieces of
// several sizes.
// Every row whole, and every range of columns of every row, against the
// whole-stream decoding. The stream is indexed as it comes in pieces of
// several sizes, and in parts of a few bytes scanned at once, each of which
// must find the same rows as one scan from the start.
void expect_rows_match(const std::vector<std::uint8_t>& stream, std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> whole;
    const bool complete = decode_whole(stream, width, height, whole);
    rle8_scan scan{};
    const rle8_image image = indexed(stream, width, height, scan, 1 << 20);
    ASSERT_EQ(scan == rle8_scan::complete, complete);
    for (const std::size_t piece : {1, 3}) {
        for (const unsigned parts : {1, 2, 3, 7}) {
            for (const std::uint64_t part_bytes : {2, 5}) {
                SCOPED_TRACE("pieces of " + std::to_string(piece) + ", " + std::to_string(parts) + " parts of " +
                             std::to_string(part_bytes) + " or more");
                rle8_scan other_scan{};
                const rle8_image other = indexed(stream, width, height, other_scan, piece, parts, part_bytes);
                ASSERT_EQ(other_scan, scan);
                if (!complete) continue;
                expect_true_places(stream, width, height, other);
                // Every row start is found, however the stream is cut.
                for (const rle8_row_start& start : image.rows) {
                    EXPECT_NE(std::find(other.rows.begin(), other.rows.end(), start), other.rows.end());
                }
                ASSERT_EQ(other.end, image.end);
            }
        }
    }
    if (!complete) return;
    for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t x0 = 0; x0 < width; ++x0) {
            for (std::uint32_t x1 = x0 + 1; x1 <= width; ++x1) {
                const std::vector<std::uint8_t> want(whole.begin() + row * width + x0,
                                                     whole.begin() + row * width + x1);
                ASSERT_EQ(decoded(image, stream, row, x0, x1), want)
                    << "row " << row << " columns " << x0 << " to " << x1;
            }
        }
    }
}

struct stream_case {
    std::string name;
    std::uint32_t width, height;
    std::vector<std::uint8_t> stream;
    bool complete;
};

void PrintTo(const stream_case& c, std::ostream* os)
{
    *os << c.name;
}

// Runs of 1 to 3 pixels, more than a short stream has, so that they are
// stepped over many at a time: 150 in row 0 (300 pixels), then a delta to
// row 1, where decoding starts at column 305, a run and a line end; 40 in
// row 2, then the end of the bitmap.
std::vector<std::uint8_t> many_short_runs()
{
    std::vector<std::uint8_t> s;
    for (unsigned i = 0; i < 150; ++i)
        s.insert(s.end(), {static_cast<std::uint8_t>(i % 3 + 1), static_cast<std::uint8_t>(i)});
    s.insert(s.end(), {0, 2, 5, 1, 4, 200, 0, 0});
    for (unsigned i = 0; i < 40; ++i)
        s.insert(s.end(), {static_cast<std::uint8_t>(3 - i % 3), static_cast<std::uint8_t>(i)});
    s.insert(s.end(), {0, 1});
    return s;
}

class Rle8Rows : public testing::TestWithParam<stream_case> {};

TEST_P(Rle8Rows, DecodeAsTheWholeStreamDoes)
{
    const stream_case& c = GetParam();
    std::vector<std::uint8_t> whole;
    ASSERT_EQ(decode_whole(c.stream, c.width, c.height, whole), c.complete); // the case says what it is
    expect_rows_match(c.stream, c.width, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Rle8Rows,
    testing::Values(
        // A delta from the middle of row 0 across two rows: row 3 starts at column 5, rows 1 and 2 are never written.
        stream_case{"DeltaAcrossRows", 8, 5, {3, 1, 0, 2, 2, 3, 2, 7, 0, 0, 1, 9, 0, 1}, true},
        // Deltas within a row move the column only.
        stream_case{
            "DeltaWithinRow", 9, 2, {2, 4, 0, 2, 3, 0, 2, 5, 0, 0, 1, 6, 0, 2, 2, 0, 0, 3, 1, 2, 3, 0, 0, 1}, true},
        // Short runs and a short literal in a wide row, then a line end: the rest of the row stays 0.
        stream_case{"ShortCodesInWideRow", 40, 2, {3, 5, 1, 6, 0, 3, 7, 8, 9, 0, 0, 0, 2, 4, 0, 1}, true},
        // A run and a literal that pass the row's end are cut there; the next row starts at column 0.
        stream_case{"CutAtRowEnd", 4, 3, {9, 1, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 2, 7, 0, 1}, true},
        // A delta that lands right of the image, then a line end.
        stream_case{"DeltaPastRowEnd", 4, 3, {1, 3, 0, 2, 200, 1, 2, 4, 0, 0, 4, 8, 0, 1}, true},
        // Rows after the end of the bitmap are never written.
        stream_case{"EndOfBitmapEarly", 5, 4, {5, 2, 0, 1, 9, 9}, true},
        // A delta past the last row ends decoding; what follows is not read.
        stream_case{"DeltaPastLastRow", 3, 2, {3, 1, 0, 2, 0, 9}, true},
        // The last line end reaches past the last row: no end-of-bitmap code is needed.
        stream_case{"LineEndAfterLastRow", 2, 2, {2, 1, 0, 0, 2, 2, 0, 0}, true},
        // A literal of odd length carries a pad byte, which is not a code.
        stream_case{"OddLiteralPad", 6, 2, {0, 3, 4, 5, 6, 0, 3, 7, 0, 0, 0, 1, 6, 1}, true},
        stream_case{"ManyShortRuns", 320, 3, many_short_runs(), true},
        // Streams that end early, at each kind of code.
        stream_case{"EndsInRunPair", 4, 2, {4}, false}, stream_case{"EndsAfterEscape", 4, 2, {0}, false},
        stream_case{"EndsInDelta", 4, 2, {0, 2}, false}, stream_case{"EndsInDeltaPair", 4, 2, {0, 2, 1}, false},
        stream_case{"EndsInLiteral", 4, 2, {0, 4, 1, 2, 3}, false},
        stream_case{"EndsBeforeLiteralPad", 4, 2, {0, 3, 1, 2, 3}, false},
        stream_case{"EndsInsideImage", 4, 2, {4, 1, 0, 0}, false}, stream_case{"Empty", 4, 2, {}, false}),
    [](const testing::TestParamInfo<stream_case>& info) { return info.param.name; });

// A random stream of every kind of code, now and then ending early.
std::vector<std::uint8_t> random_stream(std::mt19937& random)
{
    std::vector<std::uint8_t> s;
    const int codes = static_cast<int>(random() % 30);
    for (int i = 0; i < codes; ++i) {
        switch (random() % 7) {
        case 0:
        case 1:
            s.push_back(static_cast<std::uint8_t>(random() % 40 + 1));
            s.push_back(static_cast<std::uint8_t>(random()));
            break;
        case 5:
            // Short runs in a row, as a file of runs only has them: more than the eight stepped over at
            // once (and runs up to 8 pixels and just past).
            for (int k = 0; k < 10; ++k) {
                s.push_back(static_cast<std::uint8_t>(random() % 10 + 1));
                s.push_back(static_cast<std::uint8_t>(random()));
            }
            break;
        case 2:
            s.insert(s.end(), {0, 0});
            break;
        case 3:
            s.insert(s.end(), {0, 2, static_cast<std::uint8_t>(random() % 6), static_cast<std::uint8_t>(random() % 3)});
            break;
        case 4: {
            const auto n = static_cast<std::uint8_t>(random() % 40 + 3);
            s.insert(s.end(), {0, n});
            for (unsigned k = 0; k < n + n % 2u; ++k) s.push_back(static_cast<std::uint8_t>(random()));
            break;
        }
        default:
            if (random() % 4 == 0) s.insert(s.end(), {0, 1});
            break;
        }
    }
    if (random() % 3 != 0) s.insert(s.end(), {0, 1});
    if (random() % 5 == 0 && !s.empty()) s.resize(random() % s.size()); // cut anywhere
    return s;
}

// Random streams of every kind of code: the rows, taken independently and in
// any column range, are what the whole stream gives.
TEST(Rle8Rows, RandomStreams)
{
    std::mt19937 random(12345);
    for (int trial = 0; trial < 400; ++trial) {
        // Narrow rows, where runs pass the row's end, and rows wider than the longest short write.
        const auto width = static_cast<std::uint32_t>(trial % 2 == 0 ? random() % 12 + 1 : random() % 60 + 20);
        const auto height = static_cast<std::uint32_t>(random() % 6 + 1);
        const std::vector<std::uint8_t> s = random_stream(random);
        SCOPED_TRACE("trial " + std::to_string(trial));
        expect_rows_match(s, width, height);
        if (HasFatalFailure()) return;
    }
}

// Rows whose codes are much longer than the spacing of the places to start
// within a row: any range of columns decodes as the whole stream does, from
// codes not far beyond its own, however the stream is indexed.
TEST(Rle8Rows, LongRowsStartNearTheirRanges)
{
    std::mt19937 random(777);
    const std::uint32_t width = 400000;
    const std::uint32_t height = 3;
    std::vector<std::uint8_t> s;
    for (std::uint32_t row = 0; row < height; ++row) {
        std::uint64_t x = 0;
        while (x + 300 < width) {
            switch (random() % 4) {
            case 0: {
                const auto n = static_cast<std::uint8_t>(random() % 40 + 3);
                s.insert(s.end(), {0, n});
                for (unsigned k = 0; k < n + n % 2u; ++k) s.push_back(static_cast<std::uint8_t>(random() % 3));
                x += n;
                break;
            }
            case 1:
                if (random() % 50 == 0) {
                    const auto dx = static_cast<std::uint8_t>(random() % 200);
                    s.insert(s.end(), {0, 2, dx, 0});
                    x += dx;
                    break;
                }
                [[fallthrough]];
            default: {
                const auto n = static_cast<std::uint8_t>(random() % 3 + 1);
                s.insert(s.end(), {n, static_cast<std::uint8_t>(random())});
                x += n;
            }
            }
        }
        s.insert(s.end(), {0, 0});
    }
    std::vector<std::uint8_t> whole;
    ASSERT_TRUE(decode_whole(s, width, height, whole));
    ASSERT_GT(s.size(), 8 * rle8_checkpoint_bytes);
    for (const unsigned parts : {1, 4}) {
        SCOPED_TRACE(std::to_string(parts) + " parts");
        rle8_scan scan{};
        const rle8_image image = indexed(s, width, height, scan, 1 << 20, parts, 100000);
        ASSERT_EQ(scan, rle8_scan::complete);
        expect_true_places(s, width, height, image);
        // Within a row, places follow each other at about the spacing, parts or not.
        for (std::size_t i = 1; i < image.rows.size(); ++i) {
            if (image.rows[i].row != image.rows[i - 1].row) continue;
            EXPECT_LE(image.rows[i].offset - image.rows[i - 1].offset, rle8_checkpoint_bytes + 1024)
                << "before " << image.rows[i].offset;
        }
        for (int trial = 0; trial < 300; ++trial) {
            const auto row = static_cast<std::uint32_t>(random() % height);
            const auto x0 = static_cast<std::uint32_t>(random() % width);
            const auto x1 = static_cast<std::uint32_t>(x0 + 1 + random() % std::min<std::uint32_t>(width - x0, 50));
            const rle8_span span = rle8_codes(image, row, x0, x1);
            // A range this narrow needs its own few codes and at most one spacing's worth before and after.
            EXPECT_LE(span.end - span.begin, 2 * (rle8_checkpoint_bytes + 258) + 1024)
                << "row " << row << " columns " << x0 << " to " << x1;
            const std::vector<std::uint8_t> want(whole.begin() + row * width + x0, whole.begin() + row * width + x1);
            ASSERT_EQ(decoded(image, s, row, x0, x1), want) << "row " << row << " columns " << x0 << " to " << x1;
        }
    }
}

// Ranges of pixels taken through the reader, whose rows are read and decoded
// a group at a time, hold what decoding the whole stream gives, in reading
// order, for groups of one row, of a few rows and of whole ranges.
TEST(Rle8Ranges, TakenInGroupsHoldTheImage)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("bmp2vantoro-rle8-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::mt19937 random(4242);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const auto width = static_cast<std::uint32_t>(random() % 30 + 1);
        const auto height = static_cast<std::uint32_t>(random() % 12 + 1);
        const std::vector<std::uint8_t> stream = random_stream(random);
        std::vector<std::uint8_t> whole;
        if (!decode_whole(stream, width, height, whole)) continue;
        bmp_fixture file;
        file.width = static_cast<std::int32_t>(width);
        file.height = static_cast<std::int32_t>(height);
        file.palette.assign(256, colour{});
        file.compression = 1;
        file.rle_data = stream;
        const fs::path path = dir / "ranges.bmp";
        write_file(path, build_bmp(file));

        bmp_file bmp;
        pixel_source pixels;
        testing::internal::CaptureStdout();
        const bool ready = read_bmp_headers(path.string(), bmp) && read_pixels(bmp, pixels);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ready);
        // Reading order: the top row, stored last, first.
        std::vector<std::uint8_t> want;
        for (std::uint32_t row = height; row-- > 0;) {
            want.insert(want.end(), whole.begin() + row * width, whole.begin() + (row + 1) * width);
        }
        for (const std::uint64_t group : {std::uint64_t{1}, std::uint64_t{9}, rle8_group_bytes}) {
            pixels.rle_group_bytes = group;
            for (const std::uint64_t range :
                 {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{width} + 1, std::uint64_t{pixels.size}}) {
                SCOPED_TRACE("groups of " + std::to_string(group) + " bytes, ranges of " + std::to_string(range));
                std::vector<std::uint8_t> got;
                pixel_scratch scratch;
                for (std::uint64_t first = 0; first < pixels.size; first += range) {
                    const std::uint64_t count = std::min<std::uint64_t>(range, pixels.size - first);
                    std::vector<std::uint8_t> into(count, 0xEE);
                    const std::uint8_t* where = nullptr;
                    ASSERT_EQ(take_pixels(pixels, first, count, scratch, into.data(), where), take_result::taken);
                    got.insert(got.end(), where, where + count);
                }
                ASSERT_EQ(got, want);
            }
        }
    }
    fs::remove_all(dir);
}

} // namespace
