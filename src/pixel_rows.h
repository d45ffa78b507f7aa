// The image's palette indices in reading order (top row first, each row left
// to right), taken a range at a time: uncompressed rows are read from the
// input when they are taken, RLE8 codes are indexed once and then decoded a
// range at a time, PNG rows are decoded as they are taken. Neither the image
// nor its codes are ever held whole (but for an interlaced PNG).
#pragma once

#include <cstdint>

#include "bmp_header.h"
#include "png_reader.h"
#include "rle8.h"

class input_file;

enum class rows_status { ready, too_big, read_failed, out_of_memory };
enum class take_result { taken, read_failed, out_of_memory };

class pixel_rows {
public:
    pixel_rows() = default;
    pixel_rows(const pixel_rows&) = delete; // its RLE8 reader points at it
    pixel_rows& operator=(const pixel_rows&) = delete;

    // Prepares the pixels of `in`, whose headers have passed the checks:
    // stored rows must all be in the file, RLE8 codes are read through and
    // indexed. too_big for 2^32 pixels or more.
    rows_status open(const input_file& in, const bmp_headers& headers);
    // Prepares the pixels of a PNG whose header `png` has read from `in`.
    rows_status open(const input_file& in, png_decoder& png);

    // Whether the pixels come from a PNG.
    bool from_png() const { return png_ != nullptr; }

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t size() const { return size_; }

    // Whether the input is still as it was when it was opened, so that the
    // pixels taken from it are all of one image.
    bool input_unchanged() const;

    // Pixels [first, first + count) into `into` (count bytes). Safe to call
    // from several threads at once.
    take_result take(std::uint64_t first, std::uint64_t count, std::uint8_t* into) const;

private:
    take_result take_stored(std::uint64_t first, std::uint64_t count, std::uint8_t* into) const;

    const input_file* in_ = nullptr;
    png_decoder* png_ = nullptr;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t size_ = 0;
    std::uint64_t pixel_offset_ = 0; // bfOffBits
    std::uint64_t stored_row_ = 0;   // bytes per stored row, padding included
    bool top_down_ = false;
    bool rle_ = false;
    rle8_index rle_index_;
    rle8_read rle_read_;
};
