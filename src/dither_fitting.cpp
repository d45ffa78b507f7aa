#include "dither_fitting.h"

#include <algorithm>
#include <array>
#include <utility>

#include "colour_choice.h"
#include "nearest_colour.h"
#include "pixel_mapping.h"
#include "rgb565.h"

namespace {

// The squared error of the image as the display shows it against its 8-bit
// colours once both are blurred by the binomial kernel 1 4 6 4 1 (a
// Gaussian of 1 pixel's deviation) across and down, edges repeated, over the
// opaque pixels: how a dithered image looks from a little way off.
class blurred_error {
public:
    // For tiles whose longer side is at most `longest`.
    explicit blurred_error(std::uint32_t longest)
        : lines_(std::size_t{15} * longest), diff_(std::size_t{3} * (std::size_t{longest} + 4))
    {}

    // Over a tile of an image `width` pixels wide, its edges repeated. The
    // blur is the same across and down, so it runs along the tile's longer
    // side, a line of it at a time: a narrow tile costs what a wide one does.
    std::uint64_t of(const std::uint8_t* shown, std::uint32_t width, const std::uint8_t* indices,
                     const std::vector<palette_colour>& colours, tile area)
    {
        shown_ = shown;
        width_ = width;
        indices_ = indices;
        colours_ = &colours;
        down_ = area.columns() < area.bottom - area.top;
        length_ = down_ ? area.bottom - area.top : area.columns();
        const auto lines = static_cast<int>(down_ ? area.columns() : area.bottom - area.top);
        first_ = std::uint64_t{area.top} * width_ + area.left;
        held_.fill(-1);
        std::uint64_t total = 0;
        // Lines l - 2 to l + 2, edges repeated, moved on a line at a time.
        const int* r[5];
        for (int k = 0; k < 5; ++k) r[k] = along(std::clamp(k - 2, 0, lines - 1));
        for (int l = 0; l < lines; ++l) {
            if (l > 0) {
                for (int k = 0; k < 4; ++k) r[k] = r[k + 1];
                r[4] = along(std::min(l + 2, lines - 1));
            }
            for (std::size_t j = 0; j < length_; ++j) {
                if (shown_[4 * pixel(l, j) + 3] == 0) continue;
                for (std::size_t ch = 0; ch < 3; ++ch) {
                    const std::size_t i = 3 * j + ch;
                    const std::int64_t v = r[0][i] + 4 * r[1][i] + 6 * r[2][i] + 4 * r[3][i] + r[4][i];
                    total += static_cast<std::uint64_t>(v * v);
                }
            }
        }
        return total;
    }

private:
    // The image's pixel `j` of line `l` of the tile.
    std::uint64_t pixel(int l, std::size_t j) const
    {
        const auto line = static_cast<std::uint64_t>(l);
        return down_ ? first_ + j * width_ + line : first_ + line * width_ + j;
    }

    // Line l's differences, blurred along it, kept in one of five lines.
    const int* along(int l)
    {
        const std::size_t w = length_;
        const std::size_t slot = static_cast<std::size_t>(l % 5);
        int* const out = lines_.data() + slot * 3 * w;
        if (held_[slot] == l) return out;
        held_[slot] = l;
        // The line's differences, two pixels repeated at each end.
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint64_t p = pixel(l, x);
            const std::uint8_t* px = shown_ + 4 * p;
            const palette_colour& c = (*colours_)[indices_[p]];
            const bool opaque = px[3] != 0;
            int* d = diff_.data() + 3 * (x + 2);
            d[0] = opaque ? c.red - px[0] : 0;
            d[1] = opaque ? c.green - px[1] : 0;
            d[2] = opaque ? c.blue - px[2] : 0;
        }
        for (std::size_t ch = 0; ch < 3; ++ch) {
            diff_[ch] = diff_[3 + ch] = diff_[6 + ch];
            const std::size_t last = 3 * (w + 1) + ch;
            diff_[last + 3] = diff_[last + 6] = diff_[last];
        }
        const int* d = diff_.data();
        for (std::size_t i = 0; i < 3 * w; ++i) out[i] = d[i] + 4 * d[i + 3] + 6 * d[i + 6] + 4 * d[i + 9] + d[i + 12];
        return out;
    }

    const std::uint8_t* shown_ = nullptr;
    std::uint32_t width_ = 0;
    std::vector<int> lines_;
    std::vector<int> diff_;
    std::array<int, 5> held_{};
    const std::uint8_t* indices_ = nullptr;
    const std::vector<palette_colour>* colours_ = nullptr;
    bool down_ = false;       // the lines run down the tile's columns
    std::size_t length_ = 0;  // a line's pixels
    std::uint64_t first_ = 0; // the tile's first pixel
};

// Each colour moved `share` sixteenths of the way to the mean of what its
// pixels asked for.
std::vector<std::uint16_t> moved_towards(const std::vector<std::uint16_t>& colours,
                                         const std::vector<asked_colours>& asked, int share)
{
    std::vector<std::uint16_t> out = colours;
    for (std::size_t e = 0; e < colours.size(); ++e) {
        const asked_colours& a = asked[e];
        if (a.pixels == 0) continue;
        const palette_colour now = widen_rgb565(colours[e]);
        const int was[3] = {now.red, now.green, now.blue};
        std::uint8_t to[3];
        for (int ch = 0; ch < 3; ++ch) {
            const auto mean = static_cast<int>((a.sums[ch] + a.pixels / 2) / a.pixels);
            to[ch] = static_cast<std::uint8_t>((was[ch] * (16 - share) + mean * share + 8) / 16);
        }
        out[e] = nearest_rgb565({to[0], to[1], to[2]});
    }
    return out;
}

