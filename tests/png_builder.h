// A small PNG writer for tests, on libspng's encoder: an indexed image by
// default, or any other colour type; and the chunk surgery that breaks one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bmp_builder.h"

struct png_fixture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels; // indices, top row first; below 2^bit_depth
    std::vector<colour> palette;
    std::uint8_t bit_depth = 8;
    bool interlaced = false;
    std::uint8_t colour_type = 3;    // 0 grey, 2 RGB, 3 indexed, 4 grey and alpha, 6 RGBA
    std::vector<std::uint8_t> alpha; // a tRNS chunk with these entries' alpha
    // For the other colour types: the samples in reading order, each pixel's
    // channels in turn, below 2^bit_depth (all 0 when there are none); and a
    // tRNS colour key (grey, or red, green and blue).
    std::vector<std::uint16_t> samples;
    std::vector<std::uint16_t> colour_key;
};

// Samples per pixel of a colour type.
unsigned channels(std::uint8_t colour_type);

std::vector<std::uint8_t> build_png(const png_fixture& fixture);

// The same indices and palette as the BMP image `image` (top row first).
png_fixture png_of(const bmp_fixture& image, std::uint8_t bit_depth, bool interlaced);

// Where the chunk of type `type` (the first from `from` on) starts (its
// length field), or nothing.
std::optional<std::size_t> find_chunk(const std::vector<std::uint8_t>& png, const std::string& type,
                                      std::size_t from = 8);
// The chunk that starts at `at`, whole: length, type, data and CRC.
std::size_t chunk_size(const std::vector<std::uint8_t>& png, std::size_t at);
// Makes the CRC of the chunk at `at` right for its type and data again.
void fix_crc(std::vector<std::uint8_t>& png, std::size_t at);
// `png` with the width and height in its IHDR changed, its CRC made right.
std::vector<std::uint8_t> with_ihdr_size(std::vector<std::uint8_t> png, std::uint32_t width, std::uint32_t height);
