/*
 * Checks an image against the pixel mode and the options, and gathers the findings as texts, each
 * with a kind and a flag for lost colour. A check returns nothing when its condition does not
 * arise, and the collecting functions keep the remaining findings in a fixed order. A set's run
 * makes just the two checks that need no image, working from pixel totals its caller passes in.
 */
#include "diagnostics.h"

#include <algorithm>

#include "display_model.h"
#include "messages.h"

namespace {

// A palette file whose entries past those the run uses are left out.
std::optional<diagnostic> palette_file_cut(pixel_mode mode, const diagnostic_options& options)
{
    // Equal counts give no warning; 20 entries with 16 in use give one, without marking a loss of
    // colour.
    if (options.palette_entries <= options.palette_in_use) return std::nullopt;
    return diagnostic{text_kind::warning,
                      say(message::warning) +
                          say(message::palette_entries_unused,
                              {options.palette_name, std::to_string(options.palette_entries),
                               std::to_string(bits_per_pixel(mode)), std::to_string(options.palette_in_use)}),
                      false,
                      {}};
}

// A palette larger than the mode indexes: its entries past the mode's count
// are left out, which matters only where pixels use them.
std::optional<diagnostic> palette_too_large(const image& img, pixel_mode mode)
{
    const std::uint32_t colours = img.palette.colours;
    if (colours <= palette_limit(mode)) return std::nullopt;
    diagnostic d;
    d.text = say(message::warning) + say(message::image_colours, {std::to_string(colours)});
    if (mode == pixel_mode::bits4) d.text += say(message::limit_4bpp);
    if (mode == pixel_mode::bits2) d.text += say(message::limit_2bpp);
    d.text += say(message::colours_ignored);
    // The pixels decide how serious this is. With a limit of 16 and a palette of 20, one pixel of
    // index 17 marks a loss of colour; if all indices are below 16, the text drops to progress,
    // which a quiet run leaves out.
    if (const std::uint64_t above = pixels_at_or_above(img, palette_limit(mode)); above != 0) {
        d.text += say(message::pixels_changed, {std::to_string(above), std::to_string(img.pixel_count())});
        d.loses_colour = true;
    } else {
        d.kind = text_kind::progress;
    }
    return d;
}

// Pixels whose index, cut to the mode's field, has no entry in the palette
// as written.
std::optional<diagnostic> indices_past_palette(const image& img, pixel_mode mode)
{
    const std::uint32_t written = entries_written(mode, img.palette);
    // The index is cut before it is compared: in a 4-bit field 18 becomes 2, so that pixel counts
    // only if fewer than 3 entries are written.
    const std::uint64_t past = pixels_at_or_above(img, written, index_field(mode));
    if (past == 0) return std::nullopt;
    return diagnostic{text_kind::warning,
                      say(message::warning) +
                          say(message::indices_past_palette,
                              {std::to_string(past), std::to_string(img.pixel_count()), std::to_string(written)}),
                      true,
                      {}};
}

// Of `pixels`, those the display draws opaque or not at all, though the file
// has them partly transparent.
std::optional<diagnostic> partly_transparent(std::uint64_t partly, std::uint64_t pixels,
                                             const diagnostic_options& options)
{
    if (options.blended || partly == 0) return std::nullopt;
    return diagnostic{text_kind::warning,
                      say(message::warning) +
                          say(message::partly_transparent, {std::to_string(partly), std::to_string(pixels)}),
                      true,
                      {}};
}

// A side the bitmap's width and height bytes cannot hold.
std::optional<diagnostic> too_wide(const image& img, const diagnostic_options& options)
{
    // A bitmap side of 0 means none was given, and the image's own side stands in, separately for
    // width and height. A side of 255 still fits a byte; 256 brings the warning unless wide images
    // are allowed.
    const std::uint32_t width = options.bitmap_width != 0 ? options.bitmap_width : img.width;
    const std::uint32_t height = options.bitmap_height != 0 ? options.bitmap_height : img.height;
    if (options.allow_wide || (width <= 255 && height <= 255)) return std::nullopt;
    return diagnostic{text_kind::warning,
                      say(message::warning) +
                          say(message::image_too_wide, {std::to_string(width), std::to_string(height)}),
                      false,
                      {}};
}

} // namespace

std::vector<diagnostic> run_diagnostics(const image& img, pixel_mode mode, const diagnostic_options& options)
{
    std::vector<diagnostic> all;
    // All five checks run before the loop starts, and their order in the list is the order of the
    // texts. The list's elements are const, so each is copied into `d`, which can then be moved
    // from.
    for (std::optional<diagnostic> d :
         {palette_file_cut(mode, options), palette_too_large(img, mode), indices_past_palette(img, mode),
          partly_transparent(img.partly_transparent, img.pixel_count(), options), too_wide(img, options)}) {
        if (d) all.push_back(std::move(*d));
    }
    return all;
}

std::vector<diagnostic> run_set_diagnostics(std::uint64_t pixels, std::uint64_t partly, pixel_mode mode,
                                            const diagnostic_options& options)
{
    std::vector<diagnostic> all;
    // The transparency check takes counts rather than an image, so it serves a whole set as well.
    for (std::optional<diagnostic> d : {palette_file_cut(mode, options), partly_transparent(partly, pixels, options)}) {
        if (d) all.push_back(std::move(*d));
    }
    return all;
}

bool any_loses_colour(const std::vector<diagnostic>& diagnostics)
{
    // False for an empty list; a text's kind plays no part.
    return std::any_of(diagnostics.begin(), diagnostics.end(), [](const diagnostic& d) { return d.loses_colour; });
}
