#include "palette_listing.h"

#include <cstdio>

namespace {

void append_component(std::string& line, const char* label, unsigned value, const char* after)
{
    char text[16];
    std::snprintf(text, sizeof text, "%s%u", label, value);
    line += text;
    line += value <= 9 ? "  " : value <= 99 ? " " : "";
    line += after;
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
    char head[32];
    std::snprintf(head, sizeof head, "Colour: %u%s", index, index <= 9 ? " " : "");
    std::string line = head;
    append_component(line, " r:", colour.rgbRed, " ");
    append_component(line, "g:", colour.rgbGreen, " ");
    append_component(line, "b:", colour.rgbBlue, "\n");
    return line;
}

void list_palette(const bmp_headers& headers)
{
    std::string text = "Number of colours used: " + std::to_string(headers.colours) + "\n";
    for (std::uint32_t j = 0; j < headers.colours; ++j) text += palette_line(j, headers.palette[j]);
    std::fputs(text.c_str(), stdout);
}

void report_padding(std::uint32_t padbytes)
{
    if (padbytes != 0) std::printf("Width is not divisible by 4\nIgnoring %u padding bytes at each line\n", padbytes);
}
