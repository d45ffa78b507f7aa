/*
 * Fills a palette from a file whose format is told by its first bytes, not its name: the GIMP
 * signature is tried first, then PNG, and whatever is left goes to the BMP reader. Each reader
 * returns false on failure, and read_palette_file turns that into one message. The palette may be
 * partly filled by then, so its contents count only on success.
 */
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

// One colour line: three numbers from 0 to 255, then any name.
bool colour_line(const std::string& line, palette_colour& colour)
{
    std::istringstream fields(line);
    // Read as int, since >> into a uint8_t would take a single character, and so that 256 or -1 is
    // seen before the cast.
    int r = -1;
    int g = -1;
    int b = -1;
    if (!(fields >> r >> g >> b) || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) return false;
    colour = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
    return true;
}

bool read_gimp(const std::string& text, palette_table& table)
{
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    if (line.compare(0, gimp_signature.size(), gimp_signature) != 0) return false;
    while (std::getline(lines, line)) {
        // getline leaves the CR of a CRLF line end; without this a blank line would hold "\r" and
        // fail as a colour.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        if (line.compare(start, 5, "Name:") == 0 || line.compare(start, 8, "Columns:") == 0) continue;
        palette_colour colour;
        if (!colour_line(line, colour)) return false;
        // Colours past the limit are dropped, yet their lines must still parse or the whole file
        // fails.
        if (table.colours < max_palette_entries) table.entries[table.colours++] = colour;
    }
    return table.colours > 0;
}

bool read_png_palette(const input_file& in, given_palette& palette)
{
    png_decoder decoder;
    if (decoder.read_header(in) || !decoder.header().indexed) return false;
    palette.table = decoder.header().palette;
    for (std::uint32_t e = 0; e < palette.table.colours; ++e) {
        // Only alpha 0 counts: alphas 255, 128, 0, 0 give entry 2. Without one, transparent keeps
        // its value.
        if (palette.table.alpha[e] == 0) {
            palette.transparent = e;
            break;
        }
    }
    return true;
}

bool read_bmp_palette(const input_file& in, palette_table& table)
{
    bmp_headers headers;
    if (read_bmp_headers(in, headers) || headers.bmi.biBitCount != 8) return false;
    table = headers.palette;
    return true;
}

} // namespace

outcome read_palette_file(const std::string& name, given_palette& palette)
{
    palette.name = name;
    input_file in;
    bool read = in.open(name);
    if (read) {
        // A file shorter than the signature's 12 bytes fails the length test and goes on to the
        // other formats.
        std::string start(gimp_signature.size(), '\0');
        const std::size_t got = in.read_at(0, reinterpret_cast<std::uint8_t*>(start.data()), start.size());
        std::string text;
        if (got == start.size() && start == gimp_signature) {
            read = read_text(in, text) && read_gimp(text, palette.table);
        } else if (kind_of(in) == file_kind::png) {
            read = read_png_palette(in, palette);
        } else {
            read = read_bmp_palette(in, palette.table);
        }
    }
    if (!read || palette.table.colours == 0) return fail(message::palette_unreadable, {name});
    return std::nullopt;
}
