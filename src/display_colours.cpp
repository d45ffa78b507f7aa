#include "display_colours.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "display_model.h"
#include "dither_fitting.h"
#include "feature_weights.h"
#include "palette_order.h"
#include "pixel_mapping.h"
#include "rgb565.h"

namespace {

shown_pixel shown(const std::uint8_t* px, const colour_rules& rules)
{
    return shown(palette_colour{px[0], px[1], px[2]}, px[3], rules);
}

// Zeroed memory for a table, which the system gives as zero pages: a small
// image touches few of them.
template <typename T>
struct zeroed {
    std::unique_ptr<T[], void (*)(void*)> data;
    explicit zeroed(std::size_t n) : data(static_cast<T*>(std::calloc(n, sizeof(T))), std::free) {}
};

std::string hex(const palette_colour& c)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", c.red, c.green, c.blue);
    return text;
}

} // namespace

namespace {

// A display colour, or the transparent entry, as the census first meets it.
struct census_entry {
    bool transparent = false;
    std::uint16_t rgb = 0;
    palette_colour first; // the 8-bit colour of its first pixel
    // The 8-bit colours seen of this display colour, a bit each: they differ
    // only in the bits RGB565 drops, 3 of red, 2 of green, 3 of blue.
    std::array<std::uint64_t, 4> seen{};
};

} // namespace

// The entries of an image's pixels in the order they first appear, each
// pixel's entry in a byte while there are at most 256 of them.
struct colour_census {
    zeroed<std::uint16_t> entry_of{65536}; // per display colour: its entry, plus 1
    std::vector<census_entry> entries;
    std::int32_t transparent_entry = -1;
    std::uint32_t distinct_8bit = 0;
    std::uint64_t partly_transparent = 0;

    bool ready() const { return entry_of.data != nullptr; }

    // The entry of a pixel as the rules show it.
    std::uint32_t take(const shown_pixel& s)
    {
        if (s.transparent) {
            if (transparent_entry < 0) {
                transparent_entry = static_cast<std::int32_t>(entries.size());
                entries.push_back({true, 0, {}, {}});
            }
            return static_cast<std::uint32_t>(transparent_entry);
        }
        const palette_colour& colour = s.colour;
        const std::uint16_t rgb = to_rgb565(colour);
        std::uint16_t& e = entry_of.data[rgb];
        if (e == 0) {
            entries.push_back({false, rgb, colour, {}});
            e = static_cast<std::uint16_t>(std::min<std::size_t>(entries.size(), 0xFFFF));
        }
        census_entry& entry = entries[e - 1u];
        const unsigned low = (colour.red & 7u) << 5 | (colour.green & 3u) << 3 | (colour.blue & 7u);
        std::uint64_t& bits = entry.seen[low >> 6];
        if ((bits >> (low & 63) & 1) == 0) {
            bits |= std::uint64_t{1} << (low & 63);
            ++distinct_8bit;
        }
        return e - 1u;
    }
};

namespace {

// Each census entry's place in the palette.
std::vector<std::uint32_t> palette_order(const colour_census& census)
{
    std::vector<std::uint16_t> colours;
    for (const census_entry& e : census.entries) colours.push_back(e.rgb);
    return palette_places(colours, census.transparent_entry);
}

} // namespace

// The entries the cache of recent pixel values keeps for a given palette's
// pixels that have none.
constexpr std::uint32_t no_entry = 0x100;       // a colour the palette lacks
constexpr std::uint32_t no_clear_entry = 0x101; // transparent, and the palette has no transparent entry

rgba_indexer::rgba_indexer(std::uint32_t width, std::uint32_t height, pixel_mode mode, const colour_rules& rules,
                           const given_palette* palette, const std::optional<reduction>& reduce)
    : rgba_indexer(image_layout{{0, width, height, 0, 0}}, mode, rules, palette, reduce)
{}

rgba_indexer::rgba_indexer(image_layout layout, pixel_mode mode, const colour_rules& rules,
                           const given_palette* palette, const std::optional<reduction>& reduce)
    : layout_(std::move(layout)), count_(layout_pixels(layout_)), mode_(mode), rules_(rules), palette_(palette),
      reduce_(reduce), limit_(reduce ? reduce->colours : palette_limit(mode)), indices_(allocate_pixels(count_)),
      shown_(reduce ? allocate_pixel_bytes(count_, 4) : nullptr), census_(std::make_unique<colour_census>())
{
    // Slot 0 is the one pixel value 0 reaches; 1 reaches another.
    recent_.fill({0, 0});
    recent_[0].pixel = 1;
    // Without its table the indexer is not ready, which its user checks.
    if (palette_ == nullptr || !census_->ready()) return;
    used_ = std::min(limit_, palette_->table.colours);
    for (std::uint32_t e = used_; e-- > 0;) {
        if (palette_->transparent == e) continue;
        census_->entry_of.data[to_rgb565(palette_->table.entries[e])] = static_cast<std::uint16_t>(e + 1);
    }
    clear_ = palette_->transparent && *palette_->transparent < used_ ? static_cast<int>(*palette_->transparent) : -1;
}

