#include "c_layout.h"

#include <algorithm>

std::string file_opening(const run_options& options)
{
    const char* comment = options.use8   ? "\n\n/*\n * BMP image as 8bpp (up to 256 color index) data\n"
                          : options.use4 ? "\n\n/*\n * BMP image as 4bpp (16 color index) data\n"
                                         : "\n\n/*\n * BMP image as 2bpp (4 color) data\n";
    return platform_text(std::string(comment) + " */\n\n#include <stdint.h>\n\n");
}

std::uint16_t to_rgb565(const RGBQUAD& colour)
{
    const unsigned r = colour.rgbRed >> 3;
    const unsigned g = colour.rgbGreen >> 2;
    const unsigned b = colour.rgbBlue >> 3;
    return static_cast<std::uint16_t>((r << 11) | (g << 5) | b);
}

std::uint32_t palette_limit(const run_options& options)
{
    return options.use8 ? 256 : options.use4 ? 16 : 4;
}

std::string palette_warning(const run_options& options, std::uint32_t colours)
{
    if (colours <= palette_limit(options)) {
        return "";
    }
    std::string text = "WARNING! \nYour image has " + std::to_string(colours) + " different colors.\n";
    if (!options.use8) {
        text += options.use4 ? "But 4bpp mode only allows 16 different colors in the palette.\n"
                             : "But 2bpp mode only allows 4 different colors in the palette.\n";
    }
    return text + "The program will automatically IGNORE any colors used above this limit.\n";
}

std::string palette_array(const run_options& options, const std::string& identifier, std::uint32_t colours,
                          const RGBQUAD* palette)
{
    const std::uint32_t numcol = std::min(palette_limit(options), colours);
    std::string text = "const uint16_t " + identifier + "_pal[] = {\n";
    for (std::uint32_t c = 0; c < numcol; ++c) {
        text += std::to_string(to_rgb565(palette[c]));
        text += c + 1 < numcol ? ',' : '\n';
    }
    return platform_text(text + "};\n\n");
}

std::string bitmap_opening(const std::string& identifier, std::uint32_t width, std::uint32_t height)
{
    return platform_text("const uint8_t " + identifier + "[] = {\n" + std::to_string(width) + "," +
                         std::to_string(height) + ",\n");
}
