// The one order of every palette the converter makes: the transparent entry
// first, then the display colours by rising luminance, ties by RGB565 value.
#pragma once

#include <cstdint>
#include <vector>

// Each entry's place in the palette: the entries' display colours in
// `colours`, and `transparent` the transparent one's index (its colour not
// used), or -1.
std::vector<std::uint32_t> palette_places(const std::vector<std::uint16_t>& colours, std::int32_t transparent);
