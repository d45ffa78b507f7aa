// Writing a run's outputs: the C source, and the header and the preview
// when asked for, each to a temporary that replaces its file only once every
// output is whole; the output side's console text.
#pragma once

#include <optional>
#include <string>

#include "image.h"
#include "pixel_mode.h"

class input_file;

struct output_request {
    run_options options;
    std::string of_name;    // the C source
    std::string identifier; // the bitmap array's name; the palette's has "_pal" behind it
    std::optional<std::string> header;
    std::optional<std::string> preview;
    bool strict = false;    // pixels that lose their colour fail the run
    std::string input_name; // the file converted, which no output may replace
    bool from_png = false;  // chooses the read message for an input changed meanwhile
};

enum class write_outcome { written, input_failed, output_failed, out_of_memory, colours_lost };

// Announces and writes the outputs from `img`, or leaves each as it was and
// prints why.
write_outcome write_outputs(const output_request& request, const input_file& input, const image& img);

// The warnings for `img` in `mode`, in the order they are shown, and whether
// pixels lose their colour: the colour warning with the count of pixels that
// use the entries left out, the pixels whose index has no entry, and a side
// that the bitmap's bytes cannot hold.
struct image_warnings {
    std::string colour;       // the colour warning, and its count line when pixels use the entries left out
    bool colour_lost = false; // whether it has its count line
    std::string pixels;       // the warnings for indices past the palette and for the sides
    bool colours_lost = false;
};
image_warnings warnings_for(const image& img, pixel_mode mode);
