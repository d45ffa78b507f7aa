#include "display_colours.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "rgb565.h"

namespace {

// What a pixel is once the rules have taken its alpha.
struct shown_pixel {
    bool transparent = false;
    palette_colour colour;
};

shown_pixel shown(const std::uint8_t* px, const colour_rules& rules)
{
    const palette_colour colour{px[0], px[1], px[2]};
    const std::uint8_t alpha = px[3];
    if (alpha == 255) return {false, colour};
    if (alpha == 0) return {true, colour};
    if (rules.background) return {false, blend(colour, alpha, *rules.background)};
    return {alpha < 128, colour};
}

bool partly(const std::uint8_t* px)
{
    return px[3] != 0 && px[3] != 255;
}

// Zeroed memory for a table, which the system gives as zero pages: a small
// image touches few of them.
template <typename T>
struct zeroed {
    std::unique_ptr<T[], void (*)(void*)> data;
    explicit zeroed(std::size_t n) : data(static_cast<T*>(std::calloc(n, sizeof(T))), std::free) {}
};

// Each display colour's luminance, from its colour widened back.
std::uint32_t luminance(std::uint16_t rgb)
{
    const palette_colour c = widen_rgb565(rgb);
    return 299u * c.red + 587u * c.green + 114u * c.blue;
}

std::string hex(const palette_colour& c)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", c.red, c.green, c.blue);
    return text;
}

} // namespace

palette_colour blend(const palette_colour& colour, std::uint8_t alpha, const palette_colour& background)
{
    const auto mix = [alpha](unsigned c, unsigned bg) {
        return static_cast<std::uint8_t>((c * alpha + bg * (255u - alpha) + 127u) / 255u);
    };
    return {mix(colour.red, background.red), mix(colour.green, background.green), mix(colour.blue, background.blue)};
}

namespace {

// The display colours of an image's pixels, in the order they first appear.
struct colour_census {
    zeroed<bool> seen{65536};                              // per display colour
    zeroed<palette_colour> first{65536};                   // its first pixel's 8-bit colour
    zeroed<std::uint64_t> seen_8bit{std::size_t{1} << 18}; // per 8-bit colour, a bit each
    std::vector<std::uint16_t> used;
    std::uint32_t distinct_8bit = 0;
    std::uint64_t partly_transparent = 0;
    bool any_transparent = false;

    bool ready() const { return seen.data && first.data && seen_8bit.data; }
};

void take_census(const std::uint8_t* rgba, std::uint64_t count, const colour_rules& rules, colour_census& census)
{
    for (std::uint64_t p = 0; p < count; ++p) {
        const std::uint8_t* px = rgba + 4 * p;
        census.partly_transparent += partly(px) ? 1 : 0;
        const shown_pixel s = shown(px, rules);
        if (s.transparent) {
            census.any_transparent = true;
            continue;
        }
        const std::uint32_t c24 =
            std::uint32_t{s.colour.red} << 16 | std::uint32_t{s.colour.green} << 8 | s.colour.blue;
        std::uint64_t& bits = census.seen_8bit.data[c24 >> 6];
        if ((bits >> (c24 & 63) & 1) == 0) {
            bits |= std::uint64_t{1} << (c24 & 63);
            ++census.distinct_8bit;
        }
        const std::uint16_t rgb = to_rgb565(s.colour);
        if (!census.seen.data[rgb]) {
            census.seen.data[rgb] = true;
            census.first.data[rgb] = s.colour;
            census.used.push_back(rgb);
        }
    }
}

// The palette of the census: the transparent entry first, then the colours by
// rising luminance, ties by RGB565 value.
palette_table ordered_palette(colour_census& census, const colour_rules& rules)
{
    std::sort(census.used.begin(), census.used.end(), [](std::uint16_t a, std::uint16_t b) {
        const std::uint32_t ya = luminance(a);
        const std::uint32_t yb = luminance(b);
        return ya != yb ? ya < yb : a < b;
    });
    palette_table palette;
    std::uint32_t next = 0;
    if (census.any_transparent) {
        palette.entries[next] = rules.background.value_or(palette_colour{});
        palette.alpha[next++] = 0;
    }
    for (const std::uint16_t rgb : census.used) palette.entries[next++] = census.first.data[rgb];
    palette.colours = next;
    return palette;
}

} // namespace

