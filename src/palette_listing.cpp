/*
 * Builds the palette listing as one string, so that it is shown in a single call.
 */
#include "palette_listing.h"

#include "console_text.h"
#include "messages.h"

namespace {

// A colour component's value, padded to three digits.
std::string padded(unsigned value)
{
    // Padding goes behind the digits: 7 gets two spaces, 42 one, 255 none.
    return std::to_string(value) + (value <= 9 ? "  " : value <= 99 ? " " : "");
}

} // namespace

std::string palette_line(std::uint32_t index, const palette_colour& colour)
{
    // The index is padded to two places only, so 100 and up run one wider.
    return say(message::colour_line, {std::to_string(index) + (index <= 9 ? " " : ""), padded(colour.red),
                                      padded(colour.green), padded(colour.blue)});
}

void list_palette(const palette_table& palette)
{
    std::string text = say(message::colour_count, {std::to_string(palette.colours)});
    for (std::uint32_t j = 0; j < palette.colours; ++j) text += palette_line(j, palette.entries[j]);
    show_text(text);
}
