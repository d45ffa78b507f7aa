#include "colour_reduction.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "nearest_colour.h"
#include "palette_order.h"
#include "rgb565.h"

shown_census take_census(const std::uint8_t* shown, std::uint64_t count)
{
    shown_census census;
    std::vector<colour_bin> bins(65536);
    for (std::uint64_t p = 0; p < count; ++p) {
        const std::uint8_t* px = shown + 4 * p;
        if (px[3] == 0) {
            census.transparent = true;
            continue;
        }
        const palette_colour c{px[0], px[1], px[2]};
        colour_bin& b = bins[to_rgb565(c)];
        ++b.count;
        b.sums[0] += c.red;
        b.sums[1] += c.green;
        b.sums[2] += c.blue;
        b.squares += unsigned{c.red} * c.red + unsigned{c.green} * c.green + unsigned{c.blue} * c.blue;
    }
    for (std::uint32_t rgb = 0; rgb < bins.size(); ++rgb) {
        if (bins[rgb].count == 0) continue;
        bins[rgb].rgb = static_cast<std::uint16_t>(rgb);
        census.bins.push_back(bins[rgb]);
    }
    return census;
}

namespace {

std::uint32_t squared_distance(const std::uint8_t* px, const palette_colour& c)
{
    const int dr = px[0] - c.red;
    const int dg = px[1] - c.green;
    const int db = px[2] - c.blue;
    return static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
}

// The colours a dithered pass asked of each entry: how many pixels took it,
// and the sums of their colours with the error passed on to them.
struct asked_colours {
    std::uint64_t pixels = 0;
    std::array<std::uint64_t, 3> sums{};
};

// The entry exact conversion gives each display colour: the first entry of
// that colour, the transparent one aside. Empty when pixels take the nearest.
class exact_entries {
public:
    exact_entries() = default;
    exact_entries(const std::vector<palette_colour>& colours, std::int32_t clear) : first_(65536)
    {
        for (auto e = static_cast<std::uint32_t>(colours.size()); e-- > 0;) {
            if (static_cast<std::int32_t>(e) != clear)
                first_[to_rgb565(colours[e])] = static_cast<std::uint16_t>(e + 1);
        }
    }

    std::optional<std::uint32_t> of(const std::uint8_t* px) const
    {
        if (first_.empty()) return std::nullopt;
        const std::uint16_t e = first_[to_rgb565({px[0], px[1], px[2]})];
        if (e == 0) return std::nullopt;
        return e - 1u;
    }

private:
    std::vector<std::uint16_t> first_; // per display colour: its entry, plus 1
};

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

// A rectangle of an image: rows `top` to `bottom` and columns `left` to
// `right`, each end past the last.
struct tile {
    std::uint32_t top = 0;
    std::uint32_t bottom = 0;
    std::uint32_t left = 0;
    std::uint32_t right = 0;

    std::uint32_t columns() const { return right - left; }
};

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

// Floyd-Steinberg error diffusion over a tile, rows left to right and right
// to left in turn, the tile's edges its edges. With `asked`, what each entry
// was asked for.
std::uint64_t map_dithered(const std::uint8_t* shown, std::uint32_t width, tile area, nearest_colour& nearest,
                           const std::vector<palette_colour>& colours, const exact_entries& exact, std::uint8_t clear,
                           std::uint8_t* indices, std::vector<asked_colours>* asked = nullptr)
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
            const std::uint32_t entry = nearest.find(target[0], target[1], target[2]);
            indices[p] = static_cast<std::uint8_t>(entry);
            const palette_colour& c = colours[entry];
            error += squared_distance(px, c);
            carried.pass(at, leftward ? -1 : 1, {target[0] - c.red, target[1] - c.green, target[2] - c.blue});
            if (asked != nullptr) {
                asked_colours& a = (*asked)[entry];
                ++a.pixels;
                for (int ch = 0; ch < 3; ++ch) a.sums[ch] += static_cast<std::uint64_t>(target[ch]);
            }
        }
    }
    return error;
}

// The squared error of the image as the display shows it against its 8-bit
// colours once both are blurred by the binomial kernel 1 4 6 4 1 (a
// Gaussian of 1 pixel's deviation) across and down, edges repeated, over the
// opaque pixels: how a dithered image looks from a little way off.
class blurred_error {
public:
    // For tiles of at most `columns` columns.
    blurred_error(const std::uint8_t* shown, std::uint32_t width, std::uint32_t columns)
        : shown_(shown), width_(width), rows_(std::size_t{15} * columns),
          diff_(std::size_t{3} * (std::size_t{columns} + 4))
    {}

