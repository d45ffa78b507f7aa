// Small contrasting features: the few pixels of a line, a dot or a letter's
// stroke that people notice although squared error over the whole image
// gives them little weight. A pixel is one when at most 2 of the 8 pixels
// around it (within its image) are near its colour, a squared distance of at
// most 300, and their mean is far from it, more than 1600 (40 levels).
// Choosing colours without dither counts each such pixel 4 times.
#pragma once

#include <cstdint>
#include <vector>

#include "colour_choice.h"
#include "pixel_mapping.h"

// How many times a feature's pixel counts.
constexpr std::uint32_t feature_weight = 4;

// Whether the opaque pixel at (x, y) of an image of these sides, 8-bit RGBA
// rows, is a small contrasting feature's. Transparent pixels are no one's
// neighbours.
bool is_feature(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y);

// `bins` (a census of the layout's opaque pixels by display colour, by rising
// RGB565 value) with each feature pixel counted `feature_weight` times; empty
// when the layout has no feature pixel.
std::vector<colour_bin> feature_weighted(const std::uint8_t* shown, const image_layout& layout,
                                         const std::vector<colour_bin>& bins);
