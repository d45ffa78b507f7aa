#include "run_driver.h"

#include <cstdio>
#include <string_view>

#include "bmp_header.h"
#include "helpers.h"
#include "input_file.h"
#include "names.h"
#include "palette_listing.h"
#include "pixel_rows.h"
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

} // namespace

int run_converter(int argc, const char* const* argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::fputs("bmp2vantoro " BMP2VANTORO_VERSION "\n", stdout);
        return 0;
    }
    std::fputs("Vantoro BMP to Vantoro bitmap conversion utility\n", stdout);

    run_options options;
    if (!parse_arguments(argc, argv, options)) {
        print_usage(argc > 0 && argv[0] != nullptr ? argv[0] : "bmp2vantoro");
        return -1;
    }

    const derived_names names = derive_names(argv[1]);
    std::fputs(names.echo.c_str(), stdout);

    input_file in;
    if (!in.open(names.file)) {
        report_open_failure(names.file);
        return -1;
    }
    bmp_headers headers;
    const header_status read = read_bmp_headers(in, headers);
    if (read != header_status::read) {
        report_header_failure(read, headers);
        return -1;
    }
    list_palette(headers);
    const format_status format = check_image_format(headers.bmi);
    if (format != format_status::supported) {
        report_format_failure(format, headers.bmi);
        return -1;
    }

    report_padding(row_padding(headers.bmi));
    pixel_rows pixels;
    switch (pixels.open(in, headers)) {
    case rows_status::ready:
        break;
    case rows_status::read_failed:
        std::fputs(read_error_message, stdout);
        return -1;
    case rows_status::too_big:
    case rows_status::out_of_memory:
        std::fputs(allocation_error_message, stdout);
        return -1;
    }

    const std::string of_name = output_name(names.justfile);
    if (write_source_file(options, names.justfile, of_name, names.file, headers, pixels) != write_outcome::written) {
        return -1;
    }
    return 0;
}
