#include "output_plan.h"

#include <vector>

#include "console_text.h"
#include "diagnostics.h"
#include "header_text.h"
#include "image_set.h"
#include "input_file.h"
#include "output_set.h"
#include "preview_png.h"
#include "source_text.h"

namespace {

// The run's outputs in their order: the C source, the header, the preview.
// Their writers hold the request, the image and the arrays' name, which
// outlive the set.
output_set outputs_for(const output_request& request, const image& img, const std::string& identifier)
{
    output_set set;
    const output_request* r = &request;
    const image* i = &img;
    const std::string* name = &identifier;
    // An image meant to be wide has its sides written as the bytes hold them.
    const wide_sides sides = r->allow_wide ? wide_sides::as_bytes : wide_sides::as_they_are;
    const text_writer source = [r, i, name, sides](const text_sink& sink) {
        if (r->frames) return write_c_source_frames(*i, r->mode, *name, *r->frames, sink, sides);
        return write_c_source(*i, r->mode, *name, sink, sides);
    };
    if (r->source_to_standard_output) {
        set.add_standard_output(r->of_name, source);
    } else {
        set.add(r->of_name, source);
    }
    if (r->header) {
        // A header whose text is the same is left as it is, time and all.
        set.add(
            *r->header,
            [r, i, name](const text_sink& sink) { return sink(c_header_text(*i, r->mode, *name, r->frames)); }, true);
    }
    if (r->preview) {
        set.add(*r->preview, [r, i](const text_sink& sink) { return write_preview(*i, r->mode, sink); });
    }
    return set;
}

// The outputs of a set: its C source, its header and its preview.
output_set outputs_for_set(const output_request& request, const image_set& set,
                           const std::vector<named_bitmap>& bitmaps)
{
    output_set outputs;
    const output_request* r = &request;
    const image_set* s = &set;
    const std::vector<named_bitmap>* b = &bitmaps;
    const wide_sides sides = r->allow_wide ? wide_sides::as_bytes : wide_sides::as_they_are;
    const text_writer source = [r, s, b, sides](const text_sink& sink) {
        return write_set_source(*b, s->joined.palette, r->mode, s->name, sink, sides);
    };
    if (r->source_to_standard_output) {
        outputs.add_standard_output(r->of_name, source);
    } else {
        outputs.add(r->of_name, source);
    }
    if (r->header) {
        outputs.add(
            *r->header,
            [r, s, b](const text_sink& sink) { return sink(c_set_header_text(*b, s->joined, r->mode, s->name)); },
            true);
    }
    if (r->preview) {
        outputs.add(*r->preview, [r, s](const text_sink& sink) {
            std::vector<const image*> images;
            for (const set_image& i : s->images) images.push_back(&i.img);
            return write_set_preview(images, r->mode, sink);
        });
    }
    return outputs;
}

// The output's announcement, then each diagnostic, a set's about an image
// after that image in a quiet run; false when the console could not take
// them.
bool show_diagnostics(const std::string& of_name, const std::vector<diagnostic>& diagnostics,
                      const std::string& run_prefix = std::string())
{
    show_text(say(message::outputting, {of_name}));
    for (const diagnostic& d : diagnostics) {
        if (!d.about.empty()) set_line_prefix(d.about + ": ");
        show_text(d.text, d.kind);
        if (!d.about.empty()) set_line_prefix(run_prefix);
    }
    return show_text_now("");
}

// The diagnostics' options for a request.
diagnostic_options options_for(const output_request& request)
{
    diagnostic_options options{request.allow_wide,
                               request.blended,
                               request.palette_name,
                               request.palette_entries,
                               request.palette_in_use,
                               0,
                               0};
    if (request.frames) {
        options.bitmap_width = request.frames->width;
        options.bitmap_height = request.frames->height;
    }
    return options;
}

// Opened outputs written, once the diagnostics are shown: a strict run's
// failure, or the outputs committed. `unchanged` tells whether the inputs
// are as they were read.
outcome write_opened(const output_request& request, output_set& outputs, const std::vector<diagnostic>& diagnostics,
                     bool (*unchanged)(const void*), const void* inputs, const std::string& run_prefix)
{
    if (request.strict && any_loses_colour(diagnostics)) {
        show_diagnostics(request.of_name, diagnostics, run_prefix);
        return fail(message::strict_failed);
    }
    outcome written = outputs.write_files();
    // An input rewritten in place while it was converted: what was decoded is
    // no longer what the file holds, a failed read, said alone. So is a want
    // of memory.
    if (!written && !unchanged(inputs)) return fail(request.read_failed);
    if (written && written->what == message::allocation_failed) return written;
    // The console has the whole story before the outputs are replaced: a run
    // whose console is gone ends here and leaves them as they were.
    if (!show_diagnostics(request.of_name, diagnostics, run_prefix)) return fail(message::said_already);
    if (written) return written;
    return outputs.commit();
}

} // namespace

outcome write_outputs(const output_request& request, const input_file& input, const image& img)
{
    const std::vector<diagnostic> diagnostics = run_diagnostics(img, request.mode, options_for(request));
    std::string identifier = request.identifier;
    output_set outputs = outputs_for(request, img, identifier);
    outcome refused = outputs.resolve(request.inputs, request.palette_name);
    // A stream (a FIFO, standard output) has no name of its own to give the arrays.
    if (!refused && request.file_identifier) {
        const target_kind kind = outputs.target(0).kind;
        if (kind == target_kind::absent || kind == target_kind::file) identifier = *request.file_identifier;
    }
    if (!refused) refused = outputs.open();
    if (refused) {
        show_text(say(message::outputting, {request.of_name}));
        return refused;
    }
    return write_opened(
        request, outputs, diagnostics, [](const void* in) { return static_cast<const input_file*>(in)->unchanged(); },
        &input, std::string());
}

outcome write_set_outputs(const output_request& request, const image_set& set)
{
    // The set's warnings count the pixels of all its images; a side too
    // large is about its image.
    diagnostic_options options = options_for(request);
    const bool allow_wide = options.allow_wide;
    std::vector<diagnostic> diagnostics =
        run_set_diagnostics(set.pixels, set.joined.partly_transparent, request.mode, options);
    options = diagnostic_options{};
    options.allow_wide = allow_wide;
    options.blended = true;
    std::vector<named_bitmap> bitmaps;
    for (const set_image& i : set.images) {
        bitmaps.push_back({&i.img, i.identifier, i.frames});
        options.bitmap_width = i.frames ? i.frames->width : 0;
        options.bitmap_height = i.frames ? i.frames->height : 0;
        for (diagnostic& d : run_diagnostics(i.img, request.mode, options)) {
            d.about = i.given;
            diagnostics.push_back(std::move(d));
        }
    }
    output_set outputs = outputs_for_set(request, set, bitmaps);
    outcome refused = outputs.resolve(request.inputs, request.palette_name);
    if (!refused) refused = outputs.open();
    if (refused) {
        show_text(say(message::outputting, {request.of_name}));
        return refused;
    }
    // Each image was checked once decoded.
    return write_opened(
        request, outputs, diagnostics, [](const void*) { return true; }, nullptr, set.name + ": ");
}
