#include "c_source.h"

#include <algorithm>
#include <memory>
#include <new>

#include "c_layout.h"
#include "number_text.h"

namespace {

// Pixels formatted into text before it goes to the sink: a multiple of 4, so
// that no number spans two pieces, and large enough that each write call
// carries a few hundred KiB.
constexpr std::uint64_t piece_pixels = std::uint64_t{1} << 16;

} // namespace

format_result write_c_source(const image& img, pixel_mode mode, const std::string& identifier, const text_sink& sink)
{
    const std::string head = file_opening(mode) + palette_array(mode, identifier, img.palette) +
                             bitmap_opening(identifier, img.width, img.height);
    if (!sink(head)) return format_result::sink_failed;

    const unsigned per_number = pixels_per_number(mode);
    const std::uint64_t count = img.pixel_count();
    const std::uint64_t piece = std::min(count, piece_pixels);
    const std::unique_ptr<char[]> text(new (std::nothrow) char[text_capacity(piece, per_number)]);
    if (!text) return format_result::out_of_memory;
    for (std::uint64_t first = 0; first < count; first += piece) {
        const std::uint64_t n = std::min(piece, count - first);
        const char* end = format_run(text.get(), img.indices.get() + first, first, n, per_number, img.width);
        if (!sink(std::string_view(text.get(), static_cast<std::size_t>(end - text.get())))) {
            return format_result::sink_failed;
        }
    }
    return sink(file_closing()) ? format_result::written : format_result::sink_failed;
}

std::string c_source_text(const image& img, pixel_mode mode, const std::string& identifier)
{
    std::string text;
    const text_sink to_string = [&text](std::string_view piece) {
        text += piece;
        return true;
    };
    write_c_source(img, mode, identifier, to_string);
    return text;
}

std::uint64_t pixels_at_or_above(const image& img, std::uint32_t limit, std::uint8_t mask)
{
    if (limit > mask) return 0;
    // Counted in bytes, 255 pixels at a time, which the compiler turns into
    // vector code.
    const auto least = static_cast<std::uint8_t>(limit);
    const std::uint8_t* pixels = img.indices.get();
    std::uint64_t left = img.pixel_count();
    std::uint64_t total = 0;
    while (left > 0) {
        const auto block = static_cast<unsigned>(std::min<std::uint64_t>(left, 255));
        std::uint8_t in_block = 0;
        for (unsigned i = 0; i < block; ++i) {
            in_block = static_cast<std::uint8_t>(in_block + ((pixels[i] & mask) >= least));
        }
        total += in_block;
        pixels += block;
        left -= block;
    }
    return total;
}
