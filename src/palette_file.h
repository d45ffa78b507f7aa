// A palette file given with --palette: an indexed PNG (its PLTE, and its
// first entry that tRNS makes fully transparent as the transparent one), an
// 8-bit BMP (its colour table), or a GIMP palette (.gpl: "GIMP Palette",
// then a line "R G B name" per colour; "Name:", "Columns:", comments and
// blank lines aside). At most 256 entries are kept.
#pragma once

#include <string>

#include "display_colours.h"
#include "failure.h"

outcome read_palette_file(const std::string& name, given_palette& palette);
