#include "run_driver.h"

#include <new>
#include <string>
#include <string_view>

#include "command_line.h"
#include "console_text.h"
#include "file_kind.h"
#include "image.h"
#include "image_reader.h"
#include "image_set.h"
#include "input_file.h"
#include "messages.h"
#include "names.h"
#include "output_plan.h"
#include "output_target.h"
#include "palette_file.h"

namespace {

int failed(const failure& why)
{
    show_text(failure_text(why), text_kind::failure);
    return -1;
}

// Whether the image is standard input, `-`.
bool from_standard_input(const command_line& line)
{
    return line.image == "-";
}

// Whether the C source goes to standard output itself, `-o -`.
bool source_to_standard_output(const command_line& line)
{
    return line.output && *line.output == "-";
}

// The arrays' name: --name, else the base name; with --output and no
// --name, the output's stem when the output turns out to be a file.
void name_arrays(const command_line& line, const derived_names& names, output_request& request)
{
    request.identifier = line.name ? *line.name : c_identifier(names.justfile);
    if (!line.name && line.output && !source_to_standard_output(line)) {
        request.file_identifier = c_identifier(path_stem(*line.output));
    }
}

// The names of a run: those of the image argument, or, for standard input,
// the arrays' name (--name, else the stem of --output) as its base name.
derived_names names_for(const command_line& line)
{
    if (!from_standard_input(line)) return derive_names(line.image);
    derived_names names;
    names.echo = say(message::echo_file, {line.image});
    names.file = line.image;
    names.justfile = line.name ? *line.name : path_stem(*line.output);
    return names;
}

// Standard input has no name to give the arrays: --name, or an --output that
// is a file, must.
bool names_standard_input(const command_line& line)
{
    if (!from_standard_input(line) || line.name) return true;
    if (!line.output || source_to_standard_output(line)) return false;
    const std::optional<output_target> target = find_target(*line.output);
    return !target || target->kind == target_kind::absent || target->kind == target_kind::file;
}

// The output side's request for a command line and its names.
output_request request_for(const command_line& line, const derived_names& names, const given_palette& palette,
                           file_kind kind)
{
    output_request request;
    request.mode = line.mode;
    request.of_name = line.output ? *line.output : output_name(names.justfile);
    request.source_to_standard_output = source_to_standard_output(line);
    request.frames = line.frames;
    name_arrays(line, names, request);
    request.header = line.header;
    request.preview = line.preview;
    request.strict = line.strict;
    request.allow_wide = line.allow_wide;
    request.blended = line.background.has_value();
    // Standard input is no file an output could replace.
    request.inputs = {from_standard_input(line) ? std::string() : names.file};
    if (line.palette) {
        request.palette_name = *line.palette;
        request.palette_entries = palette.entries_in_file;
        request.palette_in_use = line.reduce ? line.colours : palette_limit(line.mode);
    }
    request.read_failed = read_failed(kind);
    return request;
}

// The command line's own answers: the help, the version, the usage text and
// an option's error; nothing when it asks for a conversion.
std::optional<int> answer_without_converting(const command_line& line, std::string_view program)
{
    switch (line.kind) {
    case request_kind::convert:
        return std::nullopt;
    case request_kind::help:
        show_text(say(message::help, {program}));
        return 0;
    case request_kind::version:
        show_text(say(message::version, {BMP2VANTORO_VERSION}));
        return 0;
    case request_kind::usage:
        show_text(say(message::usage, {program, program}));
        return -1;
    case request_kind::option_error:
        show_text(failure_text(*line.option_error) + say(message::try_help, {program}));
        return -1;
    }
    return -1;
}

} // namespace

