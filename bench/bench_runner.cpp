// The end-to-end benchmark: converts random-index images of growing size and
// prints, side by side, the converter's wall time against writing the same
// bytes with dd, the straightforward baseline and xxd -i, the modes against
// each other, and the converter's peak resident memory against the pixels.
//
// A second table sets variants against the plain square of as many pixels:
// RLE8 (realistic and blank), top-down rows, and wide and tall shapes; and
// dithered pixels as RLE8 against the same pixels uncompressed.
//
// Usage: bench_runner CONVERTER BASELINE WORKDIR [SIDE...]   (default 1024 4096 8192)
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
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct measured {
    double seconds = 0;
};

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
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", args[0].c_str());
        std::exit(1);
    }
    return {std::chrono::duration<double>(end - start).count()};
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

// The best of `repeats` runs of each command. The commands take turns, round
// after round, so that a change in the machine's load weighs on all of them.
std::vector<measured> best_of(int repeats, const fs::path& dir, const std::vector<command>& commands)
{
    std::vector<measured> best(commands.size(), measured{1e30});
    for (int i = 0; i < repeats; ++i) {
        for (std::size_t c = 0; c < commands.size(); ++c) {
            fs::remove(commands[c].fresh);
            sync();
            const measured m = run_once(dir, commands[c].args, commands[c].out);
            best[c].seconds = std::min(best[c].seconds, m.seconds);
        }
    }
    return best;
}

void put32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

// Writes a BMP of `pixels` (top row first): uncompressed with `height` > 0
// bottom-up, < 0 top-down; or, when `rle` is set, those bytes as RLE8 data.
void write_bmp(const fs::path& path, std::uint32_t width, std::int32_t height, const std::vector<std::uint8_t>& pixels,
               const std::vector<std::uint8_t>* rle = nullptr)
{
    const std::uint32_t rows = static_cast<std::uint32_t>(height < 0 ? -std::int64_t{height} : height);
    const std::uint64_t stored_row = (std::uint64_t{width} + 3) / 4 * 4;
    const std::uint64_t data_size = rle != nullptr ? rle->size() : stored_row * rows;
    std::string head = "BM";
    const std::uint32_t off = 14 + 40 + 1024;
    put32(head, static_cast<std::uint32_t>(off + data_size));
    put32(head, 0);
    put32(head, off);
    put32(head, 40);
    put32(head, width);
    put32(head, static_cast<std::uint32_t>(height));
    head += std::string("\x01\x00\x08\x00", 4);
    put32(head, rle != nullptr ? 1 : 0);
    put32(head, static_cast<std::uint32_t>(data_size));
    put32(head, 2835);
    put32(head, 2835);
    put32(head, 256);
    put32(head, 0);
    for (int i = 0; i < 256; ++i)
        head += std::string{static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i * 7), 0};
    std::ofstream file(path, std::ios::binary);
    file.write(head.data(), static_cast<std::streamsize>(head.size()));
    if (rle != nullptr) {
        file.write(reinterpret_cast<const char*>(rle->data()), static_cast<std::streamsize>(rle->size()));
        return;
    }
    std::vector<char> row(stored_row, 0);
    for (std::uint32_t i = 0; i < rows; ++i) {
        const std::uint32_t r = height < 0 ? i : rows - 1 - i; // the image row stored i-th
        std::copy_n(pixels.begin() + std::int64_t{r} * width, width, row.begin());
        file.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
}

// A side x side image of random indices with a 256-entry palette, and the same
// pixel bytes alone for xxd.
void make_image(const fs::path& bmp, const fs::path& raw, std::uint32_t side)
{
    std::vector<std::uint8_t> pixels(std::size_t{side} * side);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::uint8_t& p : pixels) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        p = static_cast<std::uint8_t>(state >> 32);
    }
    write_bmp(bmp, side, static_cast<std::int32_t>(side), pixels);
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
}

