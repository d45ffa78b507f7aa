/*
 * Reads a frame size from text and cuts an image's indices into frames. A parsed 0 x 0 stands for
 * `all`; frames_for must turn it into real sides before the functions after it, which divide by
 * them.
 */
#include "frames.h"

#include <cstring>

namespace {

// A side: 1 to 4096, its first digit not 0.
std::optional<std::uint32_t> side(std::string_view text)
{
    if (text.empty() || text.size() > 4 || text[0] == '0') return std::nullopt;
    std::uint32_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (n > 4096) return std::nullopt;
    return n;
}

} // namespace

std::optional<frame_size> parse_frame_size(std::string_view text)
{
    if (text == "all") return frame_size{0, 0};
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const std::optional<std::uint32_t> w = side(text.substr(0, x));
    // A second x lands in this part and is refused as no digit: 8x8x8 gives nothing.
    const std::optional<std::uint32_t> h = side(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return frame_size{*w, *h};
}

frame_size frames_for(const frame_size& asked, std::uint32_t width, std::uint32_t height, std::uint32_t stacked)
{
    return asked.width == 0 ? frame_size{width, height / (stacked == 0 ? 1 : stacked)} : asked;
}

bool divides(const frame_size& size, const image& img)
{
    // The pixel count goes first: `all` on an image without pixels can give a side of 0, and a
    // remainder by 0 is undefined.
    return img.pixel_count() != 0 && img.width % size.width == 0 && img.height % size.height == 0;
}

std::uint64_t frame_count(const frame_size& size, const image& img)
{
    return std::uint64_t{img.width / size.width} * (img.height / size.height);
}

void copy_frame(const frame_size& size, const image& img, std::uint64_t k, std::uint8_t* out)
{
    const std::uint64_t across = img.width / size.width;
    // With an image 64 wide and 16 x 8 frames, `across` is 4, so frame 6 has left 2 * 16 = 32 and
    // top 1 * 8 = 8. `k` must be below frame_count.
    const std::uint64_t left = k % across * size.width;
    const std::uint64_t top = k / across * size.height;
    for (std::uint32_t y = 0; y < size.height; ++y) {
        std::memcpy(out + std::uint64_t{y} * size.width, img.indices.get() + (top + y) * img.width + left, size.width);
    }
}
