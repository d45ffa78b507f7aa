// Small contrasting features in colour choice: which pixels are features,
// against the rule written plainly; their census by display colour; and the
// refitting of chosen colours to them, against a small weighted Lloyd
// iteration written here from two starts, with its bound of a tenth of a
// decibel.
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

// The rule as a person would state it: of the opaque pixels within 2 across
// and down, other than the pixel, at most seven within a squared distance of
// 300, and their mean more than 40 levels away.
bool reference_feature(const picture& p, std::uint32_t x, std::uint32_t y)
{
    const std::uint8_t* px = &p.rgba[4 * (std::size_t{y} * p.width + x)];
    if (px[3] == 0) return false;
    std::vector<const std::uint8_t*> around;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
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
    double d = 0;
    for (int ch = 0; ch < 3; ++ch) {
        double sum = 0;
        for (const std::uint8_t* q : around) sum += q[ch];
        const double off = sum / static_cast<double>(around.size()) - px[ch];
        d += off * off;
    }
    return near <= 7 && d > 1600;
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
    const std::vector<bool> found = feature_pixels(p.rgba.data(), p.width, p.height);
    ASSERT_EQ(found.size(), std::size_t{p.width} * p.height);
    int features = 0;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const bool expected = reference_feature(p, x, y);
            EXPECT_EQ(found[std::size_t{y} * p.width + x], expected) << x << "," << y;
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

TEST(FeatureWeights, ADotIsAFeatureFromMoreThanFortyLevelsOff)
{
    // A dot in a field, off in one channel or spread over three (a squared
    // distance of 1600 is 40 levels); the field's own pixels are not.
    struct dot_case {
        palette_colour dot;
        bool feature;
    };
    const dot_case cases[] = {{{168, 128, 128}, false}, {{169, 128, 128}, true},  {{128, 88, 128}, false},
                              {{128, 87, 128}, true},   {{151, 151, 151}, false}, {{152, 152, 152}, true},
                              {{105, 105, 105}, false}, {{104, 104, 104}, true}};
    for (const dot_case& c : cases) {
        for (const std::uint32_t at : {0u, 1u, 3u}) {
            picture p = filled(7, 7, {128, 128, 128});
            p.set(at, at, c.dot);
            const std::vector<bool> found = feature_pixels(p.rgba.data(), 7, 7);
            EXPECT_EQ(found[std::size_t{at} * 7 + at], c.feature)
                << int{c.dot.red} << " " << int{c.dot.green} << " " << at;
            EXPECT_EQ(std::count(found.begin(), found.end(), true), c.feature ? 1 : 0);
        }
    }
}

TEST(FeatureWeights, AgreeWithTheRuleOnPicturesOfEveryShape)
{
    // Pictures narrower and lower than the neighbourhood, and larger ones, of
    // a few colours (dots of one among fields of others) with holes.
    const palette_colour inks[4] = {{128, 128, 128}, {130, 126, 131}, {250, 40, 10}, {10, 10, 10}};
    std::mt19937 random(11);
    int features = 0;
    for (const std::uint32_t w : {1u, 2u, 3u, 5u, 9u}) {
        for (const std::uint32_t h : {1u, 2u, 4u, 6u}) {
            for (int k = 0; k < 20; ++k) {
                picture p = filled(w, h, inks[0]);
                for (std::uint32_t y = 0; y < h; ++y) {
                    for (std::uint32_t x = 0; x < w; ++x) {
                        const std::uint32_t r = random() % 16;
                        if (r < 4) p.set(x, y, inks[r], r == 3 && k % 2 == 0 ? 0 : 255);
                    }
                }
                const std::vector<bool> found = feature_pixels(p.rgba.data(), w, h);
                for (std::uint32_t y = 0; y < h; ++y) {
                    for (std::uint32_t x = 0; x < w; ++x) {
                        const bool expected = reference_feature(p, x, y);
                        EXPECT_EQ(found[std::size_t{y} * w + x], expected) << w << "x" << h << " " << x << "," << y;
                        features += expected ? 1 : 0;
                    }
                }
            }
        }
    }
    EXPECT_GT(features, 100);
}

// The census of a picture's feature pixels written again, aligned with
// `bins`.
std::vector<colour_bin> reference_features(const picture& p, const std::vector<colour_bin>& bins)
{
    std::vector<colour_bin> expected(bins.size());
    for (std::size_t i = 0; i < bins.size(); ++i) expected[i].rgb = bins[i].rgb;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t* px = &p.rgba[4 * (std::size_t{y} * p.width + x)];
            if (!reference_feature(p, x, y)) continue;
            const std::uint16_t rgb = to_rgb565({px[0], px[1], px[2]});
            colour_bin& b =
                *std::find_if(expected.begin(), expected.end(), [rgb](const colour_bin& c) { return c.rgb == rgb; });
            b.count += 1;
            for (int ch = 0; ch < 3; ++ch) b.sums[ch] += px[ch];
            b.squares += std::uint64_t{px[0]} * px[0] + std::uint64_t{px[1]} * px[1] + std::uint64_t{px[2]} * px[2];
        }
    }
    return expected;
}

