// Reduction: an image with more colours than its palette may have, as the
// display shows them, mapped to a palette of at most that many, chosen for it
// or given, each pixel to the nearest entry, or dithered by error diffusion.
// The pixels come as the rules show them: 8-bit RGBA, alpha 0 (transparent)
// or 255.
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
    bool transparent = false;

    std::uint32_t entries() const { return static_cast<std::uint32_t>(bins.size()) + (transparent ? 1 : 0); }
};

shown_census take_census(const std::uint8_t* shown, std::uint64_t count);

// A palette of at most `ask.colours` entries chosen for the census of
// `shown`: a transparent entry first where any pixel is transparent (of
// `clear_colour`), then display colours by rising luminance,
// ties by RGB565 value; fitted for dithering when it is asked for.
// `scratch` holds a byte per pixel. Fails when the transparent entry leaves
// no room for a colour.
outcome chosen_palette(const shown_census& census, const reduction& ask, pixel_mode mode, palette_colour clear_colour,
                       const std::uint8_t* shown, std::uint32_t width, std::uint32_t height, std::uint8_t* scratch,
                       palette_table& palette);

// Colours chosen for plain mapping, moved to suit error diffusion: after a
// dithered pass, each colour a step towards the mean of what its pixels
// asked for (their colours with the error passed on), kept when the image's
// blurred error falls, else tried again with half the step. `scratch` holds a
// byte per pixel.
std::vector<std::uint16_t> fit_for_dithering(const std::uint8_t* shown, std::uint32_t width, std::uint32_t height,
                                             std::vector<std::uint16_t> colours, std::uint8_t* scratch);

// How the pixels are mapped: the transparent entry (or -1), whether they are
// dithered, and whether a pixel whose display colour is an entry takes the
// first such entry (as exact conversion to a given palette gives it) rather
// than the nearest to its 8-bit colour.
struct mapping {
    std::int32_t clear = -1;
    bool dither = false;
    bool keep_exact = false;
};

// Each pixel's entry of `palette`'s first `used`, into `indices`: a
// transparent pixel the entry `how.clear`; an opaque one the nearest other
// entry as the display shows it (ties to the lowest index), or, dithered, the
// nearest to its colour plus the error its neighbours passed on, by
// Floyd-Steinberg's weights along rows that turn at each end. Transparent
// pixels neither take error nor pass it on, and with `keep_exact` a pixel
// that keeps its exact entry passes none on either. Returns the squared
// error.
std::uint64_t map_pixels(const std::uint8_t* shown, std::uint32_t width, std::uint32_t height,
                         const palette_table& palette, std::uint32_t used, const mapping& how, std::uint8_t* indices);
