// The quality of a reduced image as the display shows it: the PSNR of a
// candidate PNG against its 8-bit original, each candidate pixel through
// RGB565 and widened back, and the same after a Gaussian blur of sigma 1
// pixel of both, which is how the eye sees a dithered image at a distance.
// Pixels transparent in the original are left out of the sums.
//
// Usage: bench_quality ORIGINAL.png CANDIDATE.png   prints "PSNR BLURRED_PSNR"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "spng.h"

namespace {

struct rgba_image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

bool read_png(const char* path, rgba_image& out)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    spng_ctx* ctx = spng_ctx_new(0);
    bool ok = spng_set_png_buffer(ctx, bytes.data(), bytes.size()) == 0;
    spng_ihdr ihdr{};
    std::size_t size = 0;
    ok = ok && spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
    if (ok) {
        out.width = ihdr.width;
        out.height = ihdr.height;
        out.pixels.resize(size);
        ok = spng_decode_image(ctx, out.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
    }
    spng_ctx_free(ctx);
    return ok;
}

// Each channel through RGB565 and back.
void as_displayed(rgba_image& img)
{
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        for (int ch = 0; ch < 3; ++ch) {
            const unsigned bits = ch == 1 ? 6 : 5;
            const unsigned v = img.pixels[i + ch] >> (8 - bits);
            img.pixels[i + ch] = static_cast<std::uint8_t>(v << (8 - bits) | v >> (2 * bits - 8));
        }
    }
}

// The three channels as doubles, blurred or not.
std::vector<double> channels(const rgba_image& img, bool blur)
{
    const std::size_t n = std::size_t{img.width} * img.height;
    std::vector<double> c(3 * n);
    for (std::size_t p = 0; p < n; ++p) {
        for (int ch = 0; ch < 3; ++ch) c[3 * p + ch] = img.pixels[4 * p + ch];
    }
    if (!blur) return c;
    constexpr int radius = 3;
    double weights[2 * radius + 1];
    double total = 0;
    for (int k = -radius; k <= radius; ++k) total += weights[k + radius] = std::exp(-0.5 * k * k);
    for (double& w : weights) w /= total;
    const auto pass = [&](const std::vector<double>& from, bool across) {
        std::vector<double> to(from.size());
        const int w = static_cast<int>(img.width);
        const int h = static_cast<int>(img.height);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                for (int ch = 0; ch < 3; ++ch) {
                    double sum = 0;
                    for (int k = -radius; k <= radius; ++k) {
                        const int xx = across ? std::clamp(x + k, 0, w - 1) : x;
                        const int yy = across ? y : std::clamp(y + k, 0, h - 1);
                        sum += weights[k + radius] * from[3 * (std::size_t(yy) * w + xx) + ch];
                    }
                    to[3 * (std::size_t(y) * w + x) + ch] = sum;
                }
            }
        }
        return to;
    };
    return pass(pass(c, true), false);
}

double psnr(const rgba_image& original, const rgba_image& candidate, bool blur)
{
    const std::vector<double> a = channels(original, blur);
    const std::vector<double> b = channels(candidate, blur);
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t p = 0; p < a.size() / 3; ++p) {
        if (original.pixels[4 * p + 3] == 0) continue;
        for (int ch = 0; ch < 3; ++ch) sum += (a[3 * p + ch] - b[3 * p + ch]) * (a[3 * p + ch] - b[3 * p + ch]);
        count += 3;
    }
    return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(count)));
}

} // namespace

int main(int argc, char** argv)
{
    rgba_image original;
    rgba_image candidate;
    if (argc != 3 || !read_png(argv[1], original) || !read_png(argv[2], candidate) ||
        original.width != candidate.width || original.height != candidate.height) {
        std::fprintf(stderr, "usage: bench_quality ORIGINAL.png CANDIDATE.png (two PNGs of one size)\n");
        return 2;
    }
    as_displayed(candidate);
    std::printf("%.2f %.2f\n", psnr(original, candidate, false), psnr(original, candidate, true));
    return 0;
}
