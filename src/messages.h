// Every line the converter prints, in one table: an enum and its text. A
// conversion ("%s", "%d", "%u") in a text stands for an argument, which is
// put in as plain text: nothing in it has any special meaning.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

enum class message {
    banner,
    version,
    usage,
    help,
    echo_file,
    echo_length,
    echo_base,
    open_input_failed,
    short_file_header,
    short_info_header,
    other_format,
    unsupported_header_size,
    colour_count,
    colour_line,
    not_8bpp,
    unsupported_compression,
    bad_dimensions,
    width_not_multiple_of_4,
    padding_bytes,
    allocation_failed,
    bmp_read_failed,
    png_read_failed,
    jpeg_read_failed,
    jpeg_colour_space,
    gif_read_failed,
    webp_read_failed,
    palette_unreadable,
    too_many_colours,
    set_too_many_colours,
    not_in_palette,
    palette_without_transparency,
    colours_merged,
    reduced,
    frames_do_not_divide,
    set_name_clash,
    image_size,
    image_size_frames,
    unknown_option,
    option_needs_value,
    not_an_identifier,
    not_a_colour,
    needs_reduce,
    not_a_colour_count,
    not_a_frame_size,
    stdin_needs_name,
    options_conflict,
    try_help,
    outputting,
    open_output_failed,
    warning,
    palette_entries_unused,
    image_colours,
    limit_4bpp,
    limit_2bpp,
    colours_ignored,
    pixels_changed,
    indices_past_palette,
    partly_transparent,
    image_too_wide,
    write_output_failed,
    output_system_error,
    output_is_input,
    output_is_palette,
    output_is_another_output,
    output_not_writable,
    strict_failed,
    said_already,
    count, // the number of messages, not one itself
};

struct message_entry {
    message id;
    std::string_view text;
};

// The table, in the order the messages can appear: an entry for each
// message, which the build checks.
std::span<const message_entry> message_table();

// The text of `m` with `args` put in for its conversions, in order.
std::string say(message m, std::initializer_list<std::string_view> args = {});
std::string say(message m, std::span<const std::string> args);
