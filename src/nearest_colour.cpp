#include "nearest_colour.h"

#include <algorithm>
#include <limits>

namespace {

// The least and the most squared distance of a channel's value `c` to the
// levels lo to lo + span.
struct distance_range {
    int least;
    int most;
};

distance_range channel_range(int c, int lo, int span)
{
    const int hi = lo + span;
    const int near = std::max(lo - c, 0) + std::max(c - hi, 0);
    const int far = std::max(c - lo, hi - c);
    return {near * near, far * far};
}

} // namespace

nearest_colour::nearest_colour(const std::vector<palette_colour>& colours, std::int32_t skip) : colours_(colours)
{
    // Entries of one colour count once, the first of them: the ties go to it.
    std::vector<std::uint32_t> seen;
    for (std::uint32_t i = 0; i < colours_.size(); ++i) {
        const palette_colour& c = colours_[i];
        const std::uint32_t key = std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
        if (static_cast<std::int32_t>(i) == skip || std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        usable_.push_back({c.red, c.green, c.blue, static_cast<std::uint8_t>(i)});
    }
    for (int level = 0; level < levels; ++level) {
        const auto per_side = static_cast<std::size_t>(256 / (finest_side << (levels - 1 - level)));
        lists_[static_cast<std::size_t>(level)].resize(per_side * per_side * per_side);
    }
}

const nearest_colour::cube_list& nearest_colour::list_for(int level, int red, int green, int blue)
{
    const int side = finest_side << (levels - 1 - level);
    const int per_side = 256 / side;
    const int r0 = red / side * side;
    const int g0 = green / side * side;
    const int b0 = blue / side * side;
    const auto cube = (static_cast<std::size_t>(r0 / side) * static_cast<std::size_t>(per_side) +
                       static_cast<std::size_t>(g0 / side)) *
                          static_cast<std::size_t>(per_side) +
                      static_cast<std::size_t>(b0 / side);
    cube_list& list = lists_[static_cast<std::size_t>(level)][cube];
    if (list.made) return list;
    // The parent's list, whose cube holds this one, has every entry that can
    // be the nearest here.
    std::uint32_t first = 0;
    auto count = static_cast<std::uint32_t>(usable_.size());
    const member* from = usable_.data();
    if (level > 0) {
        const cube_list& parent = list_for(level - 1, red, green, blue);
        first = parent.first;
        count = parent.count;
        from = nullptr;
    }
    // An entry can be the nearest to a point of the cube only when its least
    // distance to the cube is no more than the most distance of every entry.
    int bound = std::numeric_limits<int>::max();
    std::array<int, 256> least; // NOLINT(cppcoreguidelines-pro-type-member-init): the first `count` are set below
    for (std::uint32_t k = 0; k < count; ++k) {
        const member& c = from != nullptr ? from[k] : members_[first + k];
        const distance_range r = channel_range(c.red, r0, side - 1);
        const distance_range g = channel_range(c.green, g0, side - 1);
        const distance_range b = channel_range(c.blue, b0, side - 1);
        least[k] = r.least + g.least + b.least;
        bound = std::min(bound, r.most + g.most + b.most);
    }
    const auto start = static_cast<std::uint32_t>(members_.size());
    for (std::uint32_t k = 0; k < count; ++k) {
        if (least[k] <= bound) members_.push_back(from != nullptr ? from[k] : members_[first + k]);
    }
    list.first = start;
    list.count = static_cast<std::uint32_t>(members_.size()) - start;
    list.made = true;
    return list;
}

std::uint32_t nearest_colour::find(int red, int green, int blue)
{
    const cube_list& list = list_for(levels - 1, red, green, blue);
    const member* m = members_.data() + list.first;
    // The distance and the index in one number, so that the least is the
    // nearest, ties to the lowest index.
    int best = std::numeric_limits<int>::max();
    for (std::uint32_t k = 0; k < list.count; ++k) {
        const int dr = red - m[k].red;
        const int dg = green - m[k].green;
        const int db = blue - m[k].blue;
        best = std::min(best, (dr * dr + dg * dg + db * db) << 8 | m[k].index);
    }
    return static_cast<std::uint32_t>(best & 0xFF);
}

std::uint32_t nearest_colour::find_for_mean(std::uint64_t count, const std::array<std::uint64_t, 3>& sums)
{
    const auto n = static_cast<std::int64_t>(count);
    const cube_list& list = list_for(levels - 1, static_cast<int>(sums[0] / count), static_cast<int>(sums[1] / count),
                                     static_cast<int>(sums[2] / count));
    const member* m = members_.data() + list.first;
    std::uint32_t best = 0;
    std::int64_t best_score = std::numeric_limits<std::int64_t>::max();
    for (std::uint32_t k = 0; k < list.count; ++k) {
        const member& c = m[k];
        // The squared error of the colours against the entry, less the part
        // that is the same for every entry: n·w² − 2·w·sum a channel.
        std::int64_t score = 0;
        const int w[3] = {c.red, c.green, c.blue};
        for (int ch = 0; ch < 3; ++ch) {
            const std::int64_t level = w[ch];
            score += n * level * level - 2 * level * static_cast<std::int64_t>(sums[ch]);
        }
        if (score < best_score) {
            best_score = score;
            best = c.index;
        }
    }
    return best;
}
