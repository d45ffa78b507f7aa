// The quality of a reduced image as the display shows it, each candidate
// pixel through RGB565 and widened back, against its 8-bit original, by
// several measures at once, since one alone can be gamed:
// - PSNR;
// - PSNR after a Gaussian blur of both of sigma 1 pixel (a dithered image
//   from a little way off) and of sigma 0.5 (up close);
// - SSIM of luma (Y = 0.299 R + 0.587 G + 0.114 B), with the Gaussian window
//   of Wang et al. 2004 (sigma 1.5, 11 x 11, K1 = 0.01, K2 = 0.03), the mean
//   over the pixels whose window lies inside the image;
// - the flat-area speckle: of the pixels whose 5 x 5 neighbourhood in the
//   original spans at most 2 levels in every channel, the percentage whose
//   shown colour is more than Delta E 10 (CIE 1976, sRGB under D65) from the
//   original's;
// - the error of small contrasting features: of the pixels of the original
//   that are more than Delta E 20 from the mean (in CIELAB) of their 5 x 5
//   neighbourhood and have at most 8 pixels of it within Delta E 10 of their
//   own colour (a line, a dot, a letter's stroke, fine detail), the mean
//   Delta E of their shown colour (0 when the image has none).
// Pixels transparent in the original are left out of the PSNR sums.
//
// Usage: bench_quality ORIGINAL.png CANDIDATE.png
//   prints "PSNR BLURRED_PSNR BLURRED_HALF_PSNR SSIM SPECKLE_PERCENT FEATURE_ERROR"
#include <algorithm>
#include <array>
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

// The three channels as doubles, blurred by a Gaussian of deviation
// `sigma` pixels (0: not blurred), edges repeated.
std::vector<double> channels(const rgba_image& img, double sigma)
{
    const std::size_t n = std::size_t{img.width} * img.height;
    std::vector<double> c(3 * n);
    for (std::size_t p = 0; p < n; ++p) {
        for (int ch = 0; ch < 3; ++ch) c[3 * p + ch] = img.pixels[4 * p + ch];
    }
    if (sigma == 0) return c;
    constexpr int radius = 3;
    double weights[2 * radius + 1];
    double total = 0;
    for (int k = -radius; k <= radius; ++k) total += weights[k + radius] = std::exp(-0.5 * k * k / (sigma * sigma));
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

double psnr(const rgba_image& original, const rgba_image& candidate, double sigma)
{
    const std::vector<double> a = channels(original, sigma);
    const std::vector<double> b = channels(candidate, sigma);
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t p = 0; p < a.size() / 3; ++p) {
        if (original.pixels[4 * p + 3] == 0) continue;
        for (int ch = 0; ch < 3; ++ch) sum += (a[3 * p + ch] - b[3 * p + ch]) * (a[3 * p + ch] - b[3 * p + ch]);
        count += 3;
    }
    return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(count)));
}

// Each pixel's luma.
std::vector<double> luma(const rgba_image& img)
{
    std::vector<double> y(std::size_t{img.width} * img.height);
    for (std::size_t p = 0; p < y.size(); ++p) {
        y[p] = 0.299 * img.pixels[4 * p] + 0.587 * img.pixels[4 * p + 1] + 0.114 * img.pixels[4 * p + 2];
    }
    return y;
}

// SSIM of luma, the mean of its map over the windows inside the image (the
// whole image when it is smaller than a window).
double ssim(const rgba_image& original, const rgba_image& candidate)
{
    const std::vector<double> x = luma(original);
    const std::vector<double> y = luma(candidate);
    const int w = static_cast<int>(original.width);
    const int h = static_cast<int>(original.height);
    const int r = std::min({5, (w - 1) / 2, (h - 1) / 2});
    std::vector<double> g;
    double total = 0;
    for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
            g.push_back(std::exp(-(dx * dx + dy * dy) / (2 * 1.5 * 1.5)));
            total += g.back();
        }
    }
    for (double& v : g) v /= total;
    const double c1 = (0.01 * 255) * (0.01 * 255);
    const double c2 = (0.03 * 255) * (0.03 * 255);
    double sum = 0;
    std::size_t count = 0;
    for (int cy = r; cy < h - r; ++cy) {
        for (int cx = r; cx < w - r; ++cx) {
            double mx = 0, my = 0, xx = 0, yy = 0, xy = 0;
            std::size_t k = 0;
            for (int dy = -r; dy <= r; ++dy) {
                for (int dx = -r; dx <= r; ++dx, ++k) {
                    const std::size_t p = std::size_t(cy + dy) * w + (cx + dx);
                    mx += g[k] * x[p];
                    my += g[k] * y[p];
                    xx += g[k] * x[p] * x[p];
                    yy += g[k] * y[p] * y[p];
                    xy += g[k] * x[p] * y[p];
                }
            }
            const double vx = xx - mx * mx;
            const double vy = yy - my * my;
            const double cov = xy - mx * my;
            sum += (2 * mx * my + c1) * (2 * cov + c2) / ((mx * mx + my * my + c1) * (vx + vy + c2));
            ++count;
        }
    }
    return count == 0 ? 1.0 : sum / static_cast<double>(count);
}

