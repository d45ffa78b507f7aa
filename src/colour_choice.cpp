#include "colour_choice.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "nearest_colour.h"
#include "rgb565.h"

namespace {

// RGB565's channels: red, green, blue; their bits and their place in the value.
constexpr int channel_bits[3] = {5, 6, 5};
constexpr int channel_shift[3] = {11, 5, 0};

int coordinate(std::uint16_t rgb, int ch)
{
    return (rgb >> channel_shift[ch]) & ((1 << channel_bits[ch]) - 1);
}

// A level of a channel widened back to 8 bits, as the display shows it.
int widened(int level, int bits)
{
    return bits == 5 ? (level << 3 | level >> 2) : (level << 2 | level >> 4);
}

// What a group of pixels adds up to.
struct totals {
    std::uint64_t count = 0;
    std::array<std::uint64_t, 3> sums{};
    std::uint64_t squares = 0;

    void add(const totals& t)
    {
        count += t.count;
        for (int ch = 0; ch < 3; ++ch) sums[ch] += t.sums[ch];
        squares += t.squares;
    }
    void add(const colour_bin& b)
    {
        count += b.count;
        for (int ch = 0; ch < 3; ++ch) sums[ch] += b.sums[ch];
        squares += b.squares;
    }
};

totals minus(const totals& a, const totals& b)
{
    totals d;
    d.count = a.count - b.count;
    for (int ch = 0; ch < 3; ++ch) d.sums[ch] = a.sums[ch] - b.sums[ch];
    d.squares = a.squares - b.squares;
    return d;
}

// The level of a channel that makes the squared error of `count` values
// summing to `sum` least, and by how much it lowers Σ v² (2·w·sum − n·w²).
struct level_fit {
    int level = 0;
    std::int64_t lowers = 0;
};

// How much a level `w` lowers Σ v² for `count` values summing to `sum`:
// their squared error against it is Σ v² less this.
std::int64_t lowered_by(std::uint64_t count, std::uint64_t sum, std::int64_t w)
{
    return 2 * w * static_cast<std::int64_t>(sum) - static_cast<std::int64_t>(count) * w * w;
}

level_fit best_level(std::uint64_t count, std::uint64_t sum, int bits)
{
    const int mean = static_cast<int>(sum / count);
    const int top = (1 << bits) - 1;
    const int guess = mean >> (8 - bits);
    level_fit best{0, std::numeric_limits<std::int64_t>::min()};
    for (int level = std::max(guess - 1, 0); level <= std::min(guess + 1, top); ++level) {
        const std::int64_t lowers = lowered_by(count, sum, widened(level, bits));
        if (lowers > best.lowers) best = {level, lowers};
    }
    return best;
}

// The squared error of a group against its best display colour.
std::int64_t error_of(const totals& t)
{
    if (t.count == 0) return 0;
    std::int64_t error = static_cast<std::int64_t>(t.squares);
    for (int ch = 0; ch < 3; ++ch) error -= best_level(t.count, t.sums[ch], channel_bits[ch]).lowers;
    return error;
}

std::uint16_t best_colour(const totals& t)
{
    unsigned rgb = 0;
    for (int ch = 0; ch < 3; ++ch) {
        rgb |= static_cast<unsigned>(best_level(t.count, t.sums[ch], channel_bits[ch]).level) << channel_shift[ch];
    }
    return static_cast<std::uint16_t>(rgb);
}

// A run of bins, and its best cut in two: on one channel, the bins at or
// below a level on one side.
struct group {
    std::size_t begin = 0;
    std::size_t end = 0;
    totals sum;
    int channel = -1; // -1: no cut lowers the error
    int level = 0;
    std::int64_t gain = 0;
};

void find_cut(const std::vector<colour_bin>& bins, group& g)
{
    const std::int64_t whole = error_of(g.sum);
    g.channel = -1;
    g.gain = 0;
    for (int ch = 0; ch < 3; ++ch) {
        std::array<totals, 64> slabs{};
        for (std::size_t i = g.begin; i < g.end; ++i)
            slabs[static_cast<std::size_t>(coordinate(bins[i].rgb, ch))].add(bins[i]);
        totals below;
        const int levels = 1 << channel_bits[ch];
        for (int level = 0; level + 1 < levels; ++level) {
            below.add(slabs[static_cast<std::size_t>(level)]);
            if (below.count == 0) continue;
            if (below.count == g.sum.count) break;
            const std::int64_t gain = whole - error_of(below) - error_of(minus(g.sum, below));
            if (gain > g.gain) {
                g.gain = gain;
                g.channel = ch;
                g.level = level;
            }
        }
    }
}

group make_group(const std::vector<colour_bin>& bins, std::size_t begin, std::size_t end)
{
    group g;
    g.begin = begin;
    g.end = end;
    for (std::size_t i = begin; i < end; ++i) g.sum.add(bins[i]);
    find_cut(bins, g);
    return g;
}

// The bins cut, again and again where a cut lowers the error most, into at
// most `colours` groups.
std::vector<group> cut_groups(std::vector<colour_bin>& bins, std::uint32_t colours)
{
    std::vector<group> groups{make_group(bins, 0, bins.size())};
    while (groups.size() < colours) {
        auto most = std::max_element(groups.begin(), groups.end(),
                                     [](const group& a, const group& b) { return a.gain < b.gain; });
        if (most->channel < 0) break;
        const group g = *most;
        const auto middle = std::stable_partition(
            bins.begin() + static_cast<std::ptrdiff_t>(g.begin), bins.begin() + static_cast<std::ptrdiff_t>(g.end),
            [&g](const colour_bin& b) { return coordinate(b.rgb, g.channel) <= g.level; });
        const auto cut = static_cast<std::size_t>(middle - bins.begin());
        *most = make_group(bins, g.begin, cut);
        groups.push_back(make_group(bins, cut, g.end));
    }
    return groups;
}

// Each bin taken by the colour nearest its pixels, and each colour moved to
// the best for the bins it took, until no colour moves or the rounds run out.
void refine(const std::vector<colour_bin>& bins, std::vector<std::uint16_t>& colours, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        nearest_colour nearest(widened_colours(colours));
        std::vector<totals> taken(colours.size());
        for (const colour_bin& b : bins) taken[nearest.find_for_mean(b.count, b.sums)].add(b);
        bool moved = false;
        std::vector<std::uint16_t> next;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            if (taken[i].count == 0) {
                moved = true; // a colour no bin takes is dropped
                continue;
            }
            const std::uint16_t c = best_colour(taken[i]);
            moved = moved || c != colours[i];
            next.push_back(c);
        }
        colours = std::move(next);
        if (!moved) return;
    }
}

