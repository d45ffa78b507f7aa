// The fitting of a chosen palette to the dither, against measures written
// here: the mapping it keeps is its palette's own dithered mapping, in
// palette order; a move it keeps is closer after a [1 2 1] blur and shows no
// more flat-area pixels far from their colour; colours that are their pixels
// stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "colour_reduction.h"
#include "dither_fitting.h"
#include "palette_order.h"
#include "pixel_mapping.h"
#include "rgb565.h"

namespace {

struct picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Smooth gradients, a ripple and a flat band: what dithering is for.
picture gradient(std::uint32_t w, std::uint32_t h)
{
    picture p{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool band = y >= h / 3 && y < h / 3 + 8;
            const auto v = [](double t) { return static_cast<std::uint8_t>(std::clamp(t, 0.0, 255.0)); };
            p.rgba.push_back(band ? 200 : v(x * 255.0 / (w - 1)));
            p.rgba.push_back(band ? 60 : v(y * 255.0 / (h - 1)));
            p.rgba.push_back(band ? 40 : v(128 + 60 * std::sin((x + 2.0 * y) / 9.0)));
            p.rgba.push_back(255);
        }
    }
    return p;
}

palette_table chosen(const picture& p, std::uint32_t colours)
{
    const shown_census census = take_census(p.rgba.data(), std::uint64_t{p.width} * p.height);
    palette_table palette;
    EXPECT_FALSE(chosen_palette(census, reduction{colours, true}, pixel_mode::bits8, palette_colour{}, palette));
    return palette;
}

// The reference measures of a mapping, written plainly.
struct measures {
    double blurred = 0;
    std::uint64_t far_in_flat = 0;
    std::uint32_t unused = 0;
};

measures measure(const picture& p, const palette_table& palette, const std::vector<std::uint8_t>& idx)
{
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return std::size_t{y} * p.width + x; };
    const auto error = [&](std::uint32_t x, std::uint32_t y, int ch) {
        const palette_colour& e = palette.entries[idx[at(x, y)]];
        return p.rgba[4 * at(x, y) + ch] - (ch == 0 ? e.red : ch == 1 ? e.green : e.blue);
    };
    measures m;
    const int k[3] = {1, 2, 1};
    for (std::uint32_t y = 1; y + 1 < p.height; ++y) {
        for (std::uint32_t x = 1; x + 1 < p.width; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                double v = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) v += k[dy + 1] * k[dx + 1] * error(x + dx, y + dy, ch);
                }
                m.blurred += (v / 16) * (v / 16);
            }
        }
    }
    for (std::uint32_t y = 2; y + 2 < p.height; ++y) {
        for (std::uint32_t x = 2; x + 2 < p.width; ++x) {
            bool flat = true;
            for (int ch = 0; ch < 3 && flat; ++ch) {
                int low = 255;
                int high = 0;
                for (std::uint32_t yy = y - 2; yy <= y + 2; ++yy) {
                    for (std::uint32_t xx = x - 2; xx <= x + 2; ++xx) {
                        low = std::min<int>(low, p.rgba[4 * at(xx, yy) + ch]);
                        high = std::max<int>(high, p.rgba[4 * at(xx, yy) + ch]);
                    }
                }
                flat = high - low <= 2;
            }
            int d = 0;
            for (int ch = 0; ch < 3; ++ch) d += error(x, y, ch) * error(x, y, ch);
            if (flat && d > 300) ++m.far_in_flat;
        }
    }
    std::vector<bool> taken(palette.colours, false);
    for (const std::uint8_t i : idx) taken[i] = true;
    m.unused = static_cast<std::uint32_t>(std::count(taken.begin(), taken.end(), false));
    return m;
}

std::vector<std::uint8_t> dithered(const picture& p, const palette_table& palette)
{
    std::vector<std::uint8_t> idx(std::size_t{p.width} * p.height);
    map_pixels(p.rgba.data(), p.width, p.height, palette, palette.colours, mapping{-1, true, false}, idx.data());
    return idx;
}

TEST(DitherFitting, KeepsItsPalettesOwnMappingInPaletteOrder)
{
    const picture p = gradient(96, 64);
    for (const std::uint32_t colours : {4u, 16u, 64u}) {
        SCOPED_TRACE(colours);
        palette_table palette = chosen(p, colours);
        std::vector<std::uint8_t> idx(std::size_t{p.width} * p.height);
        const std::uint64_t error =
            fit_to_dither(p.rgba.data(), {{0, p.width, p.height, 0, 0}}, palette, -1, idx.data());
        EXPECT_EQ(idx, dithered(p, palette));
        std::vector<std::uint8_t> again(idx.size());
        EXPECT_EQ(error, map_pixels(p.rgba.data(), p.width, p.height, palette, palette.colours,
                                    mapping{-1, true, false}, again.data()));
        std::vector<std::uint16_t> rgb;
        for (std::uint32_t e = 0; e < palette.colours; ++e) rgb.push_back(to_rgb565(palette.entries[e]));
        const std::vector<std::uint32_t> place = palette_places(rgb, -1);
        for (std::uint32_t e = 0; e < palette.colours; ++e) EXPECT_EQ(place[e], e);
        std::sort(rgb.begin(), rgb.end());
        EXPECT_EQ(std::adjacent_find(rgb.begin(), rgb.end()), rgb.end());
    }
}

