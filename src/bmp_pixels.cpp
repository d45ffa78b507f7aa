#include "bmp_pixels.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "byte_stream.h"
#include "input_file.h"
#include "rle8.h"

namespace {

// Stored rows in file order (the bottom row first, unless `top_down`), each
// `stored_row` bytes apart, into `out`, top row first. Narrow rows are read
// many at a time, so that they cost what wide ones do; the last row's
// padding need not be in the file.
bool read_stored_rows(byte_stream& stream, std::uint32_t width, std::uint32_t height, std::uint64_t stored_row,
                      bool top_down, std::uint8_t* out)
{
    constexpr std::uint64_t piece = 65536;
    const std::uint64_t together = std::max<std::uint64_t>(1, piece / stored_row);
    std::vector<std::uint8_t> rows(together > 1 ? together * stored_row : 0);
    for (std::uint64_t stored = 0; stored < height;) {
        const std::uint64_t n = std::min<std::uint64_t>(together, height - stored);
        if (n == 1) {
            const std::uint64_t row = top_down ? stored : height - 1 - stored;
            if (!stream.read(out + row * width, width)) return false;
            if (stored + 1 < height && !stream.skip(stored_row - width)) return false;
            ++stored;
            continue;
        }
        const bool last = stored + n == height;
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

outcome decode_bmp(const input_file& in, const bmp_headers& headers, image& img)
{
    const std::uint32_t width = image_width(headers.bmi);
    const std::uint32_t height = image_height(headers.bmi);
    const failure too_big = fail(message::allocation_failed);
    const failure cut_short = fail(message::bmp_read_failed);
    if (!within_pixel_limit(width, height)) return too_big;
    const std::uint64_t count = std::uint64_t{width} * height;
    const std::uint64_t offset = headers.bf.bfOffBits;
    const bool rle = headers.bmi.biCompression == bi_rle8;
    const std::uint64_t stored_row = std::uint64_t{width} + row_padding(headers.bmi);
    if (!rle && count != 0) {
        // Stored rows must all be there before memory is taken for them.
        const std::int64_t size = in.size();
        const std::uint64_t end = offset + (height - 1) * stored_row + width;
        if (size < 0 || end > static_cast<std::uint64_t>(size)) return cut_short;
    }
    img.width = width;
    img.height = height;
    img.palette = headers.palette;
    img.indices = allocate_pixels(count);
    if (!img.indices) return too_big;
    if (count == 0) return std::nullopt;

    byte_stream stream([&in](std::uint64_t at, std::uint8_t* to, std::size_t room) { return in.read_at(at, to, room); },
                       offset);
    if (!stream.ready()) return too_big;
    std::uint8_t* const out = img.indices.get();
    if (rle) {
        return decode_rle8(stream, width, height, out) ? outcome() : cut_short;
    }
    return read_stored_rows(stream, width, height, stored_row, headers.bmi.biHeight < 0, out) ? outcome() : cut_short;
}
