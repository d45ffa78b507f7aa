/*
 * Decodes pixels into img.indices, one byte each, with stored rows ending up top row first. The
 * pixel limit and, for stored rows, the file's length are checked before memory is taken. A
 * byte_stream starting at the pixel offset then feeds either the RLE8 decoder or the row loop.
 * Both write straight into the image, so a failed decode can leave it partly filled.
 */
#include "bmp_pixels.h"

#include "byte_stream.h"
#include "input_file.h"
#include "rle8.h"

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
        // Three rows of 5 pixels at offset 54 end at 54 + 2 * 8 + 5 = 75. The count is not 0 here,
        // so height - 1 cannot wrap.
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
    // Rows in file order: the bottom row first, unless the height is negative.
    const bool top_down = headers.bmi.biHeight < 0;
    for (std::uint64_t stored = 0; stored < height; ++stored) {
        // Of three bottom-up rows, the first one stored goes to row 2.
        const std::uint64_t row = top_down ? stored : height - 1 - stored;
        if (!stream.read(out + row * width, width)) return cut_short;
        if (stored + 1 < height && !stream.skip(stored_row - width)) return cut_short;
    }
    return std::nullopt;
}
