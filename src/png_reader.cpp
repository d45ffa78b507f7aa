#include "png_reader.h"

#include <cstring>
#include <new>

#include <spng.h>

#include "input_file.h"

namespace {

// The ancillary chunks libspng keeps (text, profiles and the like) may take
// this much, each and in all: enough for any real file, and a bound for a
// hostile one. The converter uses none of them.
constexpr std::size_t chunk_limit = std::size_t{8} << 20;

png_status status_of(int error)
{
    return error == SPNG_EMEM ? png_status::out_of_memory : png_status::undecodable;
}

// The indices in `bytes` whole bytes of a row, `depth` bits each, the first
// in a byte's high bits, one byte each into `into`.
template <unsigned depth>
void unpack_bytes(const std::uint8_t* row, std::size_t bytes, std::uint8_t* into)
{
    constexpr unsigned per_byte = 8 / depth;
    constexpr unsigned mask = (1U << depth) - 1;
    for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned packed = row[i];
        for (unsigned k = 0; k < per_byte; ++k) {
            into[k] = static_cast<std::uint8_t>((packed >> (8 - depth * (k + 1))) & mask);
        }
        into += per_byte;
    }
}

// Indices x0..x1 of a stored row, packed `depth` bits each, one byte each
// into `into`: those in whole bytes a byte at a time, the rest one by one.
void unpack(const std::uint8_t* row, unsigned depth, std::uint64_t x0, std::uint64_t x1, std::uint8_t* into)
{
    if (depth == 8) {
        std::memcpy(into, row + x0, static_cast<std::size_t>(x1 - x0));
        return;
    }
    const unsigned per_byte = 8 / depth;
    const unsigned mask = (1U << depth) - 1;
    const auto one = [&](std::uint64_t x) {
        const unsigned shift = 8 - depth * (static_cast<unsigned>(x % per_byte) + 1);
        *into++ = static_cast<std::uint8_t>((row[x / per_byte] >> shift) & mask);
    };
    std::uint64_t x = x0;
    for (; x < x1 && x % per_byte != 0; ++x) one(x);
    const auto bytes = static_cast<std::size_t>((x1 - x) / per_byte);
    if (depth == 4) unpack_bytes<4>(row + x / per_byte, bytes, into);
    if (depth == 2) unpack_bytes<2>(row + x / per_byte, bytes, into);
    if (depth == 1) unpack_bytes<1>(row + x / per_byte, bytes, into);
    into += bytes * per_byte;
    for (x += bytes * per_byte; x < x1; ++x) one(x);
}

} // namespace

bool looks_like_png(const input_file& in)
{
    constexpr std::array<std::uint8_t, 4> png_start{0x89, 'P', 'N', 'G'};
    std::array<std::uint8_t, png_start.size()> start{};
    return in.read_at(0, start.data(), start.size()) == start.size() && start == png_start;
}

png_decoder::~png_decoder()
{
    close_context();
}

void png_decoder::close_context()
{
    if (ctx_ != nullptr) spng_ctx_free(ctx_);
    ctx_ = nullptr;
}

int png_decoder::read_stream(spng_ctx* /*ctx*/, void* user, void* to, std::size_t length)
{
    auto* self = static_cast<png_decoder*>(user);
    const std::size_t got = self->in_->read_at(self->offset_, static_cast<std::uint8_t*>(to), length);
    self->offset_ += got;
    return got == length ? 0 : SPNG_IO_EOF;
}

png_status png_decoder::read_header(const input_file& in)
{
    in_ = &in;
    return open_context();
}

