#include "palette_listing.h"

#include "console_text.h"
#include "messages.h"

namespace {

// A colour component's value, padded to three digits.
std::string padded(unsigned value)
{
    return std::to_string(value) + (value <= 9 ? "  " : value <= 99 ? " " : "");
}

} // namespace

void report_open_failure(const std::string& file)
{
    show_text(say(message::open_input_failed, {file}), text_kind::failure);
}

void report_header_failure(header_status status, const bmp_headers& headers)
{
    switch (status) {
    case header_status::read:
        break;
    case header_status::short_file_header:
        show_text(say(message::short_file_header), text_kind::failure);
        break;
    case header_status::short_info_header:
        show_text(say(message::short_info_header), text_kind::failure);
        break;
    case header_status::unsupported_size:
        show_text(say(message::unsupported_header_size, {std::to_string(headers.bmi.biSize)}), text_kind::failure);
        break;
    }
}

void report_format_failure(format_status status, const BITMAPINFOHEADER& bmi)
{
    switch (status) {
    case format_status::supported:
        break;
    case format_status::not_8bpp:
        show_text(say(message::not_8bpp), text_kind::failure);
        break;
    case format_status::unsupported_compression:
        show_text(say(message::unsupported_compression, {std::to_string(bmi.biCompression)}), text_kind::failure);
        break;
    case format_status::bad_dimensions:
        show_text(say(message::bad_dimensions, {std::to_string(bmi.biWidth), std::to_string(bmi.biHeight)}),
                  text_kind::failure);
        break;
    }
}

std::string palette_line(std::uint32_t index, const palette_colour& colour)
{
    return say(message::colour_line, {std::to_string(index) + (index <= 9 ? " " : ""), padded(colour.red),
                                      padded(colour.green), padded(colour.blue)});
}

void list_palette(const palette_table& palette)
{
    std::string text = say(message::colour_count, {std::to_string(palette.colours)});
    for (std::uint32_t j = 0; j < palette.colours; ++j) text += palette_line(j, palette.entries[j]);
    show_text(text);
}

void report_padding(std::uint32_t padbytes)
{
    if (padbytes != 0) {
        show_text(say(message::width_not_multiple_of_4) + say(message::padding_bytes, {std::to_string(padbytes)}));
    }
}
