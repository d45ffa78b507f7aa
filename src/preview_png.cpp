#include "preview_png.h"

#include <memory>

#include <spng.h>

#include "display_model.h"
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

// The palette of the preview: each of the 256 indices' colour and alpha.
struct preview_palette {
    spng_plte plte{};
    spng_trns trns{};
};

preview_palette palette_of(const image& img, pixel_mode mode)
{
    preview_palette p;
    p.plte.n_entries = 256;
    p.trns.n_type3_entries = 256;
    for (unsigned i = 0; i < 256; ++i) {
        const std::uint32_t c = preview_rgba(img, mode, static_cast<std::uint8_t>(i));
        p.plte.entries[i] = {static_cast<std::uint8_t>(c >> 24), static_cast<std::uint8_t>(c >> 16),
                             static_cast<std::uint8_t>(c >> 8), 0};
        p.trns.type3_alpha[i] = static_cast<std::uint8_t>(c);
    }
    return p;
}

// The encoder for an indexed image of these sides, writing to `stream`: rows
// unfiltered and quickly compressed, as suits a file meant for the eyes.
std::unique_ptr<spng_ctx, encoder_free> indexed_encoder(std::uint32_t width, std::uint32_t height,
                                                        preview_palette& palette, png_stream& stream)
{
    const int level = std::uint64_t{width} * height > compressed_pixels ? 0 : 1;
    std::unique_ptr<spng_ctx, encoder_free> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return ctx;
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    if (spng_set_png_stream(ctx.get(), write_stream, &stream) != 0 || spng_set_ihdr(ctx.get(), &ihdr) != 0 ||
        spng_set_plte(ctx.get(), &palette.plte) != 0 || spng_set_trns(ctx.get(), &palette.trns) != 0 ||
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
    preview_palette palette = palette_of(img, mode);
    // An image of no pixels is one pixel of an entry that is clear.
    const std::uint8_t clear_pixel = 0;
    if (empty) {
        palette.plte.entries[0] = {};
        palette.trns.type3_alpha[0] = 0;
    }
    png_stream stream{&sink, std::nullopt};
    const std::unique_ptr<spng_ctx, encoder_free> ctx = indexed_encoder(width, height, palette, stream);
    // An encoder that could not write the file's start fails as its sink did.
    if (stream.failed) return stream.failed;
    if (!ctx) return fail(message::allocation_failed);
    // Each row of indices is a row of the preview as it stands.
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = empty ? &clear_pixel : img.indices.get() + std::uint64_t{y} * width;
        const int error = spng_encode_row(ctx.get(), row, width);
        if (error == 0 || error == SPNG_EOI) continue;
        if (stream.failed) return stream.failed;
        return fail(message::allocation_failed);
    }
    return stream.failed;
}
