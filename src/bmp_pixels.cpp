/*
 * Decodes a BMP's stored pixels along two paths, both giving the top row first. Indexed images are
 * unpacked whole to one byte a pixel through a stream that runs forward from bfOffBits, so a
 * bottom-up file fills the output from its last row upwards. Truecolour images are read at
 * absolute offsets, converted to RGBA and handed to a callback in runs, so a bottom-up file is
 * visited from its end backwards. Both paths test the pixel limit first, then that the file holds
 * the stored rows, and take memory for pixels only after that.
 */
#include "bmp_pixels.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "bmp_rle.h"
#include "byte_stream.h"
#include "input_file.h"

namespace {

// Stored rows in file order (the bottom row first, unless `top_down`), each
// `stored_row` bytes apart, into `out`, top row first. Narrow rows are read
// many at a time, so that they cost what wide ones do; the last row's
// padding need not be in the file.
bool read_stored_rows(byte_stream& stream, std::uint32_t width, std::uint32_t height, std::uint64_t stored_row,
                      bool top_down, std::uint8_t* out)
{
    constexpr std::uint64_t piece = 65536;
    // Rows of 100 bytes are read 655 at a time; a row longer than the piece gives 0, raised to 1.
    // `stored_row` must not be 0, which decode_bmp ensures by returning early for an empty image.
    const std::uint64_t together = std::max<std::uint64_t>(1, piece / stored_row);
    std::vector<std::uint8_t> rows(together > 1 ? together * stored_row : 0);
    for (std::uint64_t stored = 0; stored < height;) {
        const std::uint64_t n = std::min<std::uint64_t>(together, height - stored);
        // A single row, be it a wide one or the one left over after full batches, goes straight
        // into `out` without the intermediate copy.
        if (n == 1) {
            const std::uint64_t row = top_down ? stored : height - 1 - stored;
            if (!stream.read(out + row * width, width)) return false;
            if (stored + 1 < height && !stream.skip(stored_row - width)) return false;
            ++stored;
            continue;
        }
        const bool last = stored + n == height;
        // The last batch stops at its final pixel: 3 rows of 5 pixels stored 8 bytes apart take 2
        // * 8 + 5 = 21 bytes, not 24.
        if (!stream.read(rows.data(), static_cast<std::size_t>((n - 1) * stored_row + (last ? width : stored_row)))) {
            return false;
        }
        for (std::uint64_t k = 0; k < n; ++k, ++stored) {
            const std::uint64_t row = top_down ? stored : height - 1 - stored;
            std::memcpy(out + row * width, rows.data() + k * stored_row, width);
        }
    }
    return true;
}

} // namespace

namespace {

// One stored row of 1 or 4 bits a pixel, the earliest pixel in the top
// bits, unpacked into `out`, a byte a pixel.
void unpack_row(const std::uint8_t* packed, std::uint32_t width, unsigned bits, std::uint8_t* out)
{
    const unsigned per_byte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (std::uint32_t x = 0; x < width; ++x) {
        // At 4 bits, pixel 0 is shifted by 4 and pixel 1 by 0, so the byte 0xA7 unpacks to 10,
        // then 7.
        const unsigned shift = 8 - bits * (x % per_byte + 1);
        out[x] = static_cast<std::uint8_t>(packed[x / per_byte] >> shift & mask);
    }
}

// A channel's value from a pixel by its mask, scaled to 8 bits, rounded.
struct channel {
    std::uint32_t mask = 0;
    // Zero bits below the mask's lowest set bit.
    unsigned shift = 0;
    // The mask shifted down, which is the largest value the channel can hold and the one scaled to
    // 255.
    std::uint32_t most = 0;

    explicit channel(std::uint32_t m) : mask(m)
    {
        // The mask 0x07E0 ends with a shift of 5 and a `most` of 63. The test for 0 keeps an empty
        // mask from looping forever.
        while (m != 0 && (m & 1) == 0) {
            m >>= 1;
            ++shift;
        }
        most = m;
    }

    std::uint8_t of(std::uint32_t pixel) const
    {
        // An empty mask has no range to scale by; returning here avoids a division by zero.
        if (most == 0) return 0;
        const std::uint64_t v = (pixel & mask) >> shift;
        // Adding half the divisor rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132, where
        // plain division gives 131. The product needs 64 bits when a mask is wide.
        return static_cast<std::uint8_t>((v * 255 + most / 2) / most);
    }
};

} // namespace

