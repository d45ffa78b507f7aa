// Reduction's parts in memory: the nearest entry against a search of every
// entry, the chosen colours against a plain median cut, and error diffusion's
// treatment of transparent pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "colour_choice.h"
#include "colour_reduction.h"
#include "nearest_colour.h"
#include "pixel_mapping.h"
#include "rgb565.h"

namespace {

int distance(const palette_colour& a, int r, int g, int b)
{
    return (a.red - r) * (a.red - r) + (a.green - g) * (a.green - g) + (a.blue - b) * (a.blue - b);
}

// The nearest entry by looking at each, ties to the lowest index.
std::uint32_t brute_nearest(const std::vector<palette_colour>& colours, std::int32_t skip, int r, int g, int b)
{
    std::uint32_t best = 0;
    int least = std::numeric_limits<int>::max();
    for (std::uint32_t i = 0; i < colours.size(); ++i) {
        if (static_cast<std::int32_t>(i) == skip) continue;
        if (distance(colours[i], r, g, b) < least) {
            least = distance(colours[i], r, g, b);
            best = i;
        }
    }
    return best;
}

std::vector<palette_colour> random_colours(std::mt19937& random, std::size_t count, bool clustered)
{
    std::vector<palette_colour> out;
    for (std::size_t i = 0; i < count; ++i) {
        // Clustered palettes put many entries in one cube, and repeat some.
        const unsigned spread = clustered ? 24 : 256;
        const auto c = [&] { return static_cast<std::uint8_t>(clustered ? 100 + random() % spread : random() % 256); };
        out.push_back(i > 2 && clustered && random() % 4 == 0 ? out[random() % i] : palette_colour{c(), c(), c()});
    }
    return out;
}

struct nearest_case {
    std::size_t entries;
    bool clustered;
    std::int32_t skip;
};

TEST(NearestColour, AgreesWithLookingAtEveryEntry)
{
    const std::vector<nearest_case> cases = {{1, false, -1},   {2, false, 0},  {4, false, -1},
                                             {16, false, 3},   {16, true, -1}, {255, false, 7},
                                             {256, false, -1}, {256, true, 0}, {256, true, 255}};
    std::mt19937 random(7);
    for (const nearest_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " entries, skip " << c.skip
                                        << (c.clustered ? ", clustered" : ""));
        const std::vector<palette_colour> colours = random_colours(random, c.entries, c.clustered);
        nearest_colour nearest(colours, c.skip);
        std::size_t wrong = 0;
        for (int k = 0; k < 20000; ++k) {
            // Half the colours near the entries, where ties and close calls are.
            int rgb[3];
            const palette_colour& near = colours[random() % colours.size()];
            const int base[3] = {near.red, near.green, near.blue};
            for (int ch = 0; ch < 3; ++ch) {
                rgb[ch] = k % 2 ? static_cast<int>(random() % 256)
                                : std::clamp(base[ch] + static_cast<int>(random() % 9) - 4, 0, 255);
            }
            if (c.entries == 1 && c.skip == 0) continue;
            wrong += nearest.find(rgb[0], rgb[1], rgb[2]) != brute_nearest(colours, c.skip, rgb[0], rgb[1], rgb[2]);
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// The entry for a display colour's pixels is the one that makes their
// squared error least: the nearest to their mean.
TEST(NearestColour, MeanOfADisplayColoursPixelsTakesTheEntryOfLeastError)
{
    std::mt19937 random(11);
    const std::vector<palette_colour> colours = random_colours(random, 200, false);
    nearest_colour nearest(colours);
    std::size_t wrong = 0;
    for (int k = 0; k < 5000; ++k) {
        // A few pixels of one display colour: each channel within its range of 8-bit values.
        const palette_colour base{static_cast<std::uint8_t>(random() % 256), static_cast<std::uint8_t>(random() % 256),
                                  static_cast<std::uint8_t>(random() % 256)};
        std::vector<palette_colour> pixels;
        for (unsigned n = 1 + random() % 5; n > 0; --n) {
            pixels.push_back({static_cast<std::uint8_t>((base.red & ~7u) | random() % 8),
                              static_cast<std::uint8_t>((base.green & ~3u) | random() % 4),
                              static_cast<std::uint8_t>((base.blue & ~7u) | random() % 8)});
        }
        std::array<std::uint64_t, 3> sums{};
        for (const palette_colour& p : pixels) {
            sums[0] += p.red;
            sums[1] += p.green;
            sums[2] += p.blue;
        }
        std::uint32_t best = 0;
        long least = std::numeric_limits<long>::max();
        for (std::uint32_t i = 0; i < colours.size(); ++i) {
            long error = 0;
            for (const palette_colour& p : pixels) error += distance(colours[i], p.red, p.green, p.blue);
            if (error < least) {
                least = error;
                best = i;
            }
        }
        wrong += nearest.find_for_mean(pixels.size(), sums) != best;
    }
    EXPECT_EQ(wrong, 0u);
}

// Test images as RGBA, alpha 255: a smooth field of two gradients and a
// ripple, and a scatter of clusters of colour.
std::vector<std::uint8_t> smooth_image(std::uint32_t w, std::uint32_t h)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            out.push_back(static_cast<std::uint8_t>(x * 255 / (w - 1)));
            out.push_back(static_cast<std::uint8_t>(y * 255 / (h - 1)));
            out.push_back(static_cast<std::uint8_t>(128 + ((x * 7 + y * 3) % 64) - 32));
            out.push_back(255);
        }
    }
    return out;
}

