#include "preview_png.h"

#include <array>
#include <memory>
#include <new>

#include <spng.h>

#include "diagnostics.h"
#include "rgb565.h"

namespace {

struct encoder_free {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// The encoder's output, handed to the sink; the sink's failure is kept.
struct png_stream {
    const text_sink* sink;
    outcome failed;
};

int write_stream(spng_ctx* /*ctx*/, void* user, void* data, std::size_t length)
{
    auto* stream = static_cast<png_stream*>(user);
    stream->failed = (*stream->sink)(std::string_view(static_cast<const char*>(data), length));
    return stream->failed ? SPNG_IO_ERROR : 0;
}

// Past this many pixels (2048 x 2048, far past a panel's picture) the rows
// are stored, not compressed: zlib's fastest matching level takes about a
// second for the 64 MiB of a 4096 x 4096 square, storing a third of that.
constexpr std::uint64_t compressed_pixels = std::uint64_t{1} << 22;

// The encoder for an RGBA image of these sides, writing to `stream`: rows
// unfiltered and quickly compressed, as suits a file meant for the eyes.
std::unique_ptr<spng_ctx, encoder_free> rgba_encoder(std::uint32_t width, std::uint32_t height, png_stream& stream)
{
    const int level = std::uint64_t{width} * height > compressed_pixels ? 0 : 1;
    std::unique_ptr<spng_ctx, encoder_free> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return ctx;
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (spng_set_png_stream(ctx.get(), write_stream, &stream) != 0 || spng_set_ihdr(ctx.get(), &ihdr) != 0 ||
        spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING) != 0 ||
        spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, level) != 0 ||
        spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0) {
        ctx.reset();
    }
    return ctx;
}

} // namespace

std::uint32_t preview_rgba(const image& img, pixel_mode mode, std::uint8_t index)
{
    const unsigned entry = entry_shown(mode, index);
    if (entry >= entries_written(mode, img.palette)) return 0xFF00FFFFu; // magenta, opaque
    const palette_colour shown = widen_rgb565(to_rgb565(img.palette.entries[entry]));
    const unsigned alpha = img.palette.alpha[entry] == 0 ? 0 : 255;
    return std::uint32_t{shown.red} << 24 | std::uint32_t{shown.green} << 16 | std::uint32_t{shown.blue} << 8 | alpha;
}

outcome write_preview(const image& img, pixel_mode mode, const text_sink& sink)
{
    const bool empty = img.pixel_count() == 0;
    const std::uint32_t width = empty ? 1 : img.width;
    const std::uint32_t height = empty ? 1 : img.height;
    png_stream stream{&sink, std::nullopt};
    const std::unique_ptr<spng_ctx, encoder_free> ctx = rgba_encoder(width, height, stream);
    const std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[std::size_t{width} * 4]());
    // An encoder that could not write the file's start fails as its sink did.
    if (stream.failed) return stream.failed;
    if (!ctx || !row) return fail(message::allocation_failed);
    // The 256 indices' colours, then each pixel's.
    std::array<std::uint32_t, 256> colours{};
    for (unsigned i = 0; i < 256; ++i) colours[i] = preview_rgba(img, mode, static_cast<std::uint8_t>(i));
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width && !empty; ++x) {
            const std::uint32_t c = colours[img.indices[std::uint64_t{y} * width + x]];
            for (unsigned k = 0; k < 4; ++k) row[4 * x + k] = static_cast<std::uint8_t>(c >> (24 - 8 * k));
        }
        const int error = spng_encode_row(ctx.get(), row.get(), std::size_t{width} * 4);
        if (error == 0 || error == SPNG_EOI) continue;
        if (stream.failed) return stream.failed;
        return fail(message::allocation_failed);
    }
    return stream.failed;
}