bool rows_in_file(const input_file& in, const bmp_headers& headers)
{
    const std::uint32_t compression = headers.bmi.biCompression;
    // The length of run-length codes does not follow from the dimensions, so a shortage shows up
    // only while decoding.
    if (compression == bi_rle8 || compression == bi_rle4) return true;
    const std::uint64_t height = image_height(headers.bmi);
    // An empty image needs no bytes, and a height of 0 would wrap in `height - 1` below.
    if (height == 0 || image_width(headers.bmi) == 0) return true;
    const std::int64_t size = in.size();
    const std::uint64_t end =
        headers.bf.bfOffBits + (height - 1) * stored_row_bytes(headers.bmi) + row_bytes(headers.bmi);
    // The sign is tested before the cast, since a negative size would turn into a huge one and
    // pass.
    return size >= 0 && end <= static_cast<std::uint64_t>(size);
}

namespace {

// The stream of the pixel data.
byte_stream pixel_stream(const input_file& in, const bmp_headers& headers)
{
    // The lambda holds `in` by reference, so the input must outlive the returned stream.
    return byte_stream([&in](std::uint64_t at, std::uint8_t* to, std::size_t room) { return in.read_at(at, to, room); },
                       headers.bf.bfOffBits);
}

// Stored rows of 1 or 4 bits a pixel, unpacked into `out`, top row first.
bool read_packed_rows(byte_stream& stream, const BITMAPINFOHEADER& bmi, std::uint8_t* out)
{
    const std::uint32_t width = image_width(bmi);
    const std::uint32_t height = image_height(bmi);
    const std::uint64_t bytes = row_bytes(bmi);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(bytes));
    for (std::uint32_t stored = 0; stored < height; ++stored) {
        const std::uint64_t y = bmi.biHeight < 0 ? stored : height - 1 - stored;
        if (!stream.read(row.data(), row.size())) return false;
        // The stream has to stand at the next row's first byte before the next read; after the
        // last row there is nothing to skip to.
        if (stored + 1 < height && !stream.skip(stored_row_bytes(bmi) - bytes)) return false;
        unpack_row(row.data(), width, bmi.biBitCount, out + y * width);
    }
    return true;
}

} // namespace

outcome decode_bmp(const input_file& in, const bmp_headers& headers, image& img)
{
    const std::uint32_t width = image_width(headers.bmi);
    const std::uint32_t height = image_height(headers.bmi);
    const failure too_big = fail(message::allocation_failed);
    const failure cut_short = fail(message::bmp_read_failed);
    if (!within_pixel_limit(width, height)) return too_big;
    const std::uint64_t count = std::uint64_t{width} * height;
    const std::uint32_t compression = headers.bmi.biCompression;
    // Checked before allocating, so that a short file claiming large dimensions costs no memory.
    if (!rows_in_file(in, headers)) return cut_short;
    // `img` is filled in from here on, so a later failure leaves it with a size, a palette and
    // perhaps some decoded rows.
    img.width = width;
    img.height = height;
    img.palette = headers.palette;
    img.indices = allocate_pixels(count);
    if (!img.indices) return too_big;
    if (count == 0) return std::nullopt;
    byte_stream stream = pixel_stream(in, headers);
    if (!stream.ready()) return too_big;
    std::uint8_t* const out = img.indices.get();
    bool read = false;
    if (compression == bi_rle8) {
        read = decode_rle8(stream, width, height, out);
    } else if (compression == bi_rle4) {
        read = decode_rle4(stream, width, height, out);
    } else if (headers.bmi.biBitCount == 8) {
        read = read_stored_rows(stream, width, height, stored_row_bytes(headers.bmi), headers.bmi.biHeight < 0, out);
    } else {
        read = read_packed_rows(stream, headers.bmi, out);
    }
    return read ? outcome() : cut_short;
}

namespace {

// A truecolour image's pixels as RGBA by their masks.
class rgba_converter {
public:
    explicit rgba_converter(const bmp_headers& headers)
        : red_(headers.masks[0]), green_(headers.masks[1]), blue_(headers.masks[2]), alpha_(headers.masks[3]),
          step_(headers.bmi.biBitCount / 8u)
    {}