outcome index_display_colours(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, pixel_mode mode,
                              const colour_rules& rules, image& img, std::uint32_t& merged)
{
    const std::uint64_t count = std::uint64_t{width} * height;
    colour_census census;
    zeroed<std::uint8_t> index_of(65536);
    img.indices = allocate_pixels(count);
    if (!census.ready() || !index_of.data || !img.indices) return fail(message::allocation_failed);
    take_census(rgba, count, rules, census);
    const std::uint64_t entries = census.used.size() + (census.any_transparent ? 1 : 0);
    if (entries > palette_limit(mode)) {
        return fail(message::too_many_colours, {std::to_string(entries), std::to_string(bits_per_pixel(mode)),
                                                std::to_string(palette_limit(mode))});
    }
    merged = census.distinct_8bit - static_cast<std::uint32_t>(census.used.size());
    img.width = width;
    img.height = height;
    img.palette = ordered_palette(census, rules);
    img.partly_transparent = census.partly_transparent;
    // Each display colour's index, then each pixel's.
    for (std::uint32_t e = census.any_transparent ? 1 : 0; e < img.palette.colours; ++e) {
        index_of.data[to_rgb565(img.palette.entries[e])] = static_cast<std::uint8_t>(e);
    }
    for (std::uint64_t p = 0; p < count; ++p) {
        const shown_pixel s = shown(rgba + 4 * p, rules);
        img.indices[p] = s.transparent ? 0 : index_of.data[to_rgb565(s.colour)];
    }
    return std::nullopt;
}

outcome index_by_palette(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, pixel_mode mode,
                         const colour_rules& rules, const given_palette& palette, image& img)
{
    const std::uint64_t count = std::uint64_t{width} * height;
    const std::uint32_t used = std::min(palette_limit(mode), palette.table.colours);
    // Each display colour's entry, the first of the entries used; 0 for none.
    zeroed<std::uint16_t> entry_of(65536);
    img.indices = allocate_pixels(count);
    if (!entry_of.data || !img.indices) return fail(message::allocation_failed);
    for (std::uint32_t e = used; e-- > 0;) {
        if (palette.transparent == e) continue;
        entry_of.data[to_rgb565(palette.table.entries[e])] = static_cast<std::uint16_t>(e + 1);
    }
    // The transparent entry, if the entries used hold it; else -1.
    const int clear = palette.transparent && *palette.transparent < used ? static_cast<int>(*palette.transparent) : -1;
    std::uint64_t missing = 0;
    std::uint64_t first_missing = 0;
    palette_colour missing_colour;
    bool transparent_without_entry = false;
    for (std::uint64_t p = 0; p < count; ++p) {
        const std::uint8_t* px = rgba + 4 * p;
        img.partly_transparent += partly(px) ? 1 : 0;
        const shown_pixel s = shown(px, rules);
        if (s.transparent) {
            if (clear >= 0) img.indices[p] = static_cast<std::uint8_t>(clear);
            transparent_without_entry = transparent_without_entry || clear < 0;
            continue;
        }
        const std::uint16_t e = entry_of.data[to_rgb565(s.colour)];
        if (e == 0) {
            if (missing++ == 0) {
                first_missing = p;
                missing_colour = s.colour;
            }
            continue;
        }
        img.indices[p] = static_cast<std::uint8_t>(e - 1);
    }
    if (missing != 0) {
        return fail(message::not_in_palette, {std::to_string(missing), std::to_string(count), palette.name,
                                              std::to_string(first_missing % width),
                                              std::to_string(first_missing / width), hex(missing_colour)});
    }
    if (transparent_without_entry) return fail(message::palette_without_transparency, {palette.name});
    img.width = width;
    img.height = height;
    img.palette = palette.table;
    img.palette.colours = used;
    return std::nullopt;
}

pixel_buffer rgba_of(const image& img)
{
    const std::uint64_t count = img.pixel_count();
    pixel_buffer rgba = allocate_pixels(count * 4);
    if (!rgba) return rgba;
    for (std::uint64_t p = 0; p < count; ++p) {
        const std::uint8_t index = img.indices[p];
        const palette_colour& c = img.palette.entries[index];
        std::uint8_t* px = rgba.get() + 4 * p;
        px[0] = c.red;
        px[1] = c.green;
        px[2] = c.blue;
        px[3] = img.palette.alpha[index] == 0 ? 0 : 255;
    }
    return rgba;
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
