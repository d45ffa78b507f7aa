#include "display_colours.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Each pixel's key once the census has taken it: its display colour, or
// this for a transparent pixel.
constexpr std::uint32_t transparent_key = 65536;

// The display colours of an image's pixels, in the order they first appear.
struct colour_census {
    zeroed<std::uint32_t> first{65536};                    // per display colour: its first 8-bit colour, bit 24 set
    zeroed<std::uint64_t> seen_8bit{std::size_t{1} << 18}; // per 8-bit colour, a bit each
    std::vector<std::uint16_t> used;
    std::uint32_t distinct_8bit = 0;
    std::uint64_t partly_transparent = 0;
    bool any_transparent = false;

    bool ready() const { return first.data && seen_8bit.data; }

    // The key of a pixel shown in `colour`, counted.
    std::uint32_t take(const palette_colour& colour)
    {
        const std::uint32_t c24 = std::uint32_t{colour.red} << 16 | std::uint32_t{colour.green} << 8 | colour.blue;
        std::uint64_t& bits = seen_8bit.data[c24 >> 6];
        if ((bits >> (c24 & 63) & 1) == 0) {
            bits |= std::uint64_t{1} << (c24 & 63);
            ++distinct_8bit;
        }
        const std::uint16_t rgb = to_rgb565(colour);
        if (first.data[rgb] == 0) {
            first.data[rgb] = c24 | 1u << 24;
            used.push_back(rgb);
        }
        return rgb;
    }
};

// Takes every pixel into the census, and puts its key in its place: the
// RGBA is not needed again, and the keys need no memory of their own. The
// keys of the pixel values seen last are kept in a small table, which holds
// every colour of most images that fit a mode.
void take_census(std::uint8_t* rgba, std::uint64_t count, const colour_rules& rules, colour_census& census)
{
    struct cached {
        std::uint32_t pixel;
        std::uint32_t key;
    };
    constexpr std::uint32_t none = 0xFFFFFFFFu;
    std::array<cached, 1024> recent;
    recent.fill({0, none});
    bool any_transparent = false;
    std::uint64_t partial = 0;
    for (std::uint64_t p = 0; p < count; ++p) {
        std::uint8_t* px = rgba + 4 * p;
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, px, 4);
        partial += static_cast<std::uint32_t>(px[3] - 1) < 254u ? 1 : 0;
        cached& slot = recent[(pixel * 0x9E3779B1u) >> 22];
        if (slot.key == none || slot.pixel != pixel) {
            const shown_pixel s = shown(px, rules);
            slot = {pixel, s.transparent ? transparent_key : census.take(s.colour)};
            any_transparent = any_transparent || s.transparent;
        }
        std::memcpy(px, &slot.key, 4);
    }
    census.any_transparent = any_transparent;
    census.partly_transparent = partial;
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
    for (const std::uint16_t rgb : census.used) {
        const std::uint32_t c24 = census.first.data[rgb];
        palette.entries[next++] = {static_cast<std::uint8_t>(c24 >> 16), static_cast<std::uint8_t>(c24 >> 8),
                                   static_cast<std::uint8_t>(c24)};
    }
    palette.colours = next;
    return palette;
}

} // namespace

outcome index_display_colours(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, pixel_mode mode,
                              const colour_rules& rules, image& img, std::uint32_t& merged)
{
    const std::uint64_t count = std::uint64_t{width} * height;
    colour_census census;
    zeroed<std::uint8_t> index_of(transparent_key + 1); // each key's entry; the transparent one is 0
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
    for (std::uint32_t e = census.any_transparent ? 1 : 0; e < img.palette.colours; ++e) {
        index_of.data[to_rgb565(img.palette.entries[e])] = static_cast<std::uint8_t>(e);
    }
    const std::uint8_t* const entry = index_of.data.get();
    std::uint8_t* const out = img.indices.get();
    for (std::uint64_t p = 0; p < count; ++p) {
        std::uint32_t key = 0;
        std::memcpy(&key, rgba + 4 * p, 4);
        out[p] = entry[key];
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
    pixel_buffer rgba = allocate_pixel_bytes(count, 4);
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