std::vector<std::uint8_t> clustered_image(std::uint32_t w, std::uint32_t h, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::array<int, 3>> centres(12);
    for (auto& c : centres)
        c = {static_cast<int>(random() % 256), static_cast<int>(random() % 256), static_cast<int>(random() % 256)};
    std::vector<std::uint8_t> out;
    for (std::uint32_t p = 0; p < w * h; ++p) {
        const auto& c = centres[std::min<std::size_t>(random() % 16, centres.size() - 1)];
        for (int ch = 0; ch < 3; ++ch)
            out.push_back(static_cast<std::uint8_t>(std::clamp(c[ch] + static_cast<int>(random() % 41) - 20, 0, 255)));
        out.push_back(255);
    }
    return out;
}

// The squared error of each opaque pixel against its nearest colour, as the
// display shows it.
std::uint64_t error_against(const std::vector<std::uint8_t>& rgba, const std::vector<std::uint16_t>& colours)
{
    std::uint64_t total = 0;
    for (std::size_t p = 0; p < rgba.size(); p += 4) {
        int least = std::numeric_limits<int>::max();
        for (const std::uint16_t c : colours)
            least = std::min(least, distance(widen_rgb565(c), rgba[p], rgba[p + 1], rgba[p + 2]));
        total += static_cast<std::uint64_t>(least);
    }
    return total;
}

// A plain median cut: the box of the most pixels cut at the median of its
// widest channel, each box's colour its pixels' mean in RGB565.
std::vector<std::uint16_t> median_cut(const std::vector<std::uint8_t>& rgba, std::size_t colours)
{
    using pixel = std::array<std::uint8_t, 3>;
    std::vector<std::vector<pixel>> boxes(1);
    for (std::size_t p = 0; p < rgba.size(); p += 4) boxes[0].push_back({rgba[p], rgba[p + 1], rgba[p + 2]});
    while (boxes.size() < colours) {
        auto most = std::max_element(boxes.begin(), boxes.end(),
                                     [](const auto& a, const auto& b) { return a.size() < b.size(); });
        if (most->size() < 2) break;
        int widest = 0;
        int range = -1;
        for (int ch = 0; ch < 3; ++ch) {
            const auto [lo, hi] = std::minmax_element(most->begin(), most->end(),
                                                      [ch](const pixel& a, const pixel& b) { return a[ch] < b[ch]; });
            if ((*hi)[ch] - (*lo)[ch] > range) {
                range = (*hi)[ch] - (*lo)[ch];
                widest = ch;
            }
        }
        std::sort(most->begin(), most->end(),
                  [widest](const pixel& a, const pixel& b) { return a[widest] < b[widest]; });
        std::vector<pixel> upper(most->begin() + static_cast<std::ptrdiff_t>(most->size() / 2), most->end());
        most->resize(most->size() / 2);
        boxes.push_back(std::move(upper));
    }
    std::vector<std::uint16_t> out;
    for (const auto& box : boxes) {
        std::array<std::uint64_t, 3> sum{};
        for (const pixel& p : box)
            for (int ch = 0; ch < 3; ++ch) sum[ch] += p[ch];
        const auto mean = [&](int ch) { return static_cast<std::uint8_t>((sum[ch] + box.size() / 2) / box.size()); };
        out.push_back(to_rgb565({mean(0), mean(1), mean(2)}));
    }
    return out;
}

std::vector<colour_bin> bins_of(const std::vector<std::uint8_t>& rgba)
{
    return take_census(rgba.data(), rgba.size() / 4).bins;
}

struct choice_case {
    const char* name;
    std::vector<std::uint8_t> rgba;
    std::uint32_t colours;
    double rms_bound; // per channel
};

