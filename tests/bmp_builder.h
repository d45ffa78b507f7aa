// A small BMP writer for tests: a valid file by default, any field overridable.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct colour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

struct bmp_fixture {
    std::int32_t width = 0;
    std::int32_t height = 0;          // as stored: negative means top row first
    std::vector<std::uint8_t> pixels; // top row first, each row left to right
    std::vector<colour> palette;
    std::optional<std::uint32_t> clr_used; // default: palette.size()
    std::uint16_t bit_count = 8;
    std::uint32_t header_size = 40; // 12 writes the OS/2 core header
    std::uint32_t compression = 0;
    std::vector<std::uint8_t> rle_data; // the pixel area when compression is 1 or 2
    // For 16, 24 and 32 bits: each pixel's stored value, top row first (its
    // low 2, 3 or 4 bytes are written); with compression 3, the masks (red,
    // green, blue, alpha) after a 40-byte header or in a longer one.
    std::vector<std::uint32_t> values;
    std::array<std::uint32_t, 4> masks{};
    std::uint32_t gap = 0; // bytes between the colour table and the pixels
    std::optional<std::uint32_t> off_bits;
    bool drop_last_padding = false;    // end the file right after the last pixel
    std::uint8_t padding_value = 0xEE; // padding that must never be taken for pixels
};

std::vector<std::uint8_t> build_bmp(const bmp_fixture& fixture);

// A width x height image with a palette of `colours` grey levels and pixel
// indices from a fixed pseudo-random sequence below `index_limit`.
bmp_fixture random_image(std::int32_t width, std::int32_t height, unsigned colours, unsigned index_limit,
                         std::uint32_t seed = 1);

// RLE8 codes for the pixels of a bottom-up image: by turns a literal of 3 to
// 40 pixels and a run of the equal pixels that follow (often just one), a
// line end after each row and the end of the bitmap after the last.
std::vector<std::uint8_t> rle8_encoded(const bmp_fixture& image);

void put_le16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);
void put_le32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void write_text(const std::filesystem::path& path, const std::string& text);
std::string read_file(const std::filesystem::path& path);
