#include "pixel_mapping.h"

#include <algorithm>
#include <cstring>

#include "rgb565.h"

namespace {

std::uint32_t squared_distance(const std::uint8_t* px, const palette_colour& c)
{
    const int dr = px[0] - c.red;
    const int dg = px[1] - c.green;
    const int db = px[2] - c.blue;
    return static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
}

// Each pixel to its nearest entry; a table of the pixel values seen last
// keeps their entries.
std::uint64_t map_nearest(const std::uint8_t* shown, std::uint64_t count, nearest_colour& nearest,
                          const std::vector<palette_colour>& colours, const exact_entries& exact, std::uint8_t clear,
                          std::uint8_t* indices)
{
    struct recent {
        std::uint32_t pixel;
        std::uint32_t entry;
        std::uint32_t error;
    };
    // No pixel is 1: alpha is 0 or 255, and a transparent pixel's colour is not looked up.
    std::array<recent, 1024> table;
    table.fill({1, 0, 0});
    std::uint64_t error = 0;
    for (std::uint64_t p = 0; p < count; ++p) {
        const std::uint8_t* px = shown + 4 * p;
        if (px[3] == 0) {
            indices[p] = clear;
            continue;
        }
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, px, 4);
        recent& slot = table[(pixel * 0x9E3779B1u) >> 22];
        if (slot.pixel != pixel) {
            const std::optional<std::uint32_t> kept = exact.of(px);
            const std::uint32_t entry = kept ? *kept : nearest.find(px[0], px[1], px[2]);
            slot = {pixel, entry, squared_distance(px, colours[entry])};
        }
        indices[p] = static_cast<std::uint8_t>(slot.entry);
        error += slot.error;
    }
    return error;
}

// The most error a pixel takes from its neighbours, a channel: error that no
// entry can work off (a colour off the palette's span) would otherwise grow
// until it swamps the pixels' own colours.
constexpr int most_carried = 64;

// The error that Floyd-Steinberg diffusion carries, in sixteenths: one row of
// it, each place holding what the row above passed to a pixel not yet
// reached and what the pixels reached pass to the row below, with a place to
// spare at each end; none for a tile of one row. A pixel passes 7 to the next
// of its row (`ahead`), 3, 5 and 1 to the row below behind, under and ahead
// (the last held back until the next pixel has taken its place). A place
// holds at most 9 x 255 sixteenths a channel.
class carried_error {
public:
    carried_error(std::uint32_t columns, bool rows_below) : places_(rows_below ? (std::size_t{columns} + 2) * 3 : 0) {}

    void start_row()
    {
        ahead_ = {};
        below_ahead_ = {};
    }

    // What the pixel at place `at` (from 0) carries, a channel.
    int at(std::size_t at, int ch) const
    {
        return ahead_[ch] + (places_.empty() ? 0 : places_[(at + 1) * 3 + static_cast<std::size_t>(ch)]);
    }

    // The pixel at `at`, stepping by `step` (1 or -1), passes `error` on.
    void pass(std::size_t at, std::ptrdiff_t step, const std::array<int, 3>& error)
    {
        if (!places_.empty()) {
            std::int16_t* const here = places_.data() + (at + 1) * 3;
            for (std::ptrdiff_t ch = 0; ch < 3; ++ch) {
                here[-3 * step + ch] = static_cast<std::int16_t>(here[-3 * step + ch] + 3 * error[ch]);
                here[ch] = static_cast<std::int16_t>(5 * error[ch] + below_ahead_[ch]);
            }
        }
        for (int ch = 0; ch < 3; ++ch) {
            below_ahead_[ch] = error[ch];
            ahead_[ch] = 7 * error[ch];
        }
    }

    // The pixel at `at` passes nothing on (transparent, or kept exact).
    void pass_none(std::size_t at)
    {
        if (!places_.empty()) {
            for (std::size_t ch = 0; ch < 3; ++ch)
                places_[(at + 1) * 3 + ch] = static_cast<std::int16_t>(below_ahead_[ch]);
        }
        ahead_ = {};
        below_ahead_ = {};
    }

private:
    std::vector<std::int16_t> places_;
    std::array<int, 3> ahead_{};
    std::array<int, 3> below_ahead_{};
};

