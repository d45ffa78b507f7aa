#include "dither_fitting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "palette_order.h"
#include "rgb565.h"

namespace {

// A flat area's pixel counts as far from its colour past this squared
// distance: about 10 levels a channel.
constexpr std::uint32_t far_from = 300;

// Palettes of at most this many entries are fitted to the blurred error
// itself; larger ones move each entry to the mean of what it was asked for,
// which keeps more of their flat areas.
constexpr std::uint32_t fitted_by_blur = 4;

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

// `palette` with its opaque entries' colours `colours` (RGB565, in entry
// order), in palette order; false when no entry moves or two would be one
// colour.
bool placed_palette(const palette_table& palette, std::int32_t clear, const std::vector<std::uint16_t>& colours,
                    palette_table& moved, std::int32_t& moved_clear)
{
    std::vector<std::uint16_t> opaque;
    bool changed = false;
    for (std::uint32_t e = 0; e < palette.colours; ++e) {
        if (static_cast<std::int32_t>(e) == clear) continue;
        opaque.push_back(colours[e]);
        changed = changed || colours[e] != to_rgb565(palette.entries[e]);
    }
    if (!changed) return false;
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

// Each entry's colour as RGB565, in entry order.
std::vector<std::uint16_t> entry_colours(const palette_table& palette)
{
    std::vector<std::uint16_t> colours;
    for (std::uint32_t e = 0; e < palette.colours; ++e) colours.push_back(to_rgb565(palette.entries[e]));
    return colours;
}

// Each opaque entry moved to the display colour nearest the mean of what its
// pixels asked for; an entry no pixel took stays, and so does one that holds
// a flat area.
std::vector<std::uint16_t> asked_colours(const palette_table& palette, std::int32_t clear,
                                         const std::vector<entry_targets>& asked, const std::vector<bool>& holds)
{
    std::vector<std::uint16_t> colours = entry_colours(palette);
    for (std::uint32_t e = 0; e < palette.colours; ++e) {
        const entry_targets& t = asked[e];
        if (static_cast<std::int32_t>(e) == clear || t.pixels == 0 || holds[e]) continue;
        const auto mean = [&t](int ch) { return static_cast<std::uint8_t>((t.sums[ch] + t.pixels / 2) / t.pixels); };
        colours[e] = nearest_rgb565({mean(0), mean(1), mean(2)});
    }
    return colours;
}

// The sums of a least-squares fit of the entries' colours to the blurred
// error: for entries e and f, the sum over the pixels of the blurred share of
// e's pixels around each times f's (`shares`), of e's share times the blurred
// original, each channel (`originals`), and of e's shares (`weight`).
struct blur_sums {
    std::vector<double> shares;
    std::vector<double> originals;
    std::vector<double> weight;
};

// The sums over the layout's pixels at least 1 from their image's edges, the
// blur [1 2 1] across and down as the closeness's; a clear pixel counts as
// no entry's and its colour as 0, as its error does.
blur_sums blurred_sums(const std::uint8_t* shown, const image_layout& layout, std::uint32_t entries,
                       const std::uint8_t* indices)
{
    blur_sums sums{std::vector<double>(std::size_t{entries} * entries, 0.0),
                   std::vector<double>(std::size_t{entries} * 3, 0.0), std::vector<double>(entries, 0.0)};
    for (const laid_image& li : layout) {
        const std::uint8_t* px = shown + 4 * li.first;
        const std::uint8_t* idx = indices + li.first;
        for (std::uint32_t y = 1; y + 1 < li.height; ++y) {
            for (std::uint32_t x = 1; x + 1 < li.width; ++x) {
                // The entries around, each with its share of the blur.
                std::array<std::uint32_t, 9> entry{};
                std::array<double, 9> share{};
                std::size_t around = 0;
                std::array<double, 3> original{};
                for (std::uint32_t yy = y - 1; yy <= y + 1; ++yy) {
                    for (std::uint32_t xx = x - 1; xx <= x + 1; ++xx) {
                        const std::uint64_t q = std::uint64_t{yy} * li.width + xx;
                        if (px[4 * q + 3] == 0) continue;
                        const double w = (xx == x ? 2 : 1) * (yy == y ? 2 : 1) / 16.0;
                        for (std::size_t ch = 0; ch < 3; ++ch) original[ch] += w * px[4 * q + ch];
                        std::size_t k = 0;
                        while (k < around && entry[k] != idx[q]) ++k;
                        if (k == around) entry[around++] = idx[q];
                        share[k] += w;
                    }
                }
                for (std::size_t i = 0; i < around; ++i) {
                    for (std::size_t j = 0; j < around; ++j)
                        sums.shares[std::size_t{entry[i]} * entries + entry[j]] += share[i] * share[j];
                    for (std::size_t ch = 0; ch < 3; ++ch)
                        sums.originals[std::size_t{entry[i]} * 3 + ch] += share[i] * original[ch];
                    sums.weight[entry[i]] += share[i];
                }
            }
        }
    }
    return sums;
}

// The solution of the n x n system `a` x = `b` (three right-hand sides, one a
// channel), by Gaussian elimination with partial pivoting; false when it has
// none.
bool solved(std::vector<double> a, std::vector<double> b, std::size_t n, std::vector<double>& x)
{
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < n; ++r) {
            if (std::abs(a[r * n + c]) > std::abs(a[pivot * n + c])) pivot = r;
        }
        if (a[pivot * n + c] == 0) return false;
        for (std::size_t k = 0; k < n; ++k) std::swap(a[c * n + k], a[pivot * n + k]);
        for (std::size_t ch = 0; ch < 3; ++ch) std::swap(b[c * 3 + ch], b[pivot * 3 + ch]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = a[r * n + c] / a[c * n + c];
            for (std::size_t k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
            for (std::size_t ch = 0; ch < 3; ++ch) b[r * 3 + ch] -= f * b[c * 3 + ch];
        }
    }
    x.assign(n * 3, 0.0);
    for (std::size_t c = n; c-- > 0;) {
        for (std::size_t ch = 0; ch < 3; ++ch) {
            double v = b[c * 3 + ch];
            for (std::size_t k = c + 1; k < n; ++k) v -= a[c * n + k] * x[k * 3 + ch];
            x[c * 3 + ch] = v / a[c * n + c];
        }
    }
    return true;
}

// How strongly a fitted entry is held where it is, for its weight: enough that
// an entry few pixels took does not fly off.
constexpr double held_by = 0.01;

// The entries' colours, for the mapping `indices` of `palette`, that make its
// error after the [1 2 1] blur least: a least-squares solve, each channel,
// each opaque entry that some pixel took and that holds no flat area free
// (held by `held_by` of its weight to its colour), the others fixed; each
// result the display colour nearest it.
std::vector<std::uint16_t> blur_fitted_colours(const std::uint8_t* shown, const image_layout& layout,
                                               const palette_table& palette, std::int32_t clear,
                                               const std::uint8_t* indices, const std::vector<bool>& holds)
{
    std::vector<std::uint16_t> colours = entry_colours(palette);
    const std::uint32_t n = palette.colours;
    const blur_sums sums = blurred_sums(shown, layout, n, indices);
    std::vector<std::uint32_t> free;
    for (std::uint32_t e = 0; e < n; ++e) {
        if (static_cast<std::int32_t>(e) != clear && !holds[e] && sums.weight[e] > 0) free.push_back(e);
    }
    if (free.empty()) return colours;
    const auto level = [&palette](std::uint32_t e, std::size_t ch) {
        const palette_colour& c = palette.entries[e];
        return static_cast<double>(ch == 0 ? c.red : ch == 1 ? c.green : c.blue);
    };
    const std::size_t m = free.size();
    std::vector<double> a(m * m, 0.0);
    std::vector<double> b(m * 3, 0.0);
    for (std::size_t i = 0; i < m; ++i) {
        const std::uint32_t e = free[i];
        for (std::size_t j = 0; j < m; ++j) a[i * m + j] = sums.shares[std::size_t{e} * n + free[j]];
        const double hold = held_by * sums.weight[e];
        a[i * m + i] += hold;
        for (std::size_t ch = 0; ch < 3; ++ch) {
            double v = sums.originals[std::size_t{e} * 3 + ch] + hold * level(e, ch);
            // What the fixed entries show, each its colour.
            for (std::uint32_t f = 0; f < n; ++f) {
                if (std::find(free.begin(), free.end(), f) == free.end())
                    v -= sums.shares[std::size_t{e} * n + f] * level(f, ch);
            }
            b[i * 3 + ch] = v;
        }
    }
    std::vector<double> x;
    if (!solved(a, b, m, x)) return colours;
    for (std::size_t i = 0; i < m; ++i) {
        const auto channel = [&](std::size_t ch) {
            return static_cast<std::uint8_t>(std::clamp(std::lround(x[i * 3 + ch]), 0L, 255L));
        };
        colours[free[i]] = nearest_rgb565({channel(0), channel(1), channel(2)});
    }
    return colours;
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
    const std::vector<bool> holds = holding_flat(shown, palette, indices, flat, asked);
    palette_table moved;
    std::int32_t moved_clear = -1;
    const std::vector<std::uint16_t> colours = used <= fitted_by_blur
                                                   ? blur_fitted_colours(shown, layout, palette, clear, indices, holds)
                                                   : asked_colours(palette, clear, asked, holds);
    if (!placed_palette(palette, clear, colours, moved, moved_clear)) return error;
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
