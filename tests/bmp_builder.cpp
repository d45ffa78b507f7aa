/*
 * Builds BMP files in memory from a fixture, makes fixtures and RLE8 codes to fill them, and moves
 * whole files to and from disk. The builder works out the pixel offset and the pixel area first,
 * because the headers written before them hold their sizes, then appends everything in file order.
 * It does not check the fields against each other, so a fixture can describe a file that
 * contradicts itself. Codes from the encoder reach a file through the fixture's rle_data with
 * compression 1, and the put functions change bytes of a finished file in place.
 */
#include "bmp_builder.h"

#include <algorithm>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

void append_le(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

} // namespace

void put_le16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value)
{
    // Overwrites without growing the vector: an offset past the end throws from at().
    bytes.at(offset) = static_cast<std::uint8_t>(value);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void put_le32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::vector<std::uint8_t> build_bmp(const bmp_fixture& fixture)
{
    const bool core = fixture.header_size == 12;
    const std::uint32_t entry_size = core ? 3 : 4;
    const auto table_size = static_cast<std::uint32_t>(fixture.palette.size()) * entry_size;
    const bool fields = fixture.compression == 3 && (fixture.bit_count == 16 || fixture.bit_count == 32);
    const std::uint32_t masks_after = fields && fixture.header_size == 40 ? 12 : 0;
    // Without an override the offset is the sum of what comes before the pixels: a 40-byte header
    // and 2 colours give 14 + 40 + 0 + 8 + 0 = 62.
    const std::uint32_t off_bits =
        fixture.off_bits.value_or(14 + fixture.header_size + masks_after + table_size + fixture.gap);

    std::vector<std::uint8_t> pixel_area;
    if (fixture.compression == 1 || fixture.compression == 2) {
        pixel_area = fixture.rle_data;
    } else {
        const std::int64_t width = fixture.width < 0 ? 0 : fixture.width;
        // Widened before the sign is turned, since the lowest 32-bit height has no positive
        // counterpart in 32 bits.
        const std::int64_t rows = fixture.height < 0 ? -std::int64_t{fixture.height} : fixture.height;
        const unsigned bits = fixture.bit_count;
        const std::int64_t data = (width * bits + 7) / 8;
        // Rows fill up to a multiple of 4 bytes: 5 pixels of 4 bits take 3 bytes and 1 of padding.
        const std::int64_t padding = (width * bits + 31) / 32 * 4 - data;
        for (std::int64_t stored = 0; stored < rows; ++stored) {
            // The fixture's pixels are top row first, so for a positive height the last row is
            // stored first.
            const std::int64_t row = fixture.height < 0 ? stored : rows - 1 - stored;
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(data), 0);
            for (std::int64_t x = 0; x < width; ++x) {
                const auto i = static_cast<std::size_t>(row * width + x);
                if (bits >= 16) {
                    const std::uint32_t v = i < fixture.values.size() ? fixture.values[i] : 0;
                    for (unsigned k = 0; k < bits / 8; ++k) {
                        // Past the fourth byte zero is written, as shifting a 32-bit value by 32
                        // or more is undefined.
                        bytes[static_cast<std::size_t>(x * (bits / 8) + k)] =
                            static_cast<std::uint8_t>(k < 4 ? v >> (8 * k) : 0);
                    }
                } else {
                    const unsigned v = i < fixture.pixels.size() ? fixture.pixels[i] : 0;
                    const auto at = static_cast<std::size_t>(x * bits / 8);
                    const unsigned shift = 8 - bits - static_cast<unsigned>(x * bits % 8);
                    // The leftmost pixel takes the highest bits: at 4 bits, pixel 2 goes into byte
                    // 1 shifted by 4 and pixel 3 into the same byte unshifted. The mask keeps a
                    // value too large for its field out of its neighbours.
                    bytes[at] = static_cast<std::uint8_t>(bytes[at] | ((v & ((1u << bits) - 1)) << shift));
                }
            }
            pixel_area.insert(pixel_area.end(), bytes.begin(), bytes.end());
            if (!(fixture.drop_last_padding && stored == rows - 1)) {
                pixel_area.insert(pixel_area.end(), static_cast<std::size_t>(padding), fixture.padding_value);
            }
        }
    }

    std::vector<std::uint8_t> b;
    b.push_back('B');
    b.push_back('M');
    // The size follows from the offset the header claims, so an override below the real start of
    // the pixels makes it less than the bytes written.
    append_le(b, off_bits + static_cast<std::uint32_t>(pixel_area.size()), 4);
    append_le(b, 0, 4);
    append_le(b, off_bits, 4);

    if (core) {
        append_le(b, 12, 4);
        append_le(b, static_cast<std::uint32_t>(fixture.width), 2);
        append_le(b, static_cast<std::uint32_t>(fixture.height), 2);
        append_le(b, 1, 2);
        append_le(b, fixture.bit_count, 2);
    } else {
        std::vector<std::uint8_t> info;
        append_le(info, fixture.header_size, 4);
        append_le(info, static_cast<std::uint32_t>(fixture.width), 4);
        append_le(info, static_cast<std::uint32_t>(fixture.height), 4);
        append_le(info, 1, 2);
        append_le(info, fixture.bit_count, 2);
        append_le(info, fixture.compression, 4);
        append_le(info, static_cast<std::uint32_t>(pixel_area.size()), 4);
        append_le(info, 2835, 4);
        append_le(info, 2835, 4);
        append_le(info, fixture.clr_used.value_or(static_cast<std::uint32_t>(fixture.palette.size())), 4);
        append_le(info, 0, 4);
        // Longer headers: masks, colour space and the rest, zero but for
        // bit fields' masks.
        if (fields && fixture.header_size >= 52) {
            for (unsigned k = 0; k < (fixture.header_size >= 56 ? 4u : 3u); ++k) append_le(info, fixture.masks[k], 4);
        }
        // The fields so far take 40 bytes before any masks; a smaller header size cuts the last of
        // them off.
        info.resize(fixture.header_size, 0);
        b.insert(b.end(), info.begin(), info.end());
        if (fields && fixture.header_size == 40) {
            for (unsigned k = 0; k < 3; ++k) append_le(b, fixture.masks[k], 4);
        }
    }

    for (const colour& c : fixture.palette) {
        b.push_back(c.b);
        b.push_back(c.g);
        b.push_back(c.r);
        if (!core) b.push_back(0);
    }
    b.insert(b.end(), fixture.gap, 0x55);
    // Filler moves the pixels to a larger claimed offset; with a smaller one they stay behind the
    // gap, and the header points before them.
    if (fixture.off_bits && *fixture.off_bits > b.size()) {
        b.resize(*fixture.off_bits, 0x55);
    }
    b.insert(b.end(), pixel_area.begin(), pixel_area.end());
    return b;
}

