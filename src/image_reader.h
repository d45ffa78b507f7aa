// The input side of a run, for the kind of file its first bytes tell: a BMP's
// headers or a PNG's chunks up to the pixels, their listing on the console
// (and a BMP's padding notes), then the pixels, into the image record. A
// grey or truecolour PNG's palette is built from its pixels' display colours
// and listed once they are known; with a palette given, every image takes
// that one, listed once the pixels are mapped to it. With a reduction asked
// for, an image whose colours do not fit is reduced to fit, its palette listed
// with the reduction's line.
#pragma once

#include <optional>

#include "colour_reduction.h"
#include "display_colours.h"
#include "failure.h"
#include "file_kind.h"
#include "frames.h"
#include "image.h"
#include "picture.h"
#include "pixel_mode.h"

class input_file;

struct read_request {
    pixel_mode mode = pixel_mode::bits8;
    colour_rules rules;
    const given_palette* palette = nullptr; // the palette to convert to, if any
    std::optional<reduction> reduce;        // when colours that do not fit are to be reduced
    std::optional<frame_size> frames;       // the frames the image is cut into, which a dither keeps apart
};

outcome read_image(const input_file& in, file_kind kind, const read_request& request, image& img);

// The sides of an image, from its headers alone: a PNG's, a BMP's once its
// format is checked, a JPEG's, or a GIF's or WebP's canvas, times its
// frames with `every_frame`.
outcome read_sides(const input_file& in, file_kind kind, bool every_frame, picture_sides& sides);

// One image of several that take one palette: its pixels, of the sides read
// before (else the read message: the file changed), into the indexer of them
// all, nothing listed. An indexed image's pixels come through its own
// palette as the display shows them; those it makes partly transparent are
// added to `partly_transparent`.
outcome add_to_set(const input_file& in, file_kind kind, const read_request& request, const picture_sides& sides,
                   rgba_indexer& indexer, std::uint64_t& partly_transparent);

// The images of an indexer, once it has every pixel, as one image; then its
// palette listed and what the indexing did.
outcome finish_indexing(rgba_indexer& indexer, image& img, index_report& report);
