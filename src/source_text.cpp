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
    // The 8bpp text also serves any mode other than bits4 and bits2.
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
        // The comma separates entries and the last gets a line feed instead, so three entries give
        // two commas; with none, the braces stay empty.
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

// A side as the dimension line gives it.
std::uint32_t side_written(std::uint32_t side, wide_sides sides)
{
    return sides == wide_sides::as_bytes ? side & 0xFF : side;
}

// The dimension line of a bitmap of these sides.
std::string dimension_line(std::uint32_t width, std::uint32_t height, wide_sides sides)
{
    return platform_text(std::to_string(side_written(width, sides)) + "," +
                         std::to_string(side_written(height, sides)) + ",\n");
}

// The packed numbers of `count` pixels, rows of `width`, 64 Ki pixels' text
// at a time in `text` (room for that many, or `count` if fewer).
outcome write_numbers(const std::uint8_t* pixels, std::uint64_t count, std::uint32_t width, unsigned per_number,
                      char* text, const text_sink& sink)
{
    const std::uint64_t piece = std::min(count, piece_pixels);
    for (std::uint64_t first = 0; first < count; first += piece) {
        const std::uint64_t n = std::min(piece, count - first);
        const char* end = format_run(text, pixels + first, first, n, per_number, width);
        if (outcome failed = sink(std::string_view(text, static_cast<std::size_t>(end - text)))) return failed;
    }
    return std::nullopt;
}

// A sink that gathers text in `batch` and hands it on to `sink` in pieces
// of about 256 KiB; what is left in `batch` at the end is for the caller to
// hand on.
text_sink batching(const text_sink& sink, std::string& batch)
{
    return [&sink, &batch](std::string_view piece) -> outcome {
        batch += piece;
        if (batch.size() < (std::size_t{1} << 18)) return std::nullopt;
        outcome failed = sink(batch);
        batch.clear();
        return failed;
    };
}

// Room for the text of at most a piece of `count` pixels' numbers.
std::unique_ptr<char[]> number_text(std::uint64_t count, unsigned per_number)
{
    return std::unique_ptr<char[]>(new (std::nothrow) char[text_capacity(std::min(count, piece_pixels), per_number)]);
}

} // namespace

std::uint64_t bitmap_bytes(std::uint64_t pixels, pixel_mode mode)
{
    const unsigned per_number = pixels_per_number(mode);
    return 2 + (pixels + per_number - 1) / per_number;
}

outcome write_bitmap_array(const image& img, pixel_mode mode, const std::string& identifier, const text_sink& sink,
                           wide_sides sides)
{
    if (outcome failed =
            sink(bitmap_opening(identifier, side_written(img.width, sides), side_written(img.height, sides)))) {
        return failed;
    }
    const unsigned per_number = pixels_per_number(mode);
    const std::unique_ptr<char[]> text = number_text(img.pixel_count(), per_number);
    if (!text) return fail(message::allocation_failed);
    if (outcome failed = write_numbers(img.indices.get(), img.pixel_count(), img.width, per_number, text.get(), sink)) {
        return failed;
    }
    return sink(file_closing());
}

outcome write_frames_array(const image& img, pixel_mode mode, const std::string& identifier, const frame_size& size,
                           const text_sink& sink, wide_sides sides)
{
    const std::uint64_t frames = frame_count(size, img);
    const std::uint64_t pixels = std::uint64_t{size.width} * size.height;
    // Built in steps: GCC 12's overlap warning misreads a chain of + here.
    std::string head = "const uint8_t " + identifier;
    head += "[";
    head += std::to_string(frames);
    head += "][";
    head += std::to_string(bitmap_bytes(pixels, mode));
    head += "] = {\n";
    if (outcome failed = sink(platform_text(head))) return failed;
    // One frame's pixels and text at a time, the frames' text handed on in
    // pieces of about 256 KiB, so that many small frames cost what one sheet does.
    const unsigned per_number = pixels_per_number(mode);
    const std::unique_ptr<char[]> text = number_text(pixels, per_number);
    const pixel_buffer frame = allocate_pixels(pixels);
    if (!text || !frame) return fail(message::allocation_failed);
    std::string batch;
    const text_sink batched = batching(sink, batch);
    const std::string opening = platform_text("{\n") + dimension_line(size.width, size.height, sides);
    // A frame's closing brace starts a line: after its numbers' last line
    // end, or one of its own when their last line is not full.
    const bool full_line = (pixels + per_number - 1) / per_number % size.width == 0;
    const std::string brace = full_line ? "}" : "\n}";
    const std::string between = platform_text(brace + ",\n");
    const std::string last = platform_text(brace + "\n");
    for (std::uint64_t k = 0; k < frames; ++k) {
        copy_frame(size, img, k, frame.get());
        if (outcome failed = batched(opening)) return failed;
        if (outcome failed = write_numbers(frame.get(), pixels, size.width, per_number, text.get(), batched)) {
            return failed;
        }
        if (outcome failed = batched(k + 1 < frames ? between : last)) return failed;
    }
    return sink(batch + platform_text("};"));
}

outcome write_c_source(const image& img, pixel_mode mode, const std::string& identifier, const text_sink& sink,
                       wide_sides sides)
{
    if (outcome failed = sink(file_opening(mode) + palette_array(mode, identifier, img.palette))) return failed;
    return write_bitmap_array(img, mode, identifier, sink, sides);
}

outcome write_c_source_frames(const image& img, pixel_mode mode, const std::string& identifier, const frame_size& size,
                              const text_sink& sink, wide_sides sides)
{
    if (outcome failed = sink(file_opening(mode) + palette_array(mode, identifier, img.palette))) return failed;
    return write_frames_array(img, mode, identifier, size, sink, sides);
}

outcome write_set_source(const std::vector<named_bitmap>& bitmaps, const palette_table& palette, pixel_mode mode,
                         const std::string& name, const text_sink& sink, wide_sides sides)
{
    // Many small arrays' text handed on in pieces of about 256 KiB.
    std::string batch = file_opening(mode) + palette_array(mode, name, palette);
    const text_sink batched = batching(sink, batch);
    const std::string between = platform_text("\n\n");
    for (std::size_t i = 0; i < bitmaps.size(); ++i) {
        if (i != 0) {
            if (outcome failed = batched(between)) return failed;
        }
        const named_bitmap& b = bitmaps[i];
        outcome failed = b.frames ? write_frames_array(*b.img, mode, b.identifier, *b.frames, batched, sides)
                                  : write_bitmap_array(*b.img, mode, b.identifier, batched, sides);
        if (failed) return failed;
    }
    return sink(batch);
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
