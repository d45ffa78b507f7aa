#include "preview_png.h"

#include <algorithm>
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

// The encoder for an image of these sides, writing to `stream`: an indexed
// one of `palette`, else RGBA; rows unfiltered and quickly compressed, as
// suits a file meant for the eyes.
std::unique_ptr<spng_ctx, encoder_free> encoder_for(std::uint32_t width, std::uint32_t height, preview_palette* palette,
                                                    png_stream& stream)
{
    const int level = std::uint64_t{width} * height > compressed_pixels ? 0 : 1;
    std::unique_ptr<spng_ctx, encoder_free> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return ctx;
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = palette != nullptr ? SPNG_COLOR_TYPE_INDEXED : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (spng_set_png_stream(ctx.get(), write_stream, &stream) != 0 || spng_set_ihdr(ctx.get(), &ihdr) != 0 ||
        (palette != nullptr &&
         (spng_set_plte(ctx.get(), &palette->plte) != 0 || spng_set_trns(ctx.get(), &palette->trns) != 0)) ||
        spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING) != 0 ||
        spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, level) != 0 ||
        spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0) {
        ctx.reset();
    }
    return ctx;
}

// Row `y` of the images side by side, top-aligned, a clear column between
// two, as RGBA into `row`.
void side_by_side_row(const std::vector<const image*>& images, pixel_mode mode, std::uint32_t y, std::uint8_t* row)
{
    std::uint8_t* out = row;
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (i != 0) out += 4; // the clear column, zeroed
        const image& img = *images[i];
        const std::uint8_t* indices = y < img.height ? img.indices.get() + std::uint64_t{y} * img.width : nullptr;
        for (std::uint32_t x = 0; x < img.width; ++x, out += 4) {
            const std::uint32_t c = indices != nullptr ? preview_rgba(img, mode, indices[x]) : 0;
            out[0] = static_cast<std::uint8_t>(c >> 24);
            out[1] = static_cast<std::uint8_t>(c >> 16);
            out[2] = static_cast<std::uint8_t>(c >> 8);
            out[3] = static_cast<std::uint8_t>(c);
        }
    }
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
    const std::unique_ptr<spng_ctx, encoder_free> ctx = encoder_for(width, height, &palette, stream);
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

outcome write_set_preview(const std::vector<const image*>& images, pixel_mode mode, const text_sink& sink)
{
    std::uint64_t width = 0;
    std::uint32_t height = 0;
    for (const image* img : images) {
        width += img->width + (width == 0 ? 0 : 1);
        height = std::max(height, img->height);
    }
    // A preview of no pixels is one clear pixel.
    const bool empty = width == 0 || height == 0;
    const auto columns = static_cast<std::uint32_t>(empty ? 1 : width);
    const std::uint32_t rows = empty ? 1 : height;
    const pixel_buffer row = allocate_pixel_bytes(columns, 4);
    if (!row) return fail(message::allocation_failed);
    png_stream stream{&sink, std::nullopt};
    const std::unique_ptr<spng_ctx, encoder_free> ctx = encoder_for(columns, rows, nullptr, stream);
    if (stream.failed) return stream.failed;
    if (!ctx) return fail(message::allocation_failed);
    for (std::uint32_t y = 0; y < rows; ++y) {
        if (!empty) {
            std::fill_n(row.get(), std::size_t{4} * columns, std::uint8_t{0});
            side_by_side_row(images, mode, y, row.get());
        }
        const int error = spng_encode_row(ctx.get(), row.get(), std::size_t{4} * columns);
        if (error == 0 || error == SPNG_EOI) continue;
        if (stream.failed) return stream.failed;
        return fail(message::allocation_failed);
    }
    return stream.failed;
}
