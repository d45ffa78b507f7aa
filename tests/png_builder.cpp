/*
 * Builds PNG files in memory for tests and alters finished ones. A fixture's pixels or samples are
 * packed into rows, which libspng encodes together with the header, palette and transparency. The
 * chunk functions work on the finished bytes: they walk from one length field to the next, and a
 * change to a chunk's contents is followed by a new CRC where the reader should accept it.
 */
#include "png_builder.h"

#include <cstring>

#include <stdexcept>

#include <spng.h>
#include <zlib.h>

namespace {

// Reads a big-endian number, as PNG stores them. The bytes are widened before the shift, since a
// byte promoted to int could overflow at << 24; at() throws if the file ends too soon.
std::uint32_t get_be32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return std::uint32_t{bytes.at(at)} << 24 | std::uint32_t{bytes.at(at + 1)} << 16 |
           std::uint32_t{bytes.at(at + 2)} << 8 | bytes.at(at + 3);
}

} // namespace

unsigned channels(std::uint8_t colour_type)
{
    switch (colour_type) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

namespace {

// The rows as the encoder takes them: indices packed bit_depth each, the
// first in a byte's high bits.
std::vector<std::uint8_t> packed_rows(const png_fixture& f)
{
    // Each row starts on a byte boundary, so its bits are rounded up: 6 pixels of 2 bits are 12
    // bits, which take 2 bytes.
    const std::size_t row = (std::size_t{f.width} * channels(f.colour_type) * f.bit_depth + 7) / 8;
    std::vector<std::uint8_t> rows(row * f.height);
    const bool indexed = f.colour_type == 3;
    // The rows are already zero, which stands for samples that are all 0.
    if (!indexed && f.samples.empty()) return rows;
    const std::size_t per_row = std::size_t{f.width} * (indexed ? 1 : channels(f.colour_type));
    for (std::size_t y = 0; y < f.height; ++y) {
        for (std::size_t s = 0; s < per_row; ++s) {
            const unsigned value = indexed ? f.pixels.at(y * f.width + s) : f.samples.at(y * per_row + s);
            if (f.bit_depth == 16) {
                // The encoder takes 16-bit samples in the host's byte order.
                const auto sample = static_cast<std::uint16_t>(value);
                // Copied bytewise because the row buffer holds bytes, not uint16_t objects.
                std::memcpy(&rows[y * row + 2 * s], &sample, 2);
                continue;
            }
            const unsigned per_byte = 8 / f.bit_depth;
            // At 2 bits, samples 0 to 3 of a byte are shifted by 6, 4, 2 and 0.
            const unsigned shift = 8 - f.bit_depth * (static_cast<unsigned>(s % per_byte) + 1);
            // The value is not masked, so one of 2^bit_depth or more would spill into its
            // neighbour's bits.
            rows[y * row + s / per_byte] |= static_cast<std::uint8_t>(value << shift);
        }
    }
    return rows;
}

} // namespace

std::vector<std::uint8_t> build_png(const png_fixture& f)
{
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{f.width,
                   f.height,
                   f.bit_depth,
                   f.colour_type,
                   0,
                   0,
                   static_cast<std::uint8_t>(f.interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE)};
    int error = spng_set_ihdr(ctx, &ihdr);
    if (error == 0 && f.colour_type == 3) {
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(f.palette.size());
        for (std::size_t i = 0; i < f.palette.size(); ++i) {
            plte.entries[i] = spng_plte_entry{f.palette[i].r, f.palette[i].g, f.palette[i].b, 255};
        }
        error = spng_set_plte(ctx, &plte);
    }
    // One struct serves all colour types: alpha per entry for a palette, one grey value, or three
    // for RGB.
    if (error == 0 && (!f.alpha.empty() || !f.colour_key.empty())) {
        spng_trns trns{};
        trns.n_type3_entries = static_cast<std::uint32_t>(f.alpha.size());
        for (std::size_t i = 0; i < f.alpha.size(); ++i) trns.type3_alpha[i] = f.alpha[i];
        if (f.colour_key.size() == 1) trns.gray = f.colour_key[0];
        if (f.colour_key.size() == 3) {
            trns.red = f.colour_key[0];
            trns.green = f.colour_key[1];
            trns.blue = f.colour_key[2];
        }
        error = spng_set_trns(ctx, &trns);
    }
    std::vector<std::uint8_t> rows = packed_rows(f);
    // SPNG_FMT_PNG says the rows are already in the layout the header describes; finalizing also
    // writes the end chunk.
    if (error == 0) error = spng_encode_image(ctx, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    // The caller owns this buffer from here on, so it outlives the context, which is freed before
    // the throw as well.
    void* bytes = error == 0 ? spng_get_png_buffer(ctx, &size, &error) : nullptr;
    spng_ctx_free(ctx);
    if (bytes == nullptr) throw std::runtime_error(std::string("PNG fixture: ") + spng_strerror(error));
    std::vector<std::uint8_t> png(static_cast<std::uint8_t*>(bytes), static_cast<std::uint8_t*>(bytes) + size);
    free(bytes); // NOLINT: the encoder's buffer comes from malloc
    return png;
}

png_fixture png_of(const bmp_fixture& image, std::uint8_t bit_depth, bool interlaced)
{
    png_fixture png;
    png.width = static_cast<std::uint32_t>(image.width);
    // A negative BMP height marks rows stored top-down; the fixture's pixels are top row first
    // either way.
    png.height = static_cast<std::uint32_t>(image.height < 0 ? -image.height : image.height);
    png.pixels = image.pixels;
    png.palette = image.palette;
    png.bit_depth = bit_depth;
    png.interlaced = interlaced;
    return png;
}

std::optional<std::size_t> find_chunk(const std::vector<std::uint8_t>& png, const std::string& type, std::size_t from)
{
    // 12 bytes is the smallest chunk, one without data, so each step moves forward and a shorter
    // tail ends the search.
    for (std::size_t at = from; at + 12 <= png.size(); at += chunk_size(png, at)) {
        if (std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                        png.begin() + static_cast<std::ptrdiff_t>(at + 8)) == type) {
            return at;
        }
    }
    return std::nullopt;
}

std::size_t chunk_size(const std::vector<std::uint8_t>& png, std::size_t at)
{
    // The length field counts the data alone; length, type and CRC add 4 bytes each.
    return std::size_t{get_be32(png, at)} + 12;
}

std::vector<std::uint8_t> with_ihdr_size(std::vector<std::uint8_t> png, std::uint32_t width, std::uint32_t height)
{
    // IHDR follows the 8-byte signature, and its data starts 8 bytes later, at 16: width first,
    // then height at 20.
    for (unsigned i = 0; i < 4; ++i) {
        png.at(16 + i) = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        png.at(20 + i) = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    fix_crc(png, 8);
    return png;
}

void fix_crc(std::vector<std::uint8_t>& png, std::size_t at)
{
    const std::uint32_t length = get_be32(png, at);
    // The CRC covers the type and the data but not the length, which must already be right, with
    // the whole chunk present.
    const auto crc = static_cast<std::uint32_t>(crc32(0, png.data() + at + 4, length + 4));
    for (unsigned i = 0; i < 4; ++i) png.at(at + 8 + length + i) = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}
