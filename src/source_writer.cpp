#include "source_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <string_view>

namespace {

// The text of every byte value with its comma, "0," to "255,".
struct number_texts {
    std::array<std::array<char, 4>, 256> text{};
    std::array<std::uint8_t, 256> length{};
};

constexpr number_texts make_number_texts()
{
    number_texts t;
    for (unsigned v = 0; v < 256; ++v) {
        char digits[3] = {};
        unsigned n = 0;
        if (v >= 100) digits[n++] = static_cast<char>('0' + v / 100);
        if (v >= 10) digits[n++] = static_cast<char>('0' + v / 10 % 10);
        digits[n++] = static_cast<char>('0' + v % 10);
        for (unsigned i = 0; i < n; ++i) t.text[v][i] = digits[i];
        t.text[v][n] = ',';
        t.length[v] = static_cast<std::uint8_t>(n + 1);
    }
    return t;
}

constexpr number_texts numbers = make_number_texts();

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

// Collects text in two large blocks: one is filled while the other is written.
class block_writer {
public:
    explicit block_writer(std::FILE* out) : blocks_(new char[2 * capacity]), writer_(out) {}

    // Room for at least `n` more bytes (n <= capacity); flushes when needed.
    char* reserve(std::size_t n)
    {
        if (used_ + n > capacity) {
            flush();
        }
        return current() + used_;
    }
    void commit(char* end) { used_ = static_cast<std::size_t>(end - current()); }
    void flush()
    {
        if (used_ != 0) {
            writer_.submit(current(), used_);
            which_ ^= 1;
            used_ = 0;
        }
    }
    // Writes what is left; true when every write succeeded.
    bool finish()
    {
        flush();
        return writer_.finish();
    }

    static constexpr std::size_t capacity = std::size_t{1} << 20;

private:
    char* current() { return blocks_.get() + which_ * capacity; }

    std::unique_ptr<char[]> blocks_;
    std::size_t used_ = 0;
    unsigned which_ = 0;
    background_writer writer_;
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

bool write_palette_array(std::FILE* out, const run_options& options, const std::string& identifier,
                         std::uint32_t colours, const RGBQUAD* palette)
{
    std::uint32_t numcol = options.use8 ? 256 : options.use4 ? 16 : 4;
    if (colours > numcol) {
        std::fputs("WARNING! \n", stdout);
        std::printf("Your image has %u different colors.\n", colours);
        if (!options.use8) {
            std::fputs(options.use4 ? "But 4bpp mode only allows 16 different colors in the palette.\n"
                                    : "But 2bpp mode only allows 4 different colors in the palette.\n",
                       stdout);
        }
        std::fputs("The program will automatically IGNORE any colors used above this limit.\n", stdout);
    }
    numcol = std::min(numcol, colours);

    std::string text = "const uint16_t " + identifier + "_pal[] = {\n";
    for (std::uint32_t c = 0; c < numcol; ++c) {
        text += std::to_string(to_rgb565(palette[c]));
        text += c + 1 < numcol ? ',' : '\n';
    }
    text += "};\n\n";
    return std::fwrite(text.data(), 1, text.size(), out) == text.size();
}

bool write_bitmap_array(std::FILE* out, const run_options& options, const std::uint8_t* pixels,
                        std::uint32_t count, std::uint32_t width)
{
    block_writer w(out);
    const packing pk = packing_for(options);
    const std::uint32_t whole_numbers = count / pk.per_number;
    const unsigned waiting = count % pk.per_number;
    const std::uint32_t total_numbers = whole_numbers + (waiting != 0 ? 1 : 0);
    // At most 4 bytes a number and a line end fit every piece into one block.
    constexpr std::uint32_t piece_limit = block_writer::capacity / 4 - 1;

    std::uint32_t written = 0;
    std::uint32_t on_line = 0;
    while (written < total_numbers) {
        const std::uint32_t n = std::min({width - on_line, total_numbers - written, piece_limit});
        char* p = w.reserve(std::size_t{n} * 4 + 1);
        const std::uint32_t whole = std::min(n, whole_numbers - std::min(written, whole_numbers));
        for (std::uint32_t i = 0; i < whole; ++i) {
            const unsigned v = pack_number(pixels, pk.per_number, pk);
            std::memcpy(p, numbers.text[v].data(), 4);
            p += numbers.length[v];
            pixels += pk.per_number;
        }
        if (whole < n) {
            // The last number holds the pixels left over, its low fields 0.
            const unsigned v = pack_number(pixels, waiting, pk);
            std::memcpy(p, numbers.text[v].data(), 4);
            p += numbers.length[v];
        }
        written += n;
        on_line += n;
        if (on_line == width) {
            *p++ = '\n';
            on_line = 0;
        }
        w.commit(p);
    }
    return w.finish();
}

bool write_source_file(const run_options& options, const std::string& justfile, const std::string& of_name,
                       const bmp_file& bmp, const pixel_buffer& pixels)
{
    std::printf("Outputting c file: %s\n", of_name.c_str());

    std::string temp_name;
    file_handle out = create_temp_beside(of_name, temp_name);
    if (!out) {
        std::printf("error opening out file %s\n", of_name.c_str());
        return false;
    }
    const signal_guard cleanup_on_signal(temp_name);

    const std::string identifier = c_identifier(justfile);
    bool ok = std::fputs(header_comment(options), out.get()) >= 0;
    ok = std::fputs(" */\n\n#include <stdint.h>\n\n", out.get()) >= 0 && ok;
    ok = write_palette_array(out.get(), options, identifier, bmp.colours, bmp.palette.data()) && ok;
    ok = std::fprintf(out.get(), "const uint8_t %s[] = {\n%u,%u,\n", identifier.c_str(), pixels.width,
                      pixels.height) >= 0 &&
         ok;
    ok = write_bitmap_array(out.get(), options, pixels.data.get(), pixels.size, pixels.width) && ok;
    ok = std::fputs("\n};", out.get()) >= 0 && ok;
    ok = std::fflush(out.get()) == 0 && ok;
    ok = std::fclose(out.release()) == 0 && ok;
    ok = ok && std::rename(temp_name.c_str(), of_name.c_str()) == 0;
    if (!ok) {
        std::remove(temp_name.c_str());
        std::printf("error writing out file %s\n", of_name.c_str());
        return false;
    }
    return true;
}
