#include "palette_file.h"

#include <cctype>
#include <cstdint>
#include <sstream>

#include "bmp_header.h"
#include "file_kind.h"
#include "input_file.h"
#include "png_reader.h"

namespace {

constexpr std::string_view gimp_signature = "GIMP Palette";

// The file's text, if it is small enough to be a palette.
bool read_text(const input_file& in, std::string& text)
{
    const std::int64_t size = in.size();
    // Up to 2^20 bytes are taken, the limit included.
    if (size < 0 || size > (std::int64_t{1} << 20)) return false;
    text.resize(static_cast<std::size_t>(size));
    return in.read_at(0, reinterpret_cast<std::uint8_t*>(text.data()), text.size()) == text.size();
}

// One entry's line: `channels` numbers from 0 to 255 (red, green, blue and,
// for RGBA, alpha), then any name.
bool entry_line(const std::string& line, unsigned channels, palette_colour& colour, std::uint8_t& alpha)
{
    std::istringstream fields(line);
    int value[4] = {-1, -1, -1, 255};
    for (unsigned ch = 0; ch < channels; ++ch) {
        if (!(fields >> value[ch]) || value[ch] < 0 || value[ch] > 255) return false;
    }
    colour = {static_cast<std::uint8_t>(value[0]), static_cast<std::uint8_t>(value[1]),
              static_cast<std::uint8_t>(value[2])};
    alpha = static_cast<std::uint8_t>(value[3]);
    return true;
}

bool starts_with(const std::string& line, std::size_t at, std::string_view word)
{
    return line.compare(at, word.size(), word) == 0;
}

// A header line of the format: "Name:", "Columns:", or "Channels:" (RGB, or
// RGBA as Aseprite writes it, which sets `channels`). False for an entry.
bool header_line(const std::string& line, std::size_t at, unsigned& channels, bool& valid)
{
    if (starts_with(line, at, "Name:") || starts_with(line, at, "Columns:")) return true;
    if (!starts_with(line, at, "Channels:")) return false;
    std::istringstream value(line.substr(at + 9));
    std::string kind;
    value >> kind;
    valid = kind == "RGB" || kind == "RGBA";
    channels = kind == "RGBA" ? 4 : 3;
    return true;
}

// A GIMP palette: every entry counted, the first 256 kept, the first of
// alpha 0 the transparent one.
bool read_gimp(const std::string& text, given_palette& palette)
{
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    if (line.compare(0, gimp_signature.size(), gimp_signature) != 0) return false;
    unsigned channels = 3;
    bool valid = true;
    while (valid && std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        if (header_line(line, start, channels, valid)) continue;
        palette_colour colour;
        std::uint8_t alpha = 255;
        if (!entry_line(line, channels, colour, alpha)) return false;
        palette_table& table = palette.table;
        if (table.colours < max_palette_entries) {
            if (alpha == 0 && !palette.transparent) palette.transparent = table.colours;
            table.entries[table.colours++] = colour;
        }
        ++palette.entries_in_file;
    }
    return valid && palette.table.colours > 0;
}

// An indexed PNG's PLTE: its first fully transparent entry is the transparent
// one (the caller makes every other entry opaque).
outcome read_png_palette(const input_file& in, given_palette& palette, bool& read)
{
    png_decoder decoder;
    if (outcome failed = decoder.read_header(in)) {
        read = false;
        return failed->what == message::allocation_failed ? failed : std::nullopt;
    }
    read = decoder.header().indexed;
    if (!read) return std::nullopt;
    palette.table = decoder.header().palette;
    palette.entries_in_file = palette.table.colours;
    for (std::uint32_t e = 0; e < palette.table.colours; ++e) {
        if (palette.table.alpha[e] == 0 && !palette.transparent) palette.transparent = e;
    }
    return std::nullopt;
}

bool read_bmp_palette(const input_file& in, given_palette& palette)
{
    bmp_headers headers;
    if (read_bmp_headers(in, headers) || headers.bmi.biBitCount != 8) return false;
    palette.table = headers.palette;
    palette.entries_in_file = palette.table.colours;
    return true;
}

} // namespace

outcome read_palette_file(const std::string& name, given_palette& palette)
{
    palette.name = name;
    input_file in;
    bool read = in.open(name);
    if (read) {
        std::string start(gimp_signature.size(), '\0');
        const std::size_t got = in.read_at(0, reinterpret_cast<std::uint8_t*>(start.data()), start.size());
        std::string text;
        if (got == start.size() && start == gimp_signature) {
            read = read_text(in, text) && read_gimp(text, palette);
        } else if (kind_of(in) == file_kind::png) {
            if (outcome failed = read_png_palette(in, palette, read)) return failed;
        } else {
            read = read_bmp_palette(in, palette);
        }
    }
    if (!read || palette.table.colours == 0) return fail(message::palette_unreadable, {name});
    // The transparent entry alone is clear; every other entry is an opaque colour.
    palette.table.alpha = palette_table::filled_alpha();
    if (palette.transparent) palette.table.alpha[*palette.transparent] = 0;
    return std::nullopt;
}
