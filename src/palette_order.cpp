/*
 * Sorts indices rather than colours, then inverts that order to give each old index its new place.
 */
#include "palette_order.h"

#include <algorithm>

#include "rgb565.h"

std::vector<std::uint32_t> palette_places(const std::vector<std::uint16_t>& colours, std::int32_t transparent)
{
    std::vector<std::uint32_t> order(colours.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto clear = [transparent](std::uint32_t i) { return static_cast<std::int32_t>(i) == transparent; };
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        // Comes before the colour comparison, so the transparent entry's unused colour cannot move
        // it; -1 matches no index.
        if (clear(a) != clear(b)) return clear(a);
        return shown_before(colours[a], colours[b]);
    });
    std::vector<std::uint32_t> place(order.size());
    // An order of {2, 0, 1} gives places {1, 2, 0}.
    for (std::uint32_t i = 0; i < order.size(); ++i) place[order[i]] = i;
    return place;
}
