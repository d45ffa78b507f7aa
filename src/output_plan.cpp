#include "output_plan.h"

#include <vector>

#include "console_text.h"
#include "diagnostics.h"
#include "header_text.h"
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

// The output's announcement, then each diagnostic; false when the console
// could not take them.
bool show_diagnostics(const std::string& of_name, const std::vector<diagnostic>& diagnostics)
{
    show_text(say(message::outputting, {of_name}));
    for (const diagnostic& d : diagnostics) show_text(d.text, d.kind);
    return show_text_now("");
}

} // namespace

outcome write_outputs(const output_request& request, const input_file& input, const image& img)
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
    const std::vector<diagnostic> diagnostics = run_diagnostics(img, request.mode, options);
    std::string identifier = request.identifier;
    output_set outputs = outputs_for(request, img, identifier);
    outcome refused = outputs.resolve(request.inputs);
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
    if (request.strict && any_loses_colour(diagnostics)) {
        show_diagnostics(request.of_name, diagnostics);
        return fail(message::strict_failed);
    }
    outcome written = outputs.write_files();
    // An input rewritten in place while it was converted: what was decoded is
    // no longer what the file holds, a failed read, said alone. So is a want
    // of memory.
    if (!written && !input.unchanged())
        return fail(request.from_png ? message::png_read_failed : message::bmp_read_failed);
    if (written && written->what == message::allocation_failed) return written;
    // The console has the whole story before the outputs are replaced: a run
    // whose console is gone ends here and leaves them as they were.
    if (!show_diagnostics(request.of_name, diagnostics)) return fail(message::said_already);
    if (written) return written;
    return outputs.commit();
}
