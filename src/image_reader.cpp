#include "image_reader.h"

#include <string>

#include "bmp_header.h"
#include "bmp_pixels.h"
#include "console_text.h"
#include "input_file.h"
#include "palette_listing.h"
#include "png_reader.h"

namespace {

// The two notes for rows with padding; nothing for none.
void show_padding_notes(std::uint32_t padbytes)
{
    if (padbytes != 0) {
        show_text(say(message::width_not_multiple_of_4) + say(message::padding_bytes, {std::to_string(padbytes)}));
    }
}

// The BMP's headers, listed and checked, then its pixels.
outcome read_bmp(const input_file& in, image& img)
{
    bmp_headers headers;
    if (outcome failed = read_bmp_headers(in, headers)) return failed;
    list_palette(headers.palette);
    if (outcome failed = check_image_format(headers.bmi)) return failed;
    show_padding_notes(row_padding(headers.bmi));
    return decode_bmp(in, headers, img);
}

// The PNG's chunks up to its pixels, listed, then its pixels.
outcome read_png(const input_file& in, image& img)
{
    png_decoder decoder;
    if (outcome failed = decoder.read_header(in)) return failed;
    list_palette(decoder.header().palette);
    return decoder.decode(img);
}

} // namespace

outcome read_image(const input_file& in, file_kind kind, image& img)
{
    switch (kind) {
    case file_kind::png:
        return read_png(in, img);
    case file_kind::bmp:
        return read_bmp(in, img);
    case file_kind::other:
        break;
    }
    return fail(message::other_format);
}