// Pixels as a photograph or a drawing reduced to 256 colours has them: areas
// of one index (runs of 4 to 20 pixels) between stretches that change at every
// pixel.
std::vector<std::uint8_t> patchy_pixels(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> pixels(std::size_t{width} * height);
    std::uint64_t state = 0x2545F4914F6CDD1Du;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = pixels.data() + std::size_t{y} * width;
        std::uint32_t x = 0;
        while (x < width) {
            const std::uint64_t r = next();
            const std::uint32_t length = std::min<std::uint32_t>(width - x, 4 + r % 17);
            if (r % 3 == 0) {
                for (std::uint32_t i = 0; i < length; ++i) row[x + i] = static_cast<std::uint8_t>(next() >> 40);
            } else {
                std::fill_n(row + x, length, static_cast<std::uint8_t>(r >> 32));
            }
            x += length;
        }
    }
    return pixels;
}

// Pixels as ImageMagick's dithering leaves a photograph reduced to 256
// colours: seven in ten differ from the pixel to their left, so that its runs
// average under one and a half pixels.
std::vector<std::uint8_t> dithered_pixels(std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> pixels(std::size_t{width} * height);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const bool same = i % width != 0 && state % 10 < 3;
        pixels[i] = same ? pixels[i - 1] : static_cast<std::uint8_t>(state >> 40);
    }
    return pixels;
}

// RLE8 codes for `pixels`, a line end after each row and the end of the
// bitmap after the last. With `literals`, runs of two or more equal pixels
// and literals (absolute mode, padded to even length) of three or more; else
// runs only, a pixel that differs from the next one a run of one, as
// ImageMagick 6.9 writes it.
std::vector<std::uint8_t> rle8_encode(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                      std::uint32_t height, bool literals)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t stored = 0; stored < height; ++stored) {
        const std::uint8_t* row = pixels.data() + std::size_t{height - 1 - stored} * width;
        std::uint32_t x = 0;
        while (x < width) {
            std::uint32_t run = 1;
            while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
            if (run >= 2 || !literals) {
                out.insert(out.end(), {static_cast<std::uint8_t>(run), row[x]});
                x += run;
                continue;
            }
            std::uint32_t literal = 1;
            while (x + literal < width && literal < 255 &&
                   !(x + literal + 1 < width && row[x + literal] == row[x + literal + 1]))
                ++literal;
            if (literal < 3) {
                for (std::uint32_t i = 0; i < literal; ++i) out.insert(out.end(), {1, row[x + i]});
            } else {
                out.insert(out.end(), {0, static_cast<std::uint8_t>(literal)});
                out.insert(out.end(), row + x, row + x + literal);
                if (literal % 2 != 0) out.push_back(0);
            }
            x += literal;
        }
        out.insert(out.end(), {0, 0});
    }
    out.insert(out.end(), {0, 1});
    return out;
}

// One variant against the plain, bottom-up, uncompressed square of as many
// pixels: the time ratio in each mode (best of nine, taken in turns, since a
// plain run of the same image varies by a fifth here), and both peak memories.
void compare_variant(const std::string& converter, const fs::path& dir, const std::string& label,
                     const fs::path& variant, const fs::path& plain)
{
    const fs::path variant_out = fs::path(variant).replace_extension(".c");
    const fs::path plain_out = fs::path(plain).replace_extension(".c");
    std::vector<command> commands;
    for (const char* mode : {"-8", "-4", "-2"}) {
        commands.push_back({{converter, plain.filename().string(), mode}, plain_out});
        commands.push_back({{converter, variant.filename().string(), mode}, variant_out});
    }
    const std::vector<measured> t = best_of(9, dir, commands);
    const long plain_peak = peak_kib(dir, {converter, plain.filename().string(), "-8"}, plain_out);
    const long variant_peak = peak_kib(dir, {converter, variant.filename().string(), "-8"}, variant_out);
    std::printf("%-24s %7.3f %7.3f %6.2f %7.3f %7.3f %6.2f %7.3f %7.3f %6.2f %8.1f %8.1f\n", label.c_str(),
                t[0].seconds, t[1].seconds, t[1].seconds / t[0].seconds, t[2].seconds, t[3].seconds,
                t[3].seconds / t[2].seconds, t[4].seconds, t[5].seconds, t[5].seconds / t[4].seconds,
                plain_peak / 1024.0, variant_peak / 1024.0);
    std::fflush(stdout);
    fs::remove(variant_out);
    fs::remove(plain_out);
}

