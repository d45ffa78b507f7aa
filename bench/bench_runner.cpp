// The end-to-end benchmark, each converter run as a build runs it: a fresh
// process per image, with the commands taking turns round after round so
// that a change in the machine's load weighs on all of them alike, and the
// median of each taken. The images are made by the tests' own builders.
//
// 1. Where the images are: icons, sprites, font sheets and full-screen
//    pictures of small displays, in each mode, against the floor (writing as
//    many bytes into a new file and renaming it over the old one), the
//    plain getc/fprintf port and xxd -i of the BMP.
// 2. The same pixels as an indexed, an RGB and an RGBA PNG at those sizes.
//    An asset set of 120 such images converted one after another, against
//    the floor's set.
// 3. At the pixel limit: a 4096 x 4096 square in each mode against the floor
//    and the port, with peak memory, the same image as RLE8 codes against
//    it, with its peak, and the square with every output (the header and the
//    preview too), with its peak.
//
// Usage: bench_runner CONVERTER BASELINE FLOOR WORKDIR [SIDE]   (default 4096; 0: the
// images where they are only)
//        bench_runner --write-assets DIR: the asset set's images written into DIR (for build_bench.sh)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "png_builder.h"

namespace fs = std::filesystem;

namespace {

struct measured {
    double seconds = 0;
    double cpu_seconds = 0; // user and system time of the process and its children
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs argv in `dir`, standard output to `out` (or /dev/null); dies on failure.
measured run_once(const fs::path& dir, const std::vector<std::string>& args, const fs::path& out = "/dev/null")
{
    std::vector<std::string> storage = args;
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(fd, 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", args[0].c_str());
        std::exit(1);
    }
    const auto cpu = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {std::chrono::duration<double>(end - start).count(), cpu(usage.ru_utime) + cpu(usage.ru_stime)};
}

std::string self_path; // this program, started again to measure peak memory

// The peak resident memory (KiB) of one run of `args` in `dir` (stopped
// after `stop_after_ms` if that is set), its output file removed first. A forked child's peak counts what its parent
// held, so the run is started from this program started afresh (see main), which holds little.
long peak_kib(const fs::path& dir, std::vector<std::string> args, const fs::path& fresh, long stop_after_ms = 0)
{
    fs::remove(fresh);
    const fs::path report = dir / "peak.txt";
    args.insert(args.begin(), {self_path, "--peak", std::to_string(stop_after_ms)});
    run_once(dir, args, report);
    long kib = 0;
    std::ifstream(report) >> kib;
    fs::remove(report);
    fs::remove(fresh);
    return kib;
}

// bench_runner --peak MS COMMAND...: runs COMMAND, its output to /dev/null,
// and prints its peak resident memory in KiB; with MS > 0, it is stopped with
// SIGTERM after MS milliseconds, for commands that would run far longer.
int report_peak(char** command)
{
    const long stop_after_ms = std::atol(command[0]);
    ++command;
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open("/dev/null", O_WRONLY);
        if (fd < 0) _exit(126);
        dup2(fd, 1);
        execvp(command[0], command);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (stop_after_ms > 0) {
        usleep(static_cast<useconds_t>(stop_after_ms * 1000));
        kill(pid, SIGTERM);
        wait4(pid, &status, 0, &usage);
    } else {
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

struct command {
    std::vector<std::string> args;
    fs::path fresh; // the file it writes, removed before each run
    fs::path out = "/dev/null";
};

// The median of `repeats` runs of each command, the commands taking turns.
std::vector<measured> median_of(int repeats, const fs::path& dir, const std::vector<command>& commands)
{
    std::vector<std::vector<double>> times(commands.size());
    // The order is shuffled each round, so that each command follows each
    // other as often: a process started after a long one, or after a pause,
    // runs slower here (up to a fifth at 480 x 320), and a fixed order would
    // charge that to one command alone.
    std::vector<std::size_t> order(commands.size());
    for (std::size_t c = 0; c < order.size(); ++c) order[c] = c;
    std::mt19937 shuffler(static_cast<std::uint32_t>(repeats * 31 + commands.size()));
    for (int i = 0; i < repeats; ++i) {
        std::shuffle(order.begin(), order.end(), shuffler);
        for (const std::size_t c : order) {
            fs::remove(commands[c].fresh);
            times[c].push_back(run_once(dir, commands[c].args, commands[c].out).seconds);
        }
    }
    std::vector<measured> result;
    for (const auto& t : times) result.push_back({median(t)});
    return result;
}

// A BMP of random indices below `colours`, with a palette of as many.
void make_image(const fs::path& bmp, std::uint32_t width, std::uint32_t height, unsigned colours, bool rle = false)
{
    bmp_fixture image = random_image(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), colours,
                                     colours, width * 31 + height);
    if (rle) {
        image.compression = 1;
        image.rle_data = rle8_encoded(image);
    }
    write_file(bmp, build_bmp(image));
}

bool same_file(const fs::path& a, const fs::path& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

struct tools {
    std::string converter;
    std::string baseline;
    std::string floor;
    bool have_xxd = false;
};

command converter_run(const tools& t, const fs::path& bmp, const char* mode)
{
    return {{t.converter, bmp.filename().string(), mode}, fs::path(bmp).replace_extension(".c")};
}

command floor_run(const tools& t, const fs::path& dir, std::uintmax_t bytes)
{
    return {{t.floor, "floor.out", std::to_string(bytes)}, dir / "floor.out"};
}

command baseline_run(const tools& t, const fs::path& dir, const fs::path& bmp, const char* mode)
{
    const fs::path out = dir / "baseline.c";
    return {{t.baseline, bmp.filename().string(), mode, out.string(), bmp.stem().string()}, out};
}

// The size of the converter's output, checked against the baseline's.
std::uintmax_t checked_output(const tools& t, const fs::path& dir, const fs::path& bmp, const char* mode)
{
    median_of(1, dir, {converter_run(t, bmp, mode), baseline_run(t, dir, bmp, mode)});
    const fs::path out = fs::path(bmp).replace_extension(".c");
    if (!same_file(out, dir / "baseline.c")) {
        std::fprintf(stderr, "baseline output differs from the converter's for %s %s\n", bmp.c_str(), mode);
        std::exit(1);
    }
    return fs::file_size(out);
}

constexpr const char* modes[] = {"-8", "-4", "-2"};

// Where the images are: each size in each mode, 16 colours as icons have.
void small_images(const tools& t, const fs::path& dir)
{
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{16, 16},   {64, 64},   {128, 64},  {128, 128}, {240, 240},
                                                             {255, 255}, {320, 240}, {480, 320}, {800, 480}};
    std::printf("Where the images are: a fresh process per image, medians of 41 rounds in turns (ms)\n");
    std::printf("%-9s %4s %8s %7s %7s %8s %7s %7s %8s\n", "size", "mode", "out KiB", "ours", "floor", "ours/fl", "port",
                "xxd", "port,xxd/ours");
    for (const auto& [width, height] : sizes) {
        const fs::path bmp = dir / ("small" + std::to_string(width) + "x" + std::to_string(height) + ".bmp");
        make_image(bmp, width, height, 16);
        for (const char* mode : modes) {
            const std::uintmax_t bytes = checked_output(t, dir, bmp, mode);
            std::vector<command> commands = {converter_run(t, bmp, mode), floor_run(t, dir, bytes),
                                             baseline_run(t, dir, bmp, mode)};
            if (t.have_xxd) commands.push_back({{"xxd", "-i", bmp.filename().string(), "xxd.c"}, dir / "xxd.c"});
            const std::vector<measured> m = median_of(41, dir, commands);
            const double xxd = t.have_xxd ? m[3].seconds : 0;
            std::printf("%4u x %-3u %4s %8.1f %7.3f %7.3f %8.2f %7.3f %7.3f %5.2f,%4.2f\n", width, height, mode,
                        double(bytes) / 1024, m[0].seconds * 1e3, m[1].seconds * 1e3, m[0].seconds / m[1].seconds,
                        m[2].seconds * 1e3, xxd * 1e3, m[2].seconds / m[0].seconds, xxd / m[0].seconds);
            std::fflush(stdout);
        }
        fs::remove(bmp);
        fs::remove(fs::path(bmp).replace_extension(".c"));
    }
}

// A PNG of the image's pixels: indexed, or RGB or RGBA samples of the same
// colours (colour type 2 or 6).
std::vector<std::uint8_t> png_image(const bmp_fixture& image, std::uint8_t colour_type)
{
    png_fixture png = png_of(image, 8, false);
    if (colour_type == 3) return build_png(png);
    png.colour_type = colour_type;
    for (const std::uint8_t p : image.pixels) {
        const colour& c = image.palette[p];
        png.samples.insert(png.samples.end(), {c.r, c.g, c.b});
        if (colour_type == 6) png.samples.push_back(255);
    }
    return build_png(png);
}

// The same pixels as an indexed, an RGB and an RGBA PNG, in -4.
void png_colour_types(const tools& t, const fs::path& dir)
{
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{16, 16},   {64, 64},   {128, 128}, {255, 255},
                                                             {320, 240}, {480, 320}, {800, 480}};
    std::printf("\nPNG colour types, the same 16 colours in -4, medians of 41 rounds in turns (ms)\n");
    std::printf("%-9s %8s %8s %8s %8s %8s\n", "size", "indexed", "RGB", "RGBA", "RGB/ix", "RGBA/ix");
    for (const auto& [width, height] : sizes) {
        const bmp_fixture image = random_image(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), 16,
                                               16, width * 7 + height);
        std::vector<command> commands;
        for (const std::uint8_t type : {3, 2, 6}) {
            const fs::path png = dir / ("type" + std::to_string(type) + ".png");
            const std::vector<std::uint8_t> bytes = png_image(image, type);
            std::ofstream(png, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            commands.push_back({{t.converter, png.filename().string(), "-4"}, fs::path(png).replace_extension(".c")});
        }
        const std::vector<measured> m = median_of(41, dir, commands);
        std::printf("%4u x %-3u %8.3f %8.3f %8.3f %8.2f %8.2f\n", width, height, m[0].seconds * 1e3, m[1].seconds * 1e3,
                    m[2].seconds * 1e3, m[1].seconds / m[0].seconds, m[2].seconds / m[0].seconds);
        std::fflush(stdout);
    }
    for (const std::uint8_t type : {3, 2, 6}) {
        fs::remove(dir / ("type" + std::to_string(type) + ".png"));
        fs::remove(dir / ("type" + std::to_string(type) + ".c"));
    }
}

// 120 images as a firmware's assets: mostly icons and sprites of 128 x 128
// or less, some font sheets and a few full-screen pictures.
std::vector<std::pair<std::uint32_t, std::uint32_t>> asset_sizes()
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    for (int i = 0; i < 50; ++i) sizes.emplace_back(16 + 8 * (i % 3), 16 + 8 * (i % 3));
    for (int i = 0; i < 40; ++i) sizes.emplace_back(48 + 16 * (i % 4), 48 + 16 * (i % 3));
    for (int i = 0; i < 20; ++i) sizes.emplace_back(128, 64 + 64 * (i % 2));
    for (int i = 0; i < 6; ++i) sizes.emplace_back(240 + 3 * i, 128);
    sizes.insert(sizes.end(), {{320, 240}, {480, 320}, {800, 480}, {320, 240}});
    return sizes;
}

// The asset set, converted in -4 one process after another.
void asset_set(const tools& t, const fs::path& dir)
{
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = asset_sizes();
    const fs::path set = dir / "assets";
    fs::create_directories(set);
    std::vector<fs::path> images;
    std::vector<std::uintmax_t> bytes;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        images.push_back(set / ("asset" + std::to_string(i) + ".bmp"));
        make_image(images.back(), sizes[i].first, sizes[i].second, 16);
        bytes.push_back(checked_output(t, set, images.back(), "-4"));
    }
    std::vector<double> ours;
    std::vector<double> floor;
    for (int round = 0; round < 7; ++round) {
        double sum_ours = 0;
        double sum_floor = 0;
        for (std::size_t i = 0; i < images.size(); ++i) {
            sum_ours += median_of(1, set, {converter_run(t, images[i], "-4")})[0].seconds;
            sum_floor += median_of(1, set, {floor_run(t, set, bytes[i])})[0].seconds;
        }
        ours.push_back(sum_ours);
        floor.push_back(sum_floor);
    }
    std::printf("\nAsset set of %zu images in -4, one process after another, medians of 7 sets: ours %.1f ms, "
                "floor %.1f ms, ours/floor %.2f\n",
                images.size(), median(ours) * 1e3, median(floor) * 1e3, median(ours) / median(floor));
    std::fflush(stdout);
    fs::remove_all(set);
}

