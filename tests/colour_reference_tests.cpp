// The colour path's numbers against references written here from the rules,
// not from the code: the blend and the transparency rules over every value,
// the nearest entry over every display colour (and every 8-bit colour for one
// palette), error diffusion index for index, and the choice of colours where
// the best answer is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "colour_choice.h"
#include "colour_reduction.h"
#include "nearest_colour.h"
#include "pixel_mapping.h"
#include "rgb565.h"
#include "transparency.h"

namespace {

using rgb = std::array<int, 3>;

rgb channels_of(const palette_colour& c)
{
    return {c.red, c.green, c.blue};
}

int squared(const rgb& a, const rgb& b)
{
    int d = 0;
    for (int ch = 0; ch < 3; ++ch) d += (a[ch] - b[ch]) * (a[ch] - b[ch]);
    return d;
}

// (c·a + bg·(255 − a)) / 255 rounded to the nearest; it is never a half.
int blended(int c, int a, int bg)
{
    return static_cast<int>(std::lround((c * a + bg * (255 - a)) / 255.0));
}

// Every channel value, alpha and background value: red takes (c, bg), green
// (255 − c, bg) and blue (c, 255 − bg), so each channel sees every pair.
TEST(TransparencyRules, BlendIsRoundedToTheNearestForEveryValue)
{
    std::size_t wrong = 0;
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
            for (int bg = 0; bg < 256; ++bg) {
                const palette_colour got = blend(
                    {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(255 - c), static_cast<std::uint8_t>(c)},
                    static_cast<std::uint8_t>(a),
                    {static_cast<std::uint8_t>(bg), static_cast<std::uint8_t>(bg),
                     static_cast<std::uint8_t>(255 - bg)});
                wrong += got.red != blended(c, a, bg) || got.green != blended(255 - c, a, bg) ||
                         got.blue != blended(c, a, 255 - bg);
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// Every alpha, with and without a background: 0 is transparent and 255
// opaque in the pixel's colour; between them, over a background the blend,
// else the colour, transparent below 128.
TEST(TransparencyRules, EveryAlphaShowsByTheRules)
{
    const palette_colour colour{200, 30, 90};
    const palette_colour background{10, 250, 128};
    for (int a = 0; a < 256; ++a) {
        SCOPED_TRACE(a);
        const auto alpha = static_cast<std::uint8_t>(a);
        const shown_pixel plain = shown(colour, alpha, {});
        EXPECT_EQ(plain.transparent, a < 128);
        EXPECT_EQ(plain.colour, colour);
        const shown_pixel over = shown(colour, alpha, {background, {}});
        EXPECT_EQ(over.transparent, a == 0);
        const palette_colour want = a == 0 || a == 255 ? colour : blend(colour, alpha, background);
        EXPECT_EQ(over.colour, want);
        EXPECT_EQ(partly(alpha), a != 0 && a != 255 ? 1u : 0u);
    }
}

// Every 8-bit value of each channel: the display level whose widened value
// is nearest, the lower of two as near.
TEST(DisplayLevels, NearestLevelOfEveryValue)
{
    const auto widened = [](int level, int bits) {
        return bits == 5 ? (level << 3 | level >> 2) : (level << 2 | level >> 4);
    };
    const auto nearest_level = [&](int v, int bits) {
        int best = 0;
        for (int level = 1; level < (1 << bits); ++level) {
            if (std::abs(widened(level, bits) - v) < std::abs(widened(best, bits) - v)) best = level;
        }
        return best;
    };
    std::size_t wrong = 0;
    for (int v = 0; v < 256; ++v) {
        const auto c = static_cast<std::uint8_t>(v);
        const std::uint16_t got = nearest_rgb565({c, c, c});
        const int want = nearest_level(v, 5) << 11 | nearest_level(v, 6) << 5 | nearest_level(v, 5);
        wrong += got != want;
        // Each level widened: its bits repeated into the low bits.
        const palette_colour w =
            widen_rgb565(static_cast<std::uint16_t>((v % 32) << 11 | (v % 64) << 5 | (31 - v % 32)));
        wrong += w.red != widened(v % 32, 5) || w.green != widened(v % 64, 6) || w.blue != widened(31 - v % 32, 5);
    }
    EXPECT_EQ(wrong, 0u);
}

// The nearest entry by a scan of the entries in order of red, outwards from
// the colour's red, stopping once red alone is farther than the best: exact,
// ties to the lowest index, the skipped entry never.
class reference_nearest {
public:
    reference_nearest(const std::vector<palette_colour>& colours, std::int32_t skip)
    {
        for (std::size_t i = 0; i < colours.size(); ++i) {
            if (static_cast<std::int32_t>(i) != skip) by_red_.push_back({channels_of(colours[i]), i});
        }
        std::sort(by_red_.begin(), by_red_.end(), [](const auto& x, const auto& y) { return x.first[0] < y.first[0]; });
    }

    std::size_t find(const rgb& c) const
    {
        const auto start = std::lower_bound(by_red_.begin(), by_red_.end(), c[0],
                                            [](const auto& e, int red) { return e.first[0] < red; });
        int best = std::numeric_limits<int>::max();
        std::size_t index = 0;
        const auto look = [&](const std::pair<rgb, std::size_t>& e) {
            const int dr = e.first[0] - c[0];
            if (dr * dr > best) return false;
            const int d = squared(e.first, c);
            if (d < best || (d == best && e.second < index)) {
                best = d;
                index = e.second;
            }
            return true;
        };
        for (auto it = start; it != by_red_.end() && look(*it); ++it) {
        }
        for (auto it = start; it != by_red_.begin() && look(*(it - 1)); --it) {
        }
        return index;
    }

private:
    std::vector<std::pair<rgb, std::size_t>> by_red_;
};

std::uint8_t byte(unsigned v)
{
    return static_cast<std::uint8_t>(v);
}

std::vector<palette_colour> random_palette(std::mt19937& random, std::size_t count)
{
    std::vector<palette_colour> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back({byte(random()), byte(random()), byte(random())});
    return out;
}

// Many entries in one small cube, a quarter of them repeats of earlier ones.
std::vector<palette_colour> clustered_palette(std::mt19937& random, std::size_t count)
{
    std::vector<palette_colour> out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 2 && random() % 4 == 0) {
            out.push_back(out[random() % i]);
        } else {
            out.push_back({byte(96 + random() % 32), byte(96 + random() % 32), byte(96 + random() % 32)});
        }
    }
    return out;
}

// A lattice 32 levels apart, shuffled: the display colours halfway between
// two entries tie, and the lower index must win.
std::vector<palette_colour> lattice_palette(std::mt19937& random)
{
    std::vector<palette_colour> out;
    for (unsigned r = 0; r < 256; r += 64) {
        for (unsigned g = 0; g < 256; g += 32) {
            for (unsigned b = 0; b < 256; b += 64) out.push_back({byte(r), byte(g), byte(b)});
        }
    }
    std::shuffle(out.begin(), out.end(), random);
    return out;
}

struct palette_case {
    const char* name;
    std::vector<palette_colour> colours;
    std::int32_t skip;
};

std::vector<palette_case> palette_cases()
{
    std::mt19937 random(2027);
    std::vector<palette_case> cases = {
        {"one", {{40, 50, 60}}, -1},
        {"two, first skipped", {{0, 0, 0}, {255, 255, 255}}, 0},
        {"random 16", random_palette(random, 16), 5},
        {"random 256", random_palette(random, 256), -1},
        {"random 256, last skipped", random_palette(random, 256), 255},
        {"clustered 256", clustered_palette(random, 256), 0},
        {"lattice", lattice_palette(random), 17},
        {"256 the same", std::vector<palette_colour>(256, palette_colour{0, 0, 0}), 3},
        // (16, 16, 16), a corner of a finest cube, is as far from both: the
        // first entry, whose least distance to that cube is the second's
        // most, must stay in the cube's list.
        {"tie at a cube's corner", {{8, 8, 8}, {24, 24, 24}}, -1},
        {"tie at a cube's corner, reversed", {{24, 24, 24}, {8, 8, 8}}, -1},
    };
    // Repeats with their first copy skipped: the second copy is the one taken.
    std::vector<palette_colour> pairs = random_palette(random, 64);
    pairs.insert(pairs.end(), pairs.begin(), pairs.end());
    cases.push_back({"repeated, first copies", pairs, 0});
    return cases;
}

// Every display colour, widened as the display shows it, for each palette.
TEST(NearestColourReference, EveryDisplayColour)
{
    for (const palette_case& c : palette_cases()) {
        SCOPED_TRACE(c.name);
        nearest_colour nearest(c.colours, c.skip);
        const reference_nearest reference(c.colours, c.skip);
        std::size_t wrong = 0;
        for (unsigned v = 0; v < 65536; ++v) {
            const palette_colour w = widen_rgb565(static_cast<std::uint16_t>(v));
            wrong += nearest.find(w.red, w.green, w.blue) != reference.find(channels_of(w));
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// Entries of one colour are searched once: a palette of repeats costs what
// its distinct colours cost, and the first of each is the one found.
TEST(NearestColourReference, RepeatedEntriesAreSearchedOnce)
{
    std::mt19937 random(9);
    for (const palette_case& c : palette_cases()) {
        SCOPED_TRACE(c.name);
        std::vector<palette_colour> distinct;
        for (std::size_t i = 0; i < c.colours.size(); ++i) {
            if (static_cast<std::int32_t>(i) != c.skip &&
                std::find(distinct.begin(), distinct.end(), c.colours[i]) == distinct.end()) {
                distinct.push_back(c.colours[i]);
            }
        }
        EXPECT_EQ(nearest_colour(c.colours, c.skip).entries_searched(), distinct.size());
    }
}

// Every 8-bit colour, which dithering asks for, for a random palette of 256;
// for the clustered one, every 8-bit colour of the cube around its cluster,
// where the finest cubes hold many entries. The colours are looked at in
// slices of red, each a test of its own, so that a slow build (the
// sanitizers') runs them side by side within a test's time.
struct eight_bit_slice {
    bool clustered;
    int red_low;
    int red_high;
};

void PrintTo(const eight_bit_slice& s, std::ostream* os)
{
    *os << (s.clustered ? "clustered" : "spread") << " palette, red " << s.red_low << " to " << s.red_high;
}

class NearestColourEveryEightBit : public ::testing::TestWithParam<eight_bit_slice> {};

TEST_P(NearestColourEveryEightBit, AgreesWithTheReference)
{
    std::mt19937 random(24);
    const std::vector<palette_colour> spread = random_palette(random, 256);
    const std::vector<palette_colour> clustered = clustered_palette(random, 256);
    const eight_bit_slice& slice = GetParam();
    const int low = slice.clustered ? 64 : 0;
    const int high = slice.clustered ? 160 : 255;
    const std::vector<palette_colour>& colours = slice.clustered ? clustered : spread;
    nearest_colour nearest(colours, 1);
    const reference_nearest reference(colours, 1);
    std::size_t wrong = 0;
    for (int r = slice.red_low; r <= slice.red_high; ++r) {
        for (int g = low; g <= high; ++g) {
            for (int b = low; b <= high; ++b) wrong += nearest.find(r, g, b) != reference.find({r, g, b});
        }
    }
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(RedSlices, NearestColourEveryEightBit,
                         ::testing::Values(eight_bit_slice{false, 0, 31}, eight_bit_slice{false, 32, 63},
                                           eight_bit_slice{false, 64, 95}, eight_bit_slice{false, 96, 127},
                                           eight_bit_slice{false, 128, 159}, eight_bit_slice{false, 160, 191},
                                           eight_bit_slice{false, 192, 223}, eight_bit_slice{false, 224, 255},
                                           eight_bit_slice{true, 64, 112}, eight_bit_slice{true, 113, 160}),
                         [](const ::testing::TestParamInfo<eight_bit_slice>& info) {
                             return std::string(info.param.clustered ? "Clustered" : "Spread") + "Red" +
                                    std::to_string(info.param.red_low);
                         });

// RGBA pixels and a palette, as error diffusion is given them.
struct dither_case {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    std::vector<palette_colour> palette;
    std::int32_t clear = -1;
    bool keep_exact = false;
};

// Serpentine Floyd-Steinberg, written from its rules: rows alternately left
// to right and right to left, from the first; the error in sixteenths, 7 to
// the next pixel of the row, 3, 5 and 1 to the pixels below behind, under and
// ahead, none past an edge; a pixel takes its carried error rounded
// ((e + 8) / 16, rounded down) and bounded to ±64 a channel, its colour plus
// that clamped to 0..255 and mapped to the first entry that shows as it does,
// else the nearest entry as the display shows it; no error passed on when
// every channel is within one RGB565 step, else each channel's: with up to 4
// entries three quarters of it (half past 24), up to 16 half (five eighths
// where the contrast around the pixel is at most 2), with more three eighths,
// times the share the contrast around the pixel leaves. A transparent
// pixel takes the clear entry and passes nothing on; so does, with `keep_exact`, a pixel whose display colour is an
// entry's, which takes the first such entry. Returns the indices and the squared error of the pixels against their
// entries.
std::pair<std::vector<std::uint8_t>, std::uint64_t> reference_dither(const dither_case& c)
{
    std::vector<palette_colour> shown;
    for (const palette_colour& e : c.palette) shown.push_back(widen_rgb565(to_rgb565(e)));
    const reference_nearest nearest(shown, c.clear);
    const auto w = static_cast<int>(c.width);
    std::vector<rgb> this_row(c.width);
    std::vector<rgb> next_row(c.width);
    std::vector<std::uint8_t> indices(std::size_t{c.width} * c.height);
    std::uint64_t error = 0;
    const auto add = [w](std::vector<rgb>& row, int x, const rgb& e, int weight) {
        if (x < 0 || x >= w) return;
        for (int ch = 0; ch < 3; ++ch) row[static_cast<std::size_t>(x)][ch] += weight * e[ch];
    };
    for (std::uint32_t y = 0; y < c.height; ++y) {
        const int dir = y % 2 == 0 ? 1 : -1;
        std::fill(next_row.begin(), next_row.end(), rgb{0, 0, 0});
        for (int i = 0; i < w; ++i) {
            const int x = dir > 0 ? i : w - 1 - i;
            const std::size_t p = std::size_t{y} * c.width + static_cast<std::size_t>(x);
            const std::uint8_t* px = c.rgba.data() + 4 * p;
            const rgb colour = {px[0], px[1], px[2]};
            if (px[3] == 0) {
                indices[p] = static_cast<std::uint8_t>(std::max(c.clear, 0));
                continue;
            }
            std::optional<std::size_t> exact;
            for (std::size_t e = 0; e < c.palette.size() && c.keep_exact && !exact; ++e) {
                const palette_colour pc{px[0], px[1], px[2]};
                if (static_cast<std::int32_t>(e) != c.clear && to_rgb565(c.palette[e]) == to_rgb565(pc)) exact = e;
            }
            if (exact) {
                indices[p] = static_cast<std::uint8_t>(*exact);
                error += static_cast<std::uint64_t>(squared(colour, channels_of(shown[*exact])));
                continue;
            }
            rgb target{};
            for (int ch = 0; ch < 3; ++ch) {
                const int carried =
                    static_cast<int>(std::floor((this_row[static_cast<std::size_t>(x)][ch] + 8) / 16.0));
                target[ch] = std::clamp(colour[ch] + std::clamp(carried, -64, 64), 0, 255);
            }
            // The first entry that shows as the target does, else the nearest.
            std::optional<std::size_t> shown_as;
            for (std::size_t k = 0; k < c.palette.size() && !shown_as; ++k) {
                const palette_colour t{byte(target[0]), byte(target[1]), byte(target[2])};
                if (static_cast<std::int32_t>(k) != c.clear && to_rgb565(c.palette[k]) == to_rgb565(t)) shown_as = k;
            }
            const std::size_t entry = shown_as ? *shown_as : nearest.find(target);
            indices[p] = static_cast<std::uint8_t>(entry);
            const rgb got = channels_of(shown[entry]);
            error += static_cast<std::uint64_t>(squared(colour, got));
            // No error when every channel is within one step of the display
            // (8 of red and blue, 4 of green); else each channel's, by the
            // palette's size and the contrast, rounded towards 0; then the
            // share of it that the contrast around the pixel leaves: 16
            // sixteenths up to 8 levels, a sixteenth less for each 3 more,
            // at least 8.
            int contrast = 0;
            for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
                const int nx = x + dx;
                const int ny = static_cast<int>(y) + dy;
                if (nx < 0 || nx >= w || ny < 0 || ny >= static_cast<int>(c.height)) continue;
                const std::uint8_t* other = c.rgba.data() + 4 * (std::size_t(ny) * c.width + std::size_t(nx));
                if (other[3] == 0) continue;
                for (int ch = 0; ch < 3; ++ch) contrast = std::max(contrast, std::abs(other[ch] - px[ch]));
            }
            const int share = 16 - std::min(std::max((contrast - 8) / 3, 0), 8);
            bool beyond = false;
            for (int ch = 0; ch < 3; ++ch) beyond = beyond || std::abs(target[ch] - got[ch]) > (ch == 1 ? 4 : 8);
            rgb e{};
            for (int ch = 0; ch < 3; ++ch) {
                const int d = target[ch] - got[ch];
                int passed = 0;
                if (!beyond) {
                    passed = 0;
                } else if (c.palette.size() <= 4) {
                    passed = std::abs(d) > 24 ? d / 2 : d * 3 / 4;
                } else if (c.palette.size() <= 16) {
                    passed = contrast <= 2 ? d * 5 / 8 : d / 2;
                } else {
                    passed = d * 3 / 8;
                }
                e[ch] = passed * share / 16;
            }
            add(this_row, x + dir, e, 7);
            add(next_row, x - dir, e, 3);
            add(next_row, x, e, 5);
            add(next_row, x + dir, e, 1);
        }
        std::swap(this_row, next_row);
    }
    return {indices, error};
}

dither_case random_case(std::mt19937& random, std::uint32_t width, std::uint32_t height, std::size_t entries,
                        bool clear)
{
    dither_case c;
    c.width = width;
    c.height = height;
    c.palette = random_palette(random, entries);
    c.clear = clear ? static_cast<std::int32_t>(random() % entries) : -1;
    for (std::uint32_t p = 0; p < width * height; ++p) {
        // Smooth colours with noise, a few of them clear.
        const auto v = [&](unsigned base) { return byte(std::min<unsigned>(255, base + random() % 40)); };
        c.rgba.insert(c.rgba.end(), {v(p * 11 % 200), v(p * 5 % 210), v(200 - p % 200), 255});
        if (clear && random() % 9 == 0) c.rgba.back() = 0;
    }
    return c;
}

// The program's error diffusion gives the reference's indices and error,
// index for index, over images of one row and one column, both directions of
// row, clear pixels, palettes of 4 and 5, 16 and 17 entries (each the most or
// the fewest of its share of the error), smooth gradients, a palette of two
// far colours whose error reaches the bound, and exact entries kept.
TEST(ErrorDiffusionReference, GivesTheReferenceIndices)
{
    std::mt19937 random(1999);
    std::vector<dither_case> cases = {random_case(random, 7, 5, 4, false),    random_case(random, 13, 4, 16, true),
                                      random_case(random, 1, 9, 3, false),    random_case(random, 9, 1, 3, true),
                                      random_case(random, 32, 32, 16, false), random_case(random, 20, 12, 64, true),
                                      random_case(random, 24, 8, 5, false),   random_case(random, 12, 9, 17, false)};
    // Gradients of 2 levels a pixel (smooth) and of 3 (not), for palettes of
    // 8 and 17.
    for (const auto& [entries, step] : {std::pair{8u, 2u}, std::pair{8u, 3u}, std::pair{17u, 2u}}) {
        dither_case ramp;
        ramp.width = 40;
        ramp.height = 6;
        ramp.palette = random_palette(random, entries);
        for (std::uint32_t p = 0; p < 40 * 6; ++p) {
            const std::uint32_t x = p % 40;
            const std::uint32_t y = p / 40;
            ramp.rgba.insert(ramp.rgba.end(), {byte(40 + step * x + y), byte(90 + x), byte(200 - x - y), 255});
        }
        cases.push_back(ramp);
    }
    // A gradient to black and white only: the carried error grows to the bound.
    dither_case grey;
    grey.width = 24;
    grey.height = 6;
    grey.palette = {{0, 0, 0}, {255, 255, 255}};
    for (std::uint32_t p = 0; p < 24 * 6; ++p) grey.rgba.insert(grey.rgba.end(), {byte(p % 24 * 11), 250, 3, 255});
    cases.push_back(grey);
    // Exact entries kept: pixels of an entry's display colour amid others.
    dither_case exact = random_case(random, 11, 7, 8, true);
    exact.keep_exact = true;
    // Entry 6 shows as entry 2 does: the first of them is the one kept.
    exact.palette[6] = {byte(exact.palette[2].red ^ 7), byte(exact.palette[2].green ^ 3),
                        byte(exact.palette[2].blue ^ 7)};
    for (std::size_t p = 0; p < 77; p += 3) {
        const palette_colour& e = exact.palette[p % 8];
        std::copy_n(std::array<std::uint8_t, 3>{e.red, e.green, e.blue}.begin(), 3, exact.rgba.begin() + 4 * p);
    }
    cases.push_back(exact);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const dither_case& c = cases[k];
        SCOPED_TRACE(k);
        palette_table table;
        table.colours = static_cast<std::uint32_t>(c.palette.size());
        std::copy(c.palette.begin(), c.palette.end(), table.entries.begin());
        std::vector<std::uint8_t> indices(std::size_t{c.width} * c.height, 0xEE);
        const std::uint64_t error = map_pixels(c.rgba.data(), c.width, c.height, table, table.colours,
                                               {c.clear, true, c.keep_exact}, indices.data());
        const auto [want, want_error] = reference_dither(c);
        EXPECT_EQ(indices, want);
        EXPECT_EQ(error, want_error);
    }
}

// Without dither, each pixel its nearest entry, or with `keep_exact` the
// first entry of its display colour.
TEST(ErrorDiffusionReference, PlainMappingTakesTheNearestOrTheExactEntry)
{
    std::mt19937 random(77);
    for (const bool keep_exact : {false, true}) {
        dither_case c = random_case(random, 30, 20, 32, true);
        // Entries that show alike: the first of them is the exact one.
        for (std::size_t e = 20; e < 32; ++e) {
            const palette_colour& twin = c.palette[e - 20];
            c.palette[e] = {byte(twin.red ^ 5), byte(twin.green ^ 1), byte(twin.blue ^ 6)};
        }
        // A row of one red and green and every blue, twice, with the rest:
        // pixels that a table of recent values must tell apart.
        for (std::size_t p = 0; p < 512; ++p) {
            const std::array<std::uint8_t, 4> px = {40, 200, byte(p), 255};
            std::copy(px.begin(), px.end(), c.rgba.begin() + 4 * (p + 50));
        }
        for (std::size_t p = 0; p < 600; p += 5) {
            const palette_colour& e = c.palette[p % 32];
            // An 8-bit colour of the entry's display colour, its low bits set.
            std::copy_n(std::array<std::uint8_t, 3>{byte(e.red | 7), byte(e.green | 3), byte(e.blue | 7)}.begin(), 3,
                        c.rgba.begin() + 4 * p);
        }
        palette_table table;
        table.colours = 32;
        std::copy(c.palette.begin(), c.palette.end(), table.entries.begin());
        std::vector<palette_colour> shown;
        for (const palette_colour& e : c.palette) shown.push_back(widen_rgb565(to_rgb565(e)));
        const reference_nearest nearest(shown, c.clear);
        std::vector<std::uint8_t> indices(600);
        map_pixels(c.rgba.data(), 30, 20, table, 32, {c.clear, false, keep_exact}, indices.data());
        std::size_t wrong = 0;
        for (std::size_t p = 0; p < 600; ++p) {
            const std::uint8_t* px = c.rgba.data() + 4 * p;
            std::size_t want = static_cast<std::size_t>(std::max(c.clear, 0));
            if (px[3] != 0) {
                want = nearest.find({px[0], px[1], px[2]});
                for (std::size_t e = 32; keep_exact && e-- > 0;) {
                    if (static_cast<std::int32_t>(e) != c.clear &&
                        to_rgb565(c.palette[e]) == to_rgb565({px[0], px[1], px[2]})) {
                        want = e;
                    }
                }
            }
            wrong += indices[p] != want;
        }
        EXPECT_EQ(wrong, 0u) << (keep_exact ? "exact" : "nearest");
    }
}

// A display colour's best level a channel for a group of values: the widened
// level of least squared error, the lower of two as good.
int best_level(const std::vector<int>& values, int bits)
{
    int best = 0;
    long least = std::numeric_limits<long>::max();
    for (int level = 0; level < (1 << bits); ++level) {
        const int w = bits == 5 ? (level << 3 | level >> 2) : (level << 2 | level >> 4);
        long e = 0;
        for (const int v : values) e += static_cast<long>(v - w) * (v - w);
        if (e < least) {
            least = e;
            best = level;
        }
    }
    return best;
}

std::uint16_t best_colour(const std::vector<palette_colour>& pixels)
{
    std::vector<int> r;
    std::vector<int> g;
    std::vector<int> b;
    for (const palette_colour& p : pixels) {
        r.push_back(p.red);
        g.push_back(p.green);
        b.push_back(p.blue);
    }
    return static_cast<std::uint16_t>(best_level(r, 5) << 11 | best_level(g, 6) << 5 | best_level(b, 5));
}

std::vector<colour_bin> bins_of(const std::vector<palette_colour>& pixels)
{
    std::vector<colour_bin> bins;
    for (const palette_colour& p : pixels) {
        const std::uint16_t v = to_rgb565(p);
        auto it = std::find_if(bins.begin(), bins.end(), [v](const colour_bin& b) { return b.rgb == v; });
        if (it == bins.end()) {
            bins.push_back({});
            it = bins.end() - 1;
            it->rgb = v;
        }
        ++it->count;
        it->sums[0] += p.red;
        it->sums[1] += p.green;
        it->sums[2] += p.blue;
        it->squares += static_cast<std::uint64_t>(p.red * p.red + p.green * p.green + p.blue * p.blue);
    }
    std::sort(bins.begin(), bins.end(), [](const colour_bin& x, const colour_bin& y) { return x.rgb < y.rgb; });
    return bins;
}

// One colour for many is the best display colour of them all; as many
// colours as display colours give each display colour's own best colour.
TEST(ColourChoiceReference, KnownBestAnswers)
{
    std::mt19937 random(5);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<palette_colour> pixels;
        const std::size_t count = 1 + random() % 60;
        for (std::size_t p = 0; p < count; ++p) pixels.push_back({byte(random()), byte(random()), byte(random())});
        const std::vector<colour_bin> bins = bins_of(pixels);
        EXPECT_EQ(choose_colours(bins, 1), std::vector<std::uint16_t>{best_colour(pixels)});
        std::vector<std::uint16_t> own;
        for (const colour_bin& b : bins) {
            std::vector<palette_colour> of_bin;
            for (const palette_colour& p : pixels) {
                if (to_rgb565(p) == b.rgb) of_bin.push_back(p);
            }
            own.push_back(best_colour(of_bin));
        }
        std::sort(own.begin(), own.end());
        own.erase(std::unique(own.begin(), own.end()), own.end());
        const auto enough = static_cast<std::uint32_t>(bins.size() + random() % 3);
        EXPECT_EQ(choose_colours(bins, enough), own);
    }
    // (7, 0, 0) is of red level 0 but best shown by level 1, as (8, 0, 0) is:
    // two display colours, one best colour, given once.
    const std::vector<palette_colour> pair = {{7, 0, 0}, {8, 0, 0}};
    EXPECT_EQ(choose_colours(bins_of(pair), 2), std::vector<std::uint16_t>{1u << 11});
}

// Grey pixels, whose best groups are runs of grey: the least error over all
// ways to cut the sorted bins into k runs, each run its best colour.
std::uint64_t best_runs_error(const std::vector<colour_bin>& bins, std::uint32_t k)
{
    const std::size_t n = bins.size();
    // error[i][j]: bins i to j - 1 as one colour.
    const auto run_error = [&](std::size_t i, std::size_t j) {
        std::vector<palette_colour> pixels;
        for (std::size_t b = i; b < j; ++b) {
            const auto grey = static_cast<std::uint8_t>(bins[b].sums[0] / bins[b].count);
            for (std::uint32_t c = 0; c < bins[b].count; ++c) pixels.push_back({grey, grey, grey});
        }
        const palette_colour w = widen_rgb565(best_colour(pixels));
        std::uint64_t e = 0;
        for (const palette_colour& p : pixels) e += static_cast<std::uint64_t>(squared(channels_of(p), channels_of(w)));
        return e;
    };
    constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::vector<std::uint64_t>> least(k + 1, std::vector<std::uint64_t>(n + 1, none));
    least[0][0] = 0;
    for (std::uint32_t g = 1; g <= k; ++g) {
        for (std::size_t j = 1; j <= n; ++j) {
            for (std::size_t i = g - 1; i < j; ++i) {
                if (least[g - 1][i] != none) least[g][j] = std::min(least[g][j], least[g - 1][i] + run_error(i, j));
            }
        }
    }
    std::uint64_t best = none;
    for (std::uint32_t g = 1; g <= k; ++g) best = std::min(best, least[g][n]);
    return best;
}

std::uint64_t error_against(const std::vector<palette_colour>& pixels, const std::vector<std::uint16_t>& colours)
{
    std::uint64_t e = 0;
    for (const palette_colour& p : pixels) {
        int least = std::numeric_limits<int>::max();
        for (const std::uint16_t c : colours)
            least = std::min(least, squared(channels_of(p), channels_of(widen_rgb565(c))));
        e += static_cast<std::uint64_t>(least);
    }
    return e;
}

// Greys in clusters of unequal weight, cut into 3 to 5 colours: against the
// least error any cut into runs has (the best there is for greys), the
// colours chosen come within 6 % each time and 2 % on average. A greedy cut
// alone, without refinement, misses by up to 30 %.
TEST(ColourChoiceReference, GreysComeNearTheBestCut)
{
    std::mt19937 random(31);
    double ratios = 0;
    int cases = 0;
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<palette_colour> pixels;
        for (int cluster = 0; cluster < 6; ++cluster) {
            const unsigned centre = random() % 256;
            const unsigned count = 1 + random() % 40;
            for (unsigned p = 0; p < count; ++p) {
                const auto grey =
                    byte(std::clamp<int>(static_cast<int>(centre) + static_cast<int>(random() % 21) - 10, 0, 255));
                pixels.push_back({grey, grey, grey});
            }
        }
        std::vector<colour_bin> bins;
        for (const palette_colour& p : pixels) {
            // One bin a grey, so that a bin's mean is its grey.
            auto it = std::find_if(bins.begin(), bins.end(),
                                   [&](const colour_bin& b) { return b.sums[0] == b.count * p.red; });
            if (it == bins.end()) {
                bins.push_back({});
                it = bins.end() - 1;
            }
            ++it->count;
            for (int ch = 0; ch < 3; ++ch) it->sums[ch] += p.red;
            it->squares += 3u * p.red * p.red;
        }
        // The census has one bin a display colour: merge the greys that share one.
        const std::vector<colour_bin> census = bins_of(pixels);
        std::sort(bins.begin(), bins.end(),
                  [](const colour_bin& x, const colour_bin& y) { return x.sums[0] / x.count < y.sums[0] / y.count; });
        for (const std::uint32_t k : {3u, 4u, 5u}) {
            const std::vector<std::uint16_t> chosen = choose_colours(census, k);
            const double ratio = static_cast<double>(error_against(pixels, chosen)) /
                                 static_cast<double>(std::max<std::uint64_t>(best_runs_error(bins, k), 1));
            EXPECT_LE(ratio, 1.06) << k << " colours";
            ratios += ratio;
            ++cases;
        }
    }
    EXPECT_LE(ratios / cases, 1.02);
}

} // namespace
