#include "palette_listing.h"

#include "console_text.h"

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
    show_text("Error opening input file " + file + "\n");
}

void report_header_failure(header_status status, const bmp_headers& headers)
{
    switch (status) {
    case header_status::read:
        break;
    case header_status::short_file_header:
        show_text("Error reading BMP header\n");
        break;
    case header_status::short_info_header:
        show_text("Error reading BMP info\n");
        break;
    case header_status::unsupported_size:
        show_text("Unsupported BMP header size " + std::to_string(headers.bmi.biSize) + "\n");
        break;
    }
}

void report_format_failure(format_status status, const BITMAPINFOHEADER& bmi)
{
    switch (status) {
    case format_status::supported:
        break;
    case format_status::not_8bpp:
        show_text("Only 8bpp BMP files are supported\n");
        break;
    case format_status::unsupported_compression:
        show_text("Unsupported BMP compression " + std::to_string(bmi.biCompression) + "\n");
        break;
    case format_status::bad_dimensions:
        show_text("Invalid BMP dimensions " + std::to_string(bmi.biWidth) + " x " + std::to_string(bmi.biHeight) +
                  "\n");
        break;
    }
}

std::string palette_line(std::uint32_t index, const RGBQUAD& colour)
{
    char line[64];
    char* p = put_number(put_text(line, "Colour: "), index);
    if (index <= 9) *p++ = ' ';
    p = put_component(p, " r:", colour.rgbRed);
    p = put_component(put_text(p, " "), "g:", colour.rgbGreen);
    p = put_component(put_text(p, " "), "b:", colour.rgbBlue);
    *p++ = '\n';
    return std::string(line, p);
}

void list_palette(std::uint32_t colours, const RGBQUAD* palette)
{
    std::string text = "Number of colours used: " + std::to_string(colours) + "\n";
    for (std::uint32_t j = 0; j < colours; ++j) text += palette_line(j, palette[j]);
    show_text(text.c_str());
}

void report_padding(std::uint32_t padbytes)
{
    if (padbytes != 0) {
        show_text("Width is not divisible by 4\nIgnoring " + std::to_string(padbytes) +
                  " padding bytes at each line\n");
    }
}
