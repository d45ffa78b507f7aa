// Writes a test image for the consumer projects and the documentation's
// commands: a WIDTH x HEIGHT image of COLOURS (16 unless given) palette
// entries, with pixel indices below that from a fixed pseudo-random
// sequence. A FILE ending in .png is an RGBA PNG of those colours, the
// pixels of index 0 transparent, as a saved icon is; any other is a BMP.
// Usage: write_fixture FILE WIDTH HEIGHT [COLOURS]
#include <cstdio>
#include <string>

#include "bmp_builder.h"
#include "png_builder.h"

namespace {

// The image as an RGBA PNG, index 0 clear.
std::vector<std::uint8_t> rgba_of(const bmp_fixture& image)
{
    png_fixture png;
    png.width = static_cast<std::uint32_t>(image.width);
    png.height = static_cast<std::uint32_t>(image.height < 0 ? -image.height : image.height);
    png.colour_type = 6;
    for (const std::uint8_t index : image.pixels) {
        const colour& c = image.palette[index];
        png.samples.insert(png.samples.end(), {c.r, c.g, c.b, static_cast<std::uint16_t>(index == 0 ? 0 : 255)});
    }
    return build_png(png);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s FILE WIDTH HEIGHT [COLOURS]\n", argv[0]);
        return 2;
    }
    const auto colours = static_cast<unsigned>(argc == 5 ? std::stoi(argv[4]) : 16);
    const bmp_fixture image = random_image(std::stoi(argv[2]), std::stoi(argv[3]), colours, colours);
    const std::string file = argv[1];
    const bool png = file.size() >= 4 && file.compare(file.size() - 4, 4, ".png") == 0;
    write_file(file, png ? rgba_of(image) : build_bmp(image));
    return 0;
}
