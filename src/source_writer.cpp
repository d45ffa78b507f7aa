#include "source_writer.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>

#include "c_layout.h"
#include "console_text.h"
#include "number_text.h"
#include "output_file.h"
#include "palette_listing.h"
#include "run_pipeline.h"

namespace {

// The pixel sequence is formatted in runs of a power of two pixels, a
// multiple of 4 so that no number spans two runs: 256 Ki for large images,
// where each write call's cost counts, and down to 64 Ki so that a small
// image has enough runs to reuse the slots' buffers, since every page of
// memory used for the first time costs several microseconds here.
std::uint64_t run_size(std::uint64_t pixels)
{
    std::uint64_t run = std::uint64_t{1} << 18;
    while (run > (std::uint64_t{1} << 16) && pixels / run < 64) run /= 2;
    return run;
}

// One run's buffers, allocated on the slot's first use.
struct run_buffers {
    std::uint64_t size = 0; // pixels the buffers have room for
    std::unique_ptr<std::uint8_t[]> pixels;
    std::unique_ptr<char[]> text;
    std::size_t text_size = 0;
    std::uint64_t above = 0; // pixels at or above the counted index
    bool out_of_memory = false;
};

bool reserve(run_buffers& b, std::uint64_t count, unsigned per_number)
{
    if (b.size >= count) return true;
    b.pixels.reset(new (std::nothrow) std::uint8_t[count]);
    b.text.reset(new (std::nothrow) char[text_capacity(count, per_number)]);
    b.size = b.pixels && b.text ? count : 0;
    b.out_of_memory = b.size == 0;
    return !b.out_of_memory;
}

// Below this many pixels (a full-screen picture of a small display and
// less) starting workers costs more than they save.
constexpr std::uint64_t parallel_pixels = std::uint64_t{1} << 20;

// How many of `pixels` are `limit` (at most 255) or more. Counted in bytes,
// 255 pixels at a time, which the compiler turns into vector code; a count
// of 64 bits per pixel it does not, and that took as long as formatting.
std::uint64_t count_at_or_above(const std::uint8_t* pixels, std::uint64_t count, unsigned limit)
{
    const auto least = static_cast<std::uint8_t>(limit);
    std::uint64_t total = 0;
    while (count > 0) {
        const auto block = static_cast<unsigned>(std::min<std::uint64_t>(count, 255));
        std::uint8_t in_block = 0;
        for (unsigned i = 0; i < block; ++i) in_block = static_cast<std::uint8_t>(in_block + (pixels[i] >= least));
        total += in_block;
        pixels += block;
        count -= block;
    }
    return total;
}

// Prints the console text and makes sure it has left the process.
bool show(const std::string& console)
{
    return show_text_now(console);
}

} // namespace

