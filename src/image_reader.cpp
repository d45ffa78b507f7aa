#include "image_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "bmp_header.h"
#include "bmp_pixels.h"
#include "console_text.h"
#include "display_model.h"
#include "gif_reader.h"
#include "input_file.h"
#include "jpeg_reader.h"
#include "palette_listing.h"
#include "png_reader.h"
#include "webp_reader.h"

namespace {

// The two notes for rows with padding; nothing for none.
void show_padding_notes(std::uint32_t padbytes)
{
    if (padbytes != 0) {
        show_text(say(message::width_not_multiple_of_4) + say(message::padding_bytes, {std::to_string(padbytes)}));
    }
}

// The palette an indexer made or took, listed, then the reduction's line,
// or how many of the image's colours share an entry.
void show_indexing(const image& img, const index_report& report)
{
    list_palette(img.palette);
    if (const std::optional<reduction_report>& r = report.reduced) {
        const double mean_square = static_cast<double>(r->squared_error) /
                                   (3.0 * static_cast<double>(std::max<std::uint64_t>(r->opaque_pixels, 1)));
        char rms[32];
        char psnr[32];
        std::snprintf(rms, sizeof rms, "%.2f", std::sqrt(mean_square));
        std::snprintf(psnr, sizeof psnr, "%.1f", 10.0 * std::log10(255.0 * 255.0 / mean_square));
        show_text(say(message::reduced, {std::to_string(r->colours_before), std::to_string(r->entries),
                                         std::string(rms), std::string(psnr)}));
    } else if (report.merged != 0) {
        show_text(say(message::colours_merged, {std::to_string(report.merged)}));
    }
}

// What hands decoded pixels to an indexer.
rgba_taker into(rgba_indexer& indexer)
{
    return [&indexer](const std::uint8_t* rgba, std::uint64_t count) { indexer.add_pixels(rgba, count); };
}

} // namespace

outcome finish_indexing(rgba_indexer& indexer, image& img, index_report& report)
{
    if (outcome failed = indexer.finish(img, report)) return failed;
    show_indexing(img, report);
    return std::nullopt;
}

