// Choosing the colours of a reduced palette: display colours, each an RGB565
// value, that make the squared error of the image as the display shows it
// against its 8-bit colours small. Integer arithmetic only, so that every
// machine chooses the same.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "image.h"

// The opaque pixels of one display colour: how many, and the sums of their
// 8-bit channels and of the channels' squares.
struct colour_bin {
    std::uint16_t rgb = 0;
    std::uint32_t count = 0;
    std::array<std::uint64_t, 3> sums{};
    std::uint64_t squares = 0;

    // The 8-bit RGB pixel `px`, counted `times` times.
    void add(const std::uint8_t* px, std::uint32_t times)
    {
        count += times;
        for (int ch = 0; ch < 3; ++ch) {
            sums[ch] += std::uint64_t{times} * px[ch];
            squares += std::uint64_t{times} * px[ch] * px[ch];
        }
    }
};

// Display colours widened back to 8 bits a channel, in their order.
std::vector<palette_colour> widened_colours(const std::vector<std::uint16_t>& colours);

// At most `colours` display colours (at least 1) for the pixels of `bins`
// (none empty): the bins split in two, again and again, where a split lowers
// the error most, each part's colour the best display colour for its pixels;
// then each bin taken by its nearest colour and the colours made the best
// for the bins they took, until nothing changes. No two are the same.
std::vector<std::uint16_t> choose_colours(std::vector<colour_bin> bins, std::uint32_t colours);

// The squared error of the pixels of `bins` shown as their nearest of
// `colours`.
std::int64_t shown_error(const std::vector<colour_bin>& bins, const std::vector<std::uint16_t>& colours);

// The most colours for which `refit_colours` also chooses anew: choosing
// costs more than the rest of a run at 256.
constexpr std::size_t most_chosen_anew = 16;

// `chosen` (for `bins`) or colours nearer the small contrasting features'
// pixels `features` (for each bin, those of its pixels, aligned with `bins`).
// With each feature pixel counted twice, `chosen` is refined a few rounds
// (each bin taken by its nearest colour, each colour moved to the best for
// what it took) and, for at most `most_chosen_anew` colours, as many colours
// are chosen anew and refined the same way. Of these and `chosen`, the one
// that shows the features nearest (the sum over their bins of each one's
// pixels times their root mean square distance) is kept among those whose
// error on `bins` is at most 0.1 dB more than with `chosen`; ties to the
// smaller error, then to `chosen`.
std::vector<std::uint16_t> refit_colours(const std::vector<colour_bin>& bins, const std::vector<colour_bin>& features,
                                         const std::vector<std::uint16_t>& chosen);
