// The palette listing: the colour count, then a line per entry.
#pragma once

#include <cstdint>
#include <string>

#include "image.h"

// One line of the palette listing, line end included.
std::string palette_line(std::uint32_t index, const palette_colour& colour);

// Shows the colour count, then a line per entry of `palette`.
void list_palette(const palette_table& palette);