// How much of a pixel's error is passed on, in eighths, by the palette's
// size: with at most `few_entries` entries three quarters, and half of a
// channel's error past `far_error` (a far entry's), so that error that no
// entry works off dies away rather than travelling down the image; with up
// to `some_entries`, half, and five eighths in a smooth gradient (the
// original's contrast around the pixel at most `smooth`), where diffusion
// keeps bands from showing; with more, three eighths. A near entry then
// takes most of the error, and the noise of diffusion costs more of the
// picture's structure than the error it works off.
constexpr int far_error = 24;
constexpr std::size_t few_entries = 4;
constexpr std::size_t some_entries = 16;
constexpr int smooth = 2;

int passed_eighths(std::size_t entries, int error, int contrast)
{
    if (entries <= few_entries) return error > far_error || error < -far_error ? 4 : 6;
    if (entries <= some_entries) return contrast <= smooth ? 5 : 4;
    return 3;
}

// The contrast of the original around a pixel: the largest channel
// difference from its opaque neighbours across and down in the tile.
int contrast_at(const std::uint8_t* shown, std::uint32_t width, const tile& area, std::uint32_t x, std::uint32_t y)
{
    const std::uint64_t p = std::uint64_t{y} * width + x;
    const std::uint8_t* px = shown + 4 * p;
    int contrast = 0;
    const auto against = [&](std::uint64_t q) {
        const std::uint8_t* other = shown + 4 * q;
        if (other[3] == 0) return;
        for (int ch = 0; ch < 3; ++ch) contrast = std::max(contrast, std::abs(other[ch] - px[ch]));
    };
    if (x > area.left) against(p - 1);
    if (x + 1 < area.right) against(p + 1);
    if (y > area.top) against(p - width);
    if (y + 1 < area.bottom) against(p + width);
    return contrast;
}

// The dithering map: how much of the error that is passed on leaves the
// pixel, in sixteenths, by its contrast: all of it up to 8 levels, as in a
// smooth gradient, down to half from 32 up, across an edge or in noise,
// where diffusion blurs and speckles.
int diffusion_share(int contrast)
{
    return 16 - std::clamp((contrast - 8) / 3, 0, 8);
}

// The error a pixel passes on, each channel: none when every channel is
// within one step of the display (8 levels of red and blue, 4 of green);
// else each channel's error, its eighths by the palette, then its share by
// the map, each rounded towards 0.
std::array<int, 3> passed_error(const std::array<int, 3>& error, std::size_t entries, int contrast)
{
    if (std::abs(error[0]) <= 8 && std::abs(error[1]) <= 4 && std::abs(error[2]) <= 8) return {0, 0, 0};
    const int share = diffusion_share(contrast);
    std::array<int, 3> passed{};
    for (std::size_t ch = 0; ch < 3; ++ch)
        passed[ch] = error[ch] * passed_eighths(entries, error[ch], contrast) / 8 * share / 16;
    return passed;
}

} // namespace

