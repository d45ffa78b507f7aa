#include "run_driver.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bmp_header.h"
#include "bmp_pixels.h"
#include "console_text.h"
#include "file_kind.h"
#include "image.h"
#include "input_file.h"
#include "messages.h"
#include "names.h"
#include "palette_listing.h"
#include "pixel_mode.h"
#include "png_reader.h"
#include "source_writer.h"

namespace {

// What the command line holds: the positional arguments (the image, the
// mode, "-p") and the options, which may stand before, between or after
// them; "--" ends the options.
struct command_line {
    std::vector<std::string_view> positional;
    std::optional<std::string> output;
    std::optional<std::string> name;
    std::optional<std::string> header;
    std::optional<std::string> preview;
    bool quiet = false;
    bool strict = false;
    bool help = false;
};

// False for an option the program does not know or one without its value.
bool parse_command_line(int argc, const char* const* argv, command_line& line)
{
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_end || arg.size() < 2 || arg[0] != '-' ||
            (arg[1] != '-' && arg != "-o" && arg != "-q" && arg != "-h")) {
            line.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        // "--name=value" or "--name value"; -o takes the next argument.
        std::string_view key = arg;
        std::optional<std::string_view> value;
        if (const std::size_t eq = arg.find('='); arg[1] == '-' && eq != std::string_view::npos) {
            key = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        std::optional<std::string>* target = nullptr;
        if (key == "--output" || key == "-o") target = &line.output;
        if (key == "--name") target = &line.name;
        if (key == "--header") target = &line.header;
        if (key == "--preview") target = &line.preview;
        if (target != nullptr) {
            if (!value) {
                if (i + 1 == argc) return false;
                value = argv[++i];
            }
            *target = std::string(*value);
            continue;
        }
        if (value) return false;
        if (key == "--quiet" || key == "-q") {
            line.quiet = true;
        } else if (key == "--strict") {
            line.strict = true;
        } else if (key == "--help" || key == "-h") {
            line.help = true;
        } else {
            return false;
        }
    }
    return true;
}

bool parse_arguments(const command_line& line, run_options& options)
{
    if (line.positional.size() < 2 || line.positional.size() > 3) {
        return false;
    }
    const std::string_view mode = line.positional[1];
    if (mode == "-2") {
        options.mode = pixel_mode::bits2;
    } else if (mode == "-4") {
        options.mode = pixel_mode::bits4;
    } else if (mode == "-8") {
        options.mode = pixel_mode::bits8;
    } else {
        return false;
    }
    if (line.positional.size() == 3) {
        if (line.positional[2] != "-p") {
            return false;
        }
        options.palout = true;
    }
    // A name given must be one the arrays can have as it is.
    return !line.name || c_identifier(*line.name) == *line.name;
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
        show_text(say(read_failure), text_kind::failure);
        return false;
    case decode_status::too_big:
    case decode_status::out_of_memory:
        break;
    }
    show_text(say(message::allocation_failed), text_kind::failure);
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
        show_text(say(message::png_not_palette), text_kind::failure);
        return false;
    case png_status::out_of_memory:
        show_text(say(message::allocation_failed), text_kind::failure);
        return false;
    case png_status::undecodable:
        show_text(say(message::png_read_failed), text_kind::failure);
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
    const std::string_view program = argc > 0 && argv[0] != nullptr ? argv[0] : "bmp2vantoro";
    command_line line;
    const bool parsed = parse_command_line(argc, argv, line);
    if (parsed && line.help) {
        show_text(say(message::help, {program}));
        return 0;
    }
    if (!line.quiet) show_text(say(message::banner));
    run_options options;
    if (!parsed || !parse_arguments(line, options)) {
        print_usage(program);
        return -1;
    }
    if (line.quiet) make_console_quiet(std::string(line.positional[0]) + ": ");

    const derived_names names = derive_names(line.positional[0]);
    show_text(names.echo);

    input_file in;
    if (!in.open(names.file)) {
        report_open_failure(names.file);
        return -1;
    }
    // The kind of file is told by its first bytes, whatever its name.
    const file_kind kind = kind_of(in);
    if (kind == file_kind::other) {
        show_text(say(message::other_format), text_kind::failure);
        return -1;
    }
    image img;
    if (!(kind == file_kind::png ? read_png(in, img) : read_bmp(in, img))) return -1;

    output_request request;
    request.options = options;
    request.of_name = line.output ? *line.output : output_name(names.justfile);
    request.identifier = line.name ? *line.name : c_identifier(names.justfile);
    request.header = line.header;
    request.preview = line.preview;
    request.strict = line.strict;
    request.input_name = names.file;
    request.from_png = kind == file_kind::png;
    return write_outputs(request, in, img) == write_outcome::written ? 0 : -1;
}
