#include "feature_weights.h"

#include <algorithm>

#include "rgb565.h"

namespace {

constexpr int near_colour = 300;
constexpr int far_mean = 1600;
constexpr int most_near = 2;

int squared(int d)
{
    return d * d;
}

} // namespace

bool is_feature(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y)
{
    const std::uint8_t* px = rgba + 4 * (std::uint64_t{y} * width + x);
    const std::uint32_t left = x == 0 ? 0 : x - 1;
    const std::uint32_t right = std::min(x + 1, width - 1);
    const std::uint32_t top = y == 0 ? 0 : y - 1;
    const std::uint32_t bottom = std::min(y + 1, height - 1);
    int near = 0;
    int around = 0;
    int sums[3] = {0, 0, 0};
    for (std::uint32_t yy = top; yy <= bottom; ++yy) {
        const std::uint8_t* row = rgba + 4 * std::uint64_t{yy} * width;
        for (std::uint32_t xx = left; xx <= right; ++xx) {
            const std::uint8_t* q = row + 4 * std::size_t{xx};
            if (q == px || q[3] == 0) continue;
            const int d = squared(q[0] - px[0]) + squared(q[1] - px[1]) + squared(q[2] - px[2]);
            // Most pixels have neighbours of their colour: no need to look further.
            if (d <= near_colour && ++near > most_near) return false;
            for (int ch = 0; ch < 3; ++ch) sums[ch] += q[ch];
            ++around;
        }
    }
    if (around == 0) return false;
    int d = 0;
    for (int ch = 0; ch < 3; ++ch) d += squared((sums[ch] + around / 2) / around - px[ch]);
    return d > far_mean;
}

std::vector<colour_bin> feature_weighted(const std::uint8_t* shown, const image_layout& layout,
                                         const std::vector<colour_bin>& bins)
{
    std::vector<std::uint32_t> bin_of(65536, 0);
    for (std::size_t i = 0; i < bins.size(); ++i) bin_of[bins[i].rgb] = static_cast<std::uint32_t>(i);
    std::vector<colour_bin> weighted = bins;
    bool any = false;
    for (const laid_image& li : layout) {
        const std::uint8_t* rgba = shown + 4 * li.first;
        for (std::uint32_t y = 0; y < li.height; ++y) {
            for (std::uint32_t x = 0; x < li.width; ++x) {
                const std::uint8_t* px = rgba + 4 * (std::uint64_t{y} * li.width + x);
                if (px[3] == 0 || !is_feature(rgba, li.width, li.height, x, y)) continue;
                weighted[bin_of[to_rgb565({px[0], px[1], px[2]})]].add(px, feature_weight - 1);
                any = true;
            }
        }
    }
    if (!any) weighted.clear();
    return weighted;
}
