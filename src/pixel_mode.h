// The mode the command line asks for: how many bits each pixel's index takes
// in the bitmap array.
#pragma once

#include <cstdint>

enum class pixel_mode { bits2, bits4, bits8 };

inline constexpr unsigned bits_per_pixel(pixel_mode mode)
{
    switch (mode) {
    case pixel_mode::bits2:
        return 2;
    case pixel_mode::bits4:
        return 4;
    case pixel_mode::bits8:
        break;
    }
    return 8;
}

// Pixels in one number of the bitmap array: 4, 2 or 1.
inline constexpr unsigned pixels_per_number(pixel_mode mode)
{
    return 8 / bits_per_pixel(mode);
}

// The most palette entries the mode can index: 4, 16 or 256.
inline constexpr std::uint32_t palette_limit(pixel_mode mode)
{
    return std::uint32_t{1} << bits_per_pixel(mode);
}
