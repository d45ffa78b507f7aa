#include "run_driver.h"

#include <string_view>

#include "bmp_header.h"
#include "console_text.h"
#include "helpers.h"
#include "input_file.h"
#include "names.h"
#include "palette_listing.h"
#include "pixel_rows.h"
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
        options.use2 = 1;
    } else if (mode == "-4") {
        options.use4 = 1;
    } else if (mode == "-8") {
        options.use8 = 1;
    } else {
        return false;
    }
    if (argc == 4) {
        if (std::string_view(argv[3]) != "-p") {
            return false;
        }
        options.palout = 1;
    }
    return true;
}

// The BMP's headers, listed and checked; false, once the failure is shown,
// for a file the converter does not take.
bool read_bmp_header(bmp_headers& headers, const input_file& in)
{
    const header_status read = read_bmp_headers(in, headers);
    if (read != header_status::read) {
        report_header_failure(read, headers);
        return false;
    }
    list_palette(headers.colours, headers.palette.data());
    const format_status format = check_image_format(headers.bmi);
    if (format != format_status::supported) {
        report_format_failure(format, headers.bmi);
        return false;
    }
    return true;
}

// The PNG's chunks up to its pixels; false, once the failure is shown, for a
// file the converter does not take.
bool read_png_header(png_decoder& decoder, const input_file& in)
{
    switch (decoder.read_header(in)) {
    case png_status::read:
        return true;
    case png_status::not_palette:
        show_text(png_not_palette_message);
        return false;
    case png_status::too_big:
    case png_status::out_of_memory:
        show_text(allocation_error_message);
        return false;
    case png_status::undecodable:
        break;
    }
    show_text(png_read_error_message);
    return false;
}

} // namespace

int run_converter(int argc, const char* const* argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        show_text("bmp2vantoro " BMP2VANTORO_VERSION "\n");
        return 0;
    }
    show_text("Vantoro BMP to Vantoro bitmap conversion utility\n");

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
    bmp_headers headers;
    png_decoder decoder;
    pixel_rows pixels;
    rows_status rows = rows_status::ready;
    if (png) {
        if (!read_png_header(decoder, in)) return -1;
        list_palette(decoder.header().colours, decoder.header().palette.data());
        rows = pixels.open(in, decoder);
    } else {
        if (!read_bmp_header(headers, in)) return -1;
        report_padding(row_padding(headers.bmi));
        rows = pixels.open(in, headers);
    }
    switch (rows) {
    case rows_status::ready:
        break;
    case rows_status::read_failed:
        show_text(png ? png_read_error_message : read_error_message);
        return -1;
    case rows_status::too_big:
    case rows_status::out_of_memory:
        show_text(allocation_error_message);
        return -1;
    }

    const std::string of_name = output_name(names.justfile);
    const std::uint32_t colours = png ? decoder.header().colours : headers.colours;
    const RGBQUAD* palette = png ? decoder.header().palette.data() : headers.palette.data();
    if (write_source_file(options, names.justfile, of_name, names.file, colours, palette, pixels) !=
        write_outcome::written) {
        return -1;
    }
    return 0;
}
