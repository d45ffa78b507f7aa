// Reading an 8-bit palette BMP: the headers, the colour table and the pixels.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "rle8.h"

struct file_closer {
    void operator()(std::FILE* f) const noexcept
    {
        if (f != nullptr) {
            std::fclose(f);
        }
    }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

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

constexpr std::uint32_t max_palette_entries = 256;
constexpr std::uint32_t file_header_size = 14;
constexpr std::uint32_t core_header_size = 12;     // OS/2 1.x: 16-bit fields, 3-byte colours
constexpr std::uint32_t largest_header_size = 124; // version 5

constexpr std::uint32_t bi_rgb = 0;  // uncompressed
constexpr std::uint32_t bi_rle8 = 1; // run-length encoded, 8 bits per pixel

// Info header sizes the reader knows: the core header, the OS/2 2.x and
// Windows 16- to 64-byte headers, and versions 4 and 5.
bool is_supported_header_size(std::uint32_t size);

// An opened input with what has been read of it. The stream stays open from
// read_bmp_headers until read_pixels closes it or hands it to the pixel source.
struct bmp_file {
    std::unique_ptr<char[]> stream_buffer; // outlives the stream that uses it
    file_handle stream;
    BITMAPFILEHEADER bf;
    BITMAPINFOHEADER bmi;
    std::uint32_t colours = 0; // valid entries in palette
    std::array<RGBQUAD, max_palette_entries> palette{};
};

// A range's RLE8 rows are read and decoded in groups whose codes span at
// most this many bytes, unless a single row's span is longer.
inline constexpr std::uint64_t rle8_group_bytes = std::uint64_t{1} << 16;

// The image's palette indices in reading order (top row first, each row left
// to right), taken a range at a time with take_pixels. Uncompressed pixels are
// read from the input when they are taken; RLE8 codes are indexed when the
// pixels are prepared, then read and decoded a range at a time. Neither the
// decoded image nor the codes are ever held whole.
struct pixel_source {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t size = 0; // width * height

    const std::uint8_t* memory = nullptr; // the whole image, when it is in memory already

    bool rle = false;
    rle8_image rle_image;
    std::uint64_t rle_group_bytes = rle8_group_bytes;

    std::unique_ptr<char[]> stream_buffer; // outlives the stream that uses it
    file_handle stream;
    std::uint64_t pixel_offset = 0; // bfOffBits
    std::uint64_t stored_row = 0;   // bytes per stored row, padding included
    bool top_down = false;
    std::mutex stream_mutex; // ranges may be taken from several threads
};

BITMAPFILEHEADER parse_file_header(const std::uint8_t* bytes);
// Reads an info header of `size` bytes (a supported size); fields past its
// end count as 0.
BITMAPINFOHEADER parse_info_header(const std::uint8_t* bytes, std::uint32_t size);

// Bytes per colour-table entry: 3 after the core header, 4 otherwise.
std::uint32_t entry_size(const BITMAPINFOHEADER& bmi);

// The number of colour-table entries the converter uses for these headers:
// for 8 bits a count of 0 means a full table as far as it fits before the pixels.
std::uint32_t palette_length(const BITMAPFILEHEADER& bf, const BITMAPINFOHEADER& bmi);

// Opens `file`, reads the headers and the colour table and prints the colour
// count. On failure prints the message and returns false with nothing open.
bool read_bmp_headers(const std::string& file, bmp_file& bmp);

// One line of the palette listing, line end included.
std::string palette_line(std::uint32_t index, const RGBQUAD& colour);
void list_palette(const bmp_file& bmp);

// The checks after the listing: bit depth, compression, then dimensions.
bool check_image_format(const bmp_file& bmp);

// Prepares the pixels for reading: prints the padding notes, checks that the
// file holds them and sets up `pixels`. RLE8 codes are read through and checked here.
// On failure prints the message and returns false.
bool read_pixels(bmp_file& bmp, pixel_source& pixels);

// Room that take_pixels grows as the ranges it is given need: the stored
// rows or RLE8 codes a range is read from.
struct pixel_scratch {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint64_t size = 0;
};

enum class take_result { taken, read_failed, out_of_memory };

// Pixels [first, first + count) in reading order: points `where` at them,
// copying them into `into` (count bytes) when they must be read. Safe to call
// from several threads at once, each with its own `scratch`. read_failed when
// the input fails; the caller reports that with read_error_message.
take_result take_pixels(pixel_source& pixels, std::uint64_t first, std::uint64_t count, pixel_scratch& scratch,
                        std::uint8_t* into, const std::uint8_t*& where);

inline constexpr const char* read_error_message = "error reading BMP data\n";
