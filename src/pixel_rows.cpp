#include "pixel_rows.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "input_file.h"

namespace {

// How far apart the RLE8 index's places are. The fuzz build sets them a few
// bytes apart, so that an input of a few KiB has many of them.
#if defined(BMP2VANTORO_RLE8_PLACE_BYTES) && defined(BMP2VANTORO_RLE8_PLACE_PIXELS)
constexpr rle8_spacing index_spacing{BMP2VANTORO_RLE8_PLACE_BYTES, BMP2VANTORO_RLE8_PLACE_PIXELS};
#else
constexpr rle8_spacing index_spacing{};
#endif

} // namespace

rows_status pixel_rows::open(const input_file& in, const bmp_headers& headers)
{
    in_ = &in;
    width_ = image_width(headers.bmi);
    height_ = image_height(headers.bmi);
    const std::uint64_t count = std::uint64_t{width_} * height_;
    if (count > UINT32_MAX) return rows_status::too_big;
    size_ = static_cast<std::uint32_t>(count);
    pixel_offset_ = headers.bf.bfOffBits;
    if (count == 0) return rows_status::ready;

    if (headers.bmi.biCompression == bi_rle8) {
        rle_ = true;
        rle_index_.width = width_;
        rle_index_.height = height_;
        rle_read_ = [this](std::uint64_t at, std::uint8_t* to, std::size_t room) {
            return in_->read_at(pixel_offset_ + at, to, room);
        };
        switch (index_rle8(rle_index_, rle_read_, index_spacing)) {
        case rle8_scan::complete:
            return rows_status::ready;
        case rle8_scan::cut_short:
            return rows_status::read_failed;
        case rle8_scan::out_of_memory:
            break;
        }
        return rows_status::out_of_memory;
    }

    // Stored rows must be in the file before any of them is taken. The padding
    // behind the last stored row is never read, so it need not be there.
    stored_row_ = std::uint64_t{width_} + row_padding(headers.bmi);
    top_down_ = headers.bmi.biHeight < 0;
    const std::int64_t size = in.size();
    const std::uint64_t end = pixel_offset_ + (height_ - 1) * stored_row_ + width_;
    return size >= 0 && end <= static_cast<std::uint64_t>(size) ? rows_status::ready : rows_status::read_failed;
}

rows_status pixel_rows::open(const input_file& in, png_decoder& png)
{
    in_ = &in;
    png_ = &png;
    width_ = png.header().width;
    height_ = png.header().height;
    switch (png.start()) {
    case png_status::read:
        size_ = width_ * height_; // less than 2^32, as start() has checked
        return rows_status::ready;
    case png_status::too_big:
        return rows_status::too_big;
    case png_status::out_of_memory:
        return rows_status::out_of_memory;
    case png_status::not_palette:
    case png_status::undecodable:
        break;
    }
    return rows_status::read_failed;
}

bool pixel_rows::input_unchanged() const
{
    return in_->unchanged();
}

take_result pixel_rows::take(std::uint64_t first, std::uint64_t count, std::uint8_t* into) const
{
    if (png_ != nullptr) {
        switch (png_->take(first, count, into)) {
        case png_status::read:
            return take_result::taken;
        case png_status::out_of_memory:
            return take_result::out_of_memory;
        default:
            return take_result::read_failed;
        }
    }
    if (!rle_) return take_stored(first, count, into);
    switch (decode_rle8(rle_index_, rle_read_, first, count, into)) {
    case rle8_decode::decoded:
        return take_result::taken;
    case rle8_decode::read_failed:
        return take_result::read_failed;
    case rle8_decode::out_of_memory:
        break;
    }
    return take_result::out_of_memory;
}

take_result pixel_rows::take_stored(std::uint64_t first, std::uint64_t count, std::uint8_t* into) const
{
    if (count == 0) return take_result::taken;
    // Rows r0..r1 in reading order hold the range, each from column x0(r) to
    // x1(r); in a bottom-up file they are stored in reverse.
    const std::uint64_t width = width_;
    const std::uint64_t r0 = first / width;
    const std::uint64_t r1 = (first + count - 1) / width;
    const auto x0 = [&](std::uint64_t r) { return r == r0 ? first % width : 0; };
    const auto x1 = [&](std::uint64_t r) { return r == r1 ? (first + count - 1) % width + 1 : width; };
    const auto stored = [&](std::uint64_t r) { return top_down_ ? r : height_ - 1 - r; };
    const auto row_at = [&](std::uint64_t r) { return pixel_offset_ + stored(r) * stored_row_; };

    if (r0 == r1 || 2 * stored_row_ > count) {
        // Wide rows: each row's part straight into place.
        std::uint64_t done = 0;
        for (std::uint64_t r = r0; r <= r1; ++r) {
            const auto bytes = static_cast<std::size_t>(x1(r) - x0(r));
            if (in_->read_at(row_at(r) + x0(r), into + done, bytes) != bytes) return take_result::read_failed;
            done += bytes;
        }
        return take_result::taken;
    }
    // Narrow rows: the stored span that holds them, padding and all, in one
    // read, then each row copied out in reading order.
    const std::uint64_t low = std::min(stored(r0), stored(r1));
    const std::uint64_t span = (std::max(stored(r0), stored(r1)) - low) * stored_row_ + width;
    // Grown, never shrunk, so that it is zeroed once a thread rather than
    // whenever a span is longer than the one before.
    thread_local std::vector<std::uint8_t> scratch;
    const auto bytes = static_cast<std::size_t>(span);
    try {
        if (scratch.size() < bytes) scratch.resize(bytes);
    } catch (const std::bad_alloc&) {
        return take_result::out_of_memory;
    }
    if (in_->read_at(pixel_offset_ + low * stored_row_, scratch.data(), bytes) != bytes) {
        return take_result::read_failed;
    }
    // Row r0's part, then each next row a stored row further on (or back),
    // with what the loop needs in locals: the copies could otherwise change
    // this object's fields, as far as the compiler knows.
    const std::uint8_t* const rows = scratch.data();
    const std::uint64_t stride = stored_row_;
    const bool down = top_down_;
    std::uint64_t row = (stored(r0) - low) * stride; // reading row r's offset in the span
    std::uint8_t* to = into;
    for (std::uint64_t r = r0;; ++r) {
        const std::uint64_t from = x0(r);
        const std::uint64_t bytes_here = x1(r) - from;
        std::memcpy(to, rows + row + from, bytes_here);
        to += bytes_here;
        if (r == r1) break;
        row = down ? row + stride : row - stride;
    }
    return take_result::taken;
}