// CIE L*a*b* of an sRGB colour under D65.
std::array<double, 3> lab(const std::uint8_t* px)
{
    double rgb[3];
    for (int ch = 0; ch < 3; ++ch) {
        const double c = px[ch] / 255.0;
        rgb[ch] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    const double xyz[3] = {(0.4124 * rgb[0] + 0.3576 * rgb[1] + 0.1805 * rgb[2]) / 0.95047,
                           0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2],
                           (0.0193 * rgb[0] + 0.1192 * rgb[1] + 0.9505 * rgb[2]) / 1.08883};
    double f[3];
    for (int i = 0; i < 3; ++i) {
        f[i] = xyz[i] > 216.0 / 24389 ? std::cbrt(xyz[i]) : (24389.0 / 27 * xyz[i] + 16) / 116;
    }
    return {116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
}

double delta_e(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The flat-area speckle, a percentage (0 when the image has no flat area).
double speckle(const rgba_image& original, const rgba_image& candidate)
{
    const int w = static_cast<int>(original.width);
    const int h = static_cast<int>(original.height);
    std::size_t flat = 0;
    std::size_t far = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t p = std::size_t(y) * w + x;
            if (original.pixels[4 * p + 3] == 0) continue;
            bool is_flat = true;
            for (int ch = 0; ch < 3 && is_flat; ++ch) {
                int lo = 255, hi = 0;
                for (int dy = -2; dy <= 2; ++dy) {
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int xx = std::clamp(x + dx, 0, w - 1);
                        const int yy = std::clamp(y + dy, 0, h - 1);
                        const int v = original.pixels[4 * (std::size_t(yy) * w + xx) + ch];
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                }
                is_flat = hi - lo <= 2;
            }
            if (!is_flat) continue;
            ++flat;
            if (delta_e(lab(&original.pixels[4 * p]), lab(&candidate.pixels[4 * p])) > 10) ++far;
        }
    }
    return flat == 0 ? 0.0 : 100.0 * static_cast<double>(far) / static_cast<double>(flat);
}

// The mean Delta E of the small contrasting features' pixels.
double feature_error(const rgba_image& original, const rgba_image& candidate)
{
    const int w = static_cast<int>(original.width);
    const int h = static_cast<int>(original.height);
    std::vector<std::array<double, 3>> labs(std::size_t(w) * h);
    for (std::size_t p = 0; p < labs.size(); ++p) labs[p] = lab(&original.pixels[4 * p]);
    double sum = 0;
    std::size_t features = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t p = std::size_t(y) * w + x;
            if (original.pixels[4 * p + 3] == 0) continue;
            std::array<double, 3> mean{};
            int near = 0;
            int counted = 0;
            for (int dy = -2; dy <= 2; ++dy) {
                for (int dx = -2; dx <= 2; ++dx) {
                    const int xx = x + dx;
                    const int yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
                    const std::size_t q = std::size_t(yy) * w + xx;
                    for (int ch = 0; ch < 3; ++ch) mean[ch] += labs[q][ch];
                    ++counted;
                    if (delta_e(labs[q], labs[p]) <= 10) ++near;
                }
            }
            for (double& m : mean) m /= counted;
            if (near > 8 || delta_e(mean, labs[p]) <= 20) continue;
            ++features;
            sum += delta_e(labs[p], lab(&candidate.pixels[4 * p]));
        }
    }
    return features == 0 ? 0.0 : sum / static_cast<double>(features);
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
    std::printf("%.2f %.2f %.2f %.3f %.1f %.2f\n", psnr(original, candidate, 0), psnr(original, candidate, 1),
                psnr(original, candidate, 0.5), ssim(original, candidate), speckle(original, candidate),
                feature_error(original, candidate));
    return 0;
}