TEST(ColourChoice, ErrorIsBelowABoundAndNoMoreThanAMedianCuts)
{
    // The smooth field fills a box of 256 x 256 x 64 levels evenly: n colours
    // leave cells of about (4 Mi / n)^(1/3) levels a side, whose error is a
    // side over the square root of 12 a channel. The 12 clusters are cubes of
    // 41 levels: 16 colours leave most with one (12 a channel), 256 about 21
    // each, cells of 15 levels (4.4).
    const std::vector<choice_case> cases = {
        {"smooth, 4", smooth_image(96, 64), 4, 33},
        {"smooth, 16", smooth_image(96, 64), 16, 20.5},
        {"smooth, 256", smooth_image(96, 64), 256, 8},
        {"clustered, 4", clustered_image(80, 80, 3), 4, 60},
        {"clustered, 16", clustered_image(80, 80, 3), 16, 12},
        {"clustered, 256", clustered_image(80, 80, 5), 256, 4.5},
    };
    for (const choice_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint16_t> chosen = choose_colours(bins_of(c.rgba), c.colours);
        ASSERT_FALSE(chosen.empty());
        EXPECT_LE(chosen.size(), c.colours);
        std::vector<std::uint16_t> distinct = chosen;
        std::sort(distinct.begin(), distinct.end());
        EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end()) << "a colour chosen twice";
        const std::uint64_t ours = error_against(c.rgba, chosen);
        const std::uint64_t cut = error_against(c.rgba, median_cut(c.rgba, c.colours));
        EXPECT_LE(ours, cut);
        const double rms = std::sqrt(static_cast<double>(ours) / (3.0 * static_cast<double>(c.rgba.size() / 4)));
        EXPECT_LT(rms, c.rms_bound) << "median cut: "
                                    << std::sqrt(static_cast<double>(cut) /
                                                 (3.0 * static_cast<double>(c.rgba.size() / 4)));
    }
}

// The same bins give the same colours, and a single bin its own best colour.
TEST(ColourChoice, IsRepeatableAndExactForOneColour)
{
    const std::vector<std::uint8_t> rgba = clustered_image(64, 64, 9);
    EXPECT_EQ(choose_colours(bins_of(rgba), 16), choose_colours(bins_of(rgba), 16));
    // 200 is nearer 198 (24 widened) than 206 (25), its own top bits.
    const std::vector<std::uint8_t> one = {200, 100, 50, 255, 200, 100, 50, 255};
    std::uint16_t nearest = 0;
    for (unsigned v = 0; v < 65536; ++v) {
        if (distance(widen_rgb565(static_cast<std::uint16_t>(v)), 200, 100, 50) <
            distance(widen_rgb565(nearest), 200, 100, 50)) {
            nearest = static_cast<std::uint16_t>(v);
        }
    }
    EXPECT_NE(nearest, to_rgb565({200, 100, 50}));
    EXPECT_EQ(choose_colours(bins_of(one), 4), std::vector<std::uint16_t>{nearest});
}

palette_table table_of(const std::vector<palette_colour>& colours)
{
    palette_table t;
    t.colours = static_cast<std::uint32_t>(colours.size());
    std::copy(colours.begin(), colours.end(), t.entries.begin());
    return t;
}

// Black, white and a transparent entry of grey 128: grey 128 maps to white
// (the nearer, by 127 against 128), never to the transparent entry, and
// passes on -127; grey 160 alone maps to white.
TEST(ErrorDiffusion, TransparentPixelsNeitherTakeNorPassOnError)
{
    const palette_table bw = table_of({{0, 0, 0}, {255, 255, 255}, {128, 128, 128}});
    const auto run = [&](const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::int32_t clear) {
        std::vector<std::uint8_t> indices(rgba.size() / 4, 0xEE);
        map_pixels(rgba.data(), width, static_cast<std::uint32_t>(rgba.size() / 4 / width), bw, 3, {clear, true},
                   indices.data());
        return indices;
    };
    // Next to each other, the error 128 passes on turns 140 to black.
    EXPECT_EQ(run({128, 128, 128, 255, 140, 140, 140, 255}, 2, 2), (std::vector<std::uint8_t>{1, 0}));
    // With a transparent pixel between them, none reaches it, and the
    // transparent pixel takes the transparent entry whatever error was passed to it.
    EXPECT_EQ(run({128, 128, 128, 255, 0, 0, 0, 0, 140, 140, 140, 255}, 3, 2), (std::vector<std::uint8_t>{1, 2, 1}));
    // Below a transparent pixel too: the row above passes nothing through it.
    EXPECT_EQ(run({128, 128, 128, 255, 0, 0, 0, 0, 0, 0, 0, 0, 140, 140, 140, 255}, 2, 2),
              (std::vector<std::uint8_t>{1, 2, 2, 1}));
}

// The same pixels dither to the same indices; the transparent entry is never
// the nearest for an opaque pixel, even of its very colour.
TEST(ErrorDiffusion, IsRepeatableAndKeepsTheTransparentEntryForTransparentPixels)
{
    std::vector<std::uint8_t> rgba = smooth_image(40, 30);
    for (std::size_t p = 0; p < rgba.size(); p += 4 * 7) rgba[p + 3] = 0;
    const palette_table t =
        table_of({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {128, 128, 128}});
    for (const bool dither : {false, true}) {
        std::vector<std::uint8_t> first(rgba.size() / 4);
        std::vector<std::uint8_t> again(rgba.size() / 4);
        const std::uint64_t e1 = map_pixels(rgba.data(), 40, 30, t, 6, {0, dither}, first.data());
        const std::uint64_t e2 = map_pixels(rgba.data(), 40, 30, t, 6, {0, dither}, again.data());
        EXPECT_EQ(first, again);
        EXPECT_EQ(e1, e2);
        for (std::size_t p = 0; p < first.size(); ++p) EXPECT_EQ(first[p] == 0, rgba[4 * p + 3] == 0) << p;
    }
}

} // namespace