void expect_same_bins(const std::vector<colour_bin>& found, const std::vector<colour_bin>& expected)
{
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(found[i].rgb, expected[i].rgb) << i;
        EXPECT_EQ(found[i].count, expected[i].count) << i;
        EXPECT_EQ(found[i].sums, expected[i].sums) << i;
        EXPECT_EQ(found[i].squares, expected[i].squares) << i;
    }
}

TEST(FeatureWeights, CensusHoldsTheFeaturePixelsBinByBin)
{
    const picture p = scene();
    const shown_census census = take_census(p.rgba.data(), std::uint64_t{p.width} * p.height);
    expect_same_bins(feature_bins(p.rgba.data(), {{0, p.width, p.height, 0, 0}}, census.bins),
                     reference_features(p, census.bins));
    // A picture without a feature gives no census of them.
    const picture flat = filled(8, 8, {10, 200, 30});
    EXPECT_TRUE(feature_bins(flat.rgba.data(), {{0, 8, 8, 0, 0}}, take_census(flat.rgba.data(), 64).bins).empty());
}

TEST(FeatureWeights, EachImageOfALayoutIsLookedAtAlone)
{
    // The scene and, after it, a field with a dot in its first column, which
    // laid end to end with the scene's last row would not be a feature's:
    // the census of the two is the sum of each one's.
    const picture a = scene();
    picture b = filled(7, 5, {128, 128, 128});
    b.set(0, 2, {0, 90, 250});
    std::vector<std::uint8_t> both = a.rgba;
    both.insert(both.end(), b.rgba.begin(), b.rgba.end());
    const std::uint64_t a_count = std::uint64_t{a.width} * a.height;
    const std::vector<colour_bin> bins = take_census(both.data(), a_count + 35).bins;
    const std::vector<colour_bin> laid =
        feature_bins(both.data(), {{0, a.width, a.height, 0, 0}, {a_count, 7, 5, 0, 0}}, bins);
    std::vector<colour_bin> expected = reference_features(a, bins);
    const std::vector<colour_bin> of_b = reference_features(b, bins);
    for (std::size_t i = 0; i < bins.size(); ++i) {
        expected[i].count += of_b[i].count;
        for (int ch = 0; ch < 3; ++ch) expected[i].sums[ch] += of_b[i].sums[ch];
        expected[i].squares += of_b[i].squares;
    }
    expect_same_bins(laid, expected);
    EXPECT_TRUE(reference_feature(b, 0, 2));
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

// Four rounds of: each bin to the colour of least error (ties to the first),
// each colour to the best for what it took (one that took nothing dropped);
// then sorted.
std::vector<std::uint16_t> reference_lloyd(const std::vector<colour_bin>& bins, std::vector<std::uint16_t> colours)
{
    for (int round = 0; round < 4; ++round) {
        std::vector<std::uint64_t> counts(colours.size(), 0);
        std::vector<std::array<std::uint64_t, 3>> sums(colours.size(), std::array<std::uint64_t, 3>{});
        for (const colour_bin& b : bins) {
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
    return colours;
}

// The features' distance: over their bins, each one's pixels times the root
// mean square distance, in sixteenths of a level, rounded down.
std::int64_t reference_distance(const std::vector<colour_bin>& features, const std::vector<std::uint16_t>& colours)
{
    std::int64_t sum = 0;
    for (const colour_bin& f : features) {
        if (f.count == 0) continue;
        const auto mean_square = static_cast<std::uint64_t>(256 * reference_error({f}, colours)) / f.count;
        std::uint64_t root = 0;
        while ((root + 1) * (root + 1) <= mean_square) ++root;
        sum += static_cast<std::int64_t>(root * f.count);
    }
    return sum;
}

// With each feature pixel counted twice: the chosen colours and, for at most
// 16, colours chosen anew, each refined; the one nearest the features among
// those within 0.1 dB of the chosen colours' error, ties to the smaller
// error, then to the chosen colours.
std::vector<colour_bin> counted_twice(const std::vector<colour_bin>& bins, const std::vector<colour_bin>& features)
{
    std::vector<colour_bin> twice = bins;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        twice[i].count += features[i].count;
        for (int ch = 0; ch < 3; ++ch) twice[i].sums[ch] += features[i].sums[ch];
        twice[i].squares += features[i].squares;
    }
    return twice;
}

std::vector<std::uint16_t> reference_refit(const std::vector<colour_bin>& bins, const std::vector<colour_bin>& features,
                                           const std::vector<std::uint16_t>& chosen, double bound = 1.023293)
{
    const std::vector<colour_bin> twice = counted_twice(bins, features);
    std::vector<std::vector<std::uint16_t>> trials = {reference_lloyd(twice, chosen)};
    if (chosen.size() <= 16) {
        trials.push_back(reference_lloyd(twice, choose_colours(twice, static_cast<std::uint32_t>(chosen.size()))));
    }
    const auto error = static_cast<double>(reference_error(bins, chosen));
    std::vector<std::uint16_t> best = chosen;
    for (const std::vector<std::uint16_t>& t : trials) {
        if (static_cast<double>(reference_error(bins, t)) > bound * error) continue;
        const std::int64_t d = reference_distance(features, t);
        const std::int64_t best_d = reference_distance(features, best);
        if (d < best_d || (d == best_d && reference_error(bins, t) < reference_error(bins, best))) best = t;
    }
    return best;
}

TEST(FeatureWeights, RefitKeepsItsBoundWhereFeaturesAreMany)
{
    // A field crossed by lines one pixel wide of a few inks, a tenth to a
    // half of its pixels: refitting for them would cost more than 0.1 dB on
    // some, and the bound then keeps a nearer choice or the chosen colours.
    int bound_held = 0;
    for (unsigned seed = 1; seed <= 10; ++seed) {
        std::mt19937 random(seed);
        picture p = filled(40, 40, {200, 190, 170});
        const palette_colour inks[3] = {
            {20, 30, 200}, {230, 20, 20}, {static_cast<std::uint8_t>(random() % 256), 160, 20}};
        for (std::uint32_t y = 1; y < p.height; y += 2 + seed % 4) {
            const palette_colour& ink = inks[random() % 3];
            for (std::uint32_t x = 0; x < p.width; ++x) {
                if (random() % 4 != 0) p.set(x, y, ink);
            }
        }
        const shown_census census = take_census(p.rgba.data(), std::uint64_t{p.width} * p.height);
        const std::vector<colour_bin> features =
            feature_bins(p.rgba.data(), {{0, p.width, p.height, 0, 0}}, census.bins);
        ASSERT_FALSE(features.empty()) << seed;
        for (const std::uint32_t colours : {2u, 3u}) {
            const std::vector<std::uint16_t> chosen = choose_colours(census.bins, colours);
            const std::vector<std::uint16_t> refit = refit_colours(census.bins, features, chosen);
            EXPECT_EQ(refit, reference_refit(census.bins, features, chosen)) << seed << " " << colours;
            EXPECT_LE(static_cast<double>(reference_error(census.bins, refit)),
                      1.023293 * static_cast<double>(reference_error(census.bins, chosen)));
            bound_held += refit != reference_refit(census.bins, features, chosen, 1e9) ? 1 : 0;
        }
    }
    EXPECT_GT(bound_held, 0);
}

TEST(FeatureWeights, RefitIsAWeightedLloydIterationWithinATenthOfADecibel)
{
    // Photos of noise around a few centres, with dots and thin lines of other
    // colours: the refit must agree with the reference, keep its bound, and
    // on some of them bring the features' colours nearer, the ink's too.
    int nearer = 0;
    int ink_nearer = 0;
    int anew = 0;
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
        const std::vector<colour_bin> features =
            feature_bins(p.rgba.data(), {{0, p.width, p.height, 0, 0}}, census.bins);
        ASSERT_FALSE(features.empty()) << seed;
        for (const std::uint32_t colours : {3u, 4u, 6u, 20u}) {
            const std::vector<std::uint16_t> chosen = choose_colours(census.bins, colours);
            const std::vector<std::uint16_t> refit = refit_colours(census.bins, features, chosen);
            const std::vector<std::uint16_t> expected = reference_refit(census.bins, features, chosen);
            EXPECT_EQ(refit, expected) << seed << " " << colours;
            EXPECT_EQ(shown_error(census.bins, refit), reference_error(census.bins, refit));
            EXPECT_LE(static_cast<double>(reference_error(census.bins, refit)),
                      1.023293 * static_cast<double>(reference_error(census.bins, chosen)));
            nearer += reference_distance(features, refit) < reference_distance(features, chosen) ? 1 : 0;
            const std::vector<colour_bin> twice = counted_twice(census.bins, features);
            anew += expected != reference_lloyd(twice, chosen) && expected != chosen ? 1 : 0;
            const auto ink_error = [&](const std::vector<std::uint16_t>& c) {
                colour_bin dot{to_rgb565(ink),
                               1,
                               {ink.red, ink.green, ink.blue},
                               std::uint64_t{ink.red} * ink.red + std::uint64_t{ink.green} * ink.green +
                                   std::uint64_t{ink.blue} * ink.blue};
                return reference_error({dot}, c);
            };
            ink_nearer += ink_error(refit) < ink_error(chosen) ? 1 : 0;
        }
    }
    EXPECT_GT(nearer, 0);
    EXPECT_GT(ink_nearer, 0);
    EXPECT_GT(anew, 0);
}

} // namespace
