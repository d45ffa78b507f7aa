// The input side's console text: the colour count and the palette listing,
// the padding notes, and the readers' messages for each way they fail.
#pragma once

#include <cstdint>
#include <string>

#include "bmp_header.h"
#include "image.h"

void report_open_failure(const std::string& file);
void report_header_failure(header_status status, const bmp_headers& headers);
void report_format_failure(format_status status, const BITMAPINFOHEADER& bmi);

// One line of the palette listing, line end included.
std::string palette_line(std::uint32_t index, const palette_colour& colour);

// The colour count, then a line per entry of `palette`.
void list_palette(const palette_table& palette);

// The two notes for rows with padding; nothing for none.
void report_padding(std::uint32_t padbytes);
