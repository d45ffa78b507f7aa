#include "main.h"

#include <cstdio>

#include "bmp_reader.h"
#include "helpers.h"
#include "source_writer.h"

std::string_view path_extension(std::string_view path)
{
    std::size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    const std::size_t sep = path.find_last_of("/\\");
    if (sep != std::string_view::npos && sep + 1 > start) {
        start = sep + 1;
    }
    const std::string_view last = path.substr(start);
    const std::size_t dot = last.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : last.substr(dot);
}

derived_names derive_names(std::string_view argument)
{
    derived_names names;
    names.echo = "file: " + std::string(argument) + " ";
    const std::string_view ext = path_extension(argument);
    if (ext.empty()) {
        names.justfile = argument;
        names.file = names.justfile + ".bmp";
    } else {
        names.file = argument;
        names.justfile = argument.substr(0, argument.size() - ext.size());
        names.echo += "strlen file: " + std::to_string(argument.size()) + " ";
        names.echo += "justfile: " + names.justfile + " ";
    }
    return names;
}

std::string output_name(const std::string& justfile)
{
    return justfile + ".c";
}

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
    std::fputs("Vantoro BMP to Vantoro bitmap conversion utility\n", stdout);

    run_options options;
    if (!parse_arguments(argc, argv, options)) {
        print_usage(argc > 0 && argv[0] != nullptr ? argv[0] : "bmp2vantoro");
        return -1;
    }

    const derived_names names = derive_names(argv[1]);
    std::fputs(names.echo.c_str(), stdout);

    bmp_file bmp;
    if (!read_bmp_headers(names.file, bmp)) {
        return -1;
    }
    list_palette(bmp);
    if (!check_image_format(bmp)) {
        return -1;
    }
    pixel_source pixels;
    if (!read_pixels(bmp, pixels)) {
        return -1;
    }

    const std::string of_name = output_name(names.justfile);
    if (write_source_file(options, names.justfile, of_name, names.file, bmp, pixels) != write_outcome::written) {
        return -1;
    }
    return 0;
}

#ifndef BMP2VANTORO_NO_ENTRY_POINT
int main(int argc, char** argv)
{
    return run_converter(argc, argv);
}
#endif
