#include "image_set.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "console_text.h"
#include "display_colours.h"
#include "input_file.h"
#include "names.h"

namespace {

// A quiet run's lines from now on start with `who`.
void lines_about(std::string_view who)
{
    std::string prefix(who);
    prefix += ": ";
    set_line_prefix(prefix);
}

// Opens an image of the set and tells its kind.
outcome open_image(std::string_view given, input_file& in, file_kind& kind)
{
    if (!in.open(std::string(given))) return fail(message::open_input_failed, {std::string(given)});
    kind = kind_of(in);
    return std::nullopt;
}

// The image's console line, and whether its frames (`frames`, those asked
// for, made the image's) divide it.
outcome show_sides(std::string_view given, const picture_sides& sides, const read_request& reading,
                   std::optional<frame_size>& frames)
{
    const std::string w = std::to_string(sides.width);
    const std::string h = std::to_string(sides.height);
    if (!reading.frames) {
        show_text(say(message::image_size, {given, w, h}));
        return std::nullopt;
    }
    frames = frames_for(*reading.frames, sides.width, sides.height, sides.frames);
    const frame_size& f = *frames;
    image shape;
    shape.width = sides.width;
    shape.height = sides.height;
    if (!divides(f, shape)) {
        return fail(message::frames_do_not_divide,
                    {std::string(given), w, h, std::to_string(f.width), std::to_string(f.height)});
    }
    show_text(say(message::image_size_frames, {given, w, h, std::to_string(frame_count(f, shape)),
                                               std::to_string(f.width), std::to_string(f.height)}));
    return std::nullopt;
}

// The most images whose files stay open from their sides to their pixels,
// well within the usual limit of a process's files; the others are opened
// again.
constexpr std::size_t most_kept_open = 256;

// What the first pass learnt of an image: its kind and its sides.
struct image_seen {
    file_kind kind = file_kind::other;
    picture_sides sides;
};

// Every image's sides, shown, and the layout of their pixels end to end; the
// first files kept open.
outcome read_layout(const set_request& request, image_set& set, image_layout& layout,
                    std::vector<std::unique_ptr<input_file>>& kept, std::vector<image_seen>& seen)
{
    std::uint64_t pixels = 0;
    std::uint64_t preview_width = 0;
    std::uint64_t preview_height = 0;
    for (std::size_t i = 0; i < request.images.size(); ++i) {
        const std::string_view given = request.images[i];
        lines_about(given);
        auto in = std::make_unique<input_file>();
        file_kind kind = file_kind::other;
        picture_sides sides;
        if (outcome failed = open_image(given, *in, kind)) return failed;
        if (outcome failed = read_sides(*in, kind, every_frame(request.reading.frames), sides)) return failed;
        kept.push_back(kept.size() < most_kept_open ? std::move(in) : nullptr);
        seen.push_back({kind, sides});
        std::optional<frame_size>& frames = set.images[i].frames;
        if (outcome failed = show_sides(given, sides, request.reading, frames)) return failed;
        const frame_size cut = frames.value_or(frame_size{0, 0});
        layout.push_back({pixels, sides.width, sides.height, cut.width, cut.height});
        pixels += std::uint64_t{sides.width} * sides.height;
        preview_width += sides.width + (preview_width == 0 ? 0 : 1);
        preview_height = std::max<std::uint64_t>(preview_height, sides.height);
        // Past the limit, the sum stops growing where it cannot wrap.
        pixels = std::min(pixels, max_image_pixels + 1);
    }
    // Too many pixels is the set's failure.
    lines_about(set.name);
    if (pixels > max_image_pixels) return fail(message::allocation_failed);
    if (request.preview && !within_pixel_limit(preview_width, preview_height)) {
        return fail(message::allocation_failed);
    }
    return std::nullopt;
}

// Each image's pixels, into the indexer of them all; its file is closed
// once they are in.
outcome read_pixels(const set_request& request, const image_layout& layout,
                    std::vector<std::unique_ptr<input_file>>& kept, const std::vector<image_seen>& seen,
                    rgba_indexer& indexer, std::uint64_t& partly_transparent)
{
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const std::string_view given = request.images[i];
        lines_about(given);
        file_kind kind = seen[i].kind;
        if (!kept[i]) {
            kept[i] = std::make_unique<input_file>();
            if (outcome failed = open_image(given, *kept[i], kind)) return failed;
        }
        const input_file& in = *kept[i];
        if (outcome failed = add_to_set(in, kind, request.reading, seen[i].sides, indexer, partly_transparent)) {
            return failed;
        }
        // What was decoded must be what the file holds.
        if (!in.unchanged()) {
            return fail(read_failed(kind));
        }
        kept[i].reset();
    }
    return std::nullopt;
}

