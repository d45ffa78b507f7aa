// PNG input: the header and palette of an indexed PNG, then its palette
// indices a range at a time, decoded by libspng. Rows of an image that is not
// interlaced are decoded as they are taken, so the image is never held whole;
// an interlaced image is decoded whole when the rows are readied.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "bmp_header.h"

class input_file;
struct spng_ctx;

// Whether `in` is to be read as a PNG: it starts as the PNG signature does,
// with 0x89 and "PNG". The rest of the signature (CR LF, 0x1A, LF) is then
// checked by the decoder, so that a PNG whose line ends a transfer has changed
// is reported as a broken PNG rather than as a strange BMP.
bool looks_like_png(const input_file& in);

enum class png_status { read, not_palette, undecodable, too_big, out_of_memory };

struct png_header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    bool interlaced = false;
    std::uint32_t colours = 0; // PLTE entries
    std::array<RGBQUAD, max_palette_entries> palette{};
};

// An interlaced image whose decoded rows pass this is not decoded.
inline constexpr std::uint64_t png_whole_image_limit = std::uint64_t{256} << 20;
// Nor is any image whose rows, as stored, pass this.
inline constexpr std::uint64_t png_row_limit = std::uint64_t{16} << 20;

class png_decoder {
public:
    png_decoder() = default;
    ~png_decoder();
    png_decoder(const png_decoder&) = delete;
    png_decoder& operator=(const png_decoder&) = delete;

    // Reads the chunks up to the pixel data: not_palette for any colour type
    // but 3, undecodable for a file that breaks the format.
    png_status read_header(const input_file& in);
    const png_header& header() const { return header_; }

    // Readies the rows once the header is read: too_big for 2^32 pixels or
    // more, out_of_memory for rows past the limits above.
    png_status start();

    // Pixels [first, first + count) in reading order into `into`. Safe to
    // call from several threads; they take their turns, and ranges taken in
    // order cost one pass over the file.
    png_status take(std::uint64_t first, std::uint64_t count, std::uint8_t* into);

private:
    png_status open_context();
    png_status start_rows();
    png_status decode_through(std::uint64_t row);
    const std::uint8_t* stored_row(std::uint64_t row) const;
    void close_context();

    static int read_stream(spng_ctx* ctx, void* user, void* to, std::size_t length);

    const input_file* in_ = nullptr;
    spng_ctx* ctx_ = nullptr;
    std::uint64_t offset_ = 0; // where the stream's next read starts
    png_header header_;
    std::size_t row_bytes_ = 0;      // one row as stored: indices packed bit_depth each
    std::uint64_t next_row_ = 0;     // rows decoded so far; the last is in rows_
    std::vector<std::uint8_t> rows_; // one row, or the whole interlaced image
    std::mutex turn_;
};
