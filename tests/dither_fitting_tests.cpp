// The fitting of a chosen palette to the dither, against measures written
// here: the mapping it keeps is its palette's own dithered mapping, in
// palette order; the move it tries (the least blurred colours for up to 4
// entries, else the means of what the entries were asked for); a move it
// keeps is closer after a [1 2 1] blur and shows no more flat-area pixels far
// from their colour; colours that are their pixels stay.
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

// Whether the 5 x 5 neighbourhood of (x, y), 2 or more from the edges, spans
// at most 2 levels in every channel.
bool is_flat(const picture& p, std::uint32_t x, std::uint32_t y)
{
    for (int ch = 0; ch < 3; ++ch) {
        int low = 255;
        int high = 0;
        for (std::uint32_t yy = y - 2; yy <= y + 2; ++yy) {
            for (std::uint32_t xx = x - 2; xx <= x + 2; ++xx) {
                low = std::min<int>(low, p.rgba[4 * (std::size_t{yy} * p.width + xx) + ch]);
                high = std::max<int>(high, p.rgba[4 * (std::size_t{yy} * p.width + xx) + ch]);
            }
        }
        if (high - low > 2) return false;
    }
    return true;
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
            const bool flat = is_flat(p, x, y);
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

// Whether each entry holds a flat area of the picture in its dithered
// mapping: a quarter or more of its pixels lie where the 5 x 5 neighbourhood
// spans at most 2 levels in every channel and show exactly as it.
std::vector<bool> holding(const picture& p, const palette_table& palette, const std::vector<std::uint8_t>& idx)
{
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return std::size_t{y} * p.width + x; };
    std::vector<std::uint64_t> pixels(palette.colours, 0);
    std::vector<std::uint64_t> exact(palette.colours, 0);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t e = idx[at(x, y)];
            ++pixels[e];
            if (x < 2 || y < 2 || x + 2 >= p.width || y + 2 >= p.height) continue;
            const bool flat = is_flat(p, x, y);
            const std::uint8_t* px = &p.rgba[4 * at(x, y)];
            if (flat && widen_rgb565(to_rgb565({px[0], px[1], px[2]})) == palette.entries[e]) ++exact[e];
        }
    }
    std::vector<bool> holds(palette.colours);
    for (std::uint32_t e = 0; e < palette.colours; ++e) holds[e] = pixels[e] != 0 && 4 * exact[e] >= pixels[e];
    return holds;
}

// For at most 4 entries, the colours that make the [1 2 1]-blurred error of
// the dithered mapping least, written here: over the pixels 1 or more from
// the edges, each entry's blurred share around each pixel; the normal
// equations of least squares, each entry held to its colour by a hundredth of
// the sum of its shares, the entries that hold a flat area or took no pixel
// fixed; solved by Gauss-Seidel sweeps; each the nearest display colour.
std::vector<std::uint16_t> least_blurred(const picture& p, const palette_table& first,
                                         const std::vector<std::uint8_t>& idx)
{
    const std::size_t n = first.colours;
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return std::size_t{y} * p.width + x; };
    std::vector<double> a(n * n, 0.0);
    std::vector<double> b(n * 3, 0.0);
    std::vector<double> weight(n, 0.0);
    const double k[3] = {1, 2, 1};
    for (std::uint32_t y = 1; y + 1 < p.height; ++y) {
        for (std::uint32_t x = 1; x + 1 < p.width; ++x) {
            std::vector<double> share(n, 0.0);
            double original[3] = {0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const std::size_t q = at(x + dx, y + dy);
                    const double w = k[dx + 1] * k[dy + 1] / 16;
                    share[idx[q]] += w;
                    for (int ch = 0; ch < 3; ++ch) original[ch] += w * p.rgba[4 * q + ch];
                }
            }
            for (std::size_t e = 0; e < n; ++e) {
                weight[e] += share[e];
                for (std::size_t f = 0; f < n; ++f) a[e * n + f] += share[e] * share[f];
                for (int ch = 0; ch < 3; ++ch) b[e * 3 + ch] += share[e] * original[ch];
            }
        }
    }
    const std::vector<bool> holds = holding(p, first, idx);
    std::vector<double> x(n * 3);
    for (std::size_t e = 0; e < n; ++e) {
        x[e * 3] = first.entries[e].red;
        x[e * 3 + 1] = first.entries[e].green;
        x[e * 3 + 2] = first.entries[e].blue;
    }
    for (int sweep = 0; sweep < 2000; ++sweep) {
        for (std::size_t e = 0; e < n; ++e) {
            if (holds[e] || weight[e] == 0) continue;
            const double hold = weight[e] / 100;
            for (int ch = 0; ch < 3; ++ch) {
                const double start = ch == 0   ? first.entries[e].red
                                     : ch == 1 ? first.entries[e].green
                                               : first.entries[e].blue;
                double v = b[e * 3 + ch] + hold * start;
                for (std::size_t f = 0; f < n; ++f) {
                    if (f != e) v -= a[e * n + f] * x[f * 3 + ch];
                }
                x[e * 3 + ch] = v / (a[e * n + e] + hold);
            }
        }
    }
    std::vector<std::uint16_t> rgb;
    for (std::size_t e = 0; e < n; ++e) {
        const auto level = [&](int ch) {
            return static_cast<std::uint8_t>(std::clamp(std::round(x[e * 3 + ch]), 0.0, 255.0));
        };
        rgb.push_back(nearest_rgb565({level(0), level(1), level(2)}));
    }
    return rgb;
}

