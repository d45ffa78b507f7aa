// The header that declares a generated file's arrays with their sizes, and
// describes the image: a further text of the same image record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "image.h"
#include "pixel_mode.h"

// The lowest entry written that the image's transparency makes fully
// transparent, if any.
std::optional<std::uint32_t> transparent_index(const image& img, pixel_mode mode);

// The header's whole text for the arrays `identifier` and `identifier`_pal.
std::string c_header_text(const image& img, pixel_mode mode, const std::string& identifier);
