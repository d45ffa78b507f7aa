// The output side of a run, as a short plan: the diagnostics worked out, the
// outputs (the C source, and the header and the preview when asked for)
// checked and opened, the diagnostics shown, then a strict run's failure or
// the outputs written and committed together.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "failure.h"
#include "frames.h"
#include "image.h"
#include "pixel_mode.h"

class input_file;

struct output_request {
    pixel_mode mode = pixel_mode::bits8;
    std::string of_name;                    // the C source
    bool source_to_standard_output = false; // `-o -`
    std::optional<frame_size> frames;       // the image cut into frames of this size
    std::string identifier;                 // the bitmap array's name; the palette's has "_pal" behind it
    // The name instead when the C source turns out to be a file: its stem's.
    std::optional<std::string> file_identifier;
    std::optional<std::string> header;
    std::optional<std::string> preview;
    bool strict = false;      // pixels that lose their colour fail the run
    bool allow_wide = false;  // a side past 255 is meant
    bool blended = false;     // partly transparent pixels blended over a background
    std::string palette_name; // a palette file given, its entries and how many the run uses
    std::uint32_t palette_entries = 0;
    std::uint32_t palette_in_use = 0;
    std::vector<std::string> inputs; // the images read, which no output may replace, nor the palette file
    message read_failed = message::bmp_read_failed; // for an input changed meanwhile
};

// Writes the outputs from `img`, or leaves each as it was; the failure is for
// the caller to show.
outcome write_outputs(const output_request& request, const input_file& input, const image& img);

struct image_set;

// Writes a set's outputs (`request.identifier` is the set's name, and
// `request.inputs` its images and palette file), or leaves each as it was.
outcome write_set_outputs(const output_request& request, const image_set& set);
