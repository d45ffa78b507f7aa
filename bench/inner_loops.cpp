// The converter's inner loops: packing and formatting the bitmap numbers of a
// run already in memory.
#include <benchmark/benchmark.h>

#include <vector>

#include <memory>

#include "bitmap_numbers.h"
#include "pixel_mode.h"

namespace {

// The fixed seed gives the same pixels on every run, so timings can be compared between runs.
std::vector<std::uint8_t> random_pixels(std::size_t n)
{
    std::vector<std::uint8_t> p(n);
    std::uint32_t s = 12345;
    for (auto& v : p) {
        s = s * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state, as the low bits of such a generator repeat after short
        // periods.
        v = static_cast<std::uint8_t>(s >> 16);
    }
    return p;
}

// Pixels and text buffer are made once, before the timed loop, so that only format_run is
// measured, over 4194304 pixels each time.
void bitmap_array(benchmark::State& state, int bits)
{
    const std::vector<std::uint8_t> pixels = random_pixels(std::size_t{1} << 22);
    const pixel_mode mode = bits == 8 ? pixel_mode::bits8 : bits == 4 ? pixel_mode::bits4 : pixel_mode::bits2;
    const unsigned per_number = pixels_per_number(mode);
    const std::unique_ptr<char[]> text(new char[text_capacity(pixels.size(), per_number)]);
    for (auto _ : state) {
        char* end = format_run(text.get(), pixels.data(), 0, pixels.size(), per_number, 2048);
        // Keeps the compiler from dropping a call whose result is otherwise unused.
        benchmark::DoNotOptimize(end);
    }
    // Items are pixels, not numbers written, so the rates of the three modes compare directly.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pixels.size()));
}

} // namespace

BENCHMARK_CAPTURE(bitmap_array, eight_bit, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(bitmap_array, four_bit, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(bitmap_array, two_bit, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
