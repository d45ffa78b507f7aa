// The one record every reader fills and every writer reads: an image's size,
// its palette and its palette indices, a byte per pixel, top row first, each
// row left to right.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

// The most pixels the converter holds: 4096 x 4096, sixteen times a
// 1280 x 800 panel. A header that declares more is refused before any pixel
// is read.
inline constexpr std::uint64_t max_image_pixels = std::uint64_t{1} << 24;

inline constexpr std::uint32_t max_palette_entries = 256;

struct palette_colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const palette_colour&) const = default;
};

struct palette_table {
    std::uint32_t colours = 0; // valid entries
    std::array<palette_colour, max_palette_entries> entries{};
    // Each entry's opacity: 255 but where a PNG's tRNS chunk says less.
    std::array<std::uint8_t, max_palette_entries> alpha = filled_alpha();

    static constexpr std::array<std::uint8_t, max_palette_entries> filled_alpha()
    {
        std::array<std::uint8_t, max_palette_entries> all{};
        all.fill(255);
        return all;
    }
};

struct free_bytes {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using pixel_buffer = std::unique_ptr<std::uint8_t[], free_bytes>;

// `count` zeroed bytes, or null. The pages are the system's zero pages until
// a decoder writes them, so a file cut short costs what it held, not what it
// declared.
inline pixel_buffer allocate_pixels(std::uint64_t count)
{
    if (count > max_image_pixels) return nullptr;
    return pixel_buffer(static_cast<std::uint8_t*>(std::calloc(count == 0 ? 1 : static_cast<std::size_t>(count), 1)));
}

// Zeroed memory for `pixels` pixels (within the limit) of `bytes_each` bytes
// each, or null.
inline pixel_buffer allocate_pixel_bytes(std::uint64_t pixels, unsigned bytes_each)
{
    if (pixels > max_image_pixels) return nullptr;
    const std::uint64_t count = pixels * bytes_each;
    return pixel_buffer(static_cast<std::uint8_t*>(std::calloc(count == 0 ? 1 : static_cast<std::size_t>(count), 1)));
}

struct image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    palette_table palette;
    pixel_buffer indices; // width * height bytes
    // Pixels that the file makes partly transparent (alpha 1 to 254), which
    // the display draws opaque or not at all.
    std::uint64_t partly_transparent = 0;
    // An animation's frames, each the whole canvas, one below the other.
    std::uint32_t stacked_frames = 1;

    std::uint64_t pixel_count() const { return std::uint64_t{width} * height; }
};

// Whether an image of these sides is one the converter holds.
inline bool within_pixel_limit(std::uint64_t width, std::uint64_t height)
{
    return width * height <= max_image_pixels;
}