namespace {

// The image once the indexer has every row, then what it made shown.
outcome finish_indexing(rgba_indexer& indexer, image& img)
{
    index_report report;
    return finish_indexing(indexer, img, report);
}

// The colour of an indexed image's first fully transparent entry, else black.
palette_colour own_clear_colour(const palette_table& palette)
{
    for (std::uint32_t e = 0; e < palette.colours; ++e) {
        if (palette.alpha[e] == 0) return palette.entries[e];
    }
    return {};
}

// An indexed image kept as it is under --reduce: with --colors fewer than
// the mode holds, its palette is cut to that many, which its pixels' indices
// are all below.
void keep_indexed(const read_request& request, image& img)
{
    if (request.reduce && request.reduce->colours < palette_limit(request.mode)) {
        img.palette.colours = std::min(img.palette.colours, request.reduce->colours);
    }
}

// Pixels whose index has no entry in the image's own palette have no colour
// to map: their warning ends the run.
outcome check_own_palette(const image& img)
{
    const std::uint32_t own = img.palette.colours;
    if (const std::uint64_t past = pixels_at_or_above(img, own); past != 0) {
        show_text(say(message::warning) +
                      say(message::indices_past_palette,
                          {std::to_string(past), std::to_string(img.pixel_count()), std::to_string(own)}),
                  text_kind::warning);
        return fail(message::said_already);
    }
    return std::nullopt;
}

// An indexed image's pixels as the display shows them into an indexer, a
// piece at a time, whatever the image's shape.
outcome feed_indexed(const image& img, rgba_indexer& indexer)
{
    constexpr std::uint64_t piece = 16384;
    const std::unique_ptr<std::uint8_t[]> rgba(new (std::nothrow) std::uint8_t[4 * piece]);
    if (!rgba) return fail(message::allocation_failed);
    const std::uint64_t count = img.pixel_count();
    for (std::uint64_t first = 0; first < count; first += piece) {
        const std::uint64_t n = std::min(piece, count - first);
        rgba_pixels(img, first, n, rgba.get());
        indexer.add_pixels(rgba.get(), n);
    }
    return std::nullopt;
}

// The layout of one image, cut into the frames asked for (every frame of an
// animation, those it holds one below the other).
image_layout layout_of(std::uint32_t width, std::uint32_t height, const read_request& request,
                       std::uint32_t stacked = 1)
{
    const frame_size frames = request.frames ? frames_for(*request.frames, width, height, stacked) : frame_size{0, 0};
    return {{0, width, height, frames.width, frames.height}};
}

// An indexed image's pixels mapped to the palette given, or to their display
// colours, which are listed.
outcome index_by_colours(const read_request& request, image& img)
{
    if (outcome failed = check_own_palette(img)) return failed;
    apply_to_palette(request.rules, img);
    // The rules are applied to the entries already. A transparent entry made
    // for the pixels has the background's colour, else that of the image's own.
    const colour_rules rules{std::nullopt, request.rules.background.value_or(own_clear_colour(img.palette))};
    rgba_indexer indexer(layout_of(img.width, img.height, request), request.mode, rules, request.palette,
                         request.reduce);
    if (!indexer.ready()) return fail(message::allocation_failed);
    if (outcome failed = feed_indexed(img, indexer)) return failed;
    return finish_indexing(indexer, img);
}

// A truecolour BMP: its pixels as the display shows them, indexed as they are
// decoded, then their palette listed, as a truecolour PNG's.
outcome read_truecolour_bmp(const input_file& in, const bmp_headers& headers, const read_request& request, image& img)
{
    const std::uint32_t width = image_width(headers.bmi);
    const std::uint32_t height = image_height(headers.bmi);
    if (!within_pixel_limit(width, height)) return fail(message::allocation_failed);
    // The pixels must be in the file before memory is taken for them.
    if (!rows_in_file(in, headers)) return fail(message::bmp_read_failed);
    rgba_indexer indexer(layout_of(width, height, request), request.mode, request.rules, request.palette,
                         request.reduce);
    if (!indexer.ready()) return fail(message::allocation_failed);
    if (outcome failed = decode_bmp_rgba(in, headers, into(indexer))) {
        return failed;
    }
    return finish_indexing(indexer, img);
}

// The BMP's headers, listed (an indexed one's table) and checked, then its pixels.
outcome read_bmp(const input_file& in, const read_request& request, image& img)
{
    bmp_headers headers;
    if (outcome failed = read_bmp_headers(in, headers)) return failed;
    const bool truecolour = is_truecolour(headers.bmi);
    if (!request.palette && !truecolour) list_palette(headers.palette);
    if (outcome failed = check_image_format(headers.bmi)) return failed;
    if (truecolour) return read_truecolour_bmp(in, headers, request, img);
    show_padding_notes(row_padding(headers.bmi));
    if (outcome failed = decode_bmp(in, headers, img)) return failed;
    if (indexed_again(img, request.palette, request.reduce)) return index_by_colours(request, img);
    keep_indexed(request, img);
    return std::nullopt;
}

// A grey or truecolour PNG: its pixels as the display shows them, indexed a
// row at a time as they are decoded, then their palette listed, and how many
// of its colours share an entry.
outcome read_truecolour_png(png_decoder& decoder, const read_request& request, image& img)
{
    const png_header& header = decoder.header();
    if (!within_pixel_limit(header.width, header.height)) return fail(message::allocation_failed);
    rgba_indexer indexer(layout_of(header.width, header.height, request), request.mode, request.rules, request.palette,
                         request.reduce);
    if (!indexer.ready()) return fail(message::allocation_failed);
    // An interlaced image is decoded whole: into the pixels a reduction keeps, when it keeps them.
    if (outcome failed = decoder.decode_rgba(
            [&indexer, &header](const std::uint8_t* rows, std::uint32_t count) {
                indexer.add_pixels(rows, std::uint64_t{count} * header.width);
            },
            indexer.kept_pixels())) {
        return failed;
    }
    return finish_indexing(indexer, img);
}

// The PNG's chunks up to its pixels, listed when it is indexed, then its pixels.
outcome read_png(const input_file& in, const read_request& request, image& img)
{
    png_decoder decoder;
    if (outcome failed = decoder.read_header(in)) return failed;
    if (!decoder.header().indexed) return read_truecolour_png(decoder, request, img);
    if (!request.palette) list_palette(decoder.header().palette);
    if (outcome failed = decoder.decode(img)) return failed;
    if (indexed_again(img, request.palette, request.reduce)) return index_by_colours(request, img);
    apply_to_palette(request.rules, img);
    keep_indexed(request, img);
    return std::nullopt;
}

// A JPEG's, GIF's or WebP's sides.
outcome picture_sides_of(const input_file& in, file_kind kind, bool every_frame, picture_sides& sides)
{
    switch (kind) {
    case file_kind::jpeg:
        return read_jpeg_sides(in, sides);
    case file_kind::gif:
        return read_gif_sides(in, every_frame, sides);
    case file_kind::webp:
        return read_webp_sides(in, every_frame, sides);
    default:
        return fail(message::other_format);
    }
}

// A JPEG's, GIF's or WebP's pixels, of the sides read before, to `take`:
// the read message when the file gives more or fewer (it changed).
outcome decode_picture(const input_file& in, file_kind kind, const picture_sides& sides, bool every,
                       const rgba_taker& take)
{
    const std::uint64_t expected = std::uint64_t{sides.width} * sides.height;
    std::uint64_t given = 0;
    const rgba_taker counted = at_most(expected, given, take);
    outcome failed;
    switch (kind) {
    case file_kind::jpeg:
        failed = decode_jpeg(in, counted);
        break;
    case file_kind::gif:
        failed = decode_gif(in, every, counted);
        break;
    default:
        failed = decode_webp(in, every, counted);
        break;
    }
    if (failed) return failed;
    if (given != expected) return fail(read_failed(kind));
    return std::nullopt;
}

// A JPEG, GIF or WebP: its pixels as the display shows them, indexed as
// they are decoded, then their palette listed, as a truecolour PNG's.
outcome read_picture(const input_file& in, file_kind kind, const read_request& request, image& img)
{
    picture_sides sides;
    if (outcome failed = picture_sides_of(in, kind, every_frame(request.frames), sides)) return failed;
    rgba_indexer indexer(layout_of(sides.width, sides.height, request, sides.frames), request.mode, request.rules,
                         request.palette, request.reduce);
    if (!indexer.ready()) return fail(message::allocation_failed);
    if (outcome failed = decode_picture(in, kind, sides, every_frame(request.frames), into(indexer))) return failed;
    if (outcome failed = finish_indexing(indexer, img)) return failed;
    img.stacked_frames = sides.frames;
    return std::nullopt;
}

} // namespace

