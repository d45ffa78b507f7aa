// The generated C source as a pure function of the image record: its whole
// text, written piece by piece to a sink (a file, a string, anything that
// takes text), so that what the file holds does not depend on where it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "image.h"
#include "pixel_mode.h"

// Takes the next piece of text; false when it could not.
using text_sink = std::function<bool(std::string_view text)>;

enum class format_result { written, sink_failed, out_of_memory };

// The file's text for `img` in `mode`, its arrays named `identifier` and
// `identifier`_pal, from the first byte to the closing brace.
format_result write_c_source(const image& img, pixel_mode mode, const std::string& identifier, const text_sink& sink);

// The same text as one string.
std::string c_source_text(const image& img, pixel_mode mode, const std::string& identifier);

// How many of the image's pixels have an index of `limit` or more, once cut
// by `mask`.
std::uint64_t pixels_at_or_above(const image& img, std::uint32_t limit, std::uint8_t mask = 0xFF);
