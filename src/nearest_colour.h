// The nearest of a palette's colours to a colour, by the squared distance of
// the 8-bit channels, ties to the lowest index: what reduction maps each pixel
// to, and what choosing the colours assigns each display colour to.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "image.h"

class nearest_colour {
public:
    // `colours` in palette order; entry `skip`, if any, is never the nearest
    // (the transparent entry). Entries of one colour are searched once.
    explicit nearest_colour(const std::vector<palette_colour>& colours, std::int32_t skip = -1);

    // The entry nearest to the colour (red, green, blue).
    std::uint32_t find(int red, int green, int blue);

    // The entry nearest to the mean of `count` colours whose channel sums
    // are `sums`, all of which lie in one display colour's range of 8-bit
    // colours: the entry that makes their squared error smallest.
    std::uint32_t find_for_mean(std::uint64_t count, const std::array<std::uint64_t, 3>& sums);

    bool empty() const { return colours_.empty(); }

    // The entries a search looks among: each colour once, the skipped entry aside.
    std::size_t entries_searched() const { return usable_.size(); }

private:
    // The space is cut into cubes of 64 levels a side, each of those into
    // cubes of 32, and those into cubes of 16; each cube lists the entries
    // that can be the nearest to some point of it, taken from its parent's
    // list when first asked for.
    static constexpr int levels = 3;
    static constexpr int finest_side = 16;
    struct cube_list {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        bool made = false;
    };

    const cube_list& list_for(int level, int red, int green, int blue);

    // An entry that may be the nearest: its colour and its index.
    struct member {
        std::uint8_t red;
        std::uint8_t green;
        std::uint8_t blue;
        std::uint8_t index;
    };

    std::vector<palette_colour> colours_;
    std::vector<member> usable_;
    std::array<std::vector<cube_list>, levels> lists_;
    std::vector<member> members_;
};
