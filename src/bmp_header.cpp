/*
 * Turns a BMP's first bytes into header records and a palette, then derives the image's shape from
 * them. read_bmp_headers makes one read into a zeroed buffer and parses the file header, then the
 * info header, then the colour table, whose place and length depend on both headers. It rejects
 * only short input and unknown header sizes; depth, compression and dimensions wait for
 * check_image_format. The shape functions cast without checking, so they rely on that check having
 * passed.
 */
#include "bmp_header.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "input_file.h"

namespace {

std::uint16_t get16le(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t get32le(const std::uint8_t* p)
{
    // Each byte is widened to unsigned before its shift: as an int, a fourth byte of 128 or more
    // would be shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int32_t get32le_signed(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(get32le(p));
}

} // namespace

std::uint32_t entry_size(const BITMAPINFOHEADER& bmi)
{
    return bmi.biSize == core_header_size ? 3 : 4;
}

BITMAPFILEHEADER parse_file_header(const std::uint8_t* bytes)
{
    BITMAPFILEHEADER bf;
    bf.bfType = get16le(bytes);
    bf.bfSize = get32le(bytes + 2);
    bf.bfReserved1 = get16le(bytes + 6);
    bf.bfReserved2 = get16le(bytes + 8);
    bf.bfOffBits = get32le(bytes + 10);
    return bf;
}

bool is_supported_header_size(std::uint32_t size)
{
    return size == core_header_size || (size >= 16 && size <= 64) || size == 108 || size == largest_header_size;
}

BITMAPINFOHEADER parse_info_header(const std::uint8_t* bytes, std::uint32_t size)
{
    BITMAPINFOHEADER bmi;
    bmi.biSize = size;
    // The core header's dimensions are unsigned 16-bit numbers, so neither can come out negative.
    // The fields left at 0 mean an uncompressed image with no stated colour count.
    if (size == core_header_size) {
        bmi.biWidth = get16le(bytes + 4);
        bmi.biHeight = get16le(bytes + 6);
        bmi.biPlanes = get16le(bytes + 8);
        bmi.biBitCount = get16le(bytes + 10);
        return bmi;
    }
    // A shorter header is copied over zeros: one of 16 bytes ends after biBitCount, so its
    // compression reads as 0, which is bi_rgb.
    std::uint8_t full[largest_header_size] = {};
    std::memcpy(full, bytes, std::min<std::uint32_t>(size, sizeof full));
    bmi.biWidth = get32le_signed(full + 4);
    bmi.biHeight = get32le_signed(full + 8);
    bmi.biPlanes = get16le(full + 12);
    bmi.biBitCount = get16le(full + 14);
    bmi.biCompression = get32le(full + 16);
    bmi.biSizeImage = get32le(full + 20);
    bmi.biXPelsPerMeter = get32le_signed(full + 24);
    bmi.biYPelsPerMeter = get32le_signed(full + 28);
    bmi.biClrUsed = get32le(full + 32);
    bmi.biClrImportant = get32le(full + 36);
    return bmi;
}

std::uint32_t palette_length(const BITMAPFILEHEADER& bf, const BITMAPINFOHEADER& bmi)
{
    if (bmi.biBitCount == 8 && bmi.biClrUsed == 0) {
        // 0 means a full table, as far as it fits in front of the pixels.
        const std::uint64_t table_start = std::uint64_t{file_header_size} + bmi.biSize;
        // With a 40-byte header the table starts at 54, so pixels at 118 leave 64 bytes, room for
        // 16 entries. The comparison comes first because the unsigned subtraction would wrap for
        // pixels in front of the table.
        const std::uint64_t room = bf.bfOffBits > table_start ? (bf.bfOffBits - table_start) / entry_size(bmi) : 0;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(room, max_palette_entries));
    }
    // The cap keeps the table within the buffer of read_bmp_headers, whatever count the file
    // states. At other depths a count of 0 stays 0.
    return std::min(bmi.biClrUsed, max_palette_entries);
}

outcome read_bmp_headers(const input_file& in, bmp_headers& headers)
{
    // Everything the headers and the largest table can take, in one read.
    std::uint8_t bytes[file_header_size + largest_header_size + max_palette_entries * 4] = {};
    const std::size_t got = in.read_at(0, bytes, sizeof bytes);
    if (got < file_header_size) return fail(message::short_file_header);
    headers.bf = parse_file_header(bytes);

    const std::uint8_t* info = bytes + file_header_size;
    if (got < file_header_size + 4) return fail(message::short_info_header);
    const std::uint32_t size = get32le(info);
    // Stored before the size is judged, so a rejected header still leaves its size with the
    // caller.
    headers.bmi.biSize = size;
    if (!is_supported_header_size(size)) return fail(message::unsupported_header_size, {std::to_string(size)});
    if (got < file_header_size + size) return fail(message::short_info_header);
    headers.bmi = parse_info_header(info, size);

    headers.palette.colours = palette_length(headers.bf, headers.bmi);
    const std::uint32_t step = entry_size(headers.bmi);
    const std::uint8_t* table = info + size;
    for (std::uint32_t i = 0; i < headers.palette.colours; ++i) {
        const std::uint8_t* entry = table + std::size_t{step} * i;
        headers.palette.entries[i] =
            colour_of(RGBQUAD{entry[0], entry[1], entry[2], step == 4 ? entry[3] : std::uint8_t{0}});
    }
    return std::nullopt;
}

// A width or height of 0 passes, and decode_bmp then gives an image without pixels. INT32_MIN is
// refused as a height because its positive counterpart does not fit the field's type.
outcome check_image_format(const BITMAPINFOHEADER& bmi)
{
    if (bmi.biBitCount != 8) return fail(message::not_8bpp);
    if (bmi.biCompression != bi_rgb && bmi.biCompression != bi_rle8) {
        return fail(message::unsupported_compression, {std::to_string(bmi.biCompression)});
    }
    // A negative height means rows stored top first, which RLE8 does not allow.
    if (bmi.biWidth < 0 || bmi.biHeight == INT32_MIN || (bmi.biHeight < 0 && bmi.biCompression == bi_rle8)) {
        return fail(message::bad_dimensions, {std::to_string(bmi.biWidth), std::to_string(bmi.biHeight)});
    }
    return std::nullopt;
}

std::uint32_t row_padding(const BITMAPINFOHEADER& bmi)
{
    const auto width = static_cast<std::uint32_t>(bmi.biWidth);
    // A width of 5 gives 3, a width of 8 gives 0.
    return bmi.biCompression == bi_rle8 || width % 4 == 0 ? 0 : 4 - width % 4;
}

std::uint32_t image_width(const BITMAPINFOHEADER& bmi)
{
    return static_cast<std::uint32_t>(bmi.biWidth);
}

std::uint32_t image_height(const BITMAPINFOHEADER& bmi)
{
    // Widened to 64 bits before the sign is turned, so the negation cannot overflow; -3 gives 3.
    return static_cast<std::uint32_t>(bmi.biHeight < 0 ? -std::int64_t{bmi.biHeight} : bmi.biHeight);
}

palette_colour colour_of(const RGBQUAD& quad)
{
    return {quad.rgbRed, quad.rgbGreen, quad.rgbBlue};
}
