#include "dither_fitting.h"

#include <algorithm>
#include <array>
#include <vector>

#include "palette_order.h"
#include "rgb565.h"

namespace {

// A flat area's pixel counts as far from its colour past this squared
// distance: about 10 levels a channel.
constexpr std::uint32_t far_from = 300;

// The images are looked at in strips of this many columns, so that what is
// kept of their rows follows no side.
constexpr std::uint32_t strip = 256;

// Whether each pixel of the layout lies in a flat area of the original: its
// 5 x 5 neighbourhood (within its image) spans at most 2 levels in every
// channel. A strip's spans over 5 columns are kept for 5 rows.
std::vector<bool> flat_pixels(const std::uint8_t* shown, const image_layout& layout)
{
    std::vector<bool> flat(layout_pixels(layout), false);
    using span = std::array<std::uint8_t, 6>; // each channel's least, then most
    std::vector<span> rows(5 * std::size_t{strip});
    for (const laid_image& li : layout) {
        const std::uint32_t w = li.width;
        const std::uint32_t h = li.height;
        if (w < 5 || h < 5) continue;
        const std::uint8_t* px = shown + 4 * li.first;
        for (std::uint32_t x0 = 2; x0 + 2 < w; x0 += strip) {
            const std::uint32_t x1 = std::min(x0 + strip, w - 2);
            for (std::uint32_t y = 0; y < h; ++y) {
                span* row = &rows[(y % 5) * std::size_t{strip}];
                for (std::uint32_t x = x0; x < x1; ++x) {
                    span s{255, 255, 255, 0, 0, 0};
                    for (std::uint32_t k = x - 2; k <= x + 2; ++k) {
                        const std::uint8_t* p = px + 4 * (std::uint64_t{y} * w + k);
                        for (int ch = 0; ch < 3; ++ch) {
                            s[ch] = std::min(s[ch], p[ch]);
                            s[3 + ch] = std::max(s[3 + ch], p[ch]);
                        }
                    }
                    row[x - x0] = s;
                }
                if (y < 4) continue;
                const std::uint64_t centre = std::uint64_t{y - 2} * w;
                for (std::uint32_t x = x0; x < x1; ++x) {
                    bool within = px[4 * (centre + x) + 3] != 0;
                    for (int ch = 0; ch < 3 && within; ++ch) {
                        int low = 255;
                        int high = 0;
                        for (std::size_t r = 0; r < 5; ++r) {
                            low = std::min<int>(low, rows[r * strip + (x - x0)][ch]);
                            high = std::max<int>(high, rows[r * strip + (x - x0)][3 + ch]);
                        }
                        within = high - low <= 2;
                    }
                    flat[li.first + centre + x] = within;
                }
            }
        }
    }
    return flat;
}

// How close a mapping is, as the display shows it: the squared error after a
// [1 2 1] blur across and down (inside each image), the flat area's pixels
// shown far from their colour, and the entries no pixel takes.
struct closeness {
    double blurred = 0;
    std::uint64_t far_in_flat = 0;
    std::uint32_t unused = 0;
};

// A pixel's error as the display shows it, each channel; none for a clear one.
std::array<int, 3> error_at(const std::uint8_t* p, const palette_colour& e)
{
    if (p[3] == 0) return {0, 0, 0};
    return {p[0] - e.red, p[1] - e.green, p[2] - e.blue};
}

// The blurred squared error of one image, a strip of columns at a time.
double blurred_error(const std::uint8_t* px, const std::uint8_t* idx, std::uint32_t w, std::uint32_t h,
                     const palette_table& palette)
{
    double sum = 0;
    // Three rows of a strip's error blurred across, each channel.
    std::vector<int> across(std::size_t{9} * strip);
    for (std::uint32_t x0 = 1; x0 + 1 < w; x0 += strip) {
        const std::uint32_t x1 = std::min(x0 + strip, w - 1);
        for (std::uint32_t y = 0; y < h; ++y) {
            int* row = &across[std::size_t{y % 3} * 3 * strip];
            for (std::uint32_t x = x0; x < x1; ++x) {
                const std::uint64_t q = std::uint64_t{y} * w + x;
                const std::array<int, 3> l = error_at(px + 4 * (q - 1), palette.entries[idx[q - 1]]);
                const std::array<int, 3> m = error_at(px + 4 * q, palette.entries[idx[q]]);
                const std::array<int, 3> r = error_at(px + 4 * (q + 1), palette.entries[idx[q + 1]]);
                for (int ch = 0; ch < 3; ++ch) row[3 * (x - x0) + ch] = l[ch] + 2 * m[ch] + r[ch];
            }
            if (y < 2) continue;
            const int* above = &across[std::size_t{(y - 2) % 3} * 3 * strip];
            const int* middle = &across[std::size_t{(y - 1) % 3} * 3 * strip];
            for (std::size_t i = 0; i < 3 * std::size_t{x1 - x0}; ++i) {
                const double v = (above[i] + 2 * middle[i] + row[i]) / 16.0;
                sum += v * v;
            }
        }
    }
    return sum;
}

closeness closeness_of(const std::uint8_t* shown, const image_layout& layout, const palette_table& palette,
                       std::int32_t clear, const std::uint8_t* indices, const std::vector<bool>& flat)
{
    closeness c;
    std::vector<bool> taken(palette.colours, false);
    for (const laid_image& li : layout) {
        const std::uint8_t* px = shown + 4 * li.first;
        const std::uint8_t* idx = indices + li.first;
        c.blurred += blurred_error(px, idx, li.width, li.height, palette);
        for (std::uint64_t q = 0; q < li.pixel_count(); ++q) {
            if (px[4 * q + 3] == 0) continue;
            taken[idx[q]] = true;
            if (!flat[li.first + q]) continue;
            const std::array<int, 3> d = error_at(px + 4 * q, palette.entries[idx[q]]);
            if (static_cast<std::uint32_t>(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) > far_from) ++c.far_in_flat;
        }
    }
    for (std::uint32_t e = 0; e < palette.colours; ++e) {
        if (static_cast<std::int32_t>(e) != clear && !taken[e]) ++c.unused;
    }
    return c;
}

// The entries that hold a flat area: at least a quarter of the pixels that
// took each are pixels of a flat area shown exactly as it (its display
// colour).
std::vector<bool> holding_flat(const std::uint8_t* shown, const palette_table& palette, const std::uint8_t* indices,
                               const std::vector<bool>& flat, const std::vector<entry_targets>& asked)
{
    std::vector<std::uint64_t> exact(palette.colours, 0);
    for (std::size_t q = 0; q < flat.size(); ++q) {
        const std::uint8_t* px = shown + 4 * q;
        if (!flat[q] || widen_rgb565(to_rgb565({px[0], px[1], px[2]})) != palette.entries[indices[q]]) continue;
        ++exact[indices[q]];
    }
    std::vector<bool> holds(palette.colours, false);
    for (std::uint32_t e = 0; e < palette.colours; ++e)
        holds[e] = asked[e].pixels != 0 && 4 * exact[e] >= asked[e].pixels;
    return holds;
}

// Each opaque entry moved to the display colour nearest the mean of what its
// pixels asked for (an entry no pixel took stays, and so does one that holds
// a flat area), in palette order; false when no entry moves or two would be
// one colour.
bool moved_palette(const palette_table& palette, std::int32_t clear, const std::vector<entry_targets>& asked,
                   const std::vector<bool>& holds, palette_table& moved, std::int32_t& moved_clear)
{
    std::vector<std::uint16_t> colours;
    bool changed = false;
    for (std::uint32_t e = 0; e < palette.colours; ++e) {
        std::uint16_t rgb = to_rgb565(palette.entries[e]);
        const entry_targets& t = asked[e];
        if (static_cast<std::int32_t>(e) != clear && t.pixels != 0 && !holds[e]) {
            const auto mean = [&t](int ch) {
                return static_cast<std::uint8_t>((t.sums[ch] + t.pixels / 2) / t.pixels);
            };
            const std::uint16_t to = nearest_rgb565({mean(0), mean(1), mean(2)});
            changed = changed || to != rgb;
            rgb = to;
        }
        colours.push_back(rgb);
    }
    if (!changed) return false;
    std::vector<std::uint16_t> opaque;
    for (std::uint32_t e = 0; e < palette.colours; ++e) {
        if (static_cast<std::int32_t>(e) != clear) opaque.push_back(colours[e]);
    }
    std::sort(opaque.begin(), opaque.end());
    if (std::adjacent_find(opaque.begin(), opaque.end()) != opaque.end()) return false;
    const std::vector<std::uint32_t> place = palette_places(colours, clear);
    moved = palette;
    for (std::uint32_t e = 0; e < palette.colours; ++e) {
        const bool is_clear = static_cast<std::int32_t>(e) == clear;
        moved.entries[place[e]] = is_clear ? palette.entries[e] : widen_rgb565(colours[e]);
        moved.alpha[place[e]] = palette.alpha[e];
    }
    moved_clear = clear < 0 ? -1 : static_cast<std::int32_t>(place[static_cast<std::size_t>(clear)]);
    return true;
}

} // namespace