rgba_indexer::~rgba_indexer() = default;

bool rgba_indexer::ready() const
{
    return indices_ && census_->ready() && (!reduce_ || shown_);
}

std::uint32_t rgba_indexer::entry_of(const std::uint8_t* px, std::uint64_t p)
{
    const shown_pixel s = shown(px, rules_);
    if (palette_ == nullptr) return census_->take(s);
    if (s.transparent) return clear_ >= 0 ? static_cast<std::uint32_t>(clear_) : no_clear_entry;
    const std::uint16_t e = census_->entry_of.data[to_rgb565(s.colour)];
    if (e != 0) return e - 1u;
    if (missing_ == 0) {
        first_missing_ = p;
        missing_colour_ = s.colour;
    }
    return no_entry;
}

void rgba_indexer::add_pixels(const std::uint8_t* rgba, std::uint64_t count)
{
    const std::uint64_t first = pixels_done_;
    std::uint8_t* const out = indices_.get() + first;
    // With a reduction, once the colours are past the limit the image is
    // reduced from the pixels kept, which count the partly transparent ones.
    const bool past_limit = shown_ && census_->entries.size() > limit_;
    if (palette_ == nullptr && !past_limit) {
        // The hot loop: a pixel value in the table has its entry at once. No
        // slot is empty: each starts with a value that cannot reach it.
        std::uint64_t partial = 0;
        for (std::uint64_t p = 0; p < count; ++p) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, rgba + 4 * p, 4);
            recent_pixel& slot = recent_[(pixel * 0x9E3779B1u) >> 22];
            if (slot.pixel != pixel) {
                slot = {pixel, census_->take(shown(rgba + 4 * p, rules_)) | partly(rgba[4 * p + 3]) << 16};
            }
            out[p] = static_cast<std::uint8_t>(slot.entry);
            partial += slot.entry >> 16;
        }
        if (!shown_) partly_transparent_ += partial;
    } else if (palette_ != nullptr) {
        for (std::uint64_t p = 0; p < count; ++p) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, rgba + 4 * p, 4);
            recent_pixel& slot = recent_[(pixel * 0x9E3779B1u) >> 22];
            if (slot.pixel != pixel) slot = {pixel, entry_of(rgba + 4 * p, first + p) | partly(rgba[4 * p + 3]) << 16};
            if (!shown_) partly_transparent_ += slot.entry >> 16;
            const std::uint32_t entry = slot.entry & 0xFFFF;
            if (entry >= no_entry) {
                missing_ += entry == no_entry ? 1 : 0;
                transparent_without_entry_ = transparent_without_entry_ || entry == no_clear_entry;
            }
            out[p] = static_cast<std::uint8_t>(entry);
        }
    }
    if (shown_) keep_shown(rgba, first, count);
    pixels_done_ += count;
}

void rgba_indexer::keep_shown(const std::uint8_t* rgba, std::uint64_t first, std::uint64_t count)
{
    std::uint8_t* const out = shown_.get() + 4 * first;
    if (out != rgba) std::memcpy(out, rgba, 4 * count);
    for (std::uint64_t p = 0; p < count; ++p) {
        std::uint8_t* px = out + 4 * p;
        if (px[3] == 255) continue;
        partly_transparent_ += partly(px[3]);
        const shown_pixel s = shown(px, rules_);
        px[0] = s.colour.red;
        px[1] = s.colour.green;
        px[2] = s.colour.blue;
        px[3] = s.transparent ? 0 : 255;
    }
}

bool indexed_again(const image& img, const given_palette* palette, const std::optional<reduction>& reduce)
{
    return palette != nullptr || (reduce && pixels_at_or_above(img, reduce->colours) != 0);
}

// A reduction where the colours do not fit: some lack an entry of the
// palette given (which has an entry beside a transparent one to map them
// to), or there are more than the entries allowed.
bool rgba_indexer::must_reduce() const
{
    if (!reduce_) return false;
    if (palette_ != nullptr) return missing_ != 0 && used_ > (clear_ >= 0 ? 1u : 0u);
    return census_->entries.size() > limit_;
}

namespace {

// The image of a layout that pixel `p` belongs to.
std::size_t image_of(const image_layout& layout, std::uint64_t p)
{
    std::size_t i = 0;
    while (i + 1 < layout.size() && p >= layout[i + 1].first) ++i;
    return i;
}

} // namespace

