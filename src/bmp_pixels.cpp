#include "bmp_pixels.h"

#include "byte_stream.h"
#include "input_file.h"
#include "rle8.h"

decode_status decode_bmp(const input_file& in, const bmp_headers& headers, image& img)
{
    const std::uint32_t width = image_width(headers.bmi);
    const std::uint32_t height = image_height(headers.bmi);
    if (!within_pixel_limit(width, height)) return decode_status::too_big;
    const std::uint64_t count = std::uint64_t{width} * height;
    const std::uint64_t offset = headers.bf.bfOffBits;
    const bool rle = headers.bmi.biCompression == bi_rle8;
    const std::uint64_t stored_row = std::uint64_t{width} + row_padding(headers.bmi);
    if (!rle && count != 0) {
        // Stored rows must all be there before memory is taken for them.
        const std::int64_t size = in.size();
        const std::uint64_t end = offset + (height - 1) * stored_row + width;
        if (size < 0 || end > static_cast<std::uint64_t>(size)) return decode_status::read_failed;
    }
    img.width = width;
    img.height = height;
    img.palette = headers.palette;
    img.indices = allocate_pixels(count);
    if (!img.indices) return decode_status::out_of_memory;
    if (count == 0) return decode_status::decoded;

    byte_stream stream([&in](std::uint64_t at, std::uint8_t* to, std::size_t room) { return in.read_at(at, to, room); },
                       offset);
    if (!stream.ready()) return decode_status::out_of_memory;
    std::uint8_t* const out = img.indices.get();
    if (rle) {
        return decode_rle8(stream, width, height, out) == rle8_status::decoded ? decode_status::decoded
                                                                               : decode_status::read_failed;
    }
    // Rows in file order: the bottom row first, unless the height is negative.
    const bool top_down = headers.bmi.biHeight < 0;
    for (std::uint64_t stored = 0; stored < height; ++stored) {
        const std::uint64_t row = top_down ? stored : height - 1 - stored;
        if (!stream.read(out + row * width, width)) return decode_status::read_failed;
        if (stored + 1 < height && !stream.skip(stored_row - width)) return decode_status::read_failed;
    }
    return decode_status::decoded;
}