body_outcome write_bitmap_body(const text_sink& sink, const run_options& options, const pixel_rows& pixels,
                               unsigned limit, std::uint64_t& above)
{
    const unsigned per_number = pixels_per_number(options);
    std::array<run_buffers, pipeline_slots> slots;
    const std::uint64_t run_pixels = run_size(pixels.size());
    const std::uint64_t runs = (std::uint64_t{pixels.size()} + run_pixels - 1) / run_pixels;
    std::uint64_t written = 0; // runs the sink has taken; a pipeline starts from the first of the rest
    std::uint64_t start = 0;
    const fill_step fill = [&](std::uint64_t k, std::size_t slot) {
        run_buffers& b = slots[slot];
        const std::uint64_t first = (start + k) * run_pixels;
        const std::uint64_t count = std::min<std::uint64_t>(run_pixels, pixels.size() - first);
        if (!reserve(b, count, per_number)) return false;
        switch (pixels.take(first, count, b.pixels.get())) {
        case take_result::taken:
            break;
        case take_result::read_failed:
            return false;
        case take_result::out_of_memory:
            b.out_of_memory = true;
            return false;
        }
        b.text_size = static_cast<std::size_t>(
            format_run(b.text.get(), b.pixels.get(), first, count, per_number, pixels.width()) - b.text.get());
        b.above = limit > 255 ? 0 : count_at_or_above(b.pixels.get(), count, limit);
        return true;
    };
    above = 0;
    const drain_step drain = [&](std::size_t slot) {
        ++written;
        above += slots[slot].above;
        return sink(slots[slot].text.get(), slots[slot].text_size);
    };

    // PNG rows are decoded in order, one after another: only the calling
    // thread takes them.
    unsigned workers = pixels.size() >= parallel_pixels && !pixels.from_png() ? pipeline_workers : 0;
    for (;;) {
        const pipeline_result result = run_pipeline(runs - start, fill, drain, workers);
        switch (result.end) {
        case pipeline_end::completed:
            return body_outcome::written;
        case pipeline_end::drain_failed:
            return body_outcome::output_failed;
        case pipeline_end::fill_failed:
            break;
        }
        if (!slots[result.slot].out_of_memory) return body_outcome::input_failed;
        if (workers == 0) return body_outcome::out_of_memory;
        // Short of memory: the other slots' buffers go, and the runs not yet
        // written are done again with fewer workers.
        workers /= 2;
        for (std::size_t i = 1; i < slots.size(); ++i) slots[i] = run_buffers{};
        slots[0].out_of_memory = false;
        start = written;
    }
}

write_outcome write_source_file(const run_options& options, const std::string& justfile, const std::string& of_name,
                                const std::string& input, std::uint32_t colours, const RGBQUAD* palette,
                                const pixel_rows& pixels)
{
    // The console text is held until the outcome is known: a pixel read that
    // fails part way reports that alone, as if it had failed before the output.
    std::string console = "Outputting c file: " + of_name + "\n";
    const std::string write_error = "error writing out file " + of_name + "\n";

    const char* const read_failure = pixels.from_png() ? png_read_error_message : read_error_message;

    output_file out;
    if (!out.open(of_name, input)) {
        show(console + "error opening out file " + of_name + "\n");
        return write_outcome::output_failed;
    }
    // The warning for a table larger than the mode indexes, and, when pixels
    // do use the entries left out, how many: those are the pixels that change.
    std::string warning = palette_warning(options, colours);
    const unsigned counted = warning.empty() ? 256 : palette_limit(options);

    const std::string identifier = c_identifier(justfile);
    const auto put = [&out](const std::string_view text) { return out.write(text.data(), text.size()); };
    bool ok = put(file_opening(options)) && put(palette_array(options, identifier, colours, palette)) &&
              put(bitmap_opening(identifier, pixels.width(), pixels.height()));
    if (ok) {
        const text_sink sink = [&out](const char* data, std::size_t size) { return out.write(data, size); };
        std::uint64_t above = 0;
        const body_outcome body = write_bitmap_body(sink, options, pixels, counted, above);
        if (body == body_outcome::input_failed) {
            show(read_failure);
            return write_outcome::input_failed;
        }
        if (body == body_outcome::out_of_memory) {
            show(allocation_error_message);
            return write_outcome::out_of_memory;
        }
        // An input rewritten while it was read may have given pixels of two
        // images: that is a failed read, whatever was taken.
        if (body == body_outcome::written && !pixels.input_unchanged()) {
            show(read_failure);
            return write_outcome::input_failed;
        }
        ok = body == body_outcome::written && put(file_closing);
        if (ok && above != 0) {
            warning += std::to_string(above) + " of " + std::to_string(pixels.size()) +
                       " pixels use colors above this limit.\n";
        }
    }
    console += warning;
    if (!ok) {
        show(console + write_error);
        return write_outcome::output_failed;
    }
    // The console has the whole story before the output is replaced: a run
    // whose console is gone ends here and leaves the output as it was.
    if (!show(console)) {
        return write_outcome::output_failed;
    }
    if (!out.commit()) {
        show(write_error);
        return write_outcome::output_failed;
    }
    return write_outcome::written;
}
