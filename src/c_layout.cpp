/*
 * Builds the fixed C text that surrounds the pixel numbers. write_c_source joins the opening,
 * palette array and bitmap opening into its first piece and sends the closing last. Each of these
 * is composed with "\n" and passes through platform_text once, so no piece may be converted again
 * by its caller.
 */
#include "c_layout.h"

#include <algorithm>

#include "messages.h"

std::string platform_text(std::string_view text)
{
    if (line_end == "\n") return std::string(text);
    std::string out;
    // The extra eighth is only a guess at the room longer line ends take; the string still grows
    // if there are more.
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n') {
            out += line_end;
        } else {
            out += c;
        }
    }
    return out;
}

std::string file_opening(pixel_mode mode)
{
    const char* comment = "\n\n/*\n * BMP image as 8bpp (up to 256 color index) data\n";
    if (mode == pixel_mode::bits4) comment = "\n\n/*\n * BMP image as 4bpp (16 color index) data\n";
    if (mode == pixel_mode::bits2) comment = "\n\n/*\n * BMP image as 2bpp (4 color) data\n";
    return platform_text(std::string(comment) + " */\n\n#include <stdint.h>\n\n");
}

// Keeps each channel's top 5, 6 and 5 bits: red 255, green 128, blue 8 give 31, 32, 1, so 63488 +
// 1024 + 1 = 64513.
std::uint16_t to_rgb565(const palette_colour& colour)
{
    const unsigned r = colour.red >> 3;
    const unsigned g = colour.green >> 2;
    const unsigned b = colour.blue >> 3;
    return static_cast<std::uint16_t>((r << 11) | (g << 5) | b);
}

std::string palette_warning(pixel_mode mode, std::uint32_t colours)
{
    if (colours <= palette_limit(mode)) {
        return "";
    }
    std::string text = say(message::warning) + say(message::image_colours, {std::to_string(colours)});
    if (mode == pixel_mode::bits4) text += say(message::limit_4bpp);
    if (mode == pixel_mode::bits2) text += say(message::limit_2bpp);
    return text + say(message::colours_ignored);
}

std::uint32_t colours_written(pixel_mode mode, const palette_table& palette)
{
    // Also bounds palette_array's loop, keeping it within the valid entries.
    return std::min(palette_limit(mode), palette.colours);
}

std::string palette_array(pixel_mode mode, const std::string& identifier, const palette_table& palette)
{
    const std::uint32_t numcol = colours_written(mode, palette);
    std::string text = "const uint16_t " + identifier + "_pal[] = {\n";
    for (std::uint32_t c = 0; c < numcol; ++c) {
        text += std::to_string(to_rgb565(palette.entries[c]));
        // The last number gets a line break instead of a comma.
        text += c + 1 < numcol ? ',' : '\n';
    }
    return platform_text(text + "};\n\n");
}

std::string bitmap_opening(const std::string& identifier, std::uint32_t width, std::uint32_t height)
{
    return platform_text("const uint8_t " + identifier + "[] = {\n" + std::to_string(width) + "," +
                         std::to_string(height) + ",\n");
}

std::string file_closing()
{
    return platform_text("\n};");
}
