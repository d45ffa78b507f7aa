#include "source_writer.h"

#include <memory>
#include <vector>

#include "c_header.h"
#include "c_layout.h"
#include "c_source.h"
#include "console_text.h"
#include "input_file.h"
#include "messages.h"
#include "output_file.h"
#include "preview.h"

namespace {

// How many of the image's pixels have an index that, cut to the mode's
// field, has no entry in the palette as written.
std::uint64_t pixels_past_palette(const image& img, pixel_mode mode)
{
    return pixels_at_or_above(img, colours_written(mode, img.palette),
                              static_cast<std::uint8_t>(palette_limit(mode) - 1));
}

// Shows the warnings: a colour warning whose table's left-out entries no
// pixel uses is a note, which a quiet run does not show.
bool show_warnings(const image_warnings& w)
{
    show_text(w.colour, w.colour_lost ? text_kind::warning : text_kind::progress);
    return show_text_now(w.pixels, text_kind::warning);
}

// One output besides the C source: its name, text and file.
struct extra_output {
    std::string name;
    std::string text;
    std::unique_ptr<output_file> file;
};

std::string existing_text(const std::string& name)
{
    input_file in;
    if (!in.open(name)) return {};
    const std::int64_t size = in.size();
    if (size <= 0 || size > (std::int64_t{1} << 24)) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    const std::size_t got = in.read_at(0, reinterpret_cast<std::uint8_t*>(text.data()), text.size());
    text.resize(got);
    return text;
}

} // namespace

image_warnings warnings_for(const image& img, pixel_mode mode)
{
    image_warnings w;
    w.colour = palette_warning(mode, img.palette.colours);
    const std::string all = std::to_string(img.pixel_count());
    if (!w.colour.empty()) {
        if (const std::uint64_t above = pixels_at_or_above(img, palette_limit(mode)); above != 0) {
            w.colour += say(message::pixels_changed, {std::to_string(above), all});
            w.colour_lost = true;
        }
    }
    if (const std::uint64_t past = pixels_past_palette(img, mode); past != 0) {
        w.pixels += say(message::warning) +
                    say(message::indices_past_palette,
                        {std::to_string(past), all, std::to_string(colours_written(mode, img.palette))});
    }
    w.colours_lost = w.colour_lost || !w.pixels.empty();
    if (img.width > 255 || img.height > 255) {
        w.pixels += say(message::warning) +
                    say(message::image_too_wide, {std::to_string(img.width), std::to_string(img.height)});
    }
    return w;
}

write_outcome write_outputs(const output_request& request, const input_file& input, const image& img)
{
    const pixel_mode mode = request.options.mode;
    // The console text is held until the outcome is known: an input found
    // changed reports that alone, as a failed read before the output does.
    const std::string console = say(message::outputting, {request.of_name});
    const auto fail = [&console](message why, const std::string& name) {
        show_text(console);
        show_text(say(why, {name}), text_kind::failure);
        return write_outcome::output_failed;
    };

    output_file out;
    if (!out.open(request.of_name, request.input_name)) return fail(message::open_output_failed, request.of_name);
    std::vector<extra_output> extras;
    if (request.header) {
        // A header whose text is the same is left as it is, time and all.
        std::string text = c_header_text(img, mode, request.identifier);
        if (existing_text(*request.header) != text) extras.push_back({*request.header, std::move(text), nullptr});
    }
    if (request.preview) {
        std::vector<std::uint8_t> png;
        switch (preview_png(img, mode, png)) {
        case preview_result::made:
            break;
        case preview_result::out_of_memory:
            show_text(say(message::allocation_failed), text_kind::failure);
            return write_outcome::out_of_memory;
        case preview_result::failed:
            return fail(message::write_output_failed, *request.preview);
        }
        extras.push_back({*request.preview, std::string(png.begin(), png.end()), nullptr});
    }
    for (extra_output& extra : extras) {
        extra.file = std::make_unique<output_file>();
        if (!extra.file->open(extra.name, request.input_name)) return fail(message::open_output_failed, extra.name);
    }

    const image_warnings warnings = warnings_for(img, mode);
    if (request.strict && warnings.colours_lost) {
        show_text(console);
        show_warnings(warnings);
        return write_outcome::colours_lost;
    }
    const text_sink sink = [&out](std::string_view text) { return out.write(text.data(), text.size()); };
    const format_result formatted = write_c_source(img, mode, request.identifier, sink);
    if (formatted == format_result::out_of_memory) {
        show_text(say(message::allocation_failed), text_kind::failure);
        return write_outcome::out_of_memory;
    }
    // An input rewritten in place while it was converted: what was decoded
    // is no longer what the file holds, a failed read.
    if (formatted == format_result::written && !input.unchanged()) {
        show_text(say(request.from_png ? message::png_read_failed : message::bmp_read_failed), text_kind::failure);
        return write_outcome::input_failed;
    }
    // A write that fails: the whole story, then the file that could not be written.
    const auto write_failed = [&](const std::string& name) {
        show_text(console);
        show_warnings(warnings);
        show_text(say(message::write_output_failed, {name}), text_kind::failure);
        return write_outcome::output_failed;
    };
    if (formatted != format_result::written) return write_failed(request.of_name);
    for (extra_output& extra : extras) {
        if (!extra.file->write(extra.text.data(), extra.text.size())) return write_failed(extra.name);
    }
    // The console has the whole story before the outputs are replaced: a run
    // whose console is gone ends here and leaves them as they were.
    show_text(console);
    if (!show_warnings(warnings)) return write_outcome::output_failed;
    if (!out.commit()) {
        show_text(say(message::write_output_failed, {request.of_name}), text_kind::failure);
        return write_outcome::output_failed;
    }
    for (extra_output& extra : extras) {
        if (!extra.file->commit()) {
            show_text(say(message::write_output_failed, {extra.name}), text_kind::failure);
            return write_outcome::output_failed;
        }
    }
    return write_outcome::written;
}