outcome rgba_indexer::finish(image& img, index_report& report)
{
    // Transparent pixels that a given palette has no entry for fail the run
    // whatever else is missing, reduced or not.
    if (palette_ != nullptr && transparent_without_entry_) {
        return fail(message::palette_without_transparency, {palette_->name});
    }
    if (must_reduce()) {
        report.reduced.emplace();
        if (outcome failed = reduce(img, *report.reduced)) return failed;
    } else if (palette_ != nullptr) {
        if (missing_ != 0) {
            report.image = image_of(layout_, first_missing_);
            const laid_image& at = layout_[report.image];
            const std::uint64_t p = first_missing_ - at.first;
            return fail(message::not_in_palette,
                        {std::to_string(missing_), std::to_string(at.pixel_count()), palette_->name,
                         std::to_string(p % at.width), std::to_string(p / at.width), hex(missing_colour_)});
        }
        img.palette = palette_->table;
        img.palette.colours = used_;
    } else if (outcome failed = order_entries(img, report.merged)) {
        return failed;
    }
    // One image as it is; several as one row of all their pixels.
    const bool alone = layout_.size() == 1;
    img.width = alone ? layout_[0].width : static_cast<std::uint32_t>(count_);
    img.height = alone ? layout_[0].height : (count_ == 0 ? 0 : 1);
    img.indices = std::move(indices_);
    img.partly_transparent += partly_transparent_;
    return std::nullopt;
}

outcome rgba_indexer::order_entries(image& img, std::uint32_t& merged)
{
    const colour_census& census = *census_;
    const std::uint64_t entries = census.entries.size();
    if (entries > limit_) {
        const std::string limit = std::to_string(limit_);
        return fail(message::too_many_colours,
                    {std::to_string(entries), std::to_string(bits_per_pixel(mode_)), limit, limit});
    }
    const std::uint32_t colours = static_cast<std::uint32_t>(entries) - (census.transparent_entry >= 0 ? 1 : 0);
    merged = census.distinct_8bit - colours;
    const std::vector<std::uint32_t> place = palette_order(census);
    img.palette = palette_table{};
    img.palette.colours = static_cast<std::uint32_t>(entries);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const census_entry& e = census.entries[i];
        img.palette.entries[place[i]] = e.transparent ? rules_.transparent_colour() : e.first;
        if (e.transparent) img.palette.alpha[place[i]] = 0;
    }
    std::array<std::uint8_t, 256> remap{};
    for (std::size_t i = 0; i < place.size(); ++i) remap[i] = static_cast<std::uint8_t>(place[i]);
    std::uint8_t* const out = indices_.get();
    const std::uint64_t count = count_;
    // Eight at a time: the loop's own work is most of a lookup's.
    std::uint64_t p = 0;
    for (; p + 8 <= count; p += 8) {
        for (unsigned k = 0; k < 8; ++k) out[p + k] = remap[out[p + k]];
    }
    for (; p < count; ++p) out[p] = remap[out[p]];
    return std::nullopt;
}

outcome rgba_indexer::reduce(image& img, reduction_report& report)
{
    shown_census census = take_census(shown_.get(), count_);
    report.colours_before = census.entries();
    // Without dither, small contrasting features weigh more in the choice;
    // a dithered palette is fitted to the dither instead.
    if (palette_ == nullptr && !reduce_->dither) census.features = feature_bins(shown_.get(), layout_, census.bins);
    std::int32_t clear = clear_;
    if (palette_ == nullptr) {
        if (outcome failed = chosen_palette(census, *reduce_, mode_, rules_.transparent_colour(), img.palette)) {
            return failed;
        }
        clear = census.transparent ? 0 : -1;
    } else {
        img.palette = palette_->table;
        img.palette.colours = used_;
    }
    report.entries = img.palette.colours;
    for (const colour_bin& b : census.bins) report.opaque_pixels += b.count;
    // A pixel whose display colour a given palette has keeps the entry exact
    // conversion gives it.
    const mapping how{clear, reduce_->dither, palette_ != nullptr};
    // A palette chosen for a dithered image is fitted to the dither.
    report.squared_error =
        how.dither && palette_ == nullptr
            ? fit_to_dither(shown_.get(), layout_, img.palette, clear, indices_.get())
            : map_pixels(shown_.get(), layout_, img.palette, img.palette.colours, how, indices_.get());
    shown_.reset();
    return std::nullopt;
}

void rgba_pixels(const image& img, std::uint64_t first, std::uint64_t count, std::uint8_t* out)
{
    const std::uint8_t* indices = img.indices.get() + first;
    for (std::uint64_t p = 0; p < count; ++p) {
        const std::uint8_t index = indices[p];
        const palette_colour& c = img.palette.entries[index];
        std::uint8_t* px = out + 4 * p;
        px[0] = c.red;
        px[1] = c.green;
        px[2] = c.blue;
        px[3] = img.palette.alpha[index] == 0 ? 0 : 255;
    }
}

void apply_to_palette(const colour_rules& rules, image& img)
{
    std::array<bool, max_palette_entries> partial{};
    bool any = false;
    for (std::uint32_t e = 0; e < img.palette.colours; ++e) {
        partial[e] = img.palette.alpha[e] != 0 && img.palette.alpha[e] != 255;
        any = any || partial[e];
    }
    if (!any) return;
    const std::uint64_t count = img.pixel_count();
    for (std::uint64_t p = 0; p < count; ++p) img.partly_transparent += partial[img.indices[p]] ? 1 : 0;
    if (!rules.background) return;
    for (std::uint32_t e = 0; e < img.palette.colours; ++e) {
        if (partial[e]) img.palette.entries[e] = blend(img.palette.entries[e], img.palette.alpha[e], *rules.background);
    }
}