// At the limit: a square of random indices in each mode against the floor
// and the port, and the converter's peak memory; then the same image as RLE8
// codes against the plain file, with its peak.
void large_images(const tools& t, const fs::path& dir, std::uint32_t side)
{
    std::printf("\nAt the limit, medians of 5 rounds in turns (s); the port once\n");
    std::printf("%-6s %4s %8s %7s %7s %8s %8s %9s %8s\n", "side", "mode", "out MiB", "ours", "floor", "ours/fl", "port",
                "port/ours", "RSS MiB");
    const fs::path bmp = dir / ("large" + std::to_string(side) + ".bmp");
    make_image(bmp, side, side, 256);
    for (const char* mode : modes) {
        const std::uintmax_t bytes = checked_output(t, dir, bmp, mode);
        const measured port = median_of(1, dir, {baseline_run(t, dir, bmp, mode)})[0];
        const std::vector<measured> m = median_of(5, dir, {converter_run(t, bmp, mode), floor_run(t, dir, bytes)});
        const long peak =
            peak_kib(dir, {t.converter, bmp.filename().string(), mode}, fs::path(bmp).replace_extension(".c"));
        std::printf("%-6u %4s %8.1f %7.3f %7.3f %8.2f %8.3f %9.1f %8.1f\n", side, mode, double(bytes) / (1 << 20),
                    m[0].seconds, m[1].seconds, m[0].seconds / m[1].seconds, port.seconds, port.seconds / m[0].seconds,
                    peak / 1024.0);
        std::fflush(stdout);
    }
    const fs::path rle = dir / ("rle" + std::to_string(side) + ".bmp");
    make_image(rle, side, side, 256, true);
    std::printf("\nRLE8 (%.1f MiB of codes) against the plain file, medians of 5 rounds in turns (s)\n",
                double(fs::file_size(rle)) / (1 << 20));
    std::printf("%4s %7s %7s %9s %8s\n", "mode", "plain", "RLE8", "RLE8/pl", "RSS MiB");
    for (const char* mode : modes) {
        median_of(1, dir, {converter_run(t, bmp, mode), converter_run(t, rle, mode)});
        if (!same_file(fs::path(bmp).replace_extension(".c"), fs::path(rle).replace_extension(".c"))) {
            // The arrays are named after the files: compare past the names.
            std::ifstream a(fs::path(bmp).replace_extension(".c")), b(fs::path(rle).replace_extension(".c"));
            std::string la, lb;
            while (std::getline(a, la) && std::getline(b, lb)) {
                if (la.find("const ") == 0) continue;
                if (la != lb) {
                    std::fprintf(stderr, "the RLE8 file's output differs from the plain file's in %s\n", mode);
                    std::exit(1);
                }
            }
        }
        const std::vector<measured> m = median_of(5, dir, {converter_run(t, bmp, mode), converter_run(t, rle, mode)});
        const long peak =
            peak_kib(dir, {t.converter, rle.filename().string(), mode}, fs::path(rle).replace_extension(".c"));
        std::printf("%4s %7.3f %7.3f %9.2f %8.1f\n", mode, m[0].seconds, m[1].seconds, m[1].seconds / m[0].seconds,
                    peak / 1024.0);
        std::fflush(stdout);
    }
    // The square as an RGBA PNG of 16 colours, with its peak: 4 bytes a pixel
    // beside the indices while they are made.
    const bmp_fixture square =
        random_image(static_cast<std::int32_t>(side), static_cast<std::int32_t>(side), 16, 16, 5);
    const fs::path rgba_png = dir / "rgba.png";
    const std::vector<std::uint8_t> rgba_bytes = png_image(square, 6);
    std::ofstream(rgba_png, std::ios::binary)
        .write(reinterpret_cast<const char*>(rgba_bytes.data()), static_cast<std::streamsize>(rgba_bytes.size()));
    const std::vector<std::string> rgba_run = {t.converter, "rgba.png", "-4", "--allow-wide"};
    const measured rgba_time = median_of(5, dir, {{rgba_run, dir / "rgba.c"}})[0];
    const long rgba_peak = peak_kib(dir, rgba_run, dir / "rgba.c");
    std::printf("\nRGBA PNG (%.1f MiB) in -4, medians of 5 (s): %.3f, RSS %.1f MiB\n",
                double(rgba_bytes.size()) / (1 << 20), rgba_time.seconds, rgba_peak / 1024.0);
    std::fflush(stdout);
    fs::remove(rgba_png);
    // Every output: the C source, the header and the preview of the square.
    const std::vector<std::string> all_outputs = {
        t.converter, bmp.filename().string(), "-8", "--header", "large.h", "--preview", "large.png"};
    const measured with_preview = median_of(5, dir, {{all_outputs, dir / "large.png"}})[0];
    const double preview_mib = double(fs::file_size(dir / "large.png")) / (1 << 20);
    const long preview_peak = peak_kib(dir, all_outputs, dir / "large.png");
    std::printf("\n-8 with --header and --preview (a %.1f MiB PNG), medians of 5 (s): %.3f, RSS %.1f MiB\n",
                preview_mib, with_preview.seconds, preview_peak / 1024.0);
    std::fflush(stdout);
    for (const fs::path& p : {bmp, fs::path(bmp).replace_extension(".c"), rle, fs::path(rle).replace_extension(".c"),
                              dir / "baseline.c", dir / "floor.out", dir / "large.h", dir / "large.png"}) {
        fs::remove(p);
    }
}

} // namespace