// RLE8, a blank RLE8 image, wide and tall rows and top-down rows, each
// against the plain square.
// A valid 120-byte RLE8 file that declares 65535 x 65535 pixels, one end of
// the bitmap and nothing else: its conversion would write gigabytes, so its
// memory is taken over its first two seconds, by which time the codes have
// long been indexed and runs are being written.
void huge_blank(const std::string& converter, const fs::path& dir)
{
    const fs::path file = dir / "huge.bmp";
    const std::vector<std::uint8_t> end_only = {0, 1};
    write_bmp(file, 65535, 65535, {}, &end_only);
    const long peak = peak_kib(dir, {converter, file.filename().string(), "-2"}, dir / "huge.c", 2000);
    std::printf("\nRLE8 blank 65535 x 65535 (%ju-byte file): peak memory over its first 2 s of -2 %.1f MiB\n",
                static_cast<std::uintmax_t>(fs::file_size(file)), peak / 1024.0);
    std::fflush(stdout);
    fs::remove(file);
}

void variants(const std::string& converter, const fs::path& dir, const std::vector<std::uint32_t>& sides)
{
    std::printf("\n%-24s %7s %7s %6s %7s %7s %6s %7s %7s %6s %8s %8s\n", "variant", "plain-8", "var -8", "ratio",
                "plain-4", "var -4", "ratio", "plain-2", "var -2", "ratio", "RSS pl", "RSS var");
    for (const std::uint32_t side : sides) {
        if (side < 4096) continue;
        // The files first, and their pixels let go, so that the converter's
        // peak memory (counted from the fork) is its own.
        std::vector<std::pair<std::string, fs::path>> cases;
        {
            const std::vector<std::uint8_t> pixels = patchy_pixels(side, side);
            write_bmp(dir / "plain.bmp", side, static_cast<std::int32_t>(side), pixels);
            for (const bool literals : {true, false}) {
                const std::vector<std::uint8_t> rle = rle8_encode(pixels, side, side, literals);
                const fs::path file = dir / (literals ? "rle.bmp" : "rle_runs.bmp");
                write_bmp(file, side, static_cast<std::int32_t>(side), pixels, &rle);
                cases.emplace_back("RLE8 " + std::string(literals ? "" : "runs ") + std::to_string(side) + " (" +
                                       std::to_string(rle.size() >> 20) + " MiB)",
                                   file);
            }
            write_bmp(dir / "topdown.bmp", side, -static_cast<std::int32_t>(side), pixels);
            cases.emplace_back("top-down " + std::to_string(side), dir / "topdown.bmp");
            const std::vector<std::uint8_t> end_only = {0, 1};
            write_bmp(dir / "blank.bmp", side, static_cast<std::int32_t>(side), {}, &end_only);
            cases.emplace_back("RLE8 blank " + std::to_string(side), dir / "blank.bmp");
            if (side == 8192) {
                for (const std::uint32_t height : {4u, 1u}) {
                    const std::uint32_t width = side * side / height;
                    const fs::path shape = dir / ("wide" + std::to_string(height) + ".bmp");
                    write_bmp(shape, width, static_cast<std::int32_t>(height), pixels);
                    cases.emplace_back(std::to_string(width) + " x " + std::to_string(height), shape);
                }
                write_bmp(dir / "tall.bmp", 4, static_cast<std::int32_t>(side * side / 4), pixels);
                cases.emplace_back("4 x " + std::to_string(side * side / 4), dir / "tall.bmp");
            }
        }
        for (const auto& [label, file] : cases) {
            compare_variant(converter, dir, label, file, dir / "plain.bmp");
            fs::remove(file);
        }
        fs::remove(dir / "plain.bmp");
        // Dithered pixels, stored as RLE8 runs only, against the same pixels uncompressed.
        std::string dithered_label;
        {
            const std::vector<std::uint8_t> pixels = dithered_pixels(side, side);
            write_bmp(dir / "dithered_plain.bmp", side, static_cast<std::int32_t>(side), pixels);
            const std::vector<std::uint8_t> rle = rle8_encode(pixels, side, side, false);
            write_bmp(dir / "dithered.bmp", side, static_cast<std::int32_t>(side), pixels, &rle);
            dithered_label =
                "RLE8 dithered " + std::to_string(side) + " (" + std::to_string(rle.size() >> 20) + " MiB)";
        }
        compare_variant(converter, dir, dithered_label, dir / "dithered.bmp", dir / "dithered_plain.bmp");
        fs::remove(dir / "dithered.bmp");
        fs::remove(dir / "dithered_plain.bmp");
    }
}

