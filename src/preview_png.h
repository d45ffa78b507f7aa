// The preview: a PNG of what the display shows, a further output of the same
// image record: its pixels the image's indices as they are, its 256 palette
// entries (PLTE and tRNS) what each index shows. Each pixel is the entry its index shows in the mode,
// its RGB565 colour widened back to 8 bits a channel; alpha 0 where the
// image's transparency makes that entry fully transparent; magenta where the
// index has no entry in the palette as written.
#pragma once

#include <cstdint>
#include <vector>

#include "image.h"
#include "pixel_mode.h"
#include "text_sink.h"

// One pixel of the preview as red, green, blue and alpha.
std::uint32_t preview_rgba(const image& img, pixel_mode mode, std::uint8_t index);

// The PNG file's bytes into `sink`, encoded a row at a time straight from the
// indices, no row of its own, unfiltered and
// quickly compressed (stored past 2048 x 2048 pixels): a file meant for the
// eyes. An image of no pixels gives one transparent pixel, so that the
// preview always exists.
outcome write_preview(const image& img, pixel_mode mode, const text_sink& sink);

// A set's preview: its images drawn side by side, left to right, top-aligned,
// one clear column between two, each pixel as `preview_rgba` has it, as an
// RGBA PNG encoded a row at a time.
outcome write_set_preview(const std::vector<const image*>& images, pixel_mode mode, const text_sink& sink);
