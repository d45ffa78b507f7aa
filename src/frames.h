// An image cut into frames of one size, in reading order: a sheet of sprites
// or of a font's glyphs, each frame a bitmap of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "image.h"

struct frame_size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const frame_size&) const = default;
};

// `W` and `H`, decimal numbers from 1 to 4096 without leading zeros, joined
// by a lower-case x; nothing for any other text.
std::optional<frame_size> parse_frame_size(std::string_view text);

// Whether frames of `size` cut the image with nothing left over (an image
// of no pixels has no frames to cut).
bool divides(const frame_size& size, const image& img);

// How many frames of `size` the image holds.
std::uint64_t frame_count(const frame_size& size, const image& img);

// The indices of frame `k` (in reading order) into `out`, a frame's pixels.
void copy_frame(const frame_size& size, const image& img, std::uint64_t k, std::uint8_t* out);
