// The BMP records: read from the input's first bytes, then checked in a step
// of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "failure.h"
#include "image.h"

class input_file;

// The BMP records with their conventional names. They are filled field by
// field from little-endian bytes, so their in-memory layout does not matter.
struct BITMAPFILEHEADER {
    std::uint16_t bfType = 0;
    std::uint32_t bfSize = 0;
    std::uint16_t bfReserved1 = 0;
    std::uint16_t bfReserved2 = 0;
    std::uint32_t bfOffBits = 0;
};

struct BITMAPINFOHEADER {
    std::uint32_t biSize = 0;
    std::int32_t biWidth = 0;
    std::int32_t biHeight = 0;
    std::uint16_t biPlanes = 0;
    std::uint16_t biBitCount = 0;
    std::uint32_t biCompression = 0;
    std::uint32_t biSizeImage = 0;
    std::int32_t biXPelsPerMeter = 0;
    std::int32_t biYPelsPerMeter = 0;
    std::uint32_t biClrUsed = 0;
    std::uint32_t biClrImportant = 0;
};

struct RGBQUAD {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
};

constexpr std::uint32_t file_header_size = 14;
constexpr std::uint32_t core_header_size = 12;     // OS/2 1.x: 16-bit fields, 3-byte colours
constexpr std::uint32_t largest_header_size = 124; // version 5

constexpr std::uint32_t bi_rgb = 0;       // uncompressed
constexpr std::uint32_t bi_rle8 = 1;      // run-length encoded, 8 bits per pixel
constexpr std::uint32_t bi_rle4 = 2;      // run-length encoded, 4 bits per pixel
constexpr std::uint32_t bi_bitfields = 3; // 16 or 32 bits per pixel, each channel where its mask says

// What the reader takes from an input's first bytes.
struct bmp_headers {
    BITMAPFILEHEADER bf;
    BITMAPINFOHEADER bmi;
    palette_table palette;
    // A truecolour image's channel masks, red, green, blue and alpha: those
    // of BI_BITFIELDS (after a 40-byte header, or in a longer one), else the
    // depth's own; alpha only where BI_BITFIELDS gives its mask.
    std::array<std::uint32_t, 4> masks{};
};

// Info header sizes the reader knows: the core header, the OS/2 2.x and
// Windows 16- to 64-byte headers, and versions 4 and 5.
bool is_supported_header_size(std::uint32_t size);

BITMAPFILEHEADER parse_file_header(const std::uint8_t* bytes);
// Reads an info header of `size` bytes (a supported size); fields past its
// end count as 0.
BITMAPINFOHEADER parse_info_header(const std::uint8_t* bytes, std::uint32_t size);

// Bytes per colour-table entry: 3 after the core header, 4 otherwise.
std::uint32_t entry_size(const BITMAPINFOHEADER& bmi);

// The number of colour-table entries the converter uses for these headers:
// for 8 bits a count of 0 means a full table as far as it fits before the pixels.
std::uint32_t palette_length(const BITMAPFILEHEADER& bf, const BITMAPINFOHEADER& bmi);

// Reads the file header, the info header and the colour table from the
// start of `in`. A table cut short by the end of the file reads as zeros.
outcome read_bmp_headers(const input_file& in, bmp_headers& headers);

// The channel masks of a truecolour image, from the info header at `info`
// (`got` bytes of it and what follows read).
std::array<std::uint32_t, 4> channel_masks(const BITMAPINFOHEADER& bmi, const std::uint8_t* info, std::size_t got);

// The checks after the listing: bit depth, compression, then dimensions.
outcome check_image_format(const BITMAPINFOHEADER& bmi);

// Padding bytes behind each stored row of 8 bits a pixel: none for RLE8,
// else up to a multiple of 4.
std::uint32_t row_padding(const BITMAPINFOHEADER& bmi);

// The bytes of a stored row's pixels, and of the row with its padding.
std::uint64_t row_bytes(const BITMAPINFOHEADER& bmi);
std::uint64_t stored_row_bytes(const BITMAPINFOHEADER& bmi);

// Whether the image is truecolour (16, 24 or 32 bits a pixel), not indexed.
bool is_truecolour(const BITMAPINFOHEADER& bmi);

// The image's shape once the checks have passed.
std::uint32_t image_width(const BITMAPINFOHEADER& bmi);
std::uint32_t image_height(const BITMAPINFOHEADER& bmi);

// A colour-table entry as the palette holds it.
palette_colour colour_of(const RGBQUAD& quad);
