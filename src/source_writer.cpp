#include "source_writer.h"

#include "c_layout.h"
#include "c_source.h"
#include "console_text.h"
#include "input_file.h"
#include "messages.h"
#include "names.h"
#include "output_file.h"

write_outcome write_source_file(const run_options& options, const std::string& justfile, const std::string& of_name,
                                const input_file& input, const std::string& input_name, bool from_png, const image& img)
{
    // The console text is held until the outcome is known: an input found
    // changed reports that alone, as a failed read before the output does.
    std::string console = say(message::outputting, {of_name});
    const std::string write_error = say(message::write_output_failed, {of_name});

    output_file out;
    if (!out.open(of_name, input_name)) {
        show_text(console + say(message::open_output_failed, {of_name}));
        return write_outcome::output_failed;
    }
    // The warning for a table larger than the mode indexes, and, when pixels
    // do use the entries left out, how many: those are the pixels that change.
    std::string warning = palette_warning(options.mode, img.palette.colours);
    const text_sink sink = [&out](std::string_view text) { return out.write(text.data(), text.size()); };
    const format_result formatted = write_c_source(img, options.mode, c_identifier(justfile), sink);
    if (formatted == format_result::out_of_memory) {
        show_text(say(message::allocation_failed));
        return write_outcome::out_of_memory;
    }
    // An input rewritten in place while it was converted may have given
    // pixels of two images: that is a failed read, whatever was taken.
    if (formatted == format_result::written && !input.unchanged()) {
        show_text(say(from_png ? message::png_read_failed : message::bmp_read_failed));
        return write_outcome::input_failed;
    }
    if (formatted == format_result::written && !warning.empty()) {
        if (const std::uint64_t above = pixels_at_or_above(img, palette_limit(options.mode)); above != 0) {
            warning += say(message::pixels_changed, {std::to_string(above), std::to_string(img.pixel_count())});
        }
    }
    console += warning;
    if (formatted != format_result::written) {
        show_text(console + write_error);
        return write_outcome::output_failed;
    }
    // The console has the whole story before the output is replaced: a run
    // whose console is gone ends here and leaves the output as it was.
    if (!show_text_now(console)) {
        return write_outcome::output_failed;
    }
    if (!out.commit()) {
        show_text(write_error);
        return write_outcome::output_failed;
    }
    return write_outcome::written;
}