// The palette the fitting would move to, written here: for at most 4
// entries the least blurred colours; for more, each entry to the display
// colour nearest the mean of its pixels' targets; in palette order.
palette_table proposed(const picture& p, const palette_table& first)
{
    std::vector<entry_targets> asked(first.colours);
    std::vector<std::uint8_t> idx(std::size_t{p.width} * p.height);
    map_pixels(p.rgba.data(), {{0, p.width, p.height, 0, 0}}, first, first.colours, mapping{-1, true, false},
               idx.data(), &asked);
    std::vector<std::uint16_t> rgb;
    if (first.colours <= 4) {
        rgb = least_blurred(p, first, idx);
    } else {
        const std::vector<bool> holds = holding(p, first, idx);
        for (std::uint32_t e = 0; e < first.colours; ++e) {
            const entry_targets& t = asked[e];
            if (t.pixels == 0 || holds[e]) {
                rgb.push_back(to_rgb565(first.entries[e]));
                continue;
            }
            const auto mean = [&t](int ch) {
                return static_cast<std::uint8_t>((t.sums[ch] + t.pixels / 2) / t.pixels);
            };
            rgb.push_back(nearest_rgb565({mean(0), mean(1), mean(2)}));
        }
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
        for (const std::uint32_t colours : {3u, 4u, 8u, 16u}) {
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

TEST(DitherFitting, EntriesFittedToTheBlurAllowForTheEntriesHeld)
{
    // A white field beside a ramp from blue to red, with white, a blue and a
    // red: white holds the field and stays; the other two move to where the
    // blurred error is least with white where it is, which the columns at
    // the field's edge, half white, change.
    picture p{40, 24, {}};
    for (std::uint32_t y = 0; y < 24; ++y) {
        for (std::uint32_t x = 0; x < 40; ++x) {
            if (x < 12) {
                p.rgba.insert(p.rgba.end(), {255, 255, 255, 255});
                continue;
            }
            const auto t = static_cast<int>(x - 12);
            p.rgba.insert(p.rgba.end(),
                          {static_cast<std::uint8_t>(60 + 6 * t), 70, static_cast<std::uint8_t>(230 - 6 * t), 255});
        }
    }
    palette_table first;
    first.colours = 3;
    first.entries[0] = widen_rgb565(to_rgb565({90, 70, 190}));
    first.entries[1] = widen_rgb565(to_rgb565({200, 70, 90}));
    first.entries[2] = {255, 255, 255};
    std::vector<std::uint16_t> rgb;
    for (std::uint32_t e = 0; e < 3; ++e) rgb.push_back(to_rgb565(first.entries[e]));
    const std::vector<std::uint32_t> place = palette_places(rgb, -1);
    palette_table ordered = first;
    for (std::uint32_t e = 0; e < 3; ++e) ordered.entries[place[e]] = first.entries[e];
    palette_table palette = ordered;
    std::vector<std::uint8_t> idx(40 * 24);
    fit_to_dither(p.rgba.data(), {{0, 40, 24, 0, 0}}, palette, -1, idx.data());
    const palette_table expected = proposed(p, ordered);
    for (std::uint32_t e = 0; e < 3; ++e) EXPECT_EQ(palette.entries[e], expected.entries[e]) << e;
    int moved = 0;
    for (std::uint32_t e = 0; e < 3; ++e) moved += palette.entries[e] != ordered.entries[e] ? 1 : 0;
    EXPECT_EQ(moved, 2);
    EXPECT_EQ(std::count(palette.entries.begin(), palette.entries.begin() + 3, palette_colour{255, 255, 255}), 1);
}

} // namespace
