#include "png_reader.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <spng.h>

#include "byte_stream.h"
#include "input_file.h"

namespace {

// The ancillary chunks libspng keeps (text, profiles and the like) may take
// this much, each and in all: enough for any real file, and a bound for a
// hostile one. The converter uses none of them.
constexpr std::size_t chunk_limit = std::size_t{8} << 20;

// Whether the decoder, or zlib through it, has been refused memory since the
// last context was made: zlib reports that as a stream error, which is then a
// want of memory, not a broken file. One thread, one decoder at a time.
bool refused_memory = false;

// `p`, what an allocation gave, noted when it is a refusal of memory asked for.
void* noted(void* p, bool asked)
{
    refused_memory = refused_memory || (p == nullptr && asked);
    return p;
}

void* decoder_malloc(std::size_t size)
{
    return noted(std::malloc(size), size != 0);
}

void* decoder_realloc(void* old, std::size_t size)
{
    return noted(std::realloc(old, size), size != 0);
}

void* decoder_calloc(std::size_t count, std::size_t size)
{
    return noted(std::calloc(count, size), count != 0 && size != 0);
}

spng_ctx* new_decoder(int flags)
{
    refused_memory = false;
    spng_alloc allocator{decoder_malloc, decoder_realloc, decoder_calloc, std::free};
    return spng_ctx_new2(&allocator, flags);
}

// A decoder's error as the converter reports it.
failure failure_of(int error)
{
    // A side past the limits libspng is given is past the pixel limit too.
    const bool memory = error == SPNG_EMEM || error == SPNG_EZLIB_INIT || error == SPNG_EUSER_WIDTH ||
                        error == SPNG_EUSER_HEIGHT || refused_memory;
    return fail(memory ? message::allocation_failed : message::png_read_failed);
}

// Unpacks rows of `depth`-bit indices (the first in a byte's high bits),
// stored `row_bytes` apart from the start of `pixels`, into a byte each, in
// place: from the last pixel back, so that every packed byte is read before
// an unpacked one is written over it.
void unpack_in_place(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, unsigned depth,
                     std::size_t row_bytes)
{
    const unsigned per_byte = 8 / depth;
    const unsigned mask = (1U << depth) - 1;
    for (std::uint64_t r = height; r-- > 0;) {
        const std::uint8_t* packed = pixels + r * row_bytes;
        std::uint8_t* row = pixels + r * width;
        for (std::uint64_t x = width; x-- > 0;) {
            const unsigned shift = 8 - depth * (static_cast<unsigned>(x % per_byte) + 1);
            row[x] = static_cast<std::uint8_t>((packed[x / per_byte] >> shift) & mask);
        }
    }
}

} // namespace

png_decoder::png_decoder() = default;

png_decoder::~png_decoder()
{
    if (ctx_ != nullptr) spng_ctx_free(ctx_);
}

int png_decoder::read_stream(spng_ctx* /*ctx*/, void* user, void* to, std::size_t length)
{
    auto* self = static_cast<png_decoder*>(user);
    return self->stream_->read(static_cast<std::uint8_t*>(to), length) ? 0 : SPNG_IO_EOF;
}

outcome png_decoder::read_header(const input_file& in)
{
    stream_ = std::make_unique<byte_stream>(
        [&in](std::uint64_t at, std::uint8_t* to, std::size_t room) { return in.read_at(at, to, room); }, 0);
    if (!stream_->ready()) return fail(message::allocation_failed);
#if defined(BMP2VANTORO_PNG_IGNORE_CHECKSUMS)
    ctx_ = new_decoder(SPNG_CTX_IGNORE_ADLER32);
    const int crc_action = SPNG_CRC_USE;
#else
    ctx_ = new_decoder(0);
    const int crc_action = SPNG_CRC_ERROR;
#endif
    if (ctx_ == nullptr) return fail(message::allocation_failed);
    if (spng_set_png_stream(ctx_, read_stream, this) != 0 || spng_set_crc_action(ctx_, crc_action, crc_action) != 0 ||
        spng_set_chunk_limits(ctx_, chunk_limit, chunk_limit) != 0 ||
        spng_set_image_limits(ctx_, static_cast<std::uint32_t>(max_image_pixels),
                              static_cast<std::uint32_t>(max_image_pixels)) != 0) {
        return fail(message::allocation_failed);
    }
    spng_ihdr ihdr{};
    if (const int error = spng_get_ihdr(ctx_, &ihdr); error != 0) return failure_of(error);

    header_.width = ihdr.width;
    header_.height = ihdr.height;
    header_.bit_depth = ihdr.bit_depth;
    header_.indexed = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
    header_.interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    if (!header_.indexed) return std::nullopt;
    spng_plte plte{};
    if (const int error = spng_get_plte(ctx_, &plte); error != 0) return failure_of(error);
    header_.palette.colours = plte.n_entries;
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
        header_.palette.entries[i] = {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue};
    }
    spng_trns trns{};
    if (const int error = spng_get_trns(ctx_, &trns); error == 0) {
        for (std::uint32_t i = 0; i < trns.n_type3_entries && i < max_palette_entries; ++i) {
            header_.palette.alpha[i] = trns.type3_alpha[i];
        }
    } else if (error != SPNG_ECHUNKAVAIL) {
        return failure_of(error);
    }
    return std::nullopt;
}

