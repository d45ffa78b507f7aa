// The display's colours: RGB565, the top bits of each channel, and an RGB565
// value widened back to 8 bits a channel as a screen shows it.
#pragma once

#include <cstdint>

#include "image.h"

constexpr std::uint16_t to_rgb565(const palette_colour& colour)
{
    const unsigned r = colour.red >> 3;
    const unsigned g = colour.green >> 2;
    const unsigned b = colour.blue >> 3;
    return static_cast<std::uint16_t>((r << 11) | (g << 5) | b);
}

// Each channel's bits repeated into the low bits: 0 stays 0, the top value 255.
constexpr palette_colour widen_rgb565(std::uint16_t rgb)
{
    const unsigned r5 = rgb >> 11;
    const unsigned g6 = (rgb >> 5) & 63;
    const unsigned b5 = rgb & 31;
    return {static_cast<std::uint8_t>(r5 << 3 | r5 >> 2), static_cast<std::uint8_t>(g6 << 2 | g6 >> 4),
            static_cast<std::uint8_t>(b5 << 3 | b5 >> 2)};
}

// The display colour nearest to an 8-bit colour: each channel the level
// whose widened value is nearest, the lower of two as near.
constexpr std::uint16_t nearest_rgb565(const palette_colour& colour)
{
    const auto level = [](unsigned c, unsigned bits) {
        const unsigned top = (1u << bits) - 1;
        const auto widened = [bits](unsigned v) { return v << (8 - bits) | v >> (2 * bits - 8); };
        unsigned best = c >> (8 - bits);
        for (unsigned v = best > 0 ? best - 1 : 0; v <= best + 1 && v <= top; ++v) {
            const unsigned d = widened(v) > c ? widened(v) - c : c - widened(v);
            const unsigned b = widened(best) > c ? widened(best) - c : c - widened(best);
            if (d < b || (d == b && v < best)) best = v;
        }
        return best;
    };
    return static_cast<std::uint16_t>(level(colour.red, 5) << 11 | level(colour.green, 6) << 5 | level(colour.blue, 5));
}

// A display colour's luminance, from its colour widened back: the palette's
// order is by rising luminance, ties by RGB565 value.
constexpr std::uint32_t display_luminance(std::uint16_t rgb)
{
    const palette_colour c = widen_rgb565(rgb);
    return 299u * c.red + 587u * c.green + 114u * c.blue;
}

constexpr bool shown_before(std::uint16_t a, std::uint16_t b)
{
    const std::uint32_t la = display_luminance(a);
    const std::uint32_t lb = display_luminance(b);
    return la != lb ? la < lb : a < b;
}
