#include "palette_listing.h"

#include <cstdio>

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
    std::printf("Error opening input file %s\n", file.c_str());
}

void report_header_failure(header_status status, const bmp_headers& headers)
{
    switch (status) {
    case header_status::read:
        break;
    case header_status::short_file_header:
        std::fputs("Error reading BMP header\n", stdout);
        break;
    case header_status::short_info_header:
        std::fputs("Error reading BMP info\n", stdout);
        break;
    case header_status::unsupported_size:
        std::printf("Unsupported BMP header size %u\n", headers.bmi.biSize);
        break;
    }
}

void report_format_failure(format_status status, const BITMAPINFOHEADER& bmi)
{
    switch (status) {
    case format_status::supported:
        break;
    case format_status::not_8bpp:
        std::fputs("Only 8bpp BMP files are supported\n", stdout);
        break;
    case format_status::unsupported_compression:
        std::printf("Unsupported BMP compression %u\n", bmi.biCompression);
        break;
    case format_status::bad_dimensions:
        std::printf("Invalid BMP dimensions %d x %d\n", static_cast<int>(bmi.biWidth), static_cast<int>(bmi.biHeight));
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
    std::fputs(text.c_str(), stdout);
}

void report_padding(std::uint32_t padbytes)
{
    if (padbytes != 0) std::printf("Width is not divisible by 4\nIgnoring %u padding bytes at each line\n", padbytes);
}