// Each bin's nearest colour, what each colour takes, and the error of all.
struct assignment {
    std::vector<std::uint32_t> colour_of; // per bin
    std::vector<totals> taken;            // per colour
    std::int64_t error = 0;
};

assignment assign(const std::vector<colour_bin>& bins, const std::vector<std::uint16_t>& colours)
{
    nearest_colour nearest(widened_colours(colours));
    assignment a;
    a.taken.resize(colours.size());
    for (const colour_bin& b : bins) {
        a.colour_of.push_back(nearest.find_for_mean(b.count, b.sums));
        a.taken[a.colour_of.back()].add(b);
    }
    for (const totals& t : a.taken) a.error += error_of(t);
    return a;
}

// The colour with the most error, and the others by how little it costs to
// join what each takes with what its cheapest partner takes.
struct move_candidates {
    std::size_t worst = 0;
    std::vector<std::size_t> cheapest;
};

move_candidates candidates(const assignment& a)
{
    const std::size_t n = a.taken.size();
    move_candidates m;
    std::vector<std::int64_t> own(n);
    for (std::size_t i = 0; i < n; ++i) {
        own[i] = error_of(a.taken[i]);
        m.worst = own[i] > own[m.worst] ? i : m.worst;
    }
    // What it costs to join each colour with its cheapest partner (the
    // colour with the most error aside).
    std::vector<std::int64_t> cost(n, std::numeric_limits<std::int64_t>::max());
    for (std::size_t i = 0; i < n; ++i) {
        if (i == m.worst) continue;
        for (std::size_t j = i + 1; j < n; ++j) {
            if (j == m.worst) continue;
            totals joined = a.taken[i];
            joined.add(a.taken[j]);
            const std::int64_t c = error_of(joined) - own[i] - own[j];
            cost[i] = std::min(cost[i], c);
            cost[j] = std::min(cost[j], c);
        }
        m.cheapest.push_back(i);
    }
    std::stable_sort(m.cheapest.begin(), m.cheapest.end(),
                     [&](std::size_t x, std::size_t y) { return cost[x] < cost[y]; });
    return m;
}

// The colour `worst`'s bins cut at their best cut, into two colours: one in
// its place, one in the place of `freed`. False when they have no cut.
bool cut_colour(const std::vector<colour_bin>& bins, const assignment& a, std::size_t worst, std::size_t freed,
                std::vector<std::uint16_t>& colours)
{
    std::vector<colour_bin> part;
    for (std::size_t b = 0; b < bins.size(); ++b) {
        if (a.colour_of[b] == worst) part.push_back(bins[b]);
    }
    const group g = make_group(part, 0, part.size());
    if (g.channel < 0) return false;
    totals low;
    totals high;
    for (const colour_bin& b : part) (coordinate(b.rgb, g.channel) <= g.level ? low : high).add(b);
    colours[worst] = best_colour(low);
    colours[freed] = best_colour(high);
    return true;
}

