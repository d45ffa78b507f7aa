// The input side's console text: the colour count and the palette listing,
// the padding notes, and the reader's messages for each way it fails.
#pragma once

#include <cstdint>
#include <string>

#include "bmp_header.h"

inline constexpr const char* read_error_message = "error reading BMP data\n";
inline constexpr const char* png_read_error_message = "error reading PNG data\n";
inline constexpr const char* png_not_palette_message = "Only palette PNG files are supported\n";
inline constexpr const char* allocation_error_message = "Error allocating temporary data buffer, is image too big?\n";

void report_open_failure(const std::string& file);
void report_header_failure(header_status status, const bmp_headers& headers);
void report_format_failure(format_status status, const BITMAPINFOHEADER& bmi);

// One line of the palette listing, line end included.
std::string palette_line(std::uint32_t index, const RGBQUAD& colour);

// The colour count, then a line per entry of `palette`.
void list_palette(std::uint32_t colours, const RGBQUAD* palette);

// The two notes for rows with padding; nothing for none.
void report_padding(std::uint32_t padbytes);
