/*
 * Turns the raw bytes at the start of a BMP into header fields, channel masks and a palette, and
 * answers questions about row sizes and image sides. read_bmp_headers does the reading and checks
 * only that the headers are present and of a known size. Whether depth, compression and sides can
 * be converted is left to check_image_format, which has to pass before the size functions at the
 * end mean anything, since they cast the width to unsigned. Fields are put together byte by byte,
 * so neither the machine's byte order nor struct padding matters.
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
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more reaches bit
    // 31 without passing through a signed int.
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

// The caller provides at least 14 bytes; the last field ends at offset 13.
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

// Besides naming the known formats, this keeps the size within largest_header_size, which the
// buffer in read_bmp_headers relies on.
bool is_supported_header_size(std::uint32_t size)
{
    return size == core_header_size || (size >= 16 && size <= 64) || size == 108 || size == largest_header_size;
}

BITMAPINFOHEADER parse_info_header(const std::uint8_t* bytes, std::uint32_t size)
{
    BITMAPINFOHEADER bmi;
    bmi.biSize = size;
    // The 12-byte header has 16-bit unsigned sides, so its height is never negative, and it ends
    // after the bit count; the remaining fields keep their initial values.
    if (size == core_header_size) {
        bmi.biWidth = get16le(bytes + 4);
        bmi.biHeight = get16le(bytes + 6);
        bmi.biPlanes = get16le(bytes + 8);
        bmi.biBitCount = get16le(bytes + 10);
        return bmi;
    }
    // A header shorter than the fields read below is filled up with zeros: a 16-byte one ends
    // after the bit count, so its compression reads as 0, none, and its colour count as 0.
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

// The number of table entries to read, never above what the palette can hold, whatever the file
// declares.
std::uint32_t palette_length(const BITMAPFILEHEADER& bf, const BITMAPINFOHEADER& bmi)
{
    // A truecolour image's table, if any, only suggests colours.
    if (is_truecolour(bmi)) return 0;
    if (bmi.biBitCount == 1 || bmi.biBitCount == 4) {
        const std::uint32_t full = 1u << bmi.biBitCount;
        if (bmi.biClrUsed != 0) return std::min(bmi.biClrUsed, full);
        const std::uint64_t table_start = std::uint64_t{file_header_size} + bmi.biSize;
        // The comparison comes first because the subtraction is unsigned and would wrap for a
        // pixel offset inside the headers. With 4 bits, a 40-byte header and pixels at 118, (118 -
        // 54) / 4 gives 16 entries.
        const std::uint64_t room = bf.bfOffBits > table_start ? (bf.bfOffBits - table_start) / entry_size(bmi) : 0;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(room, full));
    }
    if (bmi.biBitCount == 8 && bmi.biClrUsed == 0) {
        // 0 means a full table, as far as it fits in front of the pixels.
        const std::uint64_t table_start = std::uint64_t{file_header_size} + bmi.biSize;
        const std::uint64_t room = bf.bfOffBits > table_start ? (bf.bfOffBits - table_start) / entry_size(bmi) : 0;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(room, max_palette_entries));
    }
    return std::min(bmi.biClrUsed, max_palette_entries);
}

// On failure the headers may be partly filled in: an unsupported size, for one, is already stored
// in biSize.
outcome read_bmp_headers(const input_file& in, bmp_headers& headers)
{
    // Everything the headers and the largest table can take, in one read.
    std::uint8_t bytes[file_header_size + largest_header_size + max_palette_entries * 4] = {};
    // A short read is no error in itself, as a small file can end before the largest table would.
    // The buffer starts zeroed, so table entries past the end of the file come out black.
    const std::size_t got = in.read_at(0, bytes, sizeof bytes);
    if (got < file_header_size) return fail(message::short_file_header);
    headers.bf = parse_file_header(bytes);

    const std::uint8_t* info = bytes + file_header_size;
    // The size field must be there before it is used, and the whole header before it is parsed;
    // hence two checks with the same message.
    if (got < file_header_size + 4) return fail(message::short_info_header);
    const std::uint32_t size = get32le(info);
    headers.bmi.biSize = size;
    if (!is_supported_header_size(size)) return fail(message::unsupported_header_size, {std::to_string(size)});
    if (got < file_header_size + size) return fail(message::short_info_header);
    headers.bmi = parse_info_header(info, size);
    headers.masks = channel_masks(headers.bmi, info, got - file_header_size);

    headers.palette.colours = palette_length(headers.bf, headers.bmi);
    const std::uint32_t step = entry_size(headers.bmi);
    const std::uint8_t* table = info + size;
    for (std::uint32_t i = 0; i < headers.palette.colours; ++i) {
        const std::uint8_t* entry = table + std::size_t{step} * i;
        // The file stores blue, green, red. A 3-byte entry has no fourth byte: reading it would
        // take the next entry's blue.
        headers.palette.entries[i] =
            colour_of(RGBQUAD{entry[0], entry[1], entry[2], step == 4 ? entry[3] : std::uint8_t{0}});
    }
    return std::nullopt;
}

namespace {

// Whether the compression is one the depth can have: none for any, RLE8 for
// 8 bits, RLE4 for 4, bit fields for 16 and 32.
bool compression_fits(const BITMAPINFOHEADER& bmi)
{
    switch (bmi.biCompression) {
    case bi_rgb:
        return true;
    case bi_rle8:
        return bmi.biBitCount == 8;
    case bi_rle4:
        return bmi.biBitCount == 4;
    case bi_bitfields:
        return bmi.biBitCount == 16 || bmi.biBitCount == 32;
    default:
        return false;
    }
}

bool is_rle(const BITMAPINFOHEADER& bmi)
{
    return bmi.biCompression == bi_rle8 || bmi.biCompression == bi_rle4;
}

} // namespace

bool is_truecolour(const BITMAPINFOHEADER& bmi)
{
    return bmi.biBitCount == 16 || bmi.biBitCount == 24 || bmi.biBitCount == 32;
}

std::array<std::uint32_t, 4> channel_masks(const BITMAPINFOHEADER& bmi, const std::uint8_t* info, std::size_t got)
{
    if (bmi.biCompression == bi_bitfields) {
        // After a 40-byte header the three masks follow it; a longer one
        // holds them, and from 56 bytes alpha's too. Masks past what was
        // read are 0.
        const bool inside = bmi.biSize >= 52;
        // A header of 52 bytes or more holds the masks at offset 40, just where they would follow
        // a 40-byte one. Only from 56 bytes is a fourth copied; otherwise alpha's mask stays 0.
        const std::size_t at = inside ? 40 : bmi.biSize;
        const std::size_t wanted = inside && bmi.biSize >= 56 ? 16 : 12;
        std::uint8_t fields[16] = {};
        if (got > at) std::memcpy(fields, info + at, std::min(wanted, got - at));
        return {get32le(fields), get32le(fields + 4), get32le(fields + 8), get32le(fields + 12)};
    }
    // Without bit fields, 16-bit pixels have 5 bits a channel and the top bit unused.
    if (bmi.biBitCount == 16) return {0x7C00, 0x03E0, 0x001F, 0};
    return {0xFF0000, 0xFF00, 0xFF, 0};
}

// Depth is checked before compression, since compression_fits accepts bi_rgb for any depth. Sides
// of 0 pass.
outcome check_image_format(const BITMAPINFOHEADER& bmi)
{
    const std::uint16_t bits = bmi.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && !is_truecolour(bmi)) return fail(message::not_8bpp);
    if (!compression_fits(bmi)) return fail(message::unsupported_compression, {std::to_string(bmi.biCompression)});
    // A negative height means rows stored top first, which RLE does not allow.
    if (bmi.biWidth < 0 || bmi.biHeight == INT32_MIN || (bmi.biHeight < 0 && is_rle(bmi))) {
        return fail(message::bad_dimensions, {std::to_string(bmi.biWidth), std::to_string(bmi.biHeight)});
    }
    return std::nullopt;
}

// The bytes that fill an 8-bit row up to a multiple of 4: width 5 gives 3. RLE8 data has no such
// padding, and for other depths the answer is 0, so their full row length comes from
// stored_row_bytes.
std::uint32_t row_padding(const BITMAPINFOHEADER& bmi)
{
    if (bmi.biBitCount != 8) return 0;
    const auto width = static_cast<std::uint32_t>(bmi.biWidth);
    return bmi.biCompression == bi_rle8 || width % 4 == 0 ? 0 : 4 - width % 4;
}

// The bytes that hold pixels, without padding: 11 pixels of 4 bits are 44 bits, so 6 bytes. The
// product is 64-bit because a large width times 32 bits overflows 32.
std::uint64_t row_bytes(const BITMAPINFOHEADER& bmi)
{
    return (std::uint64_t{static_cast<std::uint32_t>(bmi.biWidth)} * bmi.biBitCount + 7) / 8;
}

// The same row rounded up to whole 32-bit words: 44 bits take 2 words, 8 bytes. Dividing before
// multiplying by 4 does the rounding.
std::uint64_t stored_row_bytes(const BITMAPINFOHEADER& bmi)
{
    return (std::uint64_t{static_cast<std::uint32_t>(bmi.biWidth)} * bmi.biBitCount + 31) / 32 * 4;
}

std::uint32_t image_width(const BITMAPINFOHEADER& bmi)
{
    return static_cast<std::uint32_t>(bmi.biWidth);
}

std::uint32_t image_height(const BITMAPINFOHEADER& bmi)
{
    // The height is widened before it is negated, so no negative value can overflow; -3 gives 3
    // rows.
    return static_cast<std::uint32_t>(bmi.biHeight < 0 ? -std::int64_t{bmi.biHeight} : bmi.biHeight);
}

palette_colour colour_of(const RGBQUAD& quad)
{
    return {quad.rgbRed, quad.rgbGreen, quad.rgbBlue};
}
