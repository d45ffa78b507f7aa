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

// A taker that hands `take` at most `expected` pixels in all, counting in
// `given` what it was offered: past `expected` (a file that changed since
// its sides were read), nothing more is handed on and `given` stays above
// `expected`.
inline rgba_taker at_most(std::uint64_t expected, std::uint64_t& given, const rgba_taker& take)
{
    return [expected, &given, &take](const std::uint8_t* rgba, std::uint64_t count) {
        if (given > expected || count > expected - given) {
            given = expected + 1;
            return;
        }
        take(rgba, count);
        given += count;
    };
}
