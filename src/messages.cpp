/*
 * Holds the text of each message in one constant table indexed by the message enum, and turns a
 * message and its arguments into a finished string. A compile-time check proves that the table's
 * order matches the enum, so a lookup is a plain index with no search. Both forms of `say` go
 * through one template, which copies the text and puts the arguments in place of its conversions
 * from left to right. The arguments arrive as text already, so no printf formatting takes place
 * and the letter of a conversion has no effect on the result. Nothing here prints or keeps
 * changing state.
 */
#include "messages.h"

#include <array>

namespace {

// The array's size comes from `message::count`, so an entry too many does not compile, while one
// too few leaves a default entry at the end. A new message needs its entry at the same place as in
// the enum. The order of the conversions in a text is the order in which callers must give the
// arguments, so rewording a text so that two of them swap means changing its callers too.
constexpr std::array<message_entry, static_cast<std::size_t>(message::count)> table = {{
    {message::banner, "Vantoro BMP to Vantoro bitmap conversion utility\n"},
    {message::version, "bmp2vantoro %s\n"},
    {message::usage, "%s: usage:\n\t%s infile -2/-4 [-p]\nwhere\n\tinfile is an 8bpp Microsoft(tm) BMP file\n"
                     "\t-2 will generate 2-bit colors\n\t-4 will generate 4-bit colors\n"
                     "\t-p will include palette in output\n"},
    {message::help,
     "Usage: %s [OPTION]... IMAGE -2|-4|-8 [-p]\n"
     "Converts IMAGE, a PNG, JPEG, GIF, WebP or BMP file, into C source for a Vantoro display.\n"
     "\n"
     "  -8                  one palette index per byte, up to 256 colours\n"
     "  -4                  two indices per byte, 16 colours\n"
     "  -2                  four indices per byte, 4 colours\n"
     "  -p                  accepted and ignored: the palette array is always written\n"
     "  -o, --output FILE   the C source to write (by default IMAGE less its extension, plus .c)\n"
     "      --name NAME     name the arrays NAME and NAME_pal (a C identifier)\n"
     "      --header FILE   also write a header that declares the arrays with their sizes\n"
     "      --preview FILE  also write an RGBA PNG of what the display shows\n"
     "      --set NAME      convert every IMAGE into one source with one palette: NAME_pal, NAME_STEM\n"
     "      --frames WxH    cut each image into frames of W x H pixels, an array of frames\n"
     "      --palette FILE  use this palette (an indexed PNG, an 8-bit BMP or a GIMP .gpl), in its order\n"
     "      --background RRGGBB  blend partly transparent pixels over this colour\n"
     "      --reduce        when the colours do not fit the mode, choose the mode's count of them\n"
     "      --dither        with --reduce, diffuse each pixel's error to its neighbours\n"
     "      --colors N      with --reduce, at most N palette entries (1 to the mode's count)\n"
     "  -q, --quiet         show only warnings and failures, each line after IMAGE and a colon\n"
     "      --strict        fail, writing nothing, when pixels lose their colour\n"
     "      --allow-wide    no warning for a side past 255: the image is meant to be that large\n"
     "  -h, --help          show this help\n"
     "      --version       show the version\n"
     "  --                  end the options\n"
     "\n"
     "The manual: man bmp2vantoro, or bmp2vantoro.txt beside the program on Windows.\n"},
    {message::echo_file, "file: %s "},
    {message::echo_length, "strlen file: %d "},
    {message::echo_base, "justfile: %s "},
    {message::open_input_failed, "Error opening input file %s\n"},
    {message::short_file_header, "Error reading BMP header\n"},
    {message::short_info_header, "Error reading BMP info\n"},
    {message::other_format, "Only PNG, JPEG, GIF, WebP and BMP files are supported\n"},
    {message::unsupported_header_size, "Unsupported BMP header size %u\n"},
    {message::colour_count, "Number of colours used: %d\n"},
    // The index with one more space when it is 9 or less, each component
    // padded to three digits.
    {message::colour_line, "Colour: %d r:%d g:%d b:%d\n"},
    {message::not_8bpp, "Only 1, 4, 8, 16, 24 and 32bpp BMP files are supported\n"},
    {message::unsupported_compression, "Unsupported BMP compression %u\n"},
    {message::bad_dimensions, "Invalid BMP dimensions %d x %d\n"},
    {message::width_not_multiple_of_4, "Width is not divisible by 4\n"},
    {message::padding_bytes, "Ignoring %d padding bytes at each line\n"},
    {message::allocation_failed, "Error allocating temporary data buffer, is image too big?\n"},
    {message::bmp_read_failed, "error reading BMP data\n"},
    {message::png_read_failed, "error reading PNG data\n"},
    {message::jpeg_read_failed, "error reading JPEG data\n"},
    {message::jpeg_colour_space, "Only grey and color JPEG files are supported\n"},
    {message::gif_read_failed, "error reading GIF data\n"},
    {message::webp_read_failed, "error reading WebP data\n"},
    {message::palette_unreadable, "Error reading palette file %s\n"},
    {message::too_many_colours,
     "The image has %u colors as the display shows them; %ubpp mode allows %u.\nUse --reduce to choose %u of them.\n"},
    {message::set_too_many_colours,
     "The set has %u colors as the display shows them; %ubpp mode allows %u.\nUse --reduce to choose %u of them.\n"},
    {message::not_in_palette,
     "%u of %u pixels have colors that are not in the palette %s; the first, at x %u y %u, is #%s.\n"},
    {message::palette_without_transparency,
     "The image has transparent pixels, but the palette %s has no transparent entry.\n"},
    {message::colours_merged, "%u colors of the image look the same in RGB565 as another and share its entry.\n"},
    // The error's figures are given as text, with two and one decimals.
    {message::reduced, "Reduced %u colors to %u; the RMS error is %s per channel (PSNR %s dB).\n"},
    {message::frames_do_not_divide, "The image %s is %u x %u pixels, which frames of %u x %u do not divide.\n"},
    {message::set_name_clash, "Two images of the set would both be named %s: %s and %s.\n"},
    {message::image_size, "Image %s: %u x %u pixels\n"},
    {message::image_size_frames, "Image %s: %u x %u pixels, %u frames of %u x %u\n"},
    {message::unknown_option, "Unknown option %s\n"},
    {message::option_needs_value, "Option %s needs a value\n"},
    {message::not_an_identifier,
     "%s is not a name the arrays can have: it must be a C identifier, not a keyword or a <stdint.h> name\n"},
    {message::not_a_colour, "%s is not a color: give it as RRGGBB\n"},
    {message::needs_reduce, "Option %s needs --reduce\n"},
    {message::not_a_colour_count, "%s is not a color count for %ubpp mode: give 1 to %u\n"},
    {message::not_a_frame_size, "%s is not a frame size: give WxH or all\n"},
    {message::stdin_needs_name, "Reading standard input needs --name or --output\n"},
    {message::options_conflict, "Options %s and %s cannot be used together\n"},
    {message::try_help, "Try '%s --help' for more information.\n"},
    {message::outputting, "Outputting c file: %s\n"},
    {message::open_output_failed, "error opening out file %s\n"},
    {message::warning, "WARNING! \n"},
    {message::palette_entries_unused, "The palette %s has %u entries; %ubpp mode uses the first %u.\n"},
    {message::image_colours, "Your image has %d different colors.\n"},
    {message::limit_4bpp, "But 4bpp mode only allows 16 different colors in the palette.\n"},
    {message::limit_2bpp, "But 2bpp mode only allows 4 different colors in the palette.\n"},
    {message::colours_ignored, "The program will automatically IGNORE any colors used above this limit.\n"},
    {message::pixels_changed, "%u of %u pixels use colors above this limit.\n"},
    {message::indices_past_palette, "%u of %u pixels use indices past the %u colors in the palette.\n"},
    {message::partly_transparent,
     "%u of %u pixels are partly transparent; the display draws them opaque or not at all.\n"},
    {message::image_too_wide,
     "The image is %u x %u pixels, but the bitmap's width and height bytes hold at most 255.\n"},
    {message::write_output_failed, "error writing out file %s\n"},
    // Why an output could not be opened or written: the system's own text, or what the name reaches.
    {message::output_system_error, "%s\n"},
    {message::output_is_input, "It is the input file.\n"},
    {message::output_is_palette, "It is the palette file.\n"},
    {message::output_is_another_output, "It is also another output of this run.\n"},
    {message::output_not_writable, "It is not a file that can be written.\n"},
    {message::strict_failed, "Nothing was written: --strict does not allow pixels to lose their color.\n"},
    // The run has said why it ends (a warning that fails it) or cannot say
    // more (a console that is gone): nothing more is shown.
    {message::said_already, ""},
}};

// The table is indexed by the enum: each entry stands at its own place, so an
// entry left out leaves a default one, whose message is the first, out of place.
constexpr bool in_enum_order()
{
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The first entry out of place ends the check. If the entry for value 5 were left out, the
        // one for 6 would stand at index 5 and the comparison would fail there.
        if (static_cast<std::size_t>(table[i].id) != i) return false;
    }
    return true;
}
// Makes a misplaced entry a build error; without it, `put_in` would show another message's text.
static_assert(in_enum_order());

