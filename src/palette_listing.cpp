#include "palette_listing.h"

#include "console_text.h"
#include "messages.h"

namespace {

// A number in decimal, as "%u" writes it, at `p`; returns the end. The
// listing has a line for every palette entry, and printf's machinery for
// each of its numbers would be much of a small image's run.
char* put_number(char* p, unsigned value)
{
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) *p++ = digits[--n];
    return p;
}

char* put_text(char* p, const char* text)
{
    while (*text != '\0') *p++ = *text++;
    return p;
}

// A colour component: its label and value, padded to three digits.
char* put_component(char* p, const char* label, unsigned value)
{
    p = put_number(put_text(p, label), value);
    return put_text(p, value <= 9 ? "  " : value <= 99 ? " " : "");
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
    char line[64];
    char* p = put_number(put_text(line, "Colour: "), index);
    if (index <= 9) *p++ = ' ';
    p = put_component(p, " r:", colour.red);
    p = put_component(put_text(p, " "), "g:", colour.green);
    p = put_component(put_text(p, " "), "b:", colour.blue);
    *p++ = '\n';
    return std::string(line, p);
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