    // `count` stored pixels from `from` into `out`, 4 bytes each.
    void convert(const std::uint8_t* from, std::uint64_t count, std::uint8_t* out) const
    {
        for (std::uint64_t x = 0; x < count; ++x, from += step_, out += 4) {
            std::uint32_t pixel = from[0] | std::uint32_t{from[1]} << 8;
            // The third and fourth bytes are read only where the pixel has them; otherwise the
            // last pixel of a run could read past the buffer.
            if (step_ >= 3) pixel |= std::uint32_t{from[2]} << 16;
            if (step_ == 4) pixel |= std::uint32_t{from[3]} << 24;
            out[0] = red_.of(pixel);
            out[1] = green_.of(pixel);
            out[2] = blue_.of(pixel);
            // Without an alpha mask the channel would yield 0, fully transparent, so 255 is
            // written instead.
            out[3] = alpha_.mask != 0 ? alpha_.of(pixel) : 255;
        }
    }

    unsigned step() const { return step_; }

private:
    channel red_;
    channel green_;
    channel blue_;
    channel alpha_;
    unsigned step_;
};

} // namespace

// `take` may already have received rows when a later read fails, so a failure does not mean that
// nothing was handed on. The buffer is reused between calls, so its pointer holds the given pixels
// only during the call.
outcome decode_bmp_rgba(const input_file& in, const bmp_headers& headers,
                        const std::function<void(const std::uint8_t* rgba, std::uint64_t count)>& take)
{
    const BITMAPINFOHEADER& bmi = headers.bmi;
    const std::uint32_t width = image_width(bmi);
    const std::uint64_t height = image_height(bmi);
    if (!within_pixel_limit(width, height)) return fail(message::allocation_failed);
    if (!rows_in_file(in, headers)) return fail(message::bmp_read_failed);
    const rgba_converter converter(headers);
    const std::uint64_t stored = stored_row_bytes(bmi);
    const std::uint64_t bytes = row_bytes(bmi);
    const bool bottom_up = bmi.biHeight > 0;
    // Rows of up to 64 KiB are read many at a time, wider ones a piece at a
    // time, so that the file is read in pieces of about 64 KiB whatever its
    // shape; the rows are handed on top row first.
    constexpr std::uint64_t piece = 65536;
    const std::uint64_t together = std::max<std::uint64_t>(1, piece / std::max<std::uint64_t>(stored, 1));
    // The pixels converted per call: 21845 at 3 bytes each. A row that fits in one piece is never
    // longer than this, so `rgba` holds it whole.
    const std::uint64_t most = std::min<std::uint64_t>(width, piece / converter.step());
    std::vector<std::uint8_t> block(
        static_cast<std::size_t>(stored <= piece ? together * stored : most * converter.step()));
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(4 * std::max<std::uint64_t>(most, 1)));
    const auto read = [&in, &block](std::uint64_t at, std::uint64_t length) {
        // A short read counts as a failure, as part of the block would hold stale bytes.
        return in.read_at(at, block.data(), static_cast<std::size_t>(length)) == length;
    };
    for (std::uint64_t y = 0; y < height && width != 0;) {
        if (stored <= piece) {
            const std::uint64_t n = std::min(together, height - y);
            // Bottom-up batches are taken from the end of the file: with 10 rows, 4 at a time,
            // they start at stored rows 6, 2 and 0.
            const std::uint64_t first = bottom_up ? height - y - n : y;
            if (!read(headers.bf.bfOffBits + first * stored, (n - 1) * stored + bytes)) {
                return fail(message::bmp_read_failed);
            }
            for (std::uint64_t r = y; r < y + n; ++r) {
                // Within a bottom-up batch the rows are walked backwards, from the block's last
                // row to its first.
                const std::uint64_t s = bottom_up ? height - 1 - r : r;
                converter.convert(block.data() + (s - first) * stored, width, rgba.data());
                take(rgba.data(), width);
            }
            y += n;
            continue;
        }
        const std::uint64_t s = bottom_up ? height - 1 - y : y;
        // Wide rows are split at pixel boundaries: 30000 pixels of 3 bytes are read as 21845 and
        // then 8155. The row's padding is not read.
        for (std::uint64_t x = 0; x < width; x += most) {
            const std::uint64_t n = std::min<std::uint64_t>(most, width - x);
            if (!read(headers.bf.bfOffBits + s * stored + x * converter.step(), n * converter.step())) {
                return fail(message::bmp_read_failed);
            }
            converter.convert(block.data(), n, rgba.data());
            take(rgba.data(), n);
        }
        ++y;
    }
    return std::nullopt;
}
