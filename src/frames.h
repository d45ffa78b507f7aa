// An image cut into frames of one size, in reading order: a sheet of sprites
// or of a font's glyphs, each frame a bitmap of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "image.h"

// The size of a frame; 0 x 0 asks for every frame of an animation, which a
// still image holds one of: the frame is the image's size.
struct frame_size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const frame_size&) const = default;
};

// `W` and `H`, decimal numbers from 1 to 4096 without leading zeros, joined
// by a lower-case x, or `all` (0 x 0); nothing for any other text.
std::optional<frame_size> parse_frame_size(std::string_view text);

// The frames asked for an image of these sides, which holds `stacked`
// frames of an animation one below the other: the size given, or for `all`
// the animation's frame (the image's own size for a still image).
frame_size frames_for(const frame_size& asked, std::uint32_t width, std::uint32_t height, std::uint32_t stacked = 1);

// Whether the frames asked for are every frame of an animation.
inline bool every_frame(const std::optional<frame_size>& asked)
{
    return asked && asked->width == 0;
}

// Whether frames of `size` cut the image with nothing left over (an image
// of no pixels has no frames to cut).
bool divides(const frame_size& size, const image& img);

// How many frames of `size` the image holds.
std::uint64_t frame_count(const frame_size& size, const image& img);

// The indices of frame `k` (in reading order) into `out`, a frame's pixels.
void copy_frame(const frame_size& size, const image& img, std::uint64_t k, std::uint8_t* out);
