// Mapping the pixels of an image as the display shows them to a palette:
// each to its nearest entry, or by error diffusion. The pixels come as the
// transparency rules show them: 8-bit RGBA, alpha 0 (transparent) or 255.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "image.h"
#include "nearest_colour.h"
#include "rgb565.h"

// How the pixels are mapped: the transparent entry (or -1), whether they are
// dithered, and whether a pixel whose display colour is an entry takes the
// first such entry (as exact conversion to a given palette gives it) rather
// than the nearest to its 8-bit colour.
struct mapping {
    std::int32_t clear = -1;
    bool dither = false;
    bool keep_exact = false;
};

// One image of several laid end to end in one buffer of pixels (a set's
// images in argument order, or one image alone): where its first pixel
// stands, its sides, and the frames it is cut into, which error diffusion
// keeps apart (0 for an image that is not cut).
struct laid_image {
    std::uint64_t first = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frame_width = 0;
    std::uint32_t frame_height = 0;

    std::uint64_t pixel_count() const { return std::uint64_t{width} * height; }
};
using image_layout = std::vector<laid_image>;

// The pixels of all the images of a layout.
std::uint64_t layout_pixels(const image_layout& layout);

// What the pixels that took an entry in a dithered pass asked of it: how many
// took it, and the sums of their colours with the error carried to them.
struct entry_targets {
    std::uint64_t pixels = 0;
    std::array<std::uint64_t, 3> sums{};
};

// Each pixel's entry of `palette`'s first `used`, into `indices`: a
// transparent pixel the entry `how.clear`; an opaque one the nearest other
// entry as the display shows it (ties to the lowest index), or, dithered, the
// nearest to its colour plus the error its neighbours passed on, by
// Floyd-Steinberg's weights along rows that turn at each end. Transparent
// pixels neither take error nor pass it on, and with `keep_exact` a pixel
// that keeps its exact entry passes none on either. Each image, and each of
// its frames, is dithered alone. Returns the squared error. Dithered, with
// `targets` (an element an entry), what each entry was asked for.
std::uint64_t map_pixels(const std::uint8_t* shown, const image_layout& layout, const palette_table& palette,
                         std::uint32_t used, const mapping& how, std::uint8_t* indices,
                         std::vector<entry_targets>* targets = nullptr);

// The same for one image of these sides.
std::uint64_t map_pixels(const std::uint8_t* shown, std::uint32_t width, std::uint32_t height,
                         const palette_table& palette, std::uint32_t used, const mapping& how, std::uint8_t* indices);

// A rectangle of an image: rows `top` to `bottom` and columns `left` to
// `right`, each end past the last.
struct tile {
    std::uint32_t top = 0;
    std::uint32_t bottom = 0;
    std::uint32_t left = 0;
    std::uint32_t right = 0;

    std::uint32_t columns() const { return right - left; }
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

// Floyd-Steinberg error diffusion over a tile, rows left to right and right
// to left in turn, the tile's edges its edges, with a dead zone: a pixel
// whose colour with the error it carries shows as an entry (`entries`, the
// first entry of each display colour) takes that entry, and a channel's error
// is passed on only where it exceeds one RGB565 step (8 of red and blue, 4
// of green), damped to three quarters (to half past 24 levels, a far
// entry's, and to half for a palette of more than 4 entries), so that
// residuals too small to show do not pile up into speckle and a far entry's
// error dies away; a dithering map passes less of it where the original has
// edges or noise, down to half. With `targets`, what each entry was asked for
// is added up there.
std::uint64_t map_dithered(const std::uint8_t* shown, std::uint32_t width, tile area, nearest_colour& nearest,
                           const std::vector<palette_colour>& colours, const exact_entries& exact,
                           const exact_entries& entries, std::uint8_t clear, std::uint8_t* indices,
                           std::vector<entry_targets>* targets = nullptr);
