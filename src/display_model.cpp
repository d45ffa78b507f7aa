/*
 * Works out which palette entries a mode keeps and counts pixels by index; the transparent entry
 * is sought only among the entries kept, so a clear one past them is not found.
 */
#include "display_model.h"

#include <algorithm>

std::uint32_t entries_written(pixel_mode mode, const palette_table& palette)
{
    return std::min(palette_limit(mode), palette.colours);
}

std::optional<std::uint32_t> transparent_index(const image& img, pixel_mode mode)
{
    const std::uint32_t written = entries_written(mode, img.palette);
    for (std::uint32_t i = 0; i < written; ++i) {
        if (img.palette.alpha[i] == 0) return i;
    }
    return std::nullopt;
}

std::uint64_t pixels_at_or_above(const image& img, std::uint32_t limit, std::uint8_t mask)
{
    // No masked index exceeds the mask; without this return, a limit of 256 would become 0 as a
    // byte and count every pixel.
    if (limit > mask) return 0;
    // Counted in bytes, 255 pixels at a time, which the compiler turns into
    // vector code.
    const auto least = static_cast<std::uint8_t>(limit);
    const std::uint8_t* pixels = img.indices.get();
    std::uint64_t left = img.pixel_count();
    std::uint64_t total = 0;
    while (left > 0) {
        const auto block = static_cast<unsigned>(std::min<std::uint64_t>(left, 255));
        // Cannot wrap: a block adds at most 255.
        std::uint8_t in_block = 0;
        for (unsigned i = 0; i < block; ++i) {
            in_block = static_cast<std::uint8_t>(in_block + ((pixels[i] & mask) >= least));
        }
        total += in_block;
        pixels += block;
        left -= block;
    }
    return total;
}