outcome read_image(const input_file& in, file_kind kind, const read_request& request, image& img)
{
    switch (kind) {
    case file_kind::png:
        return read_png(in, request, img);
    case file_kind::bmp:
        return read_bmp(in, request, img);
    case file_kind::jpeg:
    case file_kind::gif:
    case file_kind::webp:
        return read_picture(in, kind, request, img);
    case file_kind::other:
        break;
    }
    return fail(message::other_format);
}

outcome read_sides(const input_file& in, file_kind kind, bool every_frame, picture_sides& sides)
{
    sides = picture_sides{};
    if (kind == file_kind::png) {
        png_decoder decoder;
        if (outcome failed = decoder.read_header(in)) return failed;
        sides.width = decoder.header().width;
        sides.height = decoder.header().height;
        return std::nullopt;
    }
    if (kind != file_kind::bmp) return picture_sides_of(in, kind, every_frame, sides);
    bmp_headers headers;
    if (outcome failed = read_bmp_headers(in, headers)) return failed;
    if (outcome failed = check_image_format(headers.bmi)) return failed;
    sides.width = image_width(headers.bmi);
    sides.height = image_height(headers.bmi);
    // A set takes memory for all its pixels before it decodes them: they
    // must be in the file first.
    if (within_pixel_limit(sides.width, sides.height) && !rows_in_file(in, headers)) {
        return fail(message::bmp_read_failed);
    }
    return std::nullopt;
}

namespace {

// An indexed image of a set: its pixels through its own palette.
outcome add_indexed(image& img, const read_request& request, rgba_indexer& indexer, std::uint64_t& partly_transparent)
{
    if (outcome failed = check_own_palette(img)) return failed;
    apply_to_palette(request.rules, img);
    partly_transparent += img.partly_transparent;
    return feed_indexed(img, indexer);
}

} // namespace

outcome add_to_set(const input_file& in, file_kind kind, const read_request& request, const picture_sides& sides,
                   rgba_indexer& indexer, std::uint64_t& partly_transparent)
{
    const message changed = read_failed(kind);
    const std::uint32_t width = sides.width;
    const std::uint32_t height = sides.height;
    if (kind == file_kind::jpeg || kind == file_kind::gif || kind == file_kind::webp) {
        return decode_picture(in, kind, sides, every_frame(request.frames), into(indexer));
    }
    image img;
    if (kind == file_kind::bmp) {
        bmp_headers headers;
        if (outcome failed = read_bmp_headers(in, headers)) return failed;
        if (outcome failed = check_image_format(headers.bmi)) return failed;
        if (image_width(headers.bmi) != width || image_height(headers.bmi) != height) return fail(changed);
        if (is_truecolour(headers.bmi)) {
            return decode_bmp_rgba(in, headers, into(indexer));
        }
        if (outcome failed = decode_bmp(in, headers, img)) return failed;
        return add_indexed(img, request, indexer, partly_transparent);
    }
    if (kind != file_kind::png) return fail(message::other_format);
    png_decoder decoder;
    if (outcome failed = decoder.read_header(in)) return failed;
    const png_header& header = decoder.header();
    if (header.width != width || header.height != height) return fail(changed);
    if (header.indexed) {
        if (outcome failed = decoder.decode(img)) return failed;
        return add_indexed(img, request, indexer, partly_transparent);
    }
    return decoder.decode_rgba(
        [&indexer, width](const std::uint8_t* rows, std::uint32_t count) {
            indexer.add_pixels(rows, std::uint64_t{count} * width);
        },
        indexer.kept_pixels());
}
