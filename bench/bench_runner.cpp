// The end-to-end benchmark, each converter run as a build runs it: a fresh
// process per image, with the commands taking turns round after round so
// that a change in the machine's load weighs on all of them alike, and the
// median of each taken.
//
// 1. Where the images are: icons, sprites, font sheets and full-screen
//    pictures of small displays, in each mode, against the floor (writing as
//    many bytes into a new file and renaming it over the old one), the
//    plain getc/fprintf port and xxd -i of the BMP.
// 2. An asset set of 120 such images converted one after another, against
//    the floor's set.
// 3. PNG beside BMP: the same images as indexed PNGs of 4 bits, in each
//    mode, against their BMPs; and the peak memory of PNGs that declare
//    65535 x 65535 pixels.
// 4. Past the format: large squares against the floor and the port, with
//    peak memory; RLE8, top-down and long-row variants against the plain
//    square of as many pixels; RLE8 files whose declared size or junk would
//    take memory, with their peaks and times.
//
// Usage: bench_runner CONVERTER BASELINE FLOOR WORKDIR [SIDE...]   (default 8192; 0: the
// small images only)
//        bench_runner --write-images DIR SIDE: the large images written and left in DIR
//        bench_runner --wine-cpu WINE CONVERTER.EXE WORKDIR [SIDE]   (default 4096): the
// Windows build's CPU time against its wall time under Wine
//        bench_runner --handoff CONVERTER FLOOR HANDOFF WORKDIR [SIDE]   (default 8192): what
// handing text from worker threads to the writer costs by itself, against the floor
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

#include <spng.h>
#include <zlib.h>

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

void put32(std::string& s, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

// Writes a BMP of `pixels` (top row first): uncompressed with `height` > 0
// bottom-up, < 0 top-down; or, when `rle` is set, those bytes as RLE8 data.
void write_bmp(const fs::path& path, std::uint32_t width, std::int32_t height, const std::vector<std::uint8_t>& pixels,
               const std::vector<std::uint8_t>* rle = nullptr, unsigned colours = 256)
{
    const std::uint32_t rows = static_cast<std::uint32_t>(height < 0 ? -std::int64_t{height} : height);
    const std::uint64_t stored_row = (std::uint64_t{width} + 3) / 4 * 4;
    const std::uint64_t data_size = rle != nullptr ? rle->size() : stored_row * rows;
    std::string head = "BM";
    const std::uint32_t off = 14 + 40 + 4 * colours;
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
    put32(head, colours);
    put32(head, 0);
    for (unsigned i = 0; i < colours; ++i)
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

// A width x height image of random indices below `colours`, top row first.
std::vector<std::uint8_t> random_pixels(std::uint32_t width, std::uint32_t height, unsigned colours)
{
    std::vector<std::uint8_t> pixels(std::size_t{width} * height);
    std::uint64_t state = 0x9E3779B97F4A7C15u ^ (std::uint64_t{width} << 32 | height);
    for (std::uint8_t& p : pixels) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        p = static_cast<std::uint8_t>((state >> 32) % colours);
    }
    return pixels;
}

// The random image as a BMP with `colours` palette entries.
void make_image(const fs::path& bmp, std::uint32_t width, std::uint32_t height, unsigned colours)
{
    write_bmp(bmp, width, static_cast<std::int32_t>(height), random_pixels(width, height, colours), nullptr, colours);
}

// `pixels` (top row first) as an indexed PNG of `depth` bits, with the
// palette write_bmp gives `colours` entries.
void write_png(const fs::path& path, std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& pixels,
               unsigned colours, std::uint8_t depth)
{
    const std::size_t row = (std::size_t{width} * depth + 7) / 8;
    std::vector<std::uint8_t> packed(row * height);
    const unsigned per_byte = 8 / depth;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned shift = 8 - depth * (static_cast<unsigned>(x % per_byte) + 1);
            packed[y * row + x / per_byte] |= static_cast<std::uint8_t>(pixels[y * width + x] << shift);
        }
    }
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{width, height, depth, SPNG_COLOR_TYPE_INDEXED, 0, 0, SPNG_INTERLACE_NONE};
    spng_plte plte{};
    plte.n_entries = colours;
    for (unsigned i = 0; i < colours; ++i) {
        plte.entries[i] = {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
                           static_cast<std::uint8_t>(i), 255};
    }
    int error = spng_set_ihdr(ctx, &ihdr);
    if (error == 0) error = spng_set_plte(ctx, &plte);
    if (error == 0) error = spng_encode_image(ctx, packed.data(), packed.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    void* bytes = error == 0 ? spng_get_png_buffer(ctx, &size, &error) : nullptr;
    spng_ctx_free(ctx);
    if (bytes == nullptr) {
        std::fprintf(stderr, "writing %s: %s\n", path.c_str(), spng_strerror(error));
        std::exit(1);
    }
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    std::free(bytes);
}

