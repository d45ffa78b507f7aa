// What the display makes of an image in a mode: the palette entries
// written, the entry a pixel's index reaches, and the transparent entry. The
// formatters, the preview and the diagnostics all read it.
#pragma once

#include <cstdint>
#include <optional>

#include "image.h"
#include "pixel_mode.h"

// The bits of an index that the mode's numbers keep: an index is cut to its
// field, so that it reaches one of the mode's entries.
constexpr std::uint8_t index_field(pixel_mode mode)
{
    return static_cast<std::uint8_t>(palette_limit(mode) - 1);
}

// The entry a pixel of index `index` shows.
constexpr std::uint8_t entry_shown(pixel_mode mode, std::uint8_t index)
{
    return static_cast<std::uint8_t>(index & index_field(mode));
}

// Palette entries the palette array holds: as many as the mode indexes, or
// fewer when the palette has fewer.
std::uint32_t entries_written(pixel_mode mode, const palette_table& palette);

// The lowest entry written that the image's transparency makes fully
// transparent, if any.
std::optional<std::uint32_t> transparent_index(const image& img, pixel_mode mode);

// How many of the image's pixels have an index of `limit` or more, once cut
// by `mask`.
std::uint64_t pixels_at_or_above(const image& img, std::uint32_t limit, std::uint8_t mask = 0xFF);
