#include "command_line.h"

#include <algorithm>

#include "names.h"

namespace {

// Whether `arg` is an option rather than a positional argument: "-2", "-4",
// "-8" and "-p" are positional, as is any other single-dash word but the
// short options.
bool is_option(std::string_view arg)
{
    return arg.size() >= 2 && arg[0] == '-' && (arg[1] == '-' || arg == "-o" || arg == "-q" || arg == "-h");
}

// The first --help, -h or --version before any "--".
request_kind first_help_or_version(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") return request_kind::help;
        if (arg == "--version") return request_kind::version;
    }
    return request_kind::convert;
}

// Where an option that takes a value keeps it, or null.
std::optional<std::string>* value_slot(std::string_view key, command_line& line)
{
    if (key == "--output" || key == "-o") return &line.output;
    if (key == "--name") return &line.name;
    if (key == "--header") return &line.header;
    if (key == "--preview") return &line.preview;
    if (key == "--palette") return &line.palette;
    if (key == "--colors") return &line.colours_text;
    if (key == "--frames") return &line.frames_text;
    if (key == "--set") return &line.set_name;
    return nullptr;
}

// A colour given as RRGGBB or #RRGGBB in hexadecimal digits.
std::optional<palette_colour> colour_of(std::string_view text)
{
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    unsigned channels[3] = {};
    for (std::size_t i = 0; i < 6; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return std::nullopt;
        channels[i / 2] = channels[i / 2] * 16 + static_cast<unsigned>(digit);
    }
    return palette_colour{static_cast<std::uint8_t>(channels[0]), static_cast<std::uint8_t>(channels[1]),
                          static_cast<std::uint8_t>(channels[2])};
}

// Where a flag is kept, or null.
bool* flag_slot(std::string_view key, command_line& line)
{
    if (key == "--quiet" || key == "-q") return &line.quiet;
    if (key == "--strict") return &line.strict;
    if (key == "--allow-wide") return &line.allow_wide;
    if (key == "--reduce") return &line.reduce;
    if (key == "--dither") return &line.dither;
    return nullptr;
}

// Reads the option at argv[i], and its value; its failure, if it is wrong.
outcome read_option(int argc, const char* const* argv, int& i, command_line& line)
{
    const std::string_view arg = argv[i];
    // "--name=value" or "--name value"; -o takes the next argument.
    std::string_view key = arg;
    std::optional<std::string_view> value;
    if (const std::size_t eq = arg.find('='); arg[1] == '-' && eq != std::string_view::npos) {
        key = arg.substr(0, eq);
        value = arg.substr(eq + 1);
    }
    std::optional<std::string>* slot = value_slot(key, line);
    if (slot != nullptr || key == "--background") {
        if (!value && i + 1 < argc) value = argv[++i];
        if (!value || value->empty()) return fail(message::option_needs_value, {std::string(key)});
        if (slot != nullptr) {
            *slot = std::string(*value);
        } else if (!(line.background = colour_of(*value))) {
            return fail(message::not_a_colour, {std::string(*value)});
        }
        return std::nullopt;
    }
    bool* flag = flag_slot(key, line);
    if (flag == nullptr || value) return fail(message::unknown_option, {std::string(arg)});
    *flag = true;
    return std::nullopt;
}

// The positional arguments: the image (with --set, one or more), the mode
// and an optional "-p".
bool read_positional(std::vector<std::string_view> positional, command_line& line)
{
    // "-p" is accepted and changes nothing.
    if (positional.size() >= 3 && positional.back() == "-p") positional.pop_back();
    if (positional.size() < 2 || (!line.set_name && positional.size() > 2)) return false;
    line.images.assign(positional.begin(), positional.end() - 1);
    line.image = positional[0];
    const std::string_view mode = positional.back();
    if (mode == "-2") {
        line.mode = pixel_mode::bits2;
    } else if (mode == "-4") {
        line.mode = pixel_mode::bits4;
    } else if (mode == "-8") {
        line.mode = pixel_mode::bits8;
    } else {
        return false;
    }
    return true;
}

// The options that only a reduction takes, given without --reduce.
std::optional<failure> needs_reduce(const command_line& line)
{
    if (line.reduce) return std::nullopt;
    if (line.colours_text) return fail(message::needs_reduce, {"--colors"});
    if (line.dither) return fail(message::needs_reduce, {"--dither"});
    return std::nullopt;
}

// The number of entries a reduction may have: --colors, from 1 to the
// mode's count, else the mode's count.
std::optional<failure> read_colour_count(command_line& line)
{
    const std::uint32_t limit = palette_limit(line.mode);
    line.colours = limit;
    if (!line.colours_text) return std::nullopt;
    const std::string& text = *line.colours_text;
    std::uint32_t n = 0;
    bool digits = !text.empty() && text.size() <= 3;
    for (const char c : text) {
        digits = digits && c >= '0' && c <= '9';
        if (digits) n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (!digits || n < 1 || n > limit) {
        return fail(message::not_a_colour_count,
                    {text, std::to_string(bits_per_pixel(line.mode)), std::to_string(limit)});
    }
    line.colours = n;
    return std::nullopt;
}

} // namespace

command_line read_command_line(int argc, const char* const* argv)
{
    command_line line;
    line.kind = first_help_or_version(argc, argv);
    if (line.kind != request_kind::convert) return line;
    std::vector<std::string_view> positional;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_end || !is_option(arg)) {
            positional.push_back(arg);
        } else if (arg == "--") {
            options_end = true;
        } else if (outcome wrong = read_option(argc, argv, i, line); wrong && !line.option_error) {
            line.option_error = std::move(wrong);
        }
    }
    // A name given must be one the arrays can have as it is; a set names its
    // arrays itself.
    for (const std::optional<std::string>& name : {line.name, line.set_name}) {
        if (!line.option_error && name && c_identifier(*name) != *name) {
            line.option_error = fail(message::not_an_identifier, {*name});
        }
    }
    if (!line.option_error && line.name && line.set_name) {
        line.option_error = fail(message::options_conflict, {"--set", "--name"});
    }
    if (!line.option_error) line.option_error = needs_reduce(line);
    if (!line.option_error && line.frames_text && !(line.frames = parse_frame_size(*line.frames_text))) {
        line.option_error = fail(message::not_a_frame_size, {*line.frames_text});
    }
    // --colors is checked against the mode, once the positional arguments are read.
    const bool positional_read = !line.option_error && read_positional(positional, line);
    if (positional_read) line.option_error = read_colour_count(line);
    // A set's images are files, each named after its own.
    if (positional_read && !line.option_error && line.set_name &&
        std::find(line.images.begin(), line.images.end(), "-") != line.images.end()) {
        line.option_error = fail(message::options_conflict, {"--set", "-"});
    }
    if (line.option_error) {
        line.kind = request_kind::option_error;
    } else if (!positional_read) {
        line.kind = request_kind::usage;
    }
    return line;
}
