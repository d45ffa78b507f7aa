// Reduction: an image with more colours than its palette may have, as the
// display shows them, and the palette of at most that many chosen for it
// (the pixels are then mapped by pixel_mapping). The pixels come as the rules
// show them: 8-bit RGBA, alpha 0 (transparent) or 255.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "colour_choice.h"
#include "failure.h"
#include "image.h"
#include "pixel_mode.h"

// What the command line asks of a reduction.
struct reduction {
    std::uint32_t colours = 0; // at most this many entries, the transparent one included
    bool dither = false;
};

// What a reduction did, for its console line.
struct reduction_report {
    std::uint32_t colours_before = 0; // the image's entries as the display shows it
    std::uint32_t entries = 0;
    std::uint64_t squared_error = 0; // of the opaque pixels' channels, against their 8-bit colours
    std::uint64_t opaque_pixels = 0;
};

// The opaque pixels of each display colour, by rising RGB565 value, and
// whether any pixel is transparent.
struct shown_census {
    std::vector<colour_bin> bins;
    // The pixels of small contrasting features among them, bin by bin, for
    // choosing colours without dither; empty when not taken or none.
    std::vector<colour_bin> features;
    bool transparent = false;

    std::uint32_t entries() const { return static_cast<std::uint32_t>(bins.size()) + (transparent ? 1 : 0); }
};

shown_census take_census(const std::uint8_t* shown, std::uint64_t count);

// A palette of at most `ask.colours` entries chosen for the census: a
// transparent entry first where any pixel is transparent (of
// `clear_colour`), then display colours by rising luminance, ties by RGB565
// value. Where the census has features' bins, the colours are then refitted
// for them (refit_colours). Fails when the transparent entry leaves no room
// for a colour.
outcome chosen_palette(const shown_census& census, const reduction& ask, pixel_mode mode, palette_colour clear_colour,
                       palette_table& palette);