png_status png_decoder::open_context()
{
    close_context();
    offset_ = 0;
#if defined(BMP2VANTORO_PNG_IGNORE_CHECKSUMS)
    ctx_ = spng_ctx_new(SPNG_CTX_IGNORE_ADLER32);
    const int crc_action = SPNG_CRC_USE;
#else
    ctx_ = spng_ctx_new(0);
    const int crc_action = SPNG_CRC_ERROR;
#endif
    if (ctx_ == nullptr) return png_status::out_of_memory;
    if (spng_set_png_stream(ctx_, read_stream, this) != 0 || spng_set_crc_action(ctx_, crc_action, crc_action) != 0 ||
        spng_set_chunk_limits(ctx_, chunk_limit, chunk_limit) != 0) {
        return png_status::out_of_memory;
    }
    spng_ihdr ihdr{};
    if (const int error = spng_get_ihdr(ctx_, &ihdr); error != 0) return status_of(error);
    if (ihdr.color_type != SPNG_COLOR_TYPE_INDEXED) return png_status::not_palette;

    png_header read;
    read.width = ihdr.width;
    read.height = ihdr.height;
    read.bit_depth = ihdr.bit_depth;
    read.interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
    spng_plte plte{};
    if (const int error = spng_get_plte(ctx_, &plte); error != 0) return status_of(error);
    read.colours = plte.n_entries;
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
        read.palette[i] = RGBQUAD{plte.entries[i].blue, plte.entries[i].green, plte.entries[i].red, 0};
    }
    // Opened again to go back to the first row, the file must be the same image.
    if (next_row_ != 0 && (read.width != header_.width || read.height != header_.height ||
                           read.bit_depth != header_.bit_depth || read.interlaced != header_.interlaced)) {
        return png_status::undecodable;
    }
    header_ = read;
    return png_status::read;
}

png_status png_decoder::start()
{
    const std::uint64_t count = std::uint64_t{header_.width} * header_.height;
    if (count > UINT32_MAX) return png_status::too_big;
    row_bytes_ = static_cast<std::size_t>((std::uint64_t{header_.width} * header_.bit_depth + 7) / 8);
    if (row_bytes_ > png_row_limit) return png_status::out_of_memory;
    if (header_.interlaced && std::uint64_t{row_bytes_} * header_.height > png_whole_image_limit) {
        return png_status::out_of_memory;
    }
    return start_rows();
}

png_status png_decoder::start_rows()
{
    next_row_ = 0;
    try {
        rows_.resize(header_.interlaced ? row_bytes_ * header_.height : row_bytes_);
    } catch (const std::bad_alloc&) {
        return png_status::out_of_memory;
    }
    if (!header_.interlaced) {
        const int error = spng_decode_image(ctx_, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE);
        return error == 0 ? png_status::read : status_of(error);
    }
    if (const int error = spng_decode_image(ctx_, rows_.data(), rows_.size(), SPNG_FMT_PNG, 0); error != 0) {
        return status_of(error);
    }
    // The chunks after the pixels, to the end, must be whole too.
    if (const int error = spng_decode_chunks(ctx_); error != 0) return status_of(error);
    next_row_ = header_.height;
    return png_status::read;
}

png_status png_decoder::decode_through(std::uint64_t row)
{
    if (header_.interlaced) return png_status::read;
    if (row + 1 < next_row_) {
        // An earlier row than the one held: decoding starts again.
        if (const png_status opened = open_context(); opened != png_status::read) {
            return opened == png_status::not_palette ? png_status::undecodable : opened;
        }
        if (const png_status started = start_rows(); started != png_status::read) return started;
    }
    while (next_row_ <= row) {
        const int error = spng_decode_row(ctx_, rows_.data(), rows_.size());
        ++next_row_;
        if (error == SPNG_EOI && next_row_ == header_.height) {
            // The last row: the chunks after the pixels, to the end, must be whole too.
            if (const int after = spng_decode_chunks(ctx_); after != 0) return status_of(after);
        } else if (error != 0) {
            return status_of(error);
        }
    }
    return png_status::read;
}

const std::uint8_t* png_decoder::stored_row(std::uint64_t row) const
{
    return header_.interlaced ? rows_.data() + row * row_bytes_ : rows_.data();
}

png_status png_decoder::take(std::uint64_t first, std::uint64_t count, std::uint8_t* into)
{
    if (count == 0) return png_status::read;
    const std::lock_guard<std::mutex> turn(turn_);
    const std::uint64_t width = header_.width;
    const std::uint64_t last = first + count - 1;
    for (std::uint64_t r = first / width; r <= last / width; ++r) {
        if (const png_status decoded = decode_through(r); decoded != png_status::read) return decoded;
        const std::uint64_t x0 = r == first / width ? first % width : 0;
        const std::uint64_t x1 = r == last / width ? last % width + 1 : width;
        unpack(stored_row(r), header_.bit_depth, x0, x1, into);
        into += x1 - x0;
    }
    return png_status::read;
}