// The conversions the texts may use: a percent sign and one letter, with no width, precision or
// flags. Something like %5d or %x would not be recognised and would be shown as written, so
// padding has to be in the argument already.
bool is_conversion(char c)
{
    return c == 's' || c == 'd' || c == 'u';
}

} // namespace

// A view of the whole table in enum order. The table has static storage, so the span stays valid
// for the whole run and nothing is copied.
std::span<const message_entry> message_table()
{
    return table;
}

namespace {

// A template because an initializer list and a span share no base type; it needs only `begin` and
// `end` from either. For example, "Image %s: %u x %u pixels" with a.png, 32 and 16 gives "Image
// a.png: 32 x 16 pixels".
template <typename Args>
std::string put_in(message m, const Args& args)
{
    // The index is not checked, so `m` must be a real message: `message::count` would read past
    // the table's end.
    const std::string_view text = table[static_cast<std::size_t>(m)].text;
    std::string out;
    // The 32 is only room for the arguments, to save reallocations; longer ones make the string
    // grow as usual.
    out.reserve(text.size() + 32);
    auto arg = args.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The order of the tests matters: the length is checked before the next character is read,
        // so a percent sign that ends the text is copied as it is. Once the arguments run out, the
        // conversions left over are copied too, and arguments beyond the last conversion are
        // ignored. There is no escape for a percent sign: two in a row come out as two.
        if (text[i] == '%' && i + 1 < text.size() && is_conversion(text[i + 1]) && arg != args.end()) {
            // The argument goes straight to the output and is never scanned, so a file name that
            // contains %s is shown unchanged and takes no other argument's place.
            out += *arg++;
            // Steps onto the conversion's letter, and the loop's own step then passes it. Just two
            // characters are replaced, so "%ubpp" with 4 gives "4bpp".
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

// For arguments written out in the call. The views need to last only until it returns, since the
// result owns its characters.
std::string say(message m, std::initializer_list<std::string_view> args)
{
    return put_in(m, args);
}

// For arguments already gathered as strings, whose number may be known only at run time.
std::string say(message m, std::span<const std::string> args)
{
    return put_in(m, args);
}