void put_chunk(std::string& png, const char* type, const std::string& data)
{
    std::string length;
    for (int i = 3; i >= 0; --i) length += static_cast<char>(data.size() >> (8 * i));
    const std::string body = type + data;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    png += length + body;
    for (int i = 3; i >= 0; --i) png += static_cast<char>(crc >> (8 * i));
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
// pixels: the time ratio in each mode, and both peak memories.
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
    const std::vector<measured> t = median_of(9, dir, commands);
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

// PNGs that declare 65535 x 65535 pixels of 8 bits: one whose pixel data
// (rows of zeros, compressed 1000 to 1) holds its first 4096 rows and then
// ends, converted in -2 until it fails there or for 2 s; and the same
// interlaced, which would have to be decoded whole and is refused.
void huge_png(const std::string& converter, const fs::path& dir)
{
    std::string raw(std::size_t{4096} * (65535 + 1), '\0'); // each row: filter byte 0, then the indices
    std::string deflated(compressBound(static_cast<uLong>(raw.size())), '\0');
    auto deflated_size = static_cast<uLongf>(deflated.size());
    compress2(reinterpret_cast<Bytef*>(deflated.data()), &deflated_size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    deflated.resize(deflated_size);
    for (const bool interlaced : {false, true}) {
        std::string png = "\x89PNG\r\n\x1a\n";
        std::string ihdr;
        for (int i = 0; i < 2; ++i) ihdr += std::string("\x00\x00\xff\xff", 4);
        ihdr += std::string("\x08\x03\x00\x00", 4) + static_cast<char>(interlaced ? 1 : 0);
        put_chunk(png, "IHDR", ihdr);
        put_chunk(png, "PLTE", std::string(6, '\x7f'));
        // The zlib stream without its end: the rows past these are missing.
        put_chunk(png, "IDAT", deflated.substr(0, deflated.size() - 16));
        const fs::path file = dir / "huge.png";
        std::ofstream(file, std::ios::binary).write(png.data(), static_cast<std::streamsize>(png.size()));
        const long peak = peak_kib(dir, {converter, file.filename().string(), "-2"}, dir / "huge.c", 2000);
        std::printf("PNG 65535 x 65535%s (%ju-byte file): peak memory over its first 2 s of -2 %.1f MiB\n",
                    interlaced ? " interlaced" : "", static_cast<std::uintmax_t>(fs::file_size(file)), peak / 1024.0);
        std::fflush(stdout);
        fs::remove(file);
    }
}

// RLE8 files whose codes could make an index take memory: one pixel and
// then 100 MiB of line ends that decoding never reaches; a 64 x 1 image
// whose 100 MiB of literals hold only zeros (read out of step, each pair
// would be a line end); and a legitimate 4 x 25,000,000 image of 100 MB.
// Each converted in -2, its peak memory and time.
void rle8_memory_rows(const std::string& converter, const fs::path& dir)
{
    const std::uint64_t hundred_mib = std::uint64_t{100} << 20;
    struct file_case {
        std::string label;
        std::uint32_t width;
        std::uint32_t height;
        std::vector<std::uint8_t> codes;
    };
    std::vector<file_case> cases;
    {
        std::vector<std::uint8_t> codes = {1, 7, 0, 1};
        codes.resize(codes.size() + hundred_mib, 0);
        cases.push_back({"1 x 1, then 100 MiB of line ends", 1, 1, std::move(codes)});
    }
    {
        std::vector<std::uint8_t> codes;
        codes.reserve(hundred_mib + 256);
        while (codes.size() < hundred_mib) {
            codes.insert(codes.end(), {0, 254});
            codes.resize(codes.size() + 254, 0);
        }
        codes.insert(codes.end(), {0, 1});
        cases.push_back({"64 x 1, 100 MiB of zero literals", 64, 1, std::move(codes)});
    }
    {
        const std::uint32_t rows = 25000000;
        std::vector<std::uint8_t> codes;
        codes.reserve(std::size_t{rows} * 4 + 2);
        for (std::uint32_t r = 0; r < rows; ++r) codes.insert(codes.end(), {4, static_cast<std::uint8_t>(r), 0, 0});
        codes.insert(codes.end(), {0, 1});
        cases.push_back({"4 x 25000000 (100 MB)", 4, rows, std::move(codes)});
    }
    std::printf("\nRLE8 files an index could take memory for, in -2: peak memory, median of 3 times\n");
    for (file_case& c : cases) {
        const fs::path file = dir / "rle8_memory.bmp";
        write_bmp(file, c.width, static_cast<std::int32_t>(c.height), {}, &c.codes);
        const std::uintmax_t size = fs::file_size(file);
        c.codes.clear();
        c.codes.shrink_to_fit();
        const fs::path out = dir / "rle8_memory.c";
        const long peak = peak_kib(dir, {converter, file.filename().string(), "-2"}, out);
        const measured t = median_of(3, dir, {{{converter, file.filename().string(), "-2"}, out}})[0];
        std::printf("  %-36s %6.1f MB file: peak %6.1f MiB, %7.3f s\n", c.label.c_str(), size / 1e6, peak / 1024.0,
                    t.seconds);
        std::fflush(stdout);
        fs::remove(file);
        fs::remove(out);
    }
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

// The small images again, each as a BMP and as a PNG of 4 bits with the same
// palette and indices, converted in turns.
void png_beside_bmp(const tools& t, const fs::path& dir)
{
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{16, 16},   {64, 64},   {128, 64},  {128, 128}, {240, 240},
                                                             {255, 255}, {320, 240}, {480, 320}, {800, 480}};
    std::printf("\nPNG beside BMP, 16 colours, the PNG of 4 bits: medians of 41 rounds in turns (ms)\n");
    std::printf("%-9s %4s %8s %8s %8s %8s\n", "size", "mode", "PNG KiB", "BMP", "PNG", "PNG/BMP");
    const fs::path bmp_dir = dir / "as_bmp";
    const fs::path png_dir = dir / "as_png";
    fs::create_directories(bmp_dir);
    fs::create_directories(png_dir);
    for (const auto& [width, height] : sizes) {
        const std::vector<std::uint8_t> pixels = random_pixels(width, height, 16);
        write_bmp(bmp_dir / "img.bmp", width, static_cast<std::int32_t>(height), pixels, nullptr, 16);
        write_png(png_dir / "img.png", width, height, pixels, 16, 4);
        for (const char* mode : modes) {
            const command from_bmp = {{t.converter, "img.bmp", mode}, bmp_dir / "img.c"};
            const command from_png = {{t.converter, "img.png", mode}, png_dir / "img.c"};
            median_of(1, bmp_dir, {from_bmp});
            median_of(1, png_dir, {from_png});
            if (!same_file(bmp_dir / "img.c", png_dir / "img.c")) {
                std::fprintf(stderr, "the PNG's output differs from the BMP's at %u x %u %s\n", width, height, mode);
                std::exit(1);
            }
            std::vector<double> bmp_times;
            std::vector<double> png_times;
            for (int round = 0; round < 41; ++round) {
                bmp_times.push_back(median_of(1, bmp_dir, {from_bmp})[0].seconds);
                png_times.push_back(median_of(1, png_dir, {from_png})[0].seconds);
            }
            std::printf("%4u x %-3u %4s %8.1f %8.3f %8.3f %8.2f\n", width, height, mode,
                        double(fs::file_size(png_dir / "img.png")) / 1024, median(bmp_times) * 1e3,
                        median(png_times) * 1e3, median(png_times) / median(bmp_times));
            std::fflush(stdout);
        }
    }
    fs::remove_all(bmp_dir);
    fs::remove_all(png_dir);
}

// 120 images as a firmware's assets: mostly icons and sprites of 128 x 128
// or less, some font sheets and a few full-screen pictures, in -4.
void asset_set(const tools& t, const fs::path& dir)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    for (int i = 0; i < 50; ++i) sizes.emplace_back(16 + 8 * (i % 3), 16 + 8 * (i % 3));
    for (int i = 0; i < 40; ++i) sizes.emplace_back(48 + 16 * (i % 4), 48 + 16 * (i % 3));
    for (int i = 0; i < 20; ++i) sizes.emplace_back(128, 64 + 64 * (i % 2));
    for (int i = 0; i < 6; ++i) sizes.emplace_back(240 + 3 * i, 128);
    sizes.insert(sizes.end(), {{320, 240}, {480, 320}, {800, 480}, {320, 240}});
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

// Past the format: large squares of random indices in each mode against the
// floor and the port, and the converter's peak memory.
void large_images(const tools& t, const fs::path& dir, const std::vector<std::uint32_t>& sides)
{
    std::printf("\nLarge squares, medians of 5 rounds in turns (s); the port once\n");
    std::printf("%-6s %4s %8s %7s %7s %8s %8s %9s %8s\n", "side", "mode", "out MiB", "ours", "floor", "ours/fl", "port",
                "port/ours", "RSS MiB");
    for (const std::uint32_t side : sides) {
        const fs::path bmp = dir / ("large" + std::to_string(side) + ".bmp");
        make_image(bmp, side, side, 256);
        for (const char* mode : modes) {
            const std::uintmax_t bytes = checked_output(t, dir, bmp, mode);
            const measured port = median_of(1, dir, {baseline_run(t, dir, bmp, mode)})[0];
            const std::vector<measured> m = median_of(5, dir, {converter_run(t, bmp, mode), floor_run(t, dir, bytes)});
            const long peak =
                peak_kib(dir, {t.converter, bmp.filename().string(), mode}, fs::path(bmp).replace_extension(".c"));
            std::printf("%-6u %4s %8.1f %7.3f %7.3f %8.2f %8.3f %9.1f %8.1f\n", side, mode, double(bytes) / (1 << 20),
                        m[0].seconds, m[1].seconds, m[0].seconds / m[1].seconds, port.seconds,
                        port.seconds / m[0].seconds, peak / 1024.0);
            std::fflush(stdout);
        }
        for (const fs::path& p : {bmp, fs::path(bmp).replace_extension(".c"), dir / "baseline.c", dir / "floor.out"})
            fs::remove(p);
    }
}

// The Windows build under Wine: the CPU time of a side x side conversion (256
// colours) in each mode against its wall time, 7 runs in turns. Wine's own
// start-up (the program run for --version, measured in the same turns) is
// taken off both. Waiting threads that spin show as CPU time past the wall
// time; blocked ones cost none.
int wine_cpu(char** args)
{
    const std::string wine = args[0];
    const std::string exe = fs::absolute(args[1]).string();
    const fs::path dir = fs::absolute(args[2]);
    const auto side = static_cast<std::uint32_t>(args[3] != nullptr ? std::stoul(args[3]) : 4096);
    fs::create_directories(dir);
    make_image(dir / "square.bmp", side, side, 256);
    run_once(dir, {wine, exe, "--version"}); // the Wine session started before anything is timed
    std::vector<double> start_wall, start_cpu;
    std::vector<std::vector<double>> wall(3), cpu(3);
    for (int round = 0; round < 7; ++round) {
        const measured start = run_once(dir, {wine, exe, "--version"});
        start_wall.push_back(start.seconds);
        start_cpu.push_back(start.cpu_seconds);
        for (std::size_t m = 0; m < 3; ++m) {
            fs::remove(dir / "square.c");
            const measured run = run_once(dir, {wine, exe, "square.bmp", modes[m]});
            wall[m].push_back(run.seconds);
            cpu[m].push_back(run.cpu_seconds);
        }
    }
    std::printf("Under Wine, %u x %u, medians of 7 runs in turns, Wine's start-up (%.0f ms wall, %.0f ms CPU) taken "
                "off\n%4s %9s %9s %10s\n",
                side, side, median(start_wall) * 1e3, median(start_cpu) * 1e3, "mode", "wall ms", "CPU ms", "CPU/wall");
    for (std::size_t m = 0; m < 3; ++m) {
        const double w = median(wall[m]) - median(start_wall);
        const double c = median(cpu[m]) - median(start_cpu);
        std::printf("%4s %9.1f %9.1f %10.2f\n", modes[m], w * 1e3, c * 1e3, c / w);
    }
    fs::remove(dir / "square.bmp");
    fs::remove(dir / "square.c");
    return 0;
}

// What handing the text from threads to the writer costs by itself: the
// floor, the handoff program in its shapes for as many bytes as a side x side
// conversion in -2 writes, and that conversion, 21 rounds in turns.
int handoff(char** args)
{
    tools t;
    t.converter = fs::absolute(args[0]).string();
    t.floor = fs::absolute(args[1]).string();
    const std::string program = fs::absolute(args[2]).string();
    const fs::path dir = fs::absolute(args[3]);
    const auto side = static_cast<std::uint32_t>(args[4] != nullptr ? std::stoul(args[4]) : 8192);
    fs::create_directories(dir);
    const fs::path bmp = dir / "square.bmp";
    make_image(bmp, side, side, 256);
    median_of(1, dir, {converter_run(t, bmp, "-2")});
    const std::uintmax_t size = fs::file_size(fs::path(bmp).replace_extension(".c"));
    const std::string bytes = std::to_string(size);
    const fs::path out = dir / "handoff.out";
    const std::pair<const char*, command> rows[] = {
        {"the floor", floor_run(t, dir, size)},
        {"filled and written by one thread", {{program, "one", "0", "handoff.out", bytes}, out}},
        {"filled by 1 worker, written in order", {{program, "writer", "1", "handoff.out", bytes}, out}},
        {"filled by 3 workers, written in order", {{program, "writer", "3", "handoff.out", bytes}, out}},
        {"2 threads, each writing at offsets", {{program, "positional", "2", "handoff.out", bytes}, out}},
        {"4 threads, each writing at offsets", {{program, "positional", "4", "handoff.out", bytes}, out}},
        {"the converter in -2", converter_run(t, bmp, "-2")},
    };
    std::vector<command> commands;
    for (const auto& row : rows) {
        commands.push_back(row.second);
        median_of(1, dir, {row.second});
        if (fs::file_size(row.second.fresh) != size) {
            std::fprintf(stderr, "%s: %s is not %s bytes\n", row.first, row.second.fresh.c_str(), bytes.c_str());
            return 1;
        }
    }
    const std::vector<measured> m = median_of(21, dir, commands);
    std::printf("%s bytes in pieces filled with memset (%u x %u in -2), medians of 21 rounds in turns\n", bytes.c_str(),
                side, side);
    for (std::size_t i = 0; i < commands.size(); ++i)
        std::printf("%-40s %8.2f ms %6.2f\n", rows[i].first, m[i].seconds * 1e3, m[i].seconds / m[0].seconds);
    for (const fs::path& p : {bmp, fs::path(bmp).replace_extension(".c"), out, dir / "floor.out"}) fs::remove(p);
    return 0;
}

// The large images of the rows past the format, written into `dir` and
// left there, for a profiler to be pointed at one conversion.
int write_images(const fs::path& dir, std::uint32_t side)
{
    fs::create_directories(dir);
    make_image(dir / "square.bmp", side, side, 256);
    const std::vector<std::uint8_t> patchy = patchy_pixels(side, side);
    write_bmp(dir / "plain.bmp", side, static_cast<std::int32_t>(side), patchy);
    const std::vector<std::uint8_t> with_literals = rle8_encode(patchy, side, side, true);
    write_bmp(dir / "rle.bmp", side, static_cast<std::int32_t>(side), patchy, &with_literals);
    const std::vector<std::uint8_t> runs = rle8_encode(patchy, side, side, false);
    write_bmp(dir / "rle_runs.bmp", side, static_cast<std::int32_t>(side), patchy, &runs);
    const std::vector<std::uint8_t> dithered = dithered_pixels(side, side);
    write_bmp(dir / "dithered_plain.bmp", side, static_cast<std::int32_t>(side), dithered);
    const std::vector<std::uint8_t> dithered_runs = rle8_encode(dithered, side, side, false);
    write_bmp(dir / "dithered.bmp", side, static_cast<std::int32_t>(side), dithered, &dithered_runs);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--write-images")
        return write_images(fs::absolute(argv[2]), static_cast<std::uint32_t>(std::stoul(argv[3])));
    if (argc >= 3 && std::string(argv[1]) == "--peak") return report_peak(argv + 2);
    if ((argc == 5 || argc == 6) && std::string(argv[1]) == "--wine-cpu") return wine_cpu(argv + 2);
    if ((argc == 6 || argc == 7) && std::string(argv[1]) == "--handoff") return handoff(argv + 2);
    self_path = fs::canonical("/proc/self/exe").string();
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s CONVERTER BASELINE FLOOR WORKDIR [SIDE...]\n", argv[0]);
        return 2;
    }
    tools t;
    t.converter = fs::absolute(argv[1]).string();
    t.baseline = fs::absolute(argv[2]).string();
    t.floor = fs::absolute(argv[3]).string();
    t.have_xxd = std::system("command -v xxd >/dev/null 2>&1") == 0;
    const fs::path dir = fs::absolute(argv[4]);
    fs::create_directories(dir);
    std::vector<std::uint32_t> sides;
    for (int i = 5; i < argc; ++i) sides.push_back(static_cast<std::uint32_t>(std::stoul(argv[i])));
    if (sides.empty()) sides = {8192};

    small_images(t, dir);
    asset_set(t, dir);
    png_beside_bmp(t, dir);
    huge_png(t.converter, dir);
    if (sides == std::vector<std::uint32_t>{0}) return 0; // the small images only
    large_images(t, dir, sides);
    variants(t.converter, dir, sides);
    huge_blank(t.converter, dir);
    rle8_memory_rows(t.converter, dir);
    return 0;
}
