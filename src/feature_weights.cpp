#include "feature_weights.h"

#include <algorithm>
#include <array>

#include "rgb565.h"

namespace {

constexpr int near_colour = 300;
constexpr std::int64_t far_mean = 1600;
constexpr int most_near = 7;

int squared(int d)
{
    return d * d;
}

// The 5 x 5 sums of red, green, blue and opaque pixels around a pixel.
using window = std::array<std::int32_t, 4>;

// Whether the pixel at (x, y), its window's sums `sums`, has its
// neighbours' mean far from it: with n neighbours and their sums S, the
// squared distance of S / n from the pixel beyond 1600, in integers as
// (S - n p)^2 > 1600 n^2.
bool far_from_mean(const std::uint8_t* px, const window& sums)
{
    const std::int64_t n = sums[3] - 1;
    if (n <= 0) return false;
    std::int64_t d = 0;
    for (int ch = 0; ch < 3; ++ch) {
        const std::int64_t off = (sums[static_cast<std::size_t>(ch)] - px[ch]) - n * px[ch];
        d += off * off;
    }
    return d > far_mean * n * n;
}

// Whether at most `most_near` of the opaque pixels around (x, y) within 2
// are near its colour.
bool few_near(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y)
{
    const std::uint8_t* px = rgba + 4 * (std::uint64_t{y} * width + x);
    int near = 0;
    for (std::uint32_t yy = y < 2 ? 0 : y - 2; yy <= std::min(y + 2, height - 1); ++yy) {
        const std::uint8_t* row = rgba + 4 * std::uint64_t{yy} * width;
        for (std::uint32_t xx = x < 2 ? 0 : x - 2; xx <= std::min(x + 2, width - 1); ++xx) {
            const std::uint8_t* q = row + 4 * std::size_t{xx};
            if (q == px || q[3] == 0) continue;
            const int d = squared(q[0] - px[0]) + squared(q[1] - px[1]) + squared(q[2] - px[2]);
            if (d <= near_colour && ++near > most_near) return false;
        }
    }
    return true;
}

} // namespace

std::vector<bool> feature_pixels(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height)
{
    std::vector<bool> features(std::uint64_t{width} * height, false);
    // Each column's sums over the rows within 2 of the row looked at.
    std::vector<window> columns(width, window{});
    const auto add_row = [&](std::uint32_t y, int sign) {
        const std::uint8_t* row = rgba + 4 * std::uint64_t{y} * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* q = row + 4 * std::size_t{x};
            if (q[3] == 0) continue;
            for (std::size_t ch = 0; ch < 3; ++ch) columns[x][ch] += sign * q[ch];
            columns[x][3] += sign;
        }
    };
    for (std::uint32_t y = 0; y < std::min(height, 2u); ++y) add_row(y, 1);
    for (std::uint32_t y = 0; y < height; ++y) {
        if (y + 2 < height) add_row(y + 2, 1);
        if (y >= 3) add_row(y - 3, -1);
        window sums{};
        const auto add_column = [&](std::uint32_t x, int sign) {
            for (std::size_t k = 0; k < 4; ++k) sums[k] += sign * columns[x][k];
        };
        for (std::uint32_t x = 0; x < std::min(width, 2u); ++x) add_column(x, 1);
        for (std::uint32_t x = 0; x < width; ++x) {
            if (x + 2 < width) add_column(x + 2, 1);
            if (x >= 3) add_column(x - 3, -1);
            const std::uint8_t* px = rgba + 4 * (std::uint64_t{y} * width + x);
            if (px[3] == 0 || !far_from_mean(px, sums)) continue;
            features[std::uint64_t{y} * width + x] = few_near(rgba, width, height, x, y);
        }
    }
    return features;
}

std::vector<colour_bin> feature_bins(const std::uint8_t* shown, const image_layout& layout,
                                     const std::vector<colour_bin>& bins)
{
    std::vector<std::uint32_t> bin_of(65536, 0);
    std::vector<colour_bin> features(bins.size());
    for (std::size_t i = 0; i < bins.size(); ++i) {
        bin_of[bins[i].rgb] = static_cast<std::uint32_t>(i);
        features[i].rgb = bins[i].rgb;
    }
    bool any = false;
    for (const laid_image& li : layout) {
        const std::uint8_t* rgba = shown + 4 * li.first;
        const std::vector<bool> is = feature_pixels(rgba, li.width, li.height);
        for (std::uint64_t p = 0; p < is.size(); ++p) {
            if (!is[p]) continue;
            const std::uint8_t* px = rgba + 4 * p;
            features[bin_of[to_rgb565({px[0], px[1], px[2]})]].add(px, 1);
            any = true;
        }
    }
    if (!any) features.clear();
    return features;
}
