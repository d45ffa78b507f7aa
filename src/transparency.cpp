/*
 * Settles how a pixel is displayed from its alpha, taking the two ends first, so that a background
 * is blended in only for alpha 1 to 254.
 */
#include "transparency.h"

palette_colour blend(const palette_colour& colour, std::uint8_t alpha, const palette_colour& background)
{
    const auto mix = [alpha](unsigned c, unsigned bg) {
        // Adding 127 rounds the division: 200 at alpha 128 over 0 is 25727 / 255 = 100.
        return static_cast<std::uint8_t>((c * alpha + bg * (255u - alpha) + 127u) / 255u);
    };
    return {mix(colour.red, background.red), mix(colour.green, background.green), mix(colour.blue, background.blue)};
}

shown_pixel shown(const palette_colour& colour, std::uint8_t alpha, const colour_rules& rules)
{
    if (alpha == 255) return {false, colour};
    if (alpha == 0) return {true, colour};
    if (rules.background) return {false, blend(colour, alpha, *rules.background)};
    return {alpha < opaque_from, colour};
}
