// The transparency rules: what the display makes of a pixel's alpha. Alpha 0
// is transparent and 255 opaque; a pixel of alpha 1 to 254 is blended over
// the background when there is one, else opaque from alpha 128 up and
// transparent below.
#pragma once

#include <cstdint>
#include <optional>

#include "image.h"

struct colour_rules {
    std::optional<palette_colour> background;
    // The colour of a transparent entry made for the image when there is no
    // background: an indexed image's own transparent entry's, else black.
    palette_colour clear_colour{};

    palette_colour transparent_colour() const { return background.value_or(clear_colour); }
};

// Below this alpha a pixel without a background is transparent.
inline constexpr std::uint8_t opaque_from = 128;

// What a pixel is once the rules have taken its alpha.
struct shown_pixel {
    bool transparent = false;
    palette_colour colour;
};

// `colour` at `alpha` over `background`, each channel rounded to the nearest.
palette_colour blend(const palette_colour& colour, std::uint8_t alpha, const palette_colour& background);

// The pixel `colour` of `alpha` as the rules show it.
shown_pixel shown(const palette_colour& colour, std::uint8_t alpha, const colour_rules& rules);

// 1 for a pixel the file has partly transparent (alpha 1 to 254), else 0.
constexpr std::uint32_t partly(std::uint8_t alpha)
{
    return static_cast<std::uint8_t>(alpha - 1) < 254 ? 1 : 0;
}
