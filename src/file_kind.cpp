/*
 * Tells a file's format from its first 12 bytes at most, and picks the message for a file that
 * cannot be read. The signatures are tried in turn, and bytes that match none count as a BMP, even
 * those of an empty file.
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
    // `size` is the count of bytes really read, so a short file fails here before the buffer's
    // zero filling is compared.
    return size >= at + start.size() && std::memcmp(bytes + at, start.data(), start.size()) == 0;
}

} // namespace

file_kind kind_of(const input_file& in)
{
    std::array<std::uint8_t, 12> start{};
    const std::size_t size = in.read_at(0, start.data(), start.size());
    const std::uint8_t* b = start.data();
    if (starts_with(b, size, "\x89PNG")) return file_kind::png;
    if (starts_with(b, size, "\xFF\xD8\xFF")) return file_kind::jpeg;
    if (starts_with(b, size, "GIF87a") || starts_with(b, size, "GIF89a")) return file_kind::gif;
    if (starts_with(b, size, "RIFF") && starts_with(b, size, "WEBP", 8)) return file_kind::webp;
    // The length is given since a view made from the literal alone would end at its zero byte.
    const bool other = starts_with(b, size, std::string_view("II*\0", 4)) || // TIFF, little-endian
                       starts_with(b, size, std::string_view("MM\0*", 4)) || // TIFF, big-endian
                       starts_with(b, size, "qoif");                         // QOI
    return other ? file_kind::other : file_kind::bmp;
}

message read_failed(file_kind kind)
{
    switch (kind) {
    case file_kind::png:
        return message::png_read_failed;
    case file_kind::jpeg:
        return message::jpeg_read_failed;
    case file_kind::gif:
        return message::gif_read_failed;
    case file_kind::webp:
        return message::webp_read_failed;
    // `other` has no message of its own and shares the BMP one.
    case file_kind::bmp:
    case file_kind::other:
        break;
    }
    return message::bmp_read_failed;
}