// The joined image cut back into the set's images, the last first, the
// joined pixels cut short behind each: the set holds at most one image's
// pixels more than its own.
outcome cut_images(const image_layout& layout, image_set& set)
{
    set.pixels = layout_pixels(layout);
    for (std::size_t i = layout.size(); i-- > 0;) {
        image& img = set.images[i].img;
        img.width = layout[i].width;
        img.height = layout[i].height;
        img.palette = set.joined.palette;
        img.indices = allocate_pixels(img.pixel_count());
        if (!img.indices) return fail(message::allocation_failed);
        std::memcpy(img.indices.get(), set.joined.indices.get() + layout[i].first,
                    static_cast<std::size_t>(img.pixel_count()));
        // What is left of the joined pixels, in a smaller block (a block the
        // system will not make smaller stays as it is).
        std::uint8_t* const joined = set.joined.indices.release();
        void* const smaller =
            std::realloc(joined, static_cast<std::size_t>(std::max<std::uint64_t>(layout[i].first, 1)));
        set.joined.indices.reset(static_cast<std::uint8_t*>(smaller != nullptr ? smaller : joined));
    }
    set.joined.indices.reset();
    set.joined.width = 0;
    set.joined.height = 0;
    return std::nullopt;
}

} // namespace

outcome name_set_images(const std::string& name, const std::vector<std::string_view>& images,
                        std::vector<std::string>& identifiers)
{
    identifiers.clear();
    const std::string palette = name + "_pal";
    // Each name in upper case, with the image it came from.
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < images.size(); ++i) {
        std::string identifier = name + "_";
        identifier += path_stem(images[i]);
        identifier = c_identifier(identifier);
        if (identifier == palette) {
            return fail(message::set_name_clash, {palette, std::string(images[i]), std::string(images[i])});
        }
        const auto [at, fresh] = seen.emplace(macro_case(identifier), i);
        if (!fresh) {
            return fail(message::set_name_clash, {identifier, std::string(images[at->second]), std::string(images[i])});
        }
        identifiers.push_back(std::move(identifier));
    }
    return std::nullopt;
}

outcome read_set(const set_request& request, image_set& set)
{
    image_layout layout;
    std::vector<std::unique_ptr<input_file>> kept;
    std::vector<image_seen> seen;
    if (outcome failed = read_layout(request, set, layout, kept, seen)) return failed;
    rgba_indexer indexer(layout, request.reading.mode, request.reading.rules, request.reading.palette,
                         request.reading.reduce);
    if (!indexer.ready()) return fail(message::allocation_failed);
    std::uint64_t partly_transparent = 0;
    if (outcome failed = read_pixels(request, layout, kept, seen, indexer, partly_transparent)) return failed;
    lines_about(set.name);
    index_report report;
    if (outcome failed = finish_indexing(indexer, set.joined, report)) {
        // A pixel's failure is about its image; too many colours, about the set.
        if (failed->what == message::not_in_palette) lines_about(request.images[report.image]);
        if (failed->what == message::too_many_colours) failed->what = message::set_too_many_colours;
        return failed;
    }
    set.joined.partly_transparent += partly_transparent;
    return cut_images(layout, set);
}
