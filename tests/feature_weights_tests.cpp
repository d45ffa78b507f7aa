// Small contrasting features in colour choice: which pixels are features,
// against the rule written plainly; the census that counts them more; and
// the refitting of chosen colours to it, against a small weighted Lloyd
// iteration written here, with its bound of a tenth of a decibel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "colour_choice.h"
#include "colour_reduction.h"
#include "feature_weights.h"
#include "rgb565.h"

namespace {

struct picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    void set(std::uint32_t x, std::uint32_t y, palette_colour c, std::uint8_t alpha = 255)
    {
        std::uint8_t* px = &rgba[4 * (std::size_t{y} * width + x)];
        px[0] = c.red;
        px[1] = c.green;
        px[2] = c.blue;
        px[3] = alpha;
    }
};

picture filled(std::uint32_t w, std::uint32_t h, palette_colour c)
{
    picture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) p.set(x, y, c);
    }
    return p;
}

// The rule as a person would state it: of the opaque pixels around, at most
// two within a squared distance of 300, and their mean (rounded) more than
// 1600 away.
bool reference_feature(const picture& p, std::uint32_t x, std::uint32_t y)
{
    const std::uint8_t* px = &p.rgba[4 * (std::size_t{y} * p.width + x)];
    std::vector<const std::uint8_t*> around;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const std::int64_t xx = std::int64_t{x} + dx;
            const std::int64_t yy = std::int64_t{y} + dy;
            if ((dx == 0 && dy == 0) || xx < 0 || yy < 0 || xx >= p.width || yy >= p.height) continue;
            const std::uint8_t* q =
                &p.rgba[4 * (static_cast<std::size_t>(yy) * p.width + static_cast<std::size_t>(xx))];
            if (q[3] != 0) around.push_back(q);
        }
    }
    if (around.empty()) return false;
    int near = 0;
    for (const std::uint8_t* q : around) {
        int d = 0;
        for (int ch = 0; ch < 3; ++ch) d += (q[ch] - px[ch]) * (q[ch] - px[ch]);
        if (d <= 300) ++near;
    }
    const int n = static_cast<int>(around.size());
    int d = 0;
    for (int ch = 0; ch < 3; ++ch) {
        int sum = 0;
        for (const std::uint8_t* q : around) sum += q[ch];
        const int mean = (sum + n / 2) / n;
        d += (mean - px[ch]) * (mean - px[ch]);
    }
    return near <= 2 && d > 1600;
}

// A grey field with a dot, a line one pixel wide, a line two wide, a block,
// a soft gradient, a dot at a corner, a dot beside a hole, and noise.
picture scene()
{
    picture p = filled(40, 24, {128, 128, 128});
    p.set(3, 3, {255, 212, 0});
    for (std::uint32_t x = 6; x < 20; ++x) p.set(x, 6, {20, 20, 20});
    for (std::uint32_t x = 6; x < 20; ++x) {
        p.set(x, 9, {240, 240, 240});
        p.set(x, 10, {240, 240, 240});
    }
    for (std::uint32_t y = 13; y < 19; ++y) {
        for (std::uint32_t x = 3; x < 9; ++x) p.set(x, y, {200, 30, 30});
    }
    for (std::uint32_t y = 0; y < 24; ++y) {
        for (std::uint32_t x = 24; x < 32; ++x) p.set(x, y, {static_cast<std::uint8_t>(100 + 8 * y), 90, 90});
    }
    p.set(0, 23, {0, 0, 255});
    p.set(36, 3, {0, 255, 0});
    p.set(36, 4, {0, 0, 0}, 0);
    p.set(37, 4, {0, 0, 0}, 0);
    std::mt19937 random(7);
    for (std::uint32_t y = 12; y < 24; ++y) {
        for (std::uint32_t x = 33; x < 40; ++x) {
            const auto v = [&] { return static_cast<std::uint8_t>(random() % 256); };
            p.set(x, y, {v(), v(), v()});
        }
    }
    return p;
}

