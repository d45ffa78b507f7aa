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
#include "image.h"
#include "pixel_mode.h"

class input_file;

struct read_request {
    pixel_mode mode = pixel_mode::bits8;
    colour_rules rules;
    const given_palette* palette = nullptr; // the palette to convert to, if any
    std::optional<reduction> reduce;        // when colours that do not fit are to be reduced
};

outcome read_image(const input_file& in, file_kind kind, const read_request& request, image& img);
