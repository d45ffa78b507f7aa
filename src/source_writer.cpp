#include "source_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <string_view>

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

// Writes blocks to a file on a thread of its own, so that the next block is
// formatted while the last one is written. At most one block is in flight.
class background_writer {
public:
    explicit background_writer(std::FILE* out) : out_(out), worker_([this] { run(); }) {}
    ~background_writer() { finish(); }
    background_writer(const background_writer&) = delete;
    background_writer& operator=(const background_writer&) = delete;

    // Queues `size` bytes at `data`, which must stay untouched until the
    // next submit or finish returns.
    void submit(const char* data, std::size_t size)
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return pending_ == nullptr; });
        pending_ = data;
        pending_size_ = size;
        busy_.notify_one();
    }

    // Waits for the last block; true when every write succeeded.
    bool finish()
    {
        {
            std::unique_lock lock(mutex_);
            idle_.wait(lock, [this] { return pending_ == nullptr; });
            done_ = true;
            busy_.notify_one();
        }
        if (worker_.joinable()) worker_.join();
        return !failed_;
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            busy_.wait(lock, [this] { return pending_ != nullptr || done_; });
            if (pending_ == nullptr) return;
            const char* data = pending_;
            const std::size_t size = pending_size_;
            lock.unlock();
            const bool ok = std::fwrite(data, 1, size, out_) == size;
            lock.lock();
            failed_ = failed_ || !ok;
            pending_ = nullptr;
            idle_.notify_one();
        }
    }

    std::FILE* out_;
    std::mutex mutex_;
    std::condition_variable busy_; // a block is pending, or the end
    std::condition_variable idle_; // nothing is pending
    const char* pending_ = nullptr;
    std::size_t pending_size_ = 0;
    bool done_ = false;
    bool failed_ = false;
    std::thread worker_; // last: starts once the state above exists
};

// Pixels per output number, and how each is cut to its field.
struct packing {
    unsigned per_number;
    unsigned mask;
};

packing packing_for(const run_options& options)
{
    if (options.use8) return {1, 0xFF};
    if (options.use4) return {2, 0x0F};
    return {4, 0x03};
}

// Packs the pixels starting at `p` into one number, earliest pixel in the
// most significant field; fields past `available` pixels stay 0.
unsigned pack_number(const std::uint8_t* p, unsigned available, packing pk)
{
    const unsigned bits = 8 / pk.per_number;
    unsigned value = 0;
    for (unsigned i = 0; i < pk.per_number; ++i) {
        value <<= bits;
        if (i < available) value |= p[i] & pk.mask;
    }
    return value;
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

std::string palette_warning(const run_options& options, std::uint32_t colours)
{
    const std::uint32_t numcol = options.use8 ? 256 : options.use4 ? 16 : 4;
    if (colours <= numcol) {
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
    const std::uint32_t numcol = std::min<std::uint32_t>(options.use8 ? 256 : options.use4 ? 16 : 4, colours);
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
// that no number spans two runs. Each run is read and formatted by a task of
// its own; the writer writes the finished runs in order.
constexpr std::uint64_t run_pixels = std::uint64_t{1} << 19;
constexpr unsigned runs_in_flight = 4;

char* put_number(char* p, unsigned v)
{
    std::memcpy(p, numbers[v].text.data(), 4);
    return p + numbers[v].length;
}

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
        p = put_number(p, pack_number(pixels, left, pk));
        if (++on_line == width) {
            *p++ = '\n';
        }
    }
    return p;
}

struct run_slot {
    std::uint64_t size = 0; // pixels the buffers have room for
    std::unique_ptr<std::uint8_t[]> scratch;
    std::unique_ptr<std::uint8_t[]> pixels;
    std::unique_ptr<char[]> text;
    std::size_t text_size = 0;
    std::future<bool> done; // last: the task ends before the buffers go
};

struct body_result {
    bool read_ok = true;
    bool write_ok = true;
};

// Writes the numbers of the bitmap array for all of `pixels`.
body_result write_bitmap_body(std::FILE* out, const run_options& options, pixel_source& pixels)
{
    const packing pk = packing_for(options);
    const std::uint64_t total = pixels.size;
    const std::uint64_t runs = (total + run_pixels - 1) / run_pixels;
    body_result result;
    background_writer writer(out);
    std::array<run_slot, runs_in_flight + 1> slots;

    auto launch = [&](std::uint64_t k) {
        run_slot& slot = slots[k % slots.size()];
        const std::uint64_t first = k * run_pixels;
        const std::uint64_t count = std::min(run_pixels, total - first);
        if (slot.size < count) {
            slot.scratch.reset(new (std::nothrow) std::uint8_t[scratch_size(pixels, count) + 1]);
            slot.pixels.reset(new (std::nothrow) std::uint8_t[count]);
            slot.text.reset(new (std::nothrow) char[text_capacity(count, pk)]);
            slot.size = slot.scratch && slot.pixels && slot.text ? count : 0;
        }
        if (slot.size == 0) {
            result.write_ok = false; // no memory for the run's text
            return false;
        }
        slot.done = std::async(std::launch::async, [&pixels, &slot, first, count, pk] {
            const std::uint8_t* run = nullptr;
            if (!take_pixels(pixels, first, count, slot.scratch.get(), slot.pixels.get(), run)) return false;
            slot.text_size = static_cast<std::size_t>(
                format_run(slot.text.get(), run, first, count, pk, pixels.width) - slot.text.get());
            return true;
        });
        return true;
    };

    for (std::uint64_t k = 0; k < std::min<std::uint64_t>(runs, runs_in_flight); ++k) {
        if (!launch(k)) return result;
    }
    for (std::uint64_t k = 0; k < runs; ++k) {
        run_slot& slot = slots[k % slots.size()];
        if (!slot.done.get()) {
            result.read_ok = false;
            break;
        }
        // Once this returns the run before is written, so its slot is free.
        writer.submit(slot.text.get(), slot.text_size);
        if (k + runs_in_flight < runs && !launch(k + runs_in_flight)) break;
    }
    // Tasks still running finish as their slots go, before the writer does.
    for (run_slot& slot : slots) {
        if (slot.done.valid()) slot.done.wait();
    }
    result.write_ok = writer.finish() && result.write_ok;
    return result;
}

} // namespace

bool write_bitmap_array(std::FILE* out, const run_options& options, const std::uint8_t* pixels,
                        std::uint32_t count, std::uint32_t width)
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
    ok = std::fprintf(out.get(), "const uint8_t %s[] = {\n%u,%u,\n", identifier.c_str(), pixels.width,
                      pixels.height) >= 0 &&
         ok;
    ok = std::fflush(out.get()) == 0 && ok;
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