// Refined colours, then, while it lowers the error after refining, a colour
// moved: one of those cheapest to do without, to half of the colour with the
// most error.
void improve(const std::vector<colour_bin>& bins, std::vector<std::uint16_t>& colours)
{
    constexpr int moves = 8;
    constexpr std::size_t tries = 3; // of the colours cheapest to do without, for each move
    refine(bins, colours, 16);
    if (colours.size() < 3) return;
    assignment now = assign(bins, colours);
    for (int m = 0; m < moves; ++m) {
        const move_candidates c = candidates(now);
        bool moved = false;
        for (std::size_t k = 0; k < std::min(tries, c.cheapest.size()) && !moved; ++k) {
            std::vector<std::uint16_t> trial = colours;
            if (!cut_colour(bins, now, c.worst, c.cheapest[k], trial)) return;
            refine(bins, trial, 4);
            assignment then = assign(bins, trial);
            if (then.error < now.error) {
                colours = std::move(trial);
                now = std::move(then);
                moved = true;
            }
        }
        if (!moved) return;
    }
}

} // namespace

std::vector<palette_colour> widened_colours(const std::vector<std::uint16_t>& colours)
{
    std::vector<palette_colour> out;
    out.reserve(colours.size());
    for (const std::uint16_t c : colours) out.push_back(widen_rgb565(c));
    return out;
}

std::vector<std::uint16_t> choose_colours(std::vector<colour_bin> bins, std::uint32_t colours)
{
    std::vector<std::uint16_t> chosen;
    for (const group& g : cut_groups(bins, colours)) chosen.push_back(best_colour(g.sum));
    improve(bins, chosen);
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    return chosen;
}

namespace {

// The squared error of a bin's pixels shown as the nearest of `wide` to
// their mean.
std::int64_t bin_error(const colour_bin& b, const std::vector<palette_colour>& wide, nearest_colour& nearest)
{
    const palette_colour& e = wide[nearest.find_for_mean(b.count, b.sums)];
    const std::int64_t level[3] = {e.red, e.green, e.blue};
    auto error = static_cast<std::int64_t>(b.squares);
    for (int ch = 0; ch < 3; ++ch) error -= lowered_by(b.count, b.sums[ch], level[ch]);
    return error;
}

// The largest integer whose square is at most `v`.
std::uint64_t root_of(std::uint64_t v)
{
    auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(v)));
    while (r * r > v) --r;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

// How far the pixels of `bins` (none empty) are shown from their colours, in
// sixteenths of a level: over the bins, each one's pixels times their root
// mean square distance from the nearest of `colours`. Unlike squared error,
// a few pixels shown far do not outweigh many shown a little off.
std::int64_t distance_of(const std::vector<colour_bin>& bins, const std::vector<std::uint16_t>& colours)
{
    const std::vector<palette_colour> wide = widened_colours(colours);
    nearest_colour nearest(wide);
    std::int64_t sum = 0;
    for (const colour_bin& b : bins) {
        const auto error = static_cast<std::uint64_t>(bin_error(b, wide, nearest));
        sum += static_cast<std::int64_t>(root_of(256 * error / b.count) * b.count);
    }
    return sum;
}

// `chosen` refined for `bins` a few rounds, sorted, without repeats.
std::vector<std::uint16_t> refined(const std::vector<colour_bin>& bins, std::vector<std::uint16_t> chosen)
{
    refine(bins, chosen, 4);
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    return chosen;
}

} // namespace

std::int64_t shown_error(const std::vector<colour_bin>& bins, const std::vector<std::uint16_t>& colours)
{
    const std::vector<palette_colour> wide = widened_colours(colours);
    nearest_colour nearest(wide);
    std::int64_t error = 0;
    for (const colour_bin& b : bins) error += bin_error(b, wide, nearest);
    return error;
}

std::vector<std::uint16_t> refit_colours(const std::vector<colour_bin>& bins, const std::vector<colour_bin>& features,
                                         const std::vector<std::uint16_t>& chosen)
{
    std::vector<colour_bin> twice = bins;
    std::vector<colour_bin> feature_pixels;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const colour_bin& f = features[i];
        if (f.count == 0) continue;
        twice[i].count += f.count;
        for (int ch = 0; ch < 3; ++ch) twice[i].sums[ch] += f.sums[ch];
        twice[i].squares += f.squares;
        feature_pixels.push_back(f);
    }
    std::vector<std::vector<std::uint16_t>> trials = {refined(twice, chosen)};
    if (chosen.size() <= most_chosen_anew) {
        trials.push_back(refined(twice, choose_colours(twice, static_cast<std::uint32_t>(chosen.size()))));
    }
    // 0.1 dB more error: a factor of 10^0.01, about 1.023293.
    const std::int64_t error = shown_error(bins, chosen);
    std::vector<std::uint16_t> best = chosen;
    std::int64_t best_error = error;
    std::int64_t best_distance = distance_of(feature_pixels, chosen);
    for (std::vector<std::uint16_t>& trial : trials) {
        const std::int64_t trial_error = shown_error(bins, trial);
        const std::int64_t distance = distance_of(feature_pixels, trial);
        if (trial_error * 1000000 > error * 1023293) continue;
        if (distance < best_distance || (distance == best_distance && trial_error < best_error)) {
            best = std::move(trial);
            best_error = trial_error;
            best_distance = distance;
        }
    }
    return best;
}
