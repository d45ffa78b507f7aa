// The header that declares a generated file's arrays with their sizes, and
// describes the image: a further text of the same image record.
#pragma once

#include <cstdint>
#include <string>

#include <optional>

#include "frames.h"
#include "image.h"
#include "pixel_mode.h"
#include "source_text.h"

// The header's whole text for the arrays `identifier` and `identifier`_pal;
// with frames, the bitmap array one of frames, its sides the frame's, and
// `identifier`_FRAMES their count.
std::string c_header_text(const image& img, pixel_mode mode, const std::string& identifier,
                          const std::optional<frame_size>& frames = std::nullopt);

// A set's header: the palette `name`_pal with its macros (NAME_BPP,
// NAME_COLORS, NAME_TRANSPARENT_INDEX), and each image's bitmap array with
// its sides (and frames) as macros of its name in upper case.
std::string c_set_header_text(const std::vector<named_bitmap>& bitmaps, const image& joined, pixel_mode mode,
                              const std::string& name);