std::uint64_t fit_to_dither(const std::uint8_t* shown, const image_layout& layout, palette_table& palette,
                            std::int32_t clear, std::uint8_t* indices)
{
    const std::uint32_t used = palette.colours;
    const mapping as_chosen{clear, true, false};
    std::vector<entry_targets> asked(used);
    const std::uint64_t error = map_pixels(shown, layout, palette, used, as_chosen, indices, &asked);
    const std::vector<bool> flat = flat_pixels(shown, layout);
    palette_table moved;
    std::int32_t moved_clear = -1;
    if (!moved_palette(palette, clear, asked, holding_flat(shown, palette, indices, flat, asked), moved, moved_clear)) {
        return error;
    }
    const closeness before = closeness_of(shown, layout, palette, clear, indices, flat);
    const std::uint64_t moved_error =
        map_pixels(shown, layout, moved, used, mapping{moved_clear, true, false}, indices);
    const closeness after = closeness_of(shown, layout, moved, moved_clear, indices, flat);
    if (after.blurred < before.blurred && after.far_in_flat <= before.far_in_flat && after.unused <= before.unused) {
        palette = moved;
        return moved_error;
    }
    // The move is not kept: the pixels are mapped to the chosen palette again.
    return map_pixels(shown, layout, palette, used, as_chosen, indices);
}
