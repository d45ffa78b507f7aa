// An image as the display shows it, for input that is not already the
// display's palette: truecolour and grey pixels given as 8-bit RGBA, and
// indexed images whose entries are partly transparent or that are to take
// another palette. Each pixel's colour is its RGB565 value; the transparency
// rules decide which pixels are transparent.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "colour_reduction.h"
#include "failure.h"
#include "image.h"
#include "pixel_mapping.h"
#include "pixel_mode.h"
#include "transparency.h"

// A palette to convert to, in its order, and the name it was given by.
struct given_palette {
    std::string name;
    palette_table table;
    std::optional<std::uint32_t> transparent; // the entry for transparent pixels
    std::uint32_t entries_in_file = 0;        // all the file's entries, which may be more than are kept
};

struct colour_census;

// What indexing found beside the image.
struct index_report {
    std::uint32_t merged = 0; // 8-bit colours that share an entry with another
    std::optional<reduction_report> reduced;
    std::size_t image = 0; // the image of the layout a pixel's failure is about
};

// Indexes an image given as rows of 8-bit RGBA, top row first: by the
// palette of its display colours, or by a given palette, reduced when the
// colours do not fit and a reduction is asked for. A small table keeps the
// entries of the pixel values seen last, which holds every colour of most
// images that fit a mode.
class rgba_indexer {
public:
    rgba_indexer(std::uint32_t width, std::uint32_t height, pixel_mode mode, const colour_rules& rules,
                 const given_palette* palette, const std::optional<reduction>& reduce = std::nullopt);
    // The same for several images laid end to end, which take one palette: their
    // pixels come in the layout's order, and the image `finish` gives is one
    // row of them all, for its user to cut.
    rgba_indexer(image_layout layout, pixel_mode mode, const colour_rules& rules, const given_palette* palette,
                 const std::optional<reduction>& reduce = std::nullopt);
    ~rgba_indexer();
    rgba_indexer(const rgba_indexer&) = delete;
    rgba_indexer& operator=(const rgba_indexer&) = delete;

    // False when memory for the indices or the tables could not be had.
    bool ready() const;

    // The next `count` pixels in reading order; they may stand where
    // `kept_pixels` points.
    void add_pixels(const std::uint8_t* rgba, std::uint64_t count);

    // With a reduction, where the next pixels are kept (4 bytes each, the
    // rest of the images), which a decoder that needs a whole image may
    // decode into; else null.
    std::uint8_t* kept_pixels() { return shown_ ? shown_.get() + 4 * pixels_done_ : nullptr; }

    // The image, once every row is in, or why it cannot be indexed: by the
    // display colours, a palette of them, a transparent entry first where any
    // pixel is transparent, then by rising luminance, each entry's 8-bit
    // colour that of its first pixel, failing when they do not fit the mode
    // or --colors, or reduced to fit when a reduction is asked for; by a
    // given palette, the entries the mode holds, each pixel the first entry of
    // its display colour, failing on the first pixel without one, or, with a
    // reduction, each pixel mapped to the nearest entry. The pixels the file
    // makes partly transparent are added to `img`'s count.
    outcome finish(image& img, index_report& report);

private:
    struct recent_pixel {
        std::uint32_t pixel;
        std::uint32_t entry;
    };

    std::uint32_t entry_of(const std::uint8_t* px, std::uint64_t p);
    bool must_reduce() const;
    outcome order_entries(image& img, std::uint32_t& merged);
    void keep_shown(const std::uint8_t* rgba, std::uint64_t first, std::uint64_t count);
    outcome reduce(image& img, reduction_report& report);

    image_layout layout_;
    std::uint64_t count_; // the pixels of all the images
    pixel_mode mode_;
    colour_rules rules_;
    const given_palette* palette_;
    std::optional<reduction> reduce_;
    std::uint32_t limit_; // the most entries: the mode's count, or the reduction's
    pixel_buffer indices_;
    pixel_buffer shown_; // with a reduction: each pixel as the rules show it, RGBA
    std::unique_ptr<colour_census> census_;
    std::array<recent_pixel, 1024> recent_{};
    std::uint64_t pixels_done_ = 0;
    std::uint64_t partly_transparent_ = 0;
    // With a given palette: the entries it has for the mode, its transparent
    // entry (or -1), and the pixels that have none.
    std::uint32_t used_ = 0;
    int clear_ = -1;
    std::uint64_t missing_ = 0;
    std::uint64_t first_missing_ = 0;
    palette_colour missing_colour_;
    bool transparent_without_entry_ = false;
};

// Whether an indexed image is indexed again by its pixels' colours: to take
// the palette given, or under a reduction when its pixels use an index at or
// past the entries it may have. The indexer then decides whether the colours
// are reduced (`finish`): the decision to reduce is made here, in two steps.
bool indexed_again(const image& img, const given_palette* palette, const std::optional<reduction>& reduce);

// `count` pixels of an indexed image from pixel `first` in reading order, as
// 8-bit RGBA as the display shows them, into `out`: clear where the entry is
// fully transparent, opaque elsewhere (an entry the file makes partly
// transparent has no threshold).
void rgba_pixels(const image& img, std::uint64_t first, std::uint64_t count, std::uint8_t* out);

// For an indexed image: counts the pixels whose entry is partly transparent,
// and blends those entries over the background when there is one.
void apply_to_palette(const colour_rules& rules, image& img);
