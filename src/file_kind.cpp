/*
 * Sorts an input into one of three kinds from at most its first twelve bytes, read once at offset
 * 0 and compared with fixed signatures.
 */
#include "file_kind.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "input_file.h"

namespace {

bool starts_with(const std::uint8_t* bytes, std::size_t size, std::string_view start, std::size_t at = 0)
{
    // The size test comes first, so bytes the file did not supply are not compared: "WEBP" at
    // offset 8 needs all twelve.
    return size >= at + start.size() && std::memcmp(bytes + at, start.data(), start.size()) == 0;
}

} // namespace

file_kind kind_of(const input_file& in)
{
    std::array<std::uint8_t, 12> start{};
    const std::size_t size = in.read_at(0, start.data(), start.size());
    const std::uint8_t* b = start.data();
    if (starts_with(b, size, "\x89PNG")) return file_kind::png;
    // The TIFF marks carry an explicit length because each contains a zero byte, where a plain
    // literal's view would end.
    const bool other = starts_with(b, size, "\xFF\xD8\xFF") ||                              // JPEG
                       starts_with(b, size, "GIF87a") || starts_with(b, size, "GIF89a") ||  // GIF
                       starts_with(b, size, std::string_view("II*\0", 4)) ||                // TIFF, little-endian
                       starts_with(b, size, std::string_view("MM\0*", 4)) ||                // TIFF, big-endian
                       (starts_with(b, size, "RIFF") && starts_with(b, size, "WEBP", 8)) || // WebP
                       starts_with(b, size, "qoif");                                        // QOI
    return other ? file_kind::other : file_kind::bmp;
}
