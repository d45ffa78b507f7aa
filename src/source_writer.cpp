#include "source_writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// The text of every byte value with its comma, "0," to "255,", each entry
// with its length in one 8-byte load.
struct number_text {
    std::array<char, 4> text;
    std::uint32_t length;
};

constexpr std::array<number_text, 256> make_number_texts()
{
    std::array<number_text, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned n = 0;
        if (v >= 100) t[v].text[n++] = static_cast<char>('0' + v / 100);
        if (v >= 10) t[v].text[n++] = static_cast<char>('0' + v / 10 % 10);
        t[v].text[n++] = static_cast<char>('0' + v % 10);
        t[v].text[n] = ',';
        t[v].length = n + 1;
    }
    return t;
}

constexpr std::array<number_text, 256> numbers = make_number_texts();

// Pixels per output number.
struct packing {
    unsigned per_number;
};

packing packing_for(const run_options& options)
{
    if (options.use8) return {1};
    if (options.use4) return {2};
    return {4};
}

// One whole number from `Bits`-bit fields, earliest pixel in the top bits.
template <unsigned Bits>
unsigned pack_whole(const std::uint8_t* p)
{
    if constexpr (Bits == 8) {
        return p[0];
    } else if constexpr (Bits == 4) {
        return (p[0] & 0x0Fu) << 4 | (p[1] & 0x0Fu);
    } else {
        return (p[0] & 3u) << 6 | (p[1] & 3u) << 4 | (p[2] & 3u) << 2 | (p[3] & 3u);
    }
}

// Writes the text of `n` whole numbers from `pixels` at `p`; returns the new end.
// A free function over locals: stores through `p` cannot touch its state.
template <unsigned Bits>
char* format_numbers(char* p, const std::uint8_t* pixels, std::uint32_t n)
{
    constexpr unsigned per_number = 8 / Bits;
    for (std::uint32_t i = 0; i < n; ++i) {
        const number_text& t = numbers[pack_whole<Bits>(pixels + std::size_t{i} * per_number)];
        std::memcpy(p, t.text.data(), 4);
        p += t.length;
    }
    return p;
}

char* format_numbers(char* p, const std::uint8_t* pixels, std::uint32_t n, unsigned per_number)
{
    if (per_number == 1) return format_numbers<8>(p, pixels, n);
    if (per_number == 2) return format_numbers<4>(p, pixels, n);
    return format_numbers<2>(p, pixels, n);
}

const char* header_comment(const run_options& options)
{
    if (options.use8) return "\n\n/*\n * BMP image as 8bpp (up to 256 color index) data\n";
    if (options.use4) return "\n\n/*\n * BMP image as 4bpp (16 color index) data\n";
    return "\n\n/*\n * BMP image as 2bpp (4 color) data\n";
}

// The temporary output, removed by a signal that ends the process mid-write.
std::string temp_path_storage;
const char* volatile temp_path_for_signal = nullptr;

