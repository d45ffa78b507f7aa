/*
 * Turns an indexed image into an RGBA PNG held in memory. A single-index colour lookup is run once
 * for each of the 256 possible byte values, and the resulting table expands the pixels into a
 * temporary RGBA buffer. libspng then encodes that buffer into memory of its own, which is copied
 * to the caller's vector and released.
 */
#include "preview.h"

#include <cstdlib>
#include <memory>
#include <new>

#include <spng.h>

#include "c_layout.h"

namespace {

struct encoder_free {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

} // namespace

std::uint32_t preview_rgba(const image& img, pixel_mode mode, std::uint8_t index)
{
    // The mask acts as a cut to the low bits only for a power-of-two limit: with 16, index 0x23
    // becomes entry 3.
    const unsigned entry = index & (palette_limit(mode) - 1);
    if (entry >= colours_written(mode, img.palette)) return 0xFF00FFFFu; // magenta, opaque
    const unsigned rgb = to_rgb565(img.palette.entries[entry]);
    const unsigned r5 = rgb >> 11;
    const unsigned g6 = (rgb >> 5) & 63;
    const unsigned b5 = rgb & 31;
    const unsigned alpha = img.palette.alpha[entry] == 0 ? 0 : 255;
    // Repeating the top bits below makes full scale reach 255: r5 = 31 gives 248 | 7 = 255, and r5
    // = 16 gives 128 | 4 = 132.
    return (r5 << 3 | r5 >> 2) << 24 | (g6 << 2 | g6 >> 4) << 16 | (b5 << 3 | b5 >> 2) << 8 | alpha;
}

preview_result preview_png(const image& img, pixel_mode mode, std::vector<std::uint8_t>& png)
{
    const std::uint64_t count = img.pixel_count();
    if (count == 0) return preview_result::failed; // a PNG has at least one pixel
    const std::unique_ptr<std::uint8_t[]> rgba(new (std::nothrow) std::uint8_t[count * 4]);
    if (!rgba) return preview_result::out_of_memory;
    // The 256 indices' colours, then each pixel's.
    std::uint32_t colours[256];
    for (unsigned i = 0; i < 256; ++i) colours[i] = preview_rgba(img, mode, static_cast<std::uint8_t>(i));
    for (std::uint64_t p = 0; p < count; ++p) {
        const std::uint32_t c = colours[img.indices[p]];
        // Shifts, not a memory copy, keep the byte order red, green, blue, alpha on any host.
        rgba[4 * p] = static_cast<std::uint8_t>(c >> 24);
        rgba[4 * p + 1] = static_cast<std::uint8_t>(c >> 16);
        rgba[4 * p + 2] = static_cast<std::uint8_t>(c >> 8);
        rgba[4 * p + 3] = static_cast<std::uint8_t>(c);
    }
    const std::unique_ptr<spng_ctx, encoder_free> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return preview_result::out_of_memory;
    spng_ihdr ihdr{};
    ihdr.width = img.width;
    ihdr.height = img.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) != 0 || spng_set_ihdr(ctx.get(), &ihdr) != 0) {
        return preview_result::failed;
    }
    const int error = spng_encode_image(ctx.get(), rgba.get(), static_cast<std::size_t>(count * 4), SPNG_FMT_PNG,
                                        SPNG_ENCODE_FINALIZE);
    if (error != 0) return error == SPNG_EMEM ? preview_result::out_of_memory : preview_result::failed;
    std::size_t size = 0;
    int got = 0;
    // The buffer now belongs to this function, not the context, so each path below must free it.
    void* buffer = spng_get_png_buffer(ctx.get(), &size, &got);
    if (buffer == nullptr || got != 0) return preview_result::failed;
    // Growing the vector may throw; catching it here keeps the buffer from leaking.
    try {
        png.assign(static_cast<const std::uint8_t*>(buffer), static_cast<const std::uint8_t*>(buffer) + size);
    } catch (const std::bad_alloc&) {
        std::free(buffer);
        return preview_result::out_of_memory;
    }
    std::free(buffer);
    return preview_result::made;
}