TEST(DitherFitting, AMoveKeptIsCloserBlurredAndNoWorseInFlatAreas)
{
    const picture p = gradient(96, 64);
    int moved = 0;
    for (const std::uint32_t colours : {4u, 8u, 16u, 64u}) {
        SCOPED_TRACE(colours);
        const palette_table first = chosen(p, colours);
        palette_table palette = first;
        std::vector<std::uint8_t> idx(std::size_t{p.width} * p.height);
        fit_to_dither(p.rgba.data(), {{0, p.width, p.height, 0, 0}}, palette, -1, idx.data());
        const measures before = measure(p, first, dithered(p, first));
        const measures after = measure(p, palette, idx);
        bool same = true;
        for (std::uint32_t e = 0; e < palette.colours; ++e) same = same && palette.entries[e] == first.entries[e];
        if (same) {
            EXPECT_EQ(idx, dithered(p, first));
            continue;
        }
        ++moved;
        EXPECT_LT(after.blurred, before.blurred);
        EXPECT_LE(after.far_in_flat, before.far_in_flat);
    }
    // On these gradients the fitting moves the colours at some counts.
    EXPECT_GT(moved, 0);
}

// A family of pictures: flat rectangles of a few colours over a gradient
// with a ripple, by a seed.
picture patches(std::uint32_t seed)
{
    picture p = gradient(80, 60);
    std::uint32_t v = seed * 2654435761u + 12345u;
    const auto next = [&v](std::uint32_t n) {
        v = v * 1664525u + 1013904223u;
        return (v >> 8) % n;
    };
    for (int r = 0; r < 4; ++r) {
        const std::uint32_t x0 = next(60);
        const std::uint32_t y0 = next(45);
        const std::uint32_t w = 8 + next(20);
        const std::uint32_t h = 6 + next(14);
        const std::uint8_t c[3] = {static_cast<std::uint8_t>(next(256)), static_cast<std::uint8_t>(next(256)),
                                   static_cast<std::uint8_t>(next(256))};
        for (std::uint32_t y = y0; y < std::min(y0 + h, p.height); ++y) {
            for (std::uint32_t x = x0; x < std::min(x0 + w, p.width); ++x) {
                for (int ch = 0; ch < 3; ++ch) p.rgba[4 * (std::size_t{y} * p.width + x) + ch] = c[ch];
            }
        }
    }
    return p;
}

// The palette the fitting would move to, written here: each entry to the
// display colour nearest the mean of its pixels' targets, in palette order;
// the chosen palette itself when nothing moves.
palette_table proposed(const picture& p, const palette_table& first)
{
    std::vector<entry_targets> asked(first.colours);
    std::vector<std::uint8_t> idx(std::size_t{p.width} * p.height);
    map_pixels(p.rgba.data(), {{0, p.width, p.height, 0, 0}}, first, first.colours, mapping{-1, true, false},
               idx.data(), &asked);
    std::vector<std::uint16_t> rgb;
    for (std::uint32_t e = 0; e < first.colours; ++e) {
        const entry_targets& t = asked[e];
        if (t.pixels == 0) {
            rgb.push_back(to_rgb565(first.entries[e]));
            continue;
        }
        const auto mean = [&t](int ch) { return static_cast<std::uint8_t>((t.sums[ch] + t.pixels / 2) / t.pixels); };
        rgb.push_back(nearest_rgb565({mean(0), mean(1), mean(2)}));
    }
    const std::vector<std::uint32_t> place = palette_places(rgb, -1);
    palette_table moved = first;
    for (std::uint32_t e = 0; e < first.colours; ++e) moved.entries[place[e]] = widen_rgb565(rgb[e]);
    return moved;
}

