// The command line: the positional arguments (the image, or with --set the
// images, the mode, "-p") and the options, which may stand before, between or after them; "--" ends the
// options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "frames.h"
#include "image.h"
#include "pixel_mode.h"

// What the command line asks for.
enum class request_kind {
    convert,
    help,         // the first --help or -h before any "--", wherever it stands
    version,      // likewise --version
    usage,        // the positional arguments are wrong: the usage text
    option_error, // an option is wrong: its one line and the hint to --help
};

struct command_line {
    request_kind kind = request_kind::convert;
    std::optional<failure> option_error;
    std::string_view image; // the image argument as typed (a set's first)
    // With --set: the set's name, and its images as typed, in their order.
    std::optional<std::string> set_name;
    std::vector<std::string_view> images;
    pixel_mode mode = pixel_mode::bits8;
    std::optional<std::string> output;
    std::optional<std::string> name;
    std::optional<std::string> header;
    std::optional<std::string> preview;
    std::optional<std::string> palette;       // the palette file to convert to
    std::optional<palette_colour> background; // to blend partly transparent pixels over
    bool quiet = false;
    bool strict = false;
    bool allow_wide = false;
    bool reduce = false;
    bool dither = false;
    std::optional<std::string> colours_text; // --colors as typed
    std::uint32_t colours = 0;               // at most this many entries when reducing: the mode's count or --colors
    std::optional<std::string> frames_text;  // --frames as typed
    std::optional<frame_size> frames;        // the frames to cut the image into
};

command_line read_command_line(int argc, const char* const* argv);
