#include "source_text.h"

#include <algorithm>
#include <memory>
#include <new>

#include "bitmap_numbers.h"
#include "display_model.h"
#include "line_end.h"
#include "rgb565.h"

namespace {

// Pixels formatted into text before it goes to the sink: a multiple of 4, so
// that no number spans two pieces, and large enough that each write call
// carries a few hundred KiB.
constexpr std::uint64_t piece_pixels = std::uint64_t{1} << 16;

} // namespace

std::string file_opening(pixel_mode mode)
{
    const char* comment = "\n\n/*\n * BMP image as 8bpp (up to 256 color index) data\n";
    if (mode == pixel_mode::bits4) comment = "\n\n/*\n * BMP image as 4bpp (16 color index) data\n";
    if (mode == pixel_mode::bits2) comment = "\n\n/*\n * BMP image as 2bpp (4 color) data\n";
    return platform_text(std::string(comment) + " */\n\n#include <stdint.h>\n\n");
}

std::string palette_array(pixel_mode mode, const std::string& identifier, const palette_table& palette)
{
    const std::uint32_t numcol = entries_written(mode, palette);
    std::string text = "const uint16_t " + identifier + "_pal[] = {\n";
    for (std::uint32_t c = 0; c < numcol; ++c) {
        text += std::to_string(to_rgb565(palette.entries[c]));
        text += c + 1 < numcol ? ',' : '\n';
    }
    return platform_text(text + "};\n\n");
}

std::string bitmap_opening(const std::string& identifier, std::uint32_t width, std::uint32_t height)
{
    return platform_text("const uint8_t " + identifier + "[] = {\n" + std::to_string(width) + "," +
                         std::to_string(height) + ",\n");
}

std::string file_closing()
{
    return platform_text("\n};");
}

namespace {

// The dimension line of a bitmap of these sides.
std::string dimension_line(std::uint32_t width, std::uint32_t height, wide_sides sides)
{
    const std::uint32_t mask = sides == wide_sides::as_bytes ? 0xFF : 0xFFFFFFFF;
    return platform_text(std::to_string(width & mask) + "," + std::to_string(height & mask) + ",\n");
}

// The image's packed numbers, 64 Ki pixels' text at a time.
outcome write_numbers(const image& img, pixel_mode mode, const text_sink& sink)
{
    const unsigned per_number = pixels_per_number(mode);
    const std::uint64_t count = img.pixel_count();
    const std::uint64_t piece = std::min(count, piece_pixels);
    const std::unique_ptr<char[]> text(new (std::nothrow) char[text_capacity(piece, per_number)]);
    if (!text) return fail(message::allocation_failed);
    for (std::uint64_t first = 0; first < count; first += piece) {
        const std::uint64_t n = std::min(piece, count - first);
        const char* end = format_run(text.get(), img.indices.get() + first, first, n, per_number, img.width);
        if (outcome failed = sink(std::string_view(text.get(), static_cast<std::size_t>(end - text.get())))) {
            return failed;
        }
    }
    return std::nullopt;
}

} // namespace

std::uint64_t bitmap_bytes(std::uint64_t pixels, pixel_mode mode)
{
    const unsigned per_number = pixels_per_number(mode);
    return 2 + (pixels + per_number - 1) / per_number;
}

outcome write_c_source(const image& img, pixel_mode mode, const std::string& identifier, const text_sink& sink,
                       wide_sides sides)
{
    const std::uint32_t mask = sides == wide_sides::as_bytes ? 0xFF : 0xFFFFFFFF;
    const std::string head = file_opening(mode) + palette_array(mode, identifier, img.palette) +
                             bitmap_opening(identifier, img.width & mask, img.height & mask);
    if (outcome failed = sink(head)) return failed;
    if (outcome failed = write_numbers(img, mode, sink)) return failed;
    return sink(file_closing());
}

outcome write_c_source_frames(const image& img, pixel_mode mode, const std::string& identifier, const frame_size& size,
                              const text_sink& sink, wide_sides sides)
{
    const std::uint64_t frames = frame_count(size, img);
    const std::uint64_t bytes = bitmap_bytes(std::uint64_t{size.width} * size.height, mode);
    const std::string head = file_opening(mode) + palette_array(mode, identifier, img.palette) +
                             platform_text("const uint8_t " + identifier + "[" + std::to_string(frames) + "][" +
                                           std::to_string(bytes) + "] = {\n");
    if (outcome failed = sink(head)) return failed;
    for (std::uint64_t k = 0; k < frames; ++k) {
        const image frame = frame_of(size, img, k);
        if (!frame.indices) return fail(message::allocation_failed);
        if (outcome failed = sink(platform_text("{\n") + dimension_line(size.width, size.height, sides))) return failed;
        if (outcome failed = write_numbers(frame, mode, sink)) return failed;
        if (outcome failed = sink(platform_text(k + 1 < frames ? "},\n" : "}\n"))) return failed;
    }
    return sink(platform_text("};"));
}

std::string c_source_text(const image& img, pixel_mode mode, const std::string& identifier, wide_sides sides)
{
    std::string text;
    const text_sink to_string = [&text](std::string_view piece) {
        text += piece;
        return outcome();
    };
    write_c_source(img, mode, identifier, to_string, sides);
    return text;
}
