// What the decoders of truecolour formats (JPEG, GIF, WebP) give: a
// picture's sides before any pixel is decoded, then its pixels as 8-bit
// RGBA, handed on a piece at a time, top row first. An animation's frames,
// when all are asked for, come one below the other, each the whole canvas.
#pragma once

#include <cstdint>
#include <functional>

struct picture_sides {
    std::uint32_t width = 0;  // the canvas
    std::uint32_t height = 0; // the canvas times the frames decoded
    std::uint32_t frames = 1; // the frames decoded, one below the other
};

// Takes `count` pixels of RGBA, whole rows, in reading order.
using rgba_taker = std::function<void(const std::uint8_t* rgba, std::uint64_t count)>;
