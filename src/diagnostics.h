// What a run says of an image before it writes: the warnings and notes, in
// the order they are shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console_text.h"
#include "image.h"
#include "pixel_mode.h"

// One thing the run says before it writes: a warning, or a note that a quiet
// run does not show; `loses_colour` when it tells of pixels the display
// shows in another colour than the image's, which fails a strict run.
struct diagnostic {
    text_kind kind = text_kind::warning;
    std::string text;
    bool loses_colour = false;
    std::string about; // in a set, the image a quiet run's line starts with (else the run's own start)
};

// What the run asks beyond the mode.
struct diagnostic_options {
    bool allow_wide = false; // a side past 255 is meant: no size warning
    bool blended = false;    // partly transparent pixels were blended over a background, as asked
    // A palette file given: its name as given, its entries, and how many the
    // run uses (the mode's count, or --colors).
    std::string palette_name;
    std::uint32_t palette_entries = 0;
    std::uint32_t palette_in_use = 0;
    // The sides the bitmap's bytes hold: the frames' when the image is cut, else the image's (0).
    std::uint32_t bitmap_width = 0;
    std::uint32_t bitmap_height = 0;
};

// The diagnostics for `img` in `mode`, in their order: a palette file with
// more entries than the run uses (a warning that loses no colour), the palette larger than
// the mode (a warning with the count of pixels that use the entries left out,
// a note when none do), the pixels whose index has no entry, the pixels the
// file makes partly transparent (unless they were blended), and a side that
// the bitmap's bytes cannot hold.
std::vector<diagnostic> run_diagnostics(const image& img, pixel_mode mode, const diagnostic_options& options);

// The diagnostics of a set of `pixels` pixels in all, `partly` of them partly
// transparent in their files: a palette file's entries left out, and those
// pixels. Each image's own come from `run_diagnostics`.
std::vector<diagnostic> run_set_diagnostics(std::uint64_t pixels, std::uint64_t partly, pixel_mode mode,
                                            const diagnostic_options& options);

bool any_loses_colour(const std::vector<diagnostic>& diagnostics);