std::uint64_t map_dithered(const std::uint8_t* shown, std::uint32_t width, tile area, nearest_colour& nearest,
                           const std::vector<palette_colour>& colours, const exact_entries& exact,
                           const exact_entries& entries, std::uint8_t clear, std::uint8_t* indices,
                           std::vector<entry_targets>* targets)
{
    carried_error carried(area.columns(), area.bottom - area.top > 1);
    std::uint64_t error = 0;
    for (std::uint32_t y = area.top; y < area.bottom; ++y) {
        const bool leftward = ((y - area.top) & 1) != 0;
        carried.start_row();
        for (std::uint32_t i = 0; i < area.columns(); ++i) {
            const std::uint32_t at = leftward ? area.columns() - 1 - i : i;
            const std::uint64_t p = std::uint64_t{y} * width + area.left + at;
            const std::uint8_t* px = shown + 4 * p;
            if (px[3] == 0) {
                indices[p] = clear;
                carried.pass_none(at);
                continue;
            }
            // A pixel that keeps its exact entry takes up the error it was
            // passed and passes none on.
            if (const std::optional<std::uint32_t> kept = exact.of(px)) {
                indices[p] = static_cast<std::uint8_t>(*kept);
                error += squared_distance(px, colours[*kept]);
                carried.pass_none(at);
                continue;
            }
            int target[3];
            for (int ch = 0; ch < 3; ++ch) {
                target[ch] =
                    std::clamp(px[ch] + std::clamp((carried.at(at, ch) + 8) >> 4, -most_carried, most_carried), 0, 255);
            }
            const std::uint8_t wanted[3] = {static_cast<std::uint8_t>(target[0]), static_cast<std::uint8_t>(target[1]),
                                            static_cast<std::uint8_t>(target[2])};
            const std::optional<std::uint32_t> shown_as = entries.of(wanted);
            const std::uint32_t entry = shown_as ? *shown_as : nearest.find(target[0], target[1], target[2]);
            indices[p] = static_cast<std::uint8_t>(entry);
            const palette_colour& c = colours[entry];
            error += squared_distance(px, c);
            if (targets != nullptr) {
                entry_targets& t = (*targets)[entry];
                ++t.pixels;
                for (int ch = 0; ch < 3; ++ch) t.sums[ch] += static_cast<std::uint64_t>(target[ch]);
            }
            carried.pass(at, leftward ? -1 : 1,
                         passed_error({target[0] - c.red, target[1] - c.green, target[2] - c.blue}, colours.size(),
                                      contrast_at(shown, width, area, area.left + at, y)));
        }
    }
    return error;
}

std::uint64_t layout_pixels(const image_layout& layout)
{
    std::uint64_t count = 0;
    for (const laid_image& i : layout) count += i.pixel_count();
    return count;
}

std::uint64_t map_pixels(const std::uint8_t* shown, const image_layout& layout, const palette_table& palette,
                         std::uint32_t used, const mapping& how, std::uint8_t* indices,
                         std::vector<entry_targets>* targets)
{
    // The entries as the display shows them.
    std::vector<palette_colour> colours;
    for (std::uint32_t e = 0; e < used; ++e) colours.push_back(widen_rgb565(to_rgb565(palette.entries[e])));
    nearest_colour nearest(colours, how.clear);
    const exact_entries exact = how.keep_exact ? exact_entries(colours, how.clear) : exact_entries();
    const auto clear_index = static_cast<std::uint8_t>(how.clear < 0 ? 0 : how.clear);
    if (!how.dither) return map_nearest(shown, layout_pixels(layout), nearest, colours, exact, clear_index, indices);
    const exact_entries entries(colours, how.clear);
    std::uint64_t error = 0;
    for (const laid_image& i : layout) {
        // A frame's pixels take no error from another frame's.
        const std::uint32_t across = i.frame_width != 0 ? i.frame_width : std::max(i.width, 1u);
        const std::uint32_t down = i.frame_height != 0 ? i.frame_height : std::max(i.height, 1u);
        for (std::uint32_t y = 0; y < i.height; y += down) {
            for (std::uint32_t x = 0; x < i.width; x += across) {
                const tile area{y, std::min(y + down, i.height), x, std::min(x + across, i.width)};
                error += map_dithered(shown + 4 * i.first, i.width, area, nearest, colours, exact, entries, clear_index,
                                      indices + i.first, targets);
            }
        }
    }
    return error;
}

std::uint64_t map_pixels(const std::uint8_t* shown, std::uint32_t width, std::uint32_t height,
                         const palette_table& palette, std::uint32_t used, const mapping& how, std::uint8_t* indices)
{
    return map_pixels(shown, image_layout{{0, width, height, 0, 0}}, palette, used, how, indices);
}
