#include "run_driver.h"

#include <string_view>

#include "bmp_header.h"
#include "bmp_pixels.h"
#include "console_text.h"
#include "image.h"
#include "input_file.h"
#include "messages.h"
#include "names.h"
#include "palette_listing.h"
#include "pixel_mode.h"
#include "png_reader.h"
#include "source_writer.h"

namespace {

bool parse_arguments(int argc, const char* const* argv, run_options& options)
{
    if (argc < 3 || argc > 4) {
        return false;
    }
    const std::string_view mode = argv[2];
    if (mode == "-2") {
        options.mode = pixel_mode::bits2;
    } else if (mode == "-4") {
        options.mode = pixel_mode::bits4;
    } else if (mode == "-8") {
        options.mode = pixel_mode::bits8;
    } else {
        return false;
    }
    if (argc == 4) {
        if (std::string_view(argv[3]) != "-p") {
            return false;
        }
        options.palout = true;
    }
    return true;
}

void print_usage(std::string_view program)
{
    show_text(say(message::usage, {program, program}));
}

// Whether the pixels were decoded; if not, the failure is shown: `read_failure`
// for a file that does not hold them, the allocation message for an image
// past the limit or memory that cannot be had.
bool decoded(decode_status status, message read_failure)
{
    switch (status) {
    case decode_status::decoded:
        return true;
    case decode_status::read_failed:
        show_text(say(read_failure));
        return false;
    case decode_status::too_big:
    case decode_status::out_of_memory:
        break;
    }
    show_text(say(message::allocation_failed));
    return false;
}

// The BMP's headers, listed and checked, then its pixels; false once the
// failure is shown.
bool read_bmp(const input_file& in, image& img)
{
    bmp_headers headers;
    const header_status read = read_bmp_headers(in, headers);
    if (read != header_status::read) {
        report_header_failure(read, headers);
        return false;
    }
    list_palette(headers.palette);
    const format_status format = check_image_format(headers.bmi);
    if (format != format_status::supported) {
        report_format_failure(format, headers.bmi);
        return false;
    }
    report_padding(row_padding(headers.bmi));
    return decoded(decode_bmp(in, headers, img), message::bmp_read_failed);
}

// The PNG's chunks up to its pixels, listed, then its pixels; false once
// the failure is shown.
bool read_png(const input_file& in, image& img)
{
    png_decoder decoder;
    switch (decoder.read_header(in)) {
    case png_status::read:
        break;
    case png_status::not_palette:
        show_text(say(message::png_not_palette));
        return false;
    case png_status::out_of_memory:
        show_text(say(message::allocation_failed));
        return false;
    case png_status::undecodable:
        show_text(say(message::png_read_failed));
        return false;
    }
    list_palette(decoder.header().palette);
    return decoded(decoder.decode(img), message::png_read_failed);
}

} // namespace

int run_converter(int argc, const char* const* argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        show_text(say(message::version, {BMP2VANTORO_VERSION}));
        return 0;
    }
    show_text(say(message::banner));

    run_options options;
    if (!parse_arguments(argc, argv, options)) {
        print_usage(argc > 0 && argv[0] != nullptr ? argv[0] : "bmp2vantoro");
        return -1;
    }

    const derived_names names = derive_names(argv[1]);
    show_text(names.echo);

    input_file in;
    if (!in.open(names.file)) {
        report_open_failure(names.file);
        return -1;
    }
    // A PNG is told by its signature, whatever its name; anything else is
    // read as a BMP.
    const bool png = looks_like_png(in);
    image img;
    if (!(png ? read_png(in, img) : read_bmp(in, img))) return -1;

    const std::string of_name = output_name(names.justfile);
    if (write_source_file(options, names.justfile, of_name, in, names.file, png, img) != write_outcome::written) {
        return -1;
    }
    return 0;
}
