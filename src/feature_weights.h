// Small contrasting features: the few pixels of a line, a dot or a letter's
// stroke that people notice although squared error over the whole image
// gives them little weight. A pixel is one when, of the opaque pixels of its
// 5 x 5 neighbourhood other than itself (within its image), at most 7 are
// near its colour, a squared distance of at most 300, and their mean is far
// from it, more than 40 levels (a squared distance of more than 1600).
// Choosing colours without dither weighs such pixels more.
#pragma once

#include <cstdint>
#include <vector>

#include "colour_choice.h"
#include "pixel_mapping.h"

// For each pixel of an image of these sides (8-bit RGBA rows), whether it is
// an opaque small contrasting feature's. Transparent pixels are no one's
// neighbours.
std::vector<bool> feature_pixels(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);

// The feature pixels of the layout by display colour: for each bin of `bins`
// (a census of its opaque pixels by display colour), a bin of the same colour
// holding its feature pixels alone (none, some or all of them); empty when
// the layout has no feature pixel.
std::vector<colour_bin> feature_bins(const std::uint8_t* shown, const image_layout& layout,
                                     const std::vector<colour_bin>& bins);
