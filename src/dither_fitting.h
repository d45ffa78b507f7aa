// A chosen palette fitted to the dither: the pixels mapped with error
// diffusion, each entry then moved to the mean of what the pixels that took
// it asked for (their colours with the error carried to them), and the
// pixels mapped again. An entry that holds a flat area (at least a quarter
// of its pixels are a flat area's, shown exactly as it) stays. The move is
// kept only when the whole image, as the display shows it, is closer to the
// original after a blur of about half a pixel, and no more pixels of its
// flat areas (where the original's 5 x 5 neighbourhood spans at most 2
// levels in every channel) are shown far from their colour, and no more
// entries go unused.
#pragma once

#include <cstdint>

#include "image.h"
#include "pixel_mapping.h"

// Maps the pixels of `layout` to `palette` (in palette order, `clear` its
// transparent entry or -1) with error diffusion, fitted as above: `palette`
// and `indices` are the ones kept, the palette in palette order still.
// Returns the squared error of the mapping kept.
std::uint64_t fit_to_dither(const std::uint8_t* shown, const image_layout& layout, palette_table& palette,
                            std::int32_t clear, std::uint8_t* indices);