TEST(FeatureWeights, AgreeWithTheRuleOnEveryPixel)
{
    const picture p = scene();
    int features = 0;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x) {
            if (p.rgba[4 * (std::size_t{y} * p.width + x) + 3] == 0) continue;
            const bool expected = reference_feature(p, x, y);
            EXPECT_EQ(is_feature(p.rgba.data(), p.width, p.height, x, y), expected) << x << "," << y;
            features += expected ? 1 : 0;
        }
    }
    // The dot, the thin line, the corner's dot and the dot by the hole are
    // features; the field, the wide line, the block and the gradient not.
    EXPECT_TRUE(reference_feature(p, 3, 3));
    EXPECT_TRUE(reference_feature(p, 12, 6));
    EXPECT_TRUE(reference_feature(p, 0, 23));
    EXPECT_TRUE(reference_feature(p, 36, 3));
    EXPECT_FALSE(reference_feature(p, 12, 9));
    EXPECT_FALSE(reference_feature(p, 3, 13));
    EXPECT_FALSE(reference_feature(p, 28, 12));
    EXPECT_FALSE(reference_feature(p, 20, 20));
    EXPECT_GT(features, 20);
}

TEST(FeatureWeights, CountFeaturePixelsFourTimes)
{
    const picture p = scene();
    const std::uint64_t count = std::uint64_t{p.width} * p.height;
    const shown_census census = take_census(p.rgba.data(), count);
    const std::vector<colour_bin> weighted =
        feature_weighted(p.rgba.data(), {{0, p.width, p.height, 0, 0}}, census.bins);
    // The census written again, each feature pixel four times.
    std::vector<colour_bin> expected = census.bins;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t* px = &p.rgba[4 * (std::size_t{y} * p.width + x)];
            if (px[3] == 0 || !reference_feature(p, x, y)) continue;
            const std::uint16_t rgb = to_rgb565({px[0], px[1], px[2]});
            colour_bin& b =
                *std::find_if(expected.begin(), expected.end(), [rgb](const colour_bin& c) { return c.rgb == rgb; });
            b.count += 3;
            for (int ch = 0; ch < 3; ++ch) b.sums[ch] += 3u * px[ch];
            b.squares += 3u * (px[0] * px[0] + px[1] * px[1] + px[2] * px[2]);
        }
    }
    ASSERT_EQ(weighted.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(weighted[i].rgb, expected[i].rgb);
        EXPECT_EQ(weighted[i].count, expected[i].count) << i;
        EXPECT_EQ(weighted[i].sums, expected[i].sums) << i;
        EXPECT_EQ(weighted[i].squares, expected[i].squares) << i;
    }
    // A picture without a feature gives no weighted census.
    const picture flat = filled(8, 8, {10, 200, 30});
    EXPECT_TRUE(feature_weighted(flat.rgba.data(), {{0, 8, 8, 0, 0}}, take_census(flat.rgba.data(), 64).bins).empty());
}

