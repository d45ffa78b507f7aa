// The RLE8 decoder against a reference that decodes the whole stream by the
// BMP rules, for any way the codes arrive in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bmp_rle.h"
#include "byte_stream.h"

namespace {

// The whole image decoded in one pass by the BMP rules, stored rows bottom
// first; false when the stream ends before decoding does.
bool decode_whole(const std::vector<std::uint8_t>& s, std::uint32_t width, std::uint32_t height,
                  std::vector<std::uint8_t>& image)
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

// Reads `stream` at most `piece` bytes at a time, so that codes are cut at
// every place a piece can end; `asked` counts the bytes handed out.
read_at_fn reader_of(const std::vector<std::uint8_t>& stream, std::size_t piece, std::uint64_t* asked = nullptr)
{
    return [&stream, piece, asked](std::uint64_t offset, std::uint8_t* to, std::size_t room) -> std::size_t {
        if (offset >= stream.size()) return 0;
        const std::size_t n = std::min({room, piece, static_cast<std::size_t>(stream.size() - offset)});
        std::memcpy(to, stream.data() + offset, n);
        if (asked != nullptr) *asked += n;
        return n;
    };
}

// The image in reading order: the top row, stored last, first.
std::vector<std::uint8_t> reading_order(const std::vector<std::uint8_t>& stored, std::uint32_t width,
                                        std::uint32_t height)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t row = height; row-- > 0;) {
        out.insert(out.end(), stored.begin() + std::ptrdiff_t{row} * width,
                   stored.begin() + std::ptrdiff_t{row + 1} * width);
    }
    return out;
}

// The decoder's image of `stream` read in pieces of `piece` bytes, and
// whether it decoded.
bool decoded(const std::vector<std::uint8_t>& stream, std::uint32_t width, std::uint32_t height, std::size_t piece,
             std::vector<std::uint8_t>& got)
{
    got.assign(std::size_t{width} * height, 0);
    byte_stream codes(reader_of(stream, piece), 0);
    return decode_rle8(codes, width, height, got.data());
}

// The decoder against the whole-stream decoding, with the stream coming in
// pieces of several sizes: the same outcome, and for a whole stream the
// same image.
void expect_decoding_matches(const std::vector<std::uint8_t>& stream, std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> whole;
    const bool complete = decode_whole(stream, width, height, whole);
    const std::vector<std::uint8_t> want = reading_order(whole, width, height);
    for (const std::size_t piece : {1, 3, 1 << 20}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        std::vector<std::uint8_t> got;
        ASSERT_EQ(decoded(stream, width, height, piece, got), complete);
        if (complete) {
            ASSERT_EQ(got, want);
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

// Runs of 1 to 3 pixels: 150 in row 0 (300 pixels), then a delta to row 1,
// column 305, a run and a line end; 40 in row 2, then the end of the bitmap.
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

class Rle8Streams : public testing::TestWithParam<stream_case> {};

TEST_P(Rle8Streams, DecodeAsTheWholeStreamDoes)
{
    const stream_case& c = GetParam();
    std::vector<std::uint8_t> whole;
    ASSERT_EQ(decode_whole(c.stream, c.width, c.height, whole), c.complete); // the case says what it is
    expect_decoding_matches(c.stream, c.width, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rle8Streams,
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

// Random streams of every kind of code decode as the whole stream does.
TEST(Rle8, RandomStreams)
{
    std::mt19937 random(12345);
    for (int trial = 0; trial < 200; ++trial) {
        // Narrow rows, where runs pass the row's end, and rows wider than a short code.
        const auto width = static_cast<std::uint32_t>(trial % 2 == 0 ? random() % 12 + 1 : random() % 30 + 20);
        const auto height = static_cast<std::uint32_t>(random() % 6 + 1);
        const std::vector<std::uint8_t> s = random_stream(random);
        SCOPED_TRACE("trial " + std::to_string(trial));
        expect_decoding_matches(s, width, height);
        if (HasFatalFailure()) return;
    }
}

// A tall image of a few columns, its codes far longer than a block: every
// row what the whole stream gives.
TEST(Rle8, TallImageAcrossManyBlocks)
{
    const std::uint32_t width = 4;
    const std::uint32_t height = 100000;
    std::vector<std::uint8_t> s;
    for (std::uint32_t row = 0; row < height; ++row) {
        s.insert(s.end(), {2, static_cast<std::uint8_t>(row), 1, static_cast<std::uint8_t>(row >> 8)});
        s.insert(s.end(), {0, 0});
    }
    ASSERT_GT(s.size(), 8 * stream_block);
    std::vector<std::uint8_t> whole;
    ASSERT_TRUE(decode_whole(s, width, height, whole));
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(decoded(s, width, height, 1 << 20, got));
    EXPECT_TRUE(got == reading_order(whole, width, height));
}

// Decoding stops at the end of the bitmap: of whatever follows it, however
// much there is, no more than one block is read.
TEST(Rle8, StopsAtTheEndOfTheBitmap)
{
    std::vector<std::uint8_t> s = {1, 9, 0, 1, 0xAB};
    s.resize(s.size() + 1000000, 0); // line ends that decoding never reaches
    std::uint64_t asked = 0;
    byte_stream codes(reader_of(s, 1 << 20, &asked), 0);
    std::vector<std::uint8_t> got(1, 0xEE);
    ASSERT_TRUE(decode_rle8(codes, 1, 1, got.data()));
    const std::uint8_t* next = codes.need(1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(*next, 0xAB) << "the byte after the end of the bitmap is the next to read";
    EXPECT_LE(asked, stream_block + stream_lookahead);
    EXPECT_EQ(got, std::vector<std::uint8_t>{9});
}

} // namespace