    // Over a tile, its edges repeated.
    std::uint64_t of(const std::uint8_t* indices, const std::vector<palette_colour>& colours, tile area)
    {
        indices_ = indices;
        colours_ = &colours;
        area_ = area;
        held_.fill(-1);
        std::uint64_t total = 0;
        const auto first = static_cast<int>(area.top);
        const auto last = static_cast<int>(area.bottom) - 1;
        const std::size_t values = 3 * std::size_t{area.columns()};
        for (int y = first; y <= last; ++y) {
            const int* r[5];
            for (int k = 0; k < 5; ++k) r[k] = across(std::clamp(y + k - 2, first, last));
            const std::uint8_t* px = shown_ + 4 * (std::uint64_t(y) * width_ + area.left);
            for (std::size_t i = 0; i < values; ++i) {
                if (px[i / 3 * 4 + 3] == 0) continue;
                const std::int64_t v = r[0][i] + 4 * r[1][i] + 6 * r[2][i] + 4 * r[3][i] + r[4][i];
                total += static_cast<std::uint64_t>(v * v);
            }
        }
        return total;
    }

private:
    // Row y's differences across the tile, blurred, kept in one of five rows.
    const int* across(int y)
    {
        const std::size_t w = area_.columns();
        const std::size_t slot = static_cast<std::size_t>(y % 5);
        int* const out = rows_.data() + slot * 3 * w;
        if (held_[slot] == y) return out;
        held_[slot] = y;
        // The row's differences, two pixels repeated at each end.
        const std::uint64_t row = std::uint64_t(y) * width_ + area_.left;
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t* px = shown_ + 4 * (row + x);
            const palette_colour& c = (*colours_)[indices_[row + x]];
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

    const std::uint8_t* shown_;
    std::uint32_t width_;
    std::vector<int> rows_;
    std::vector<int> diff_;
    std::array<int, 5> held_{};
    const std::uint8_t* indices_ = nullptr;
    const std::vector<palette_colour>* colours_ = nullptr;
    tile area_;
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

std::vector<std::uint16_t> fit_for_dithering(const std::uint8_t* shown, std::uint32_t width, std::uint32_t height,
                                             std::vector<std::uint16_t> colours, std::uint8_t* scratch)
{
    constexpr int most_trials = 10;
    const std::vector<tile> tiles = sample_tiles(width, height);
    std::uint32_t columns = 0;
    for (const tile& t : tiles) columns = std::max(columns, t.columns());
    blurred_error blurred(shown, width, columns);
    std::vector<asked_colours> asked;
    const auto pass = [&](const std::vector<std::uint16_t>& trial) {
        const std::vector<palette_colour> shown_colours = widened_colours(trial);
        nearest_colour nearest(shown_colours);
        asked.assign(trial.size(), {});
        std::uint64_t error = 0;
        for (const tile& t : tiles) {
            map_dithered(shown, width, t, nearest, shown_colours, {}, 0, scratch, &asked);
            error += blurred.of(scratch, shown_colours, t);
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

outcome chosen_palette(const shown_census& census, const reduction& ask, pixel_mode mode, palette_colour clear_colour,
                       const std::uint8_t* shown, std::uint32_t width, std::uint32_t height, std::uint8_t* scratch,
                       palette_table& palette)
{
    const std::uint32_t clear = census.transparent ? 1 : 0;
    if (!census.bins.empty() && ask.colours <= clear) {
        return fail(message::not_a_colour_count, {std::to_string(ask.colours), std::to_string(bits_per_pixel(mode)),
                                                  std::to_string(palette_limit(mode))});
    }
    std::vector<std::uint16_t> chosen;
    if (!census.bins.empty()) chosen = choose_colours(census.bins, ask.colours - clear);
    if (ask.dither && !chosen.empty()) chosen = fit_for_dithering(shown, width, height, chosen, scratch);
    // The transparent entry, if any, stands last among the chosen, for the order to put first.
    if (clear != 0) chosen.push_back(0);
    const std::vector<std::uint32_t> place =
        palette_places(chosen, clear != 0 ? static_cast<std::int32_t>(chosen.size() - 1) : -1);
    palette = palette_table{};
    palette.colours = static_cast<std::uint32_t>(chosen.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) palette.entries[place[i]] = widen_rgb565(chosen[i]);
    if (clear != 0) {
        palette.entries[0] = clear_colour;
        palette.alpha[0] = 0;
    }
    return std::nullopt;
}

std::uint64_t map_pixels(const std::uint8_t* shown, std::uint32_t width, std::uint32_t height,
                         const palette_table& palette, std::uint32_t used, const mapping& how, std::uint8_t* indices)
{
    // The entries as the display shows them.
    std::vector<palette_colour> colours;
    for (std::uint32_t e = 0; e < used; ++e) colours.push_back(widen_rgb565(to_rgb565(palette.entries[e])));
    nearest_colour nearest(colours, how.clear);
    const exact_entries exact = how.keep_exact ? exact_entries(colours, how.clear) : exact_entries();
    const auto clear_index = static_cast<std::uint8_t>(how.clear < 0 ? 0 : how.clear);
    if (how.dither)
        return map_dithered(shown, width, {0, height, 0, width}, nearest, colours, exact, clear_index, indices);
    return map_nearest(shown, std::uint64_t{width} * height, nearest, colours, exact, clear_index, indices);
}