TEST(FeatureWeights, EachImageOfALayoutIsLookedAtAlone)
{
    // The scene and, after it, a field with a dot: the weighted census of the
    // two laid end to end is the sum of each one's.
    const picture a = scene();
    picture b = filled(7, 5, {128, 128, 128});
    b.set(3, 2, {0, 90, 250});
    std::vector<std::uint8_t> both = a.rgba;
    both.insert(both.end(), b.rgba.begin(), b.rgba.end());
    const std::uint64_t a_count = std::uint64_t{a.width} * a.height;
    const std::uint64_t count = a_count + 35;
    const std::vector<colour_bin> laid = feature_weighted(
        both.data(), {{0, a.width, a.height, 0, 0}, {a_count, 7, 5, 0, 0}}, take_census(both.data(), count).bins);
    std::vector<colour_bin> alone =
        feature_weighted(a.rgba.data(), {{0, a.width, a.height, 0, 0}}, take_census(a.rgba.data(), a_count).bins);
    for (const colour_bin& c :
         feature_weighted(b.rgba.data(), {{0, 7, 5, 0, 0}}, take_census(b.rgba.data(), 35).bins)) {
        auto same = std::find_if(alone.begin(), alone.end(), [&c](const colour_bin& d) { return d.rgb == c.rgb; });
        if (same == alone.end()) {
            alone.push_back(c);
            continue;
        }
        same->count += c.count;
        for (int ch = 0; ch < 3; ++ch) same->sums[ch] += c.sums[ch];
        same->squares += c.squares;
    }
    std::sort(alone.begin(), alone.end(), [](const colour_bin& x, const colour_bin& y) { return x.rgb < y.rgb; });
    ASSERT_EQ(laid.size(), alone.size());
    for (std::size_t i = 0; i < laid.size(); ++i) {
        EXPECT_EQ(laid[i].rgb, alone[i].rgb);
        EXPECT_EQ(laid[i].count, alone[i].count) << i;
        EXPECT_EQ(laid[i].sums, alone[i].sums) << i;
    }
}

// The squared error of the bins shown as each one's best entry, by looking
// at every entry.
std::int64_t reference_error(const std::vector<colour_bin>& bins, const std::vector<std::uint16_t>& colours)
{
    std::int64_t total = 0;
    for (const colour_bin& b : bins) {
        std::int64_t least = std::numeric_limits<std::int64_t>::max();
        for (const std::uint16_t c : colours) {
            const palette_colour e = widen_rgb565(c);
            const std::int64_t w[3] = {e.red, e.green, e.blue};
            std::int64_t error = static_cast<std::int64_t>(b.squares);
            for (int ch = 0; ch < 3; ++ch) {
                error += static_cast<std::int64_t>(b.count) * w[ch] * w[ch] -
                         2 * w[ch] * static_cast<std::int64_t>(b.sums[ch]);
            }
            least = std::min(least, error);
        }
        total += least;
    }
    return total;
}

// The display colour whose levels make the squared error of the pixels least.
std::uint16_t reference_best(std::uint64_t count, const std::array<std::uint64_t, 3>& sums)
{
    unsigned rgb = 0;
    const int bits[3] = {5, 6, 5};
    const int shift[3] = {11, 5, 0};
    for (int ch = 0; ch < 3; ++ch) {
        int best = 0;
        std::int64_t least = std::numeric_limits<std::int64_t>::max();
        for (int level = 0; level < (1 << bits[ch]); ++level) {
            const std::int64_t w = bits[ch] == 5 ? (level << 3 | level >> 2) : (level << 2 | level >> 4);
            const std::int64_t error =
                static_cast<std::int64_t>(count) * w * w - 2 * w * static_cast<std::int64_t>(sums[ch]);
            if (error < least) {
                least = error;
                best = level;
            }
        }
        rgb |= static_cast<unsigned>(best) << shift[ch];
    }
    return static_cast<std::uint16_t>(rgb);
}

// Four rounds of: each weighted bin to the colour of least error (ties to the
// first), each colour to the best for what it took (one that took nothing
// dropped); then sorted, and kept only within 0.1 dB of the plain error.
std::vector<std::uint16_t> reference_refit(const std::vector<colour_bin>& bins, const std::vector<colour_bin>& weighted,
                                           const std::vector<std::uint16_t>& chosen)
{
    std::vector<std::uint16_t> colours = chosen;
    for (int round = 0; round < 4; ++round) {
        std::vector<std::uint64_t> counts(colours.size(), 0);
        std::vector<std::array<std::uint64_t, 3>> sums(colours.size(), std::array<std::uint64_t, 3>{});
        for (const colour_bin& b : weighted) {
            std::size_t best = 0;
            std::int64_t least = std::numeric_limits<std::int64_t>::max();
            for (std::size_t i = 0; i < colours.size(); ++i) {
                const std::int64_t e = reference_error({b}, {colours[i]});
                if (e < least) {
                    least = e;
                    best = i;
                }
            }
            counts[best] += b.count;
            for (int ch = 0; ch < 3; ++ch) sums[best][ch] += b.sums[ch];
        }
        std::vector<std::uint16_t> next;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            if (counts[i] != 0) next.push_back(reference_best(counts[i], sums[i]));
        }
        const bool same = next == colours;
        colours = next;
        if (same) break;
    }
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    const double ratio =
        static_cast<double>(reference_error(bins, colours)) / static_cast<double>(reference_error(bins, chosen));
    return ratio <= 1.023293 ? colours : chosen;
}

