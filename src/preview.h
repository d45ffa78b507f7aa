// The preview: an RGBA PNG of what the display shows, a further output of
// the same image record. Each pixel is its index cut to the mode's field,
// through the palette as written, each RGB565 entry widened back to 8 bits
// a channel; alpha 0 where the image's transparency makes that entry fully
// transparent; magenta where the index has no entry in the palette.
#pragma once

#include <cstdint>
#include <vector>

#include "image.h"
#include "pixel_mode.h"

// One pixel of the preview as red, green, blue and alpha.
std::uint32_t preview_rgba(const image& img, pixel_mode mode, std::uint8_t index);

enum class preview_result { made, out_of_memory, failed };

// The PNG file's bytes into `png`.
preview_result preview_png(const image& img, pixel_mode mode, std::vector<std::uint8_t>& png);
