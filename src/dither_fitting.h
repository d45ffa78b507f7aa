// The fitting of a reduced palette's colours to error diffusion, which needs
// a wider palette than plain mapping to reach the image's outer colours.
#pragma once

#include <cstdint>
#include <vector>

#include "pixel_mapping.h"

// Colours chosen for plain mapping, moved to suit error diffusion: after a
// dithered pass, each colour a step towards the mean of what its pixels
// asked for (their colours with the error passed on), kept when the image's
// blurred error falls, else tried again with half the step. Each image of
// the layout is sampled alone. `scratch` holds a byte per pixel.
std::vector<std::uint16_t> fit_for_dithering(const std::uint8_t* shown, const image_layout& layout,
                                             std::vector<std::uint16_t> colours, std::uint8_t* scratch);
