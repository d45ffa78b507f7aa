// Writes the fuzzer's seed files: one of each BMP variant the tests build,
// indexed PNGs of each bit depth, interlaced and not, and grey and truecolour
// PNGs with and without alpha.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bmp_builder.h"
#include "png_builder.h"

// One counter numbers the files of both formats, so the order of the blocks below fixes each name:
// the BMPs take seed0 to seed27, the PNGs seed28 to seed43. A seed added in the middle renumbers
// those after it.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    int n = 0;
    auto save = [&](const bmp_fixture& fixture) {
        write_file(dir / ("seed" + std::to_string(n++) + ".bmp"), build_bmp(fixture));
    };

    // Both ends of the 16 to 64 range that is_supported_header_size accepts are here, with 12,
    // whose table entries take 3 bytes instead of 4.
    for (std::uint32_t header : {12u, 16u, 40u, 56u, 64u, 108u, 124u}) {
        bmp_fixture fixture = random_image(5, 3, 4, 4, header);
        fixture.header_size = header;
        save(fixture);
    }
    // Widths 1 to 8 give each remainder by 4 twice, and the negative height stores the rows top
    // first.
    for (std::int32_t width = 1; width <= 8; ++width) save(random_image(width, -3, 16, 16, 100 + width));
    // No pixels at all: check_image_format refuses negative sides but lets 0 through.
    save(random_image(0, 0, 2, 2));
    save(random_image(17, 9, 256, 256));

    bmp_fixture rle = random_image(6, 4, 10, 10);
    rle.compression = 1;
    // In turn: four pixels of 1, end of row, three literals and a pad byte, a jump 2 right and 1
    // up to column 5, then a run of 10 where one pixel is left in the row of 6.
    rle.rle_data = {4, 1, 0, 0, 0, 3, 7, 8, 9, 0, 0, 2, 2, 1, 10, 3, 0, 0, 2, 5, 0, 1};
    save(rle);
    rle.header_size = 124;
    // This one has no end marker: it runs 255 pixels past a row and finishes with a jump 9 rows up
    // in an image of 4.
    rle.rle_data = {0, 5, 1, 2, 3, 4, 5, 0, 1, 1, 0, 0, 255, 2, 0, 2, 0, 9};
    save(rle);

    // 1- and 4-bit tables, RLE4, and truecolour of each depth, with and
    // without bit fields and alpha.
    for (const std::uint16_t bits : {1, 4}) {
        bmp_fixture packed = random_image(11, 3, 1U << bits, 1U << bits, bits);
        packed.bit_count = bits;
        save(packed);
    }
    bmp_fixture rle4 = random_image(6, 4, 16, 16);
    rle4.bit_count = 4;
    rle4.compression = 2;
    // A count covers pixels, not bytes: 4, 0x12 gives 1, 2, 1, 2, and the three literals 3, 4, 5
    // fill two bytes, so no pad byte follows them.
    rle4.rle_data = {4, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 2, 2, 1, 9, 0x67, 0, 0, 0, 4, 0x89, 0xAB, 0, 1};
    save(rle4);
    struct truecolour {
        std::uint16_t bits;
        std::uint32_t compression;
        std::uint32_t header;
        std::array<std::uint32_t, 4> masks;
    };
    // Bit fields come with both header sizes because channel_masks finds them in different places:
    // after a 40-byte header, inside a 124-byte one.
    for (const truecolour& t :
         {truecolour{16, 0, 40, {}}, truecolour{16, 3, 40, {0xF800, 0x07E0, 0x001F, 0}},
          truecolour{16, 3, 124, {0x0F00, 0x00F0, 0x000F, 0xF000}}, truecolour{24, 0, 40, {}},
          truecolour{32, 0, 40, {}}, truecolour{32, 3, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}}) {
        bmp_fixture image;
        image.width = 5;
        image.height = 3;
        image.bit_count = t.bits;
        image.compression = t.compression;
        image.header_size = t.header;
        image.masks = t.masks;
        for (std::uint32_t i = 0; i < 15; ++i) image.values.push_back(i * 0x01234567u);
        save(image);
    }

    // Interlacing needs at least 5 columns and 5 rows for all seven passes to hold pixels; 9 by 5
    // here and 7 by 5 below both do.
    for (const std::uint8_t depth : {1, 2, 4, 8}) {
        for (const bool interlaced : {false, true}) {
            const bmp_fixture image = random_image(9, 5, 1U << depth, 1U << depth, depth);
            write_file(dir / ("seed" + std::to_string(n++) + ".png"), build_png(png_of(image, depth, interlaced)));
        }
    }
    // Grey, RGB, grey with alpha and RGBA, at 8 and 16 bits, a colour key on
    // the grey and RGB ones, interlaced.
    for (const std::uint8_t type : {0, 2, 4, 6}) {
        for (const std::uint8_t depth : {8, 16}) {
            png_fixture png;
            png.width = 7;
            png.height = 5;
            png.colour_type = type;
            png.bit_depth = depth;
            png.interlaced = depth == 16;
            for (unsigned s = 0; s < 35 * channels(type); ++s) {
                // The remainder keeps a sample within its depth: at 8 bits, sample 7 of type 0 is
                // 259 % 256 = 3.
                png.samples.push_back(static_cast<std::uint16_t>((s * 37 + type) % (1u << depth)));
            }
            // The key is the first pixel's own colour, so at least that pixel matches it; the
            // samples must therefore be filled in first.
            if (type == 0) png.colour_key = {png.samples[0]};
            if (type == 2) png.colour_key = {png.samples[0], png.samples[1], png.samples[2]};
            write_file(dir / ("seed" + std::to_string(n++) + ".png"), build_png(png));
        }
    }
    return 0;
}