// Over a family of pictures and counts: a move closer blurred but showing
// more flat-area pixels far from their colour (or leaving more entries
// unused) is not kept, nor one that is
// farther blurred, and then the chosen palette's own mapping stands; a move
// better on both is kept. Each kind is met at least once.
TEST(DitherFitting, KeepsAMoveOnlyWhenBothMeasuresAgree)
{
    int kept = 0;
    int refused_for_flat = 0;
    int refused_for_blur = 0;
    for (std::uint32_t seed = 0; seed < 24; ++seed) {
        const picture p = patches(seed);
        for (const std::uint32_t colours : {4u, 8u, 16u}) {
            SCOPED_TRACE(std::to_string(seed) + " " + std::to_string(colours));
            const palette_table first = chosen(p, colours);
            const palette_table moved = proposed(p, first);
            std::vector<std::uint16_t> rgb;
            for (std::uint32_t e = 0; e < moved.colours; ++e) rgb.push_back(to_rgb565(moved.entries[e]));
            std::sort(rgb.begin(), rgb.end());
            bool same = true;
            for (std::uint32_t e = 0; e < first.colours; ++e) same = same && moved.entries[e] == first.entries[e];
            if (same || std::adjacent_find(rgb.begin(), rgb.end()) != rgb.end()) continue;
            const measures before = measure(p, first, dithered(p, first));
            const measures after = measure(p, moved, dithered(p, moved));
            palette_table fitted = first;
            std::vector<std::uint8_t> idx(std::size_t{p.width} * p.height);
            fit_to_dither(p.rgba.data(), {{0, p.width, p.height, 0, 0}}, fitted, -1, idx.data());
            bool is_moved = true;
            for (std::uint32_t e = 0; e < first.colours; ++e)
                is_moved = is_moved && fitted.entries[e] == moved.entries[e];
            const bool closer = after.blurred < before.blurred;
            const bool no_worse_flat = after.far_in_flat <= before.far_in_flat && after.unused <= before.unused;
            if (closer && no_worse_flat) {
                ++kept;
                EXPECT_TRUE(is_moved);
            } else {
                (closer ? refused_for_flat : refused_for_blur) += 1;
                EXPECT_FALSE(is_moved);
                EXPECT_EQ(idx, dithered(p, first));
            }
        }
    }
    EXPECT_GT(kept, 0);
    EXPECT_GT(refused_for_flat, 0);
    EXPECT_GT(refused_for_blur, 0);
}

TEST(DitherFitting, ColoursThatAreTheirPixelsStay)
{
    // Four flat blocks, each an entry's display colour.
    picture p{32, 32, {}};
    const palette_colour blocks[4] = {{0, 0, 0}, {255, 255, 255}, {248, 0, 0}, {0, 0, 248}};
    for (std::uint32_t y = 0; y < 32; ++y) {
        for (std::uint32_t x = 0; x < 32; ++x) {
            const palette_colour& c = blocks[(y / 16) * 2 + x / 16];
            p.rgba.insert(p.rgba.end(), {c.red, c.green, c.blue, 255});
        }
    }
    const palette_table first = chosen(p, 4);
    palette_table palette = first;
    std::vector<std::uint8_t> idx(32 * 32);
    fit_to_dither(p.rgba.data(), {{0, 32, 32, 0, 0}}, palette, -1, idx.data());
    for (std::uint32_t e = 0; e < 4; ++e) EXPECT_EQ(palette.entries[e], first.entries[e]);
    EXPECT_EQ(idx, dithered(p, first));
}

TEST(DitherFitting, AnEntryHoldingAFlatAreaStays)
{
    // A white field, and as many pixels of light creams beside it that take
    // the same entry: the mean of what that entry is asked for is a yellowish
    // white, and the blur alone would take it, but the field keeps its colour.
    picture p{48, 24, {}};
    for (std::uint32_t y = 0; y < 24; ++y) {
        for (std::uint32_t x = 0; x < 48; ++x) {
            const bool field = x < 24;
            const auto ripple = static_cast<std::uint8_t>((x * 7 + y * 3) % 5);
            p.rgba.insert(p.rgba.end(), {field ? std::uint8_t{255} : static_cast<std::uint8_t>(251 + ripple),
                                         field ? std::uint8_t{255} : static_cast<std::uint8_t>(251 + ripple),
                                         field ? std::uint8_t{255} : static_cast<std::uint8_t>(236 + ripple), 255});
        }
    }
    palette_table palette;
    palette.colours = 2;
    palette.entries[0] = widen_rgb565(to_rgb565({120, 120, 120}));
    palette.entries[1] = {255, 255, 255};
    const palette_table first = palette;
    std::vector<std::uint8_t> idx(48 * 24);
    fit_to_dither(p.rgba.data(), {{0, 48, 24, 0, 0}}, palette, -1, idx.data());
    EXPECT_EQ(palette.entries[1], first.entries[1]);
    for (std::uint32_t y = 2; y + 2 < 24; ++y) {
        for (std::uint32_t x = 2; x + 2 < 22; ++x) EXPECT_EQ(idx[std::size_t{y} * 48 + x], 1) << x << "," << y;
    }
}

} // namespace
