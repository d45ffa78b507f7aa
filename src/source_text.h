// The generated C source as a pure function of the image record: its whole
// text, written piece by piece to a sink, and the parts around the bitmap
// numbers in file order: the opening comment and include, the palette array,
// the bitmap array's opening with its dimension line, and the closing text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frames.h"
#include "image.h"
#include "pixel_mode.h"
#include "text_sink.h"

// The mode's header comment, its end and the include line.
std::string file_opening(pixel_mode mode);

// The palette array: the entries written in RGB565, all on one line, and the
// blank line behind the array.
std::string palette_array(pixel_mode mode, const std::string& identifier, const palette_table& palette);

// The bitmap array's first two lines: its name and the width and height.
std::string bitmap_opening(const std::string& identifier, std::uint32_t width, std::uint32_t height);

// What follows the last number. The file ends on it, without a line end.
std::string file_closing();

// How the dimension line gives a side past 255: as it is (the compiler cuts
// it to the byte, with a warning), or, for an image meant to be that wide, as
// the value the byte holds, its low 8 bits, which compiles anywhere.
enum class wide_sides { as_they_are, as_bytes };

// The file's text for `img` in `mode`, its arrays named `identifier` and
// `identifier`_pal, from the first byte to the closing brace: the sink's
// failure, or the allocation message when no memory is left for a piece.
outcome write_c_source(const image& img, pixel_mode mode, const std::string& identifier, const text_sink& sink,
                       wide_sides sides = wide_sides::as_they_are);

// The same file for an image cut into frames of `size` (which divides it):
// the bitmap array two-dimensional, `identifier`[FRAMES][2 + BYTES], each
// frame in braces on lines of their own, its numbers as one bitmap's are.
outcome write_c_source_frames(const image& img, pixel_mode mode, const std::string& identifier, const frame_size& size,
                              const text_sink& sink, wide_sides sides = wide_sides::as_they_are);

// One bitmap array of a file: from its opening line to its closing brace,
// its numbers as `write_c_source` writes them; with frames, as
// `write_c_source_frames` writes them.
outcome write_bitmap_array(const image& img, pixel_mode mode, const std::string& identifier, const text_sink& sink,
                           wide_sides sides = wide_sides::as_they_are);
outcome write_frames_array(const image& img, pixel_mode mode, const std::string& identifier, const frame_size& size,
                           const text_sink& sink, wide_sides sides = wide_sides::as_they_are);

// An image of a set, its bitmap array's name, and the frames it is cut into.
struct named_bitmap {
    const image* img = nullptr;
    std::string identifier;
    std::optional<frame_size> frames;
};

// A set's file: the opening and the palette `name`_pal once, then each
// image's bitmap array as one image's file has it, one empty line between
// two, the file ending as one image's does.
outcome write_set_source(const std::vector<named_bitmap>& bitmaps, const palette_table& palette, pixel_mode mode,
                         const std::string& name, const text_sink& sink, wide_sides sides = wide_sides::as_they_are);

// The bytes of one frame's bitmap: its width and height, then its packed indices.
std::uint64_t bitmap_bytes(std::uint64_t pixels, pixel_mode mode);

// The same text as one string.
std::string c_source_text(const image& img, pixel_mode mode, const std::string& identifier,
                          wide_sides sides = wide_sides::as_they_are);