TEST(FeatureWeights, RefitIsAWeightedLloydIterationWithinATenthOfADecibel)
{
    // Photos of noise around a few centres, with dots and thin lines of other
    // colours: the refit must agree with the reference, keep its bound, and
    // on some of them bring the features' colours nearer.
    int nearer = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        picture p = filled(48, 32, {0, 0, 0});
        const palette_colour centres[3] = {{static_cast<std::uint8_t>(random() % 256), 90, 60},
                                           {40, static_cast<std::uint8_t>(random() % 256), 160},
                                           {220, 210, static_cast<std::uint8_t>(random() % 256)}};
        for (std::uint32_t y = 0; y < p.height; ++y) {
            for (std::uint32_t x = 0; x < p.width; ++x) {
                const palette_colour& c = centres[(x / 16 + y / 11) % 3];
                const auto jitter = [&](std::uint8_t v) {
                    return static_cast<std::uint8_t>(std::clamp<int>(v + static_cast<int>(random() % 61) - 30, 0, 255));
                };
                p.set(x, y, {jitter(c.red), jitter(c.green), jitter(c.blue)});
            }
        }
        const palette_colour ink{static_cast<std::uint8_t>(random() % 256), static_cast<std::uint8_t>(random() % 256),
                                 250};
        for (std::uint32_t k = 0; k < 6 + seed; ++k)
            p.set(static_cast<std::uint32_t>(random() % 48), static_cast<std::uint32_t>(random() % 32), ink);
        for (std::uint32_t x = 4; x < 4 + 2 * seed; ++x) p.set(x, 20, ink);
        const shown_census census = take_census(p.rgba.data(), std::uint64_t{p.width} * p.height);
        const std::vector<colour_bin> weighted =
            feature_weighted(p.rgba.data(), {{0, p.width, p.height, 0, 0}}, census.bins);
        ASSERT_FALSE(weighted.empty()) << seed;
        for (const std::uint32_t colours : {3u, 4u, 6u}) {
            const std::vector<std::uint16_t> chosen = choose_colours(census.bins, colours);
            const std::vector<std::uint16_t> refit = refit_colours(census.bins, weighted, chosen);
            EXPECT_EQ(refit, reference_refit(census.bins, weighted, chosen)) << seed << " " << colours;
            EXPECT_EQ(shown_error(census.bins, refit), reference_error(census.bins, refit));
            EXPECT_LE(static_cast<double>(reference_error(census.bins, refit)),
                      1.023293 * static_cast<double>(reference_error(census.bins, chosen)));
            const auto ink_error = [&](const std::vector<std::uint16_t>& c) {
                colour_bin dot{to_rgb565(ink),
                               1,
                               {ink.red, ink.green, ink.blue},
                               std::uint64_t{ink.red} * ink.red + std::uint64_t{ink.green} * ink.green +
                                   std::uint64_t{ink.blue} * ink.blue};
                return reference_error({dot}, c);
            };
            nearer += ink_error(refit) < ink_error(chosen) ? 1 : 0;
            EXPECT_LE(ink_error(refit), ink_error(chosen)) << seed << " " << colours;
        }
    }
    EXPECT_GT(nearer, 0);
}

} // namespace