// The asset set's images written into `dir`, for the build benchmark.
int write_assets(const fs::path& dir)
{
    fs::create_directories(dir);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = asset_sizes();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        make_image(dir / ("asset" + std::to_string(i) + ".bmp"), sizes[i].first, sizes[i].second, 16);
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--peak") return report_peak(argv + 2);
    if (argc == 3 && std::string(argv[1]) == "--write-assets") return write_assets(argv[2]);
    self_path = fs::canonical("/proc/self/exe").string();
    if (argc < 5 || argc > 6) {
        std::fprintf(stderr, "usage: %s CONVERTER BASELINE FLOOR WORKDIR [SIDE]\n", argv[0]);
        return 2;
    }
    tools t;
    t.converter = fs::absolute(argv[1]).string();
    t.baseline = fs::absolute(argv[2]).string();
    t.floor = fs::absolute(argv[3]).string();
    t.have_xxd = std::system("command -v xxd >/dev/null 2>&1") == 0;
    const fs::path dir = fs::absolute(argv[4]);
    fs::create_directories(dir);
    const std::uint32_t side = argc == 6 ? static_cast<std::uint32_t>(std::stoul(argv[5])) : 4096;

    small_images(t, dir);
    png_colour_types(t, dir);
    asset_set(t, dir);
    if (side != 0) large_images(t, dir, side);
    return 0;
}