bool same_file(const fs::path& a, const fs::path& b)
{
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--peak") return report_peak(argv + 2);
    self_path = fs::canonical("/proc/self/exe").string();
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CONVERTER BASELINE WORKDIR [SIDE...]\n", argv[0]);
        return 2;
    }
    const std::string converter = fs::absolute(argv[1]).string();
    const std::string baseline = fs::absolute(argv[2]).string();
    const fs::path dir = fs::absolute(argv[3]);
    fs::create_directories(dir);
    std::vector<std::uint32_t> sides;
    for (int i = 4; i < argc; ++i) sides.push_back(static_cast<std::uint32_t>(std::stoul(argv[i])));
    if (sides.empty()) sides = {1024, 4096, 8192};
    const bool have_xxd = std::system("command -v xxd >/dev/null 2>&1") == 0;

    std::printf("%-6s %8s %7s %7s %6s %7s %6s %7s %6s %8s %8s %7s %7s %8s %9s\n", "side", "out MiB", "dd s", "-8 s",
                "-8/dd", "-4 s", "-4/-8", "-2 s", "-2/-8", "base s", "base/-8", "xxd s", "xxd/-8", "RSS MiB",
                "RSS-px MiB");
    for (const std::uint32_t side : sides) {
        const fs::path bmp = dir / ("img" + std::to_string(side) + ".bmp");
        const fs::path raw = dir / ("img" + std::to_string(side) + ".raw");
        const fs::path out = dir / ("img" + std::to_string(side) + ".c");
        make_image(bmp, raw, side);
        const int repeats = 7;

        // The output's size gives dd's block count, so one conversion comes first.
        const std::string name = bmp.filename().string();
        best_of(1, dir, {{{converter, name, "-8"}, out}});
        const auto bytes = fs::file_size(out);
        const auto mib = (bytes + (1u << 20) - 1) >> 20;
        const std::vector<measured> times =
            best_of(repeats, dir,
                    {{{converter, name, "-8"}, out},
                     {{"dd", "if=/dev/zero", "of=dd.out", "bs=1M", "count=" + std::to_string(mib), "status=none"},
                      dir / "dd.out"},
                     {{converter, name, "-4"}, out},
                     {{converter, name, "-2"}, out}});
        const long peak = peak_kib(dir, {converter, name, "-8"}, out);
        const measured& m8 = times[0];
        const measured& dd = times[1];
        const measured& m4 = times[2];
        const measured& m2 = times[3];
        const fs::path base_out = dir / "baseline.c";
        const measured base =
            best_of(1, dir, {{{baseline, name, "-8", base_out.string(), bmp.stem().string()}, base_out}})[0];
        // The baseline must write what the converter writes.
        best_of(1, dir, {{{converter, name, "-8"}, out}});
        if (!same_file(out, base_out)) {
            std::fprintf(stderr, "baseline output differs from the converter's at %u\n", side);
            return 1;
        }
        measured xxd{};
        if (have_xxd)
            xxd = best_of(1, dir, {{{"xxd", "-i", raw.filename().string()}, dir / "xxd.c", dir / "xxd.c"}})[0];
        const double pixels_mib = double(side) * side / (1 << 20);
        std::printf("%-6u %8.1f %7.3f %7.3f %6.2f %7.3f %6.2f %7.3f %6.2f %8.3f %8.1f %7.3f %7.1f %8.1f %9.1f\n", side,
                    double(bytes) / (1 << 20), dd.seconds, m8.seconds, m8.seconds / dd.seconds, m4.seconds,
                    m4.seconds / m8.seconds, m2.seconds, m2.seconds / m8.seconds, base.seconds,
                    base.seconds / m8.seconds, xxd.seconds, have_xxd ? xxd.seconds / m8.seconds : 0.0, peak / 1024.0,
                    peak / 1024.0 - pixels_mib);
        std::fflush(stdout);
        for (const fs::path& p : {bmp, raw, out, base_out, dir / "dd.out", dir / "xxd.c"}) fs::remove(p);
    }
    variants(converter, dir, sides);
    huge_blank(converter, dir);
    return 0;
}