namespace {

// Whether an output the command line names is what standard output reaches
// (/dev/stdout, or the file standard output is redirected to).
bool an_output_reaches_standard_output(const command_line& line)
{
    if (source_to_standard_output(line)) return true;
    for (const std::optional<std::string>& name : {line.output, line.header, line.preview}) {
        if (!name) continue;
        const std::optional<output_target> target = find_target(*name);
        if (target && target->kind == target_kind::standard_output) return true;
    }
    return false;
}

// A conversion the command line asks for, from the name echo to the outputs.
int convert(const command_line& line)
{
    const derived_names names = names_for(line);
    show_text(names.echo);
    given_palette palette;
    if (line.palette) {
        if (outcome why = read_palette_file(*line.palette, palette)) return failed(*why);
    }
    input_file in;
    if (from_standard_input(line)) {
        // Standard input is read whole, up to 64 MiB.
        bool too_large = false;
        if (!in.open_standard_input(std::size_t{64} << 20, too_large)) {
            return failed(fail(too_large ? message::allocation_failed : message::open_input_failed, {names.file}));
        }
    } else if (!in.open(names.file)) {
        return failed(fail(message::open_input_failed, {names.file}));
    }
    // The kind of file is told by its first bytes, whatever its name.
    const file_kind kind = kind_of(in);
    read_request reading{line.mode, {line.background}, line.palette ? &palette : nullptr, std::nullopt, line.frames};
    if (line.reduce) reading.reduce = reduction{line.colours, line.dither};
    image img;
    if (outcome why = read_image(in, kind, reading, img)) return failed(*why);
    output_request request = request_for(line, names, palette, kind);
    if (line.frames) {
        request.frames = frames_for(*line.frames, img.width, img.height, img.stacked_frames);
        if (!divides(*request.frames, img)) {
            return failed(fail(message::frames_do_not_divide,
                               {std::string(line.image), std::to_string(img.width), std::to_string(img.height),
                                std::to_string(request.frames->width), std::to_string(request.frames->height)}));
        }
    }
    if (outcome why = write_outputs(request, in, img)) {
        return failed(*why);
    }
    return 0;
}

// A set's conversion: its images' names, their pixels into one palette, then
// the outputs.
int convert_set(const command_line& line)
{
    image_set set;
    set.name = *line.set_name;
    std::vector<std::string> identifiers;
    if (outcome why = name_set_images(set.name, line.images, identifiers)) return failed(*why);
    given_palette palette;
    if (line.palette) {
        if (outcome why = read_palette_file(*line.palette, palette)) return failed(*why);
    }
    set_request reading{line.images,
                        {line.mode, {line.background}, line.palette ? &palette : nullptr, std::nullopt, line.frames},
                        line.preview.has_value()};
    if (line.reduce) reading.reading.reduce = reduction{line.colours, line.dither};
    for (std::size_t i = 0; i < line.images.size(); ++i) {
        set.images.push_back({std::string(line.images[i]), identifiers[i], image{}, std::nullopt});
    }
    if (outcome why = read_set(reading, set)) return failed(*why);
    // The outputs' requests are those of one image, the set's name its arrays'.
    derived_names names;
    names.justfile = set.name;
    output_request request = request_for(line, names, palette, file_kind::bmp);
    request.of_name = line.output ? *line.output : output_name(set.name);
    request.identifier = set.name;
    request.file_identifier.reset();
    request.inputs.clear();
    for (const std::string_view image : line.images) request.inputs.emplace_back(image);
    if (outcome why = write_set_outputs(request, set)) return failed(*why);
    return 0;
}

} // namespace

int run_converter(int argc, const char* const* argv)
{
    const std::string_view program = argc > 0 && argv[0] != nullptr ? argv[0] : "bmp2vantoro";
    // Memory that a container cannot have ends the run as any other want of
    // memory does: every temporary is gone once the stack has unwound.
    try {
        const command_line line = read_command_line(argc, argv);
        if (an_output_reaches_standard_output(line)) move_console_to_standard_error();
        const bool answers_alone = line.kind == request_kind::help || line.kind == request_kind::version;
        if (!line.quiet && !answers_alone) show_text(say(message::banner));
        if (const std::optional<int> status = answer_without_converting(line, program)) return *status;
        if (line.set_name) {
            if (line.quiet) make_console_quiet(*line.set_name + ": ");
            return convert_set(line);
        }
        if (line.quiet) make_console_quiet(std::string(line.image) + ": ");
        if (!names_standard_input(line)) {
            show_text(say(message::stdin_needs_name) + say(message::try_help, {program}), text_kind::failure);
            return -1;
        }
        return convert(line);
    } catch (const std::bad_alloc&) {
        return failed(fail(message::allocation_failed));
    }
}
