// A palette file given with --palette: an indexed PNG (its PLTE, and its
// first entry that tRNS makes fully transparent as the transparent one; every
// other entry is opaque), an 8-bit BMP (its colour table), or a GIMP palette
// (.gpl: "GIMP Palette", then a line "R G B name" per colour, or with a
// "Channels: RGBA" line as Aseprite writes, "R G B A name", the first entry
// of alpha 0 the transparent one; "Name:", "Columns:", comments and blank
// lines aside). At most 256 entries are kept; all are counted. A want of
// memory fails with the allocation message, anything else that cannot be
// read with the palette's.
#pragma once

#include <string>

#include "display_colours.h"
#include "failure.h"

outcome read_palette_file(const std::string& name, given_palette& palette);