bmp_fixture random_image(std::int32_t width, std::int32_t height, unsigned colours, unsigned index_limit,
                         std::uint32_t seed)
{
    bmp_fixture fixture;
    fixture.width = width;
    fixture.height = height;
    for (unsigned i = 0; i < colours; ++i) {
        // For 3 colours red is 0, 127, 255 and green runs the other way. Up to 256 colours no two
        // entries are equal, and a single colour divides by 1 instead of 0.
        const auto level = static_cast<std::uint8_t>(i * 255 / (colours > 1 ? colours - 1 : 1));
        fixture.palette.push_back({level, static_cast<std::uint8_t>(255 - level), static_cast<std::uint8_t>(i * 37)});
    }
    const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (std::int64_t i = 0; i < std::int64_t{width} * rows; ++i) {
        state = state * 1103515245u + 12345u;
        // The higher bits are taken because the low bits of such a generator repeat after a few
        // steps. The limit must not be 0; one above the number of colours gives indices without a
        // palette entry.
        fixture.pixels.push_back(static_cast<std::uint8_t>((state >> 16) % index_limit));
    }
    return fixture;
}

std::vector<std::uint8_t> rle8_encoded(const bmp_fixture& image)
{
    const auto width = static_cast<std::size_t>(image.width);
    // The height comes from the pixel count, not from the fixture's field, so its sign does not
    // matter here.
    const std::size_t height = image.pixels.size() / (width == 0 ? 1 : width);
    std::vector<std::uint8_t> codes;
    for (std::size_t stored = 0; stored < height; ++stored) {
        const std::uint8_t* row = image.pixels.data() + (height - 1 - stored) * width;
        std::size_t x = 0;
        bool literal = true;
        while (x < width) {
            std::size_t n = 1;
            if (literal && width - x >= 3) {
                // A literal needs at least 3 pixels, since 0 followed by 0, 1 or 2 is an escape
                // code. In a row of 10, the first literal takes 3; if the run after it takes 1,
                // the next literal starts at 4 and takes min(6, 7) = 6.
                n = std::min<std::size_t>(width - x, 3 + x % 38);
                codes.insert(codes.end(), {0, static_cast<std::uint8_t>(n)});
                codes.insert(codes.end(), row + x, row + x + n);
                // Literals are padded to an even number of bytes, as the format demands; the count
                // leaves the pad out.
                if (n % 2 != 0) codes.push_back(0);
            } else {
                while (x + n < width && n < 255 && row[x + n] == row[x]) ++n;
                codes.insert(codes.end(), {static_cast<std::uint8_t>(n), row[x]});
            }
            literal = !literal;
            x += n;
        }
        codes.insert(codes.end(), {0, 0});
    }
    codes.insert(codes.end(), {0, 1});
    return codes;
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // This also catches a file that did not open, since its stream has already failed.
    if (!f) throw std::runtime_error("cannot write " + path.string());
}

void write_text(const std::filesystem::path& path, const std::string& text)
{
    write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