// Each colour moved `share` sixteenths of its distance further from the mean
// of all that was asked for: a wider palette, which error diffusion needs to
// reach the image's outer colours.
std::vector<std::uint16_t> spread_out(const std::vector<std::uint16_t>& colours,
                                      const std::vector<asked_colours>& asked, int share)
{
    asked_colours all;
    for (const asked_colours& a : asked) {
        all.pixels += a.pixels;
        for (int ch = 0; ch < 3; ++ch) all.sums[ch] += a.sums[ch];
    }
    std::vector<std::uint16_t> out = colours;
    if (all.pixels == 0) return out;
    for (std::size_t e = 0; e < colours.size(); ++e) {
        const palette_colour now = widen_rgb565(colours[e]);
        const int was[3] = {now.red, now.green, now.blue};
        std::uint8_t to[3];
        for (int ch = 0; ch < 3; ++ch) {
            const auto mean = static_cast<int>((all.sums[ch] + all.pixels / 2) / all.pixels);
            to[ch] = static_cast<std::uint8_t>(std::clamp(was[ch] + ((was[ch] - mean) * share + 8) / 16, 0, 255));
        }
        out[e] = nearest_rgb565({to[0], to[1], to[2]});
    }
    return out;
}

// The widest tile the fitting dithers of an image wider than that.
constexpr std::uint32_t widest_sample = 4096;

// The tiles the fitting dithers: the whole of an image up to 2 x 32768
// pixels; of a larger one, strips of 16 rows (of an image narrower than 256,
// of at least 4096 pixels), one in every 2 to 8, about 32768 pixels or an
// eighth of them, spread over the whole; of one wider than 4096, tiles of 16
// rows and 4096 columns, one in every 2 to 8 in reading order, so that the
// share and the tiles' size hold whatever the shape.
std::vector<tile> sample_tiles(std::uint32_t width, std::uint32_t height)
{
    const std::uint32_t strip = std::max<std::uint32_t>(16, (widest_sample + width - 1) / width);
    const std::uint64_t pixels = std::uint64_t{width} * height;
    const auto every = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(pixels / 32768, 1, 8));
    if (every == 1) return {{0, height, 0, width}};
    std::vector<tile> tiles;
    if (width <= widest_sample) {
        for (std::uint32_t y = 0; y < height; y += strip * every)
            tiles.push_back({y, std::min(y + strip, height), 0, width});
        return tiles;
    }
    std::uint64_t n = 0;
    for (std::uint32_t y = 0; y < height; y += strip) {
        for (std::uint32_t x = 0; x < width; x += widest_sample, ++n) {
            if (n % every == 0)
                tiles.push_back({y, std::min(y + strip, height), x, std::min(x + widest_sample, width)});
        }
    }
    return tiles;
}

} // namespace

std::vector<std::uint16_t> fit_for_dithering(const std::uint8_t* shown, const image_layout& layout,
                                             std::vector<std::uint16_t> colours, std::uint8_t* scratch)
{
    constexpr int most_trials = 10;
    // Each image's tiles, with the image they belong to.
    std::vector<std::pair<const laid_image*, tile>> tiles;
    std::uint32_t longest = 0;
    for (const laid_image& i : layout) {
        for (const tile& t : sample_tiles(i.width, i.height)) {
            tiles.emplace_back(&i, t);
            longest = std::max({longest, t.columns(), t.bottom - t.top});
        }
    }
    blurred_error blurred(longest);
    std::vector<asked_colours> asked;
    const auto pass = [&](const std::vector<std::uint16_t>& trial) {
        const std::vector<palette_colour> shown_colours = widened_colours(trial);
        nearest_colour nearest(shown_colours);
        asked.assign(trial.size(), {});
        std::uint64_t error = 0;
        for (const auto& [i, t] : tiles) {
            const std::uint8_t* const pixels = shown + 4 * i->first;
            map_dithered(pixels, i->width, t, nearest, shown_colours, {}, 0, scratch + i->first, &asked);
            error += blurred.of(pixels, i->width, scratch + i->first, shown_colours, t);
        }
        return error;
    };
    std::uint64_t best = pass(colours);
    std::vector<asked_colours> best_asked = asked;
    // A trial is kept when it lowers the error; when neither kind of step
    // does, the steps are halved.
    int share = 8;
    bool spread = false;
    for (int trials = 0; trials < most_trials && share > 0; ++trials) {
        const std::vector<std::uint16_t> trial =
            spread ? spread_out(colours, best_asked, share) : moved_towards(colours, best_asked, share);
        const std::uint64_t error = trial == colours ? best : pass(trial);
        if (error < best) {
            best = error;
            colours = trial;
            best_asked = asked;
        } else {
            share = spread ? share / 2 : share;
            spread = !spread;
        }
    }
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    return colours;
}
