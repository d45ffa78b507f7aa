/*
 * Counts an image's shown pixels into one bin per RGB565 colour, then turns those bins into a
 * palette. The census made first is the second step's input: it decides whether an entry is set
 * aside for transparency, and its opaque bins supply the colours, which are then written in
 * palette order.
 */
#include "colour_reduction.h"

#include <algorithm>
#include <string>

#include "palette_order.h"
#include "rgb565.h"

shown_census take_census(const std::uint8_t* shown, std::uint64_t count)
{
    shown_census census;
    // One slot per 16-bit value lets a pixel index its bin directly, and the walk below meets
    // colours in rising order.
    std::vector<colour_bin> bins(65536);
    for (std::uint64_t p = 0; p < count; ++p) {
        const std::uint8_t* px = shown + 4 * p;
        if (px[3] == 0) {
            census.transparent = true;
            continue;
        }
        bins[to_rgb565({px[0], px[1], px[2]})].add(px, 1);
    }
    for (std::uint32_t rgb = 0; rgb < bins.size(); ++rgb) {
        if (bins[rgb].count == 0) continue;
        bins[rgb].rgb = static_cast<std::uint16_t>(rgb);
        census.bins.push_back(bins[rgb]);
    }
    return census;
}

outcome chosen_palette(const shown_census& census, const reduction& ask, pixel_mode mode, palette_colour clear_colour,
                       palette_table& palette)
{
    const std::uint32_t clear = census.transparent ? 1 : 0;
    // Also keeps the subtraction below at 1 or more: one colour asked with transparency present
    // fails, while a wholly transparent image passes.
    if (!census.bins.empty() && ask.colours <= clear) {
        return fail(message::not_a_colour_count, {std::to_string(ask.colours), std::to_string(bits_per_pixel(mode)),
                                                  std::to_string(palette_limit(mode))});
    }
    std::vector<std::uint16_t> chosen;
    if (!census.bins.empty()) chosen = choose_colours(census.bins, ask.colours - clear);
    if (!census.features.empty()) chosen = refit_colours(census.bins, census.features, chosen);
    // The transparent entry, if any, stands last among the chosen, for the order to put first.
    if (clear != 0) chosen.push_back(0);
    const std::vector<std::uint32_t> place =
        palette_places(chosen, clear != 0 ? static_cast<std::int32_t>(chosen.size() - 1) : -1);
    palette = palette_table{};
    palette.colours = static_cast<std::uint32_t>(chosen.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) palette.entries[place[i]] = widen_rgb565(chosen[i]);
    if (clear != 0) {
        // Replaces the widened 0 pushed as a placeholder.
        palette.entries[0] = clear_colour;
        palette.alpha[0] = 0;
    }
    return std::nullopt;
}