extern "C" void remove_temp_and_reraise(int sig)
{
    const char* path = temp_path_for_signal;
    if (path != nullptr) {
        std::remove(path);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The folder part of `path`, separator included, or "" for the current folder.
std::string folder_of(const std::string& path)
{
    const std::size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

// Creates a new file beside `of_name` that no other file has the name of.
file_handle create_temp_beside(const std::string& of_name, std::string& temp_name)
{
    std::random_device seed;
    std::mt19937 random(seed());
    const std::string folder = folder_of(of_name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tail[32];
        std::snprintf(tail, sizeof tail, ".bmp2vantoro-%08x.tmp", static_cast<unsigned>(random()));
        temp_name = folder + tail;
        errno = 0;
        file_handle f(std::fopen(temp_name.c_str(), "wbx"));
        if (f || errno != EEXIST) {
            return f;
        }
    }
    return file_handle();
}

struct signal_guard {
    explicit signal_guard(const std::string& path)
    {
        temp_path_storage = path;
        temp_path_for_signal = temp_path_storage.c_str();
        previous_int = std::signal(SIGINT, remove_temp_and_reraise);
        previous_term = std::signal(SIGTERM, remove_temp_and_reraise);
    }
    ~signal_guard()
    {
        std::signal(SIGINT, previous_int);
        std::signal(SIGTERM, previous_term);
        temp_path_for_signal = nullptr;
    }
    signal_guard(const signal_guard&) = delete;
    signal_guard& operator=(const signal_guard&) = delete;

    void (*previous_int)(int);
    void (*previous_term)(int);
};

} // namespace

std::uint16_t to_rgb565(const RGBQUAD& colour)
{
    const unsigned r = colour.rgbRed >> 3;
    const unsigned g = colour.rgbGreen >> 2;
    const unsigned b = colour.rgbBlue >> 3;
    return static_cast<std::uint16_t>((r << 11) | (g << 5) | b);
}

namespace {

// The most palette entries the mode can index.
std::uint32_t palette_limit(const run_options& options)
{
    return options.use8 ? 256 : options.use4 ? 16 : 4;
}

} // namespace

std::string palette_warning(const run_options& options, std::uint32_t colours)
{
    if (colours <= palette_limit(options)) {
        return "";
    }
    std::string text = "WARNING! \nYour image has " + std::to_string(colours) + " different colors.\n";
    if (!options.use8) {
        text += options.use4 ? "But 4bpp mode only allows 16 different colors in the palette.\n"
                             : "But 2bpp mode only allows 4 different colors in the palette.\n";
    }
    return text + "The program will automatically IGNORE any colors used above this limit.\n";
}

bool write_palette_array(std::FILE* out, const run_options& options, const std::string& identifier,
                         std::uint32_t colours, const RGBQUAD* palette)
{
    const std::uint32_t numcol = std::min(palette_limit(options), colours);
    std::string text = "const uint16_t " + identifier + "_pal[] = {\n";
    for (std::uint32_t c = 0; c < numcol; ++c) {
        text += std::to_string(to_rgb565(palette[c]));
        text += c + 1 < numcol ? ',' : '\n';
    }
    text += "};\n\n";
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

namespace {

// The pixel sequence is packed in runs of this many pixels, a multiple of 4 so
// that no number spans two runs. Worker threads read and format runs into a
// ring of slots; the calling thread writes the finished slots in order.
constexpr std::uint64_t run_pixels = std::uint64_t{1} << 18;

// The most text `count` pixels can give: 4 bytes a number and a line end each.
std::size_t text_capacity(std::uint64_t count, packing pk)
{
    return static_cast<std::size_t>((count + pk.per_number - 1) / pk.per_number * 5 + 8);
}

// The text of pixels [first, first + count), `first` a multiple of 4: a comma
// behind each number and a line end behind every `width`-th of the whole
// array. A last number short of pixels has its low fields 0.
char* format_run(char* p, const std::uint8_t* pixels, std::uint64_t first, std::uint64_t count, packing pk,
                 std::uint32_t width)
{
    std::uint32_t on_line = static_cast<std::uint32_t>(first / pk.per_number % width);
    std::uint64_t whole = count / pk.per_number;
    while (whole != 0) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(width - on_line, whole));
        p = format_numbers(p, pixels, n, pk.per_number);
        pixels += std::size_t{n} * pk.per_number;
        whole -= n;
        on_line += n;
        if (on_line == width) {
            *p++ = '\n';
            on_line = 0;
        }
    }
    const auto left = static_cast<unsigned>(count % pk.per_number);
    if (left != 0) {
        // The pixels left over, the missing ones 0.
        std::uint8_t last[4] = {};
        std::memcpy(last, pixels, left);
        p = format_numbers(p, last, 1, pk.per_number);
        if (++on_line == width) {
            *p++ = '\n';
        }
    }
    return p;
}

// A slot's turn counts its hand-overs: 2j while it is free for its j-th run,
// 2j + 1 once that run's text is in it. Only the thread whose turn it is
// touches the rest of the slot. The count wraps harmlessly.
//
// Waking a sleeping thread can cost tens of microseconds on a virtual machine,
// and the writer would pay it for every run, so nobody sleeps in a kernel
// wait on the steady path: the writer, whose time is the whole conversion's,
// spins while it waits; workers, who are ahead of it, look again after a nap.
constexpr auto worker_nap = std::chrono::microseconds(50);
// Beyond this the workers are held up by a slow input, and the writer sleeps.
constexpr auto writer_spin = std::chrono::milliseconds(5);

struct run_slot {
    std::atomic<std::uint32_t> turn{0};
    std::uint64_t size = 0; // pixels the buffers have room for
    std::unique_ptr<std::uint8_t[]> scratch;
    std::unique_ptr<std::uint8_t[]> pixels;
    std::unique_ptr<char[]> text;
    std::size_t text_size = 0;
    bool ok = false;
};

// The writer's wait for `want`: spinning, then sleeping until a worker's
// hand-over wakes it.
void writer_await(const std::atomic<std::uint32_t>& turn, std::uint32_t want)
{
    const auto give_up = std::chrono::steady_clock::now() + writer_spin;
    for (;;) {
        const std::uint32_t now = turn.load(std::memory_order_acquire);
        if (now == want) return;
        if (std::chrono::steady_clock::now() < give_up) {
            std::this_thread::yield();
        } else {
            turn.wait(now, std::memory_order_acquire);
        }
    }
}

// A worker's wait for `want`; false if the pool stops first.
bool worker_await(const std::atomic<std::uint32_t>& turn, std::uint32_t want, const std::atomic<bool>& stopping)
{
    for (;;) {
        if (stopping.load(std::memory_order_relaxed)) return false;
        if (turn.load(std::memory_order_acquire) == want) return true;
        std::this_thread::sleep_for(worker_nap);
    }
}

struct body_result {
    bool read_ok = true;
    bool write_ok = true;
};

// Worker threads take the runs in order and fill slot k % slots with run k;
// the calling thread writes the slots in the same order.
class run_pool {
public:
    run_pool(std::FILE* out, const run_options& options, pixel_source& pixels)
        : out_(out), pk_(packing_for(options)), pixels_(pixels),
          runs_((std::uint64_t{pixels.size} + run_pixels - 1) / run_pixels)
    {
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        const auto workers = static_cast<unsigned>(std::min<std::uint64_t>({cores - 1, 3, runs_}));
        slots_ = std::vector<run_slot>(workers + 2);
        for (unsigned i = 0; i < workers; ++i) {
            workers_.emplace_back([this] { work(); });
        }
    }
    ~run_pool()
    {
        stop();
        for (std::thread& t : workers_) t.join();
    }
    run_pool(const run_pool&) = delete;
    run_pool& operator=(const run_pool&) = delete;

    // Writes every run in order, or stops at the first failure.
    body_result write_all()
    {
        body_result result;
        for (std::uint64_t k = 0; k < runs_; ++k) {
            run_slot& slot = slots_[k % slots_.size()];
            const std::uint32_t filled = use_of(k) * 2 + 1;
            writer_await(slot.turn, filled);
            if (!slot.ok) {
                (slot.size == 0 ? result.write_ok : result.read_ok) = false;
                break;
            }
            if (std::fwrite(slot.text.get(), 1, slot.text_size, out_) != slot.text_size) {
                result.write_ok = false;
                break;
            }
            slot.turn.store(filled + 1, std::memory_order_release);
        }
        stop();
        return result;
    }

private:
    // Which use of its slot run k is.
    std::uint32_t use_of(std::uint64_t k) const { return static_cast<std::uint32_t>(k / slots_.size()); }

    void stop() { stopping_.store(true, std::memory_order_relaxed); }

    void work()
    {
        for (;;) {
            const std::uint64_t k = next_run_.fetch_add(1);
            if (k >= runs_) return;
            run_slot& slot = slots_[k % slots_.size()];
            const std::uint32_t free_turn = use_of(k) * 2;
            if (!worker_await(slot.turn, free_turn, stopping_)) return;
            slot.ok = fill(slot, k);
            slot.turn.store(free_turn + 1, std::memory_order_release);
            slot.turn.notify_one(); // the writer, if it has given up spinning
        }
    }

    bool fill(run_slot& slot, std::uint64_t k)
    {
        const std::uint64_t first = k * run_pixels;
        const std::uint64_t count = std::min<std::uint64_t>(run_pixels, pixels_.size - first);
        if (slot.size < count) {
            slot.scratch.reset(new (std::nothrow) std::uint8_t[scratch_size(pixels_, count) + 1]);
            slot.pixels.reset(new (std::nothrow) std::uint8_t[count]);
            slot.text.reset(new (std::nothrow) char[text_capacity(count, pk_)]);
            slot.size = slot.scratch && slot.pixels && slot.text ? count : 0;
            if (slot.size == 0) return false; // no memory for the run's text
        }
        const std::uint8_t* run = nullptr;
        if (!take_pixels(pixels_, first, count, slot.scratch.get(), slot.pixels.get(), run)) return false;
        slot.text_size = static_cast<std::size_t>(format_run(slot.text.get(), run, first, count, pk_, pixels_.width) -
                                                  slot.text.get());
        return true;
    }

    std::FILE* out_;
    packing pk_;
    pixel_source& pixels_;
    std::uint64_t runs_;
    std::vector<run_slot> slots_;
    std::atomic<std::uint64_t> next_run_{0};
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> workers_; // last: they start once the rest exists
};

// Writes the numbers of the bitmap array for all of `pixels`.
body_result write_bitmap_body(std::FILE* out, const run_options& options, pixel_source& pixels)
{
    if (pixels.size == 0) return {};
    run_pool pool(out, options, pixels);
    return pool.write_all();
}

} // namespace

bool write_bitmap_array(std::FILE* out, const run_options& options, const std::uint8_t* pixels, std::uint32_t count,
                        std::uint32_t width)
{
    pixel_source source;
    source.width = width;
    source.height = width == 0 ? 0 : count / width;
    source.size = count;
    source.memory = pixels;
    return write_bitmap_body(out, options, source).write_ok;
}

write_outcome write_source_file(const run_options& options, const std::string& justfile, const std::string& of_name,
                                const bmp_file& bmp, pixel_source& pixels)
{
    // The console text is held until the outcome is known: a pixel read that
    // fails part way reports that alone, as if it had failed before the output.
    std::string console = "Outputting c file: " + of_name + "\n";

    std::string temp_name;
    file_handle out = create_temp_beside(of_name, temp_name);
    if (!out) {
        std::fputs((console + "error opening out file " + of_name + "\n").c_str(), stdout);
        return write_outcome::output_failed;
    }
    const signal_guard cleanup_on_signal(temp_name);
    // Unbuffered: the text arrives in large pieces, each best written as it is.
    std::setvbuf(out.get(), nullptr, _IONBF, 0);

    console += palette_warning(options, bmp.colours);
    const std::string identifier = c_identifier(justfile);
    bool ok = std::fputs(header_comment(options), out.get()) >= 0;
    ok = std::fputs(" */\n\n#include <stdint.h>\n\n", out.get()) >= 0 && ok;
    ok = write_palette_array(out.get(), options, identifier, bmp.colours, bmp.palette.data()) && ok;
    const std::string dimensions = "const uint8_t " + identifier + "[] = {\n" + std::to_string(pixels.width) + "," +
                                   std::to_string(pixels.height) + ",\n";
    ok = std::fputs(dimensions.c_str(), out.get()) >= 0 && ok;
    const body_result body = write_bitmap_body(out.get(), options, pixels);
    const bool read_ok = body.read_ok;
    ok = body.write_ok && ok;
    ok = std::fputs("\n};", out.get()) >= 0 && ok;
    ok = std::fflush(out.get()) == 0 && ok;
    ok = std::fclose(out.release()) == 0 && ok;
    ok = ok && read_ok && std::rename(temp_name.c_str(), of_name.c_str()) == 0;
    if (!ok) {
        std::remove(temp_name.c_str());
        if (!read_ok) {
            std::fputs(read_error_message, stdout);
            return write_outcome::input_failed;
        }
        std::fputs((console + "error writing out file " + of_name + "\n").c_str(), stdout);
        return write_outcome::output_failed;
    }
    std::fputs(console.c_str(), stdout);
    return write_outcome::written;
}