outcome png_decoder::decode_rgba(const std::function<void(const std::uint8_t* rows, std::uint32_t count)>& take,
                                 std::uint8_t* whole)
{
    if (!within_pixel_limit(header_.width, header_.height)) return fail(message::allocation_failed);
    const std::size_t row = std::size_t{header_.width} * 4;
    std::size_t size = 0;
    if (spng_decoded_image_size(ctx_, SPNG_FMT_RGBA8, &size) != 0 || size != row * header_.height) {
        return fail(message::png_read_failed);
    }
    // A tRNS colour key makes its pixels transparent, compared at the file's
    // own depth; 16-bit samples are taken by their high byte.
    if (header_.interlaced) {
        // The passes fill the rows out of order: the image whole, then its rows.
        pixel_buffer own;
        if (whole == nullptr) {
            own = allocate_pixel_bytes(std::uint64_t{header_.width} * header_.height, 4);
            if (!own) return fail(message::allocation_failed);
            whole = own.get();
        }
        if (const int error = spng_decode_image(ctx_, whole, size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); error != 0) {
            return failure_of(error);
        }
        take(whole, header_.height);
    } else {
        // Each row into the taker's own pixels when it keeps them, else into a line of its own.
        std::unique_ptr<std::uint8_t[]> line;
        if (whole == nullptr) {
            line.reset(new (std::nothrow) std::uint8_t[row == 0 ? 1 : row]);
            if (!line) return fail(message::allocation_failed);
        }
        // Rows decoded into their place are handed on some at a time, at least
        // a piece of pixels, so that narrow rows cost no more than wide ones.
        constexpr std::size_t piece = std::size_t{16384} * 4;
        std::uint32_t pending = 0;
        int error = spng_decode_image(ctx_, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
        for (std::uint32_t y = 0; error == 0 && y < header_.height; ++y) {
            std::uint8_t* const to = whole != nullptr ? whole + row * y : line.get();
            error = spng_decode_row(ctx_, to, row);
            if (error != 0 && error != SPNG_EOI) break;
            ++pending;
            if (whole == nullptr || pending * row >= piece || y + 1 == header_.height) {
                take(to - row * (pending - 1), pending);
                pending = 0;
            }
            if (error == SPNG_EOI) error = y + 1 == header_.height ? 0 : SPNG_EOI;
        }
        if (error != 0) return failure_of(error);
    }
    if (const int error = spng_decode_chunks(ctx_); error != 0) return failure_of(error);
    return std::nullopt;
}

outcome png_decoder::decode(image& img)
{
    if (!within_pixel_limit(header_.width, header_.height)) return fail(message::allocation_failed);
    img.width = header_.width;
    img.height = header_.height;
    img.palette = header_.palette;
    const std::uint64_t count = img.pixel_count();
    img.indices = allocate_pixels(count);
    if (!img.indices) return fail(message::allocation_failed);
    // The rows as stored, indices packed `bit_depth` each, go to the front
    // of the pixel buffer, which has room for them, and are unpacked there.
    std::size_t packed = 0;
    if (spng_decoded_image_size(ctx_, SPNG_FMT_PNG, &packed) != 0 || packed > count) {
        return fail(message::png_read_failed);
    }
    if (const int error = spng_decode_image(ctx_, img.indices.get(), packed, SPNG_FMT_PNG, 0); error != 0) {
        return failure_of(error);
    }
    // The chunks after the pixels, to the end, must be whole too.
    if (const int error = spng_decode_chunks(ctx_); error != 0) return failure_of(error);
    if (header_.bit_depth < 8) {
        unpack_in_place(img.indices.get(), img.width, img.height, header_.bit_depth, packed / img.height);
    }
    return std::nullopt;
}
