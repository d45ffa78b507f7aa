// libFuzzer target: the whole conversion of one input file (BMP, PNG, JPEG,
// GIF or WebP), in every mode and reduced, dithered, to 4 colours.
// Each input is written to a private folder and converted as the command
// line would; a run must leave either a whole output (status 0) or nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_kind.h"
#include "image_reader.h"
#include "input_file.h"
#include "run_driver.h"

namespace fs = std::filesystem;

namespace {

fs::path work_dir;

std::uint32_t le(const std::uint8_t* p, int n)
{
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// RLE images need no pixel bytes to declare many pixels, so a few bytes can
// ask for gigabytes of output: valid, but nothing a fuzzer learns from. Any
// shape is fuzzed whose pixels stay within what the input could describe
// (2^16, and 32 a byte beyond).
bool is_large_rle8(const std::uint8_t* data, std::size_t size)
{
    if (size < 34 || le(data + 14, 4) == 12) return false;
    const std::int64_t width = static_cast<std::int32_t>(le(data + 18, 4));
    const std::int64_t height = static_cast<std::int32_t>(le(data + 22, 4));
    const auto bound = (std::int64_t{1} << 16) + 32 * static_cast<std::int64_t>(size);
    const std::uint32_t compression = le(data + 30, 4);
    return (compression == 1 || compression == 2) && std::llabs(width * height) > bound;
}

// A JPEG, GIF or WebP can declare a large canvas in a few bytes too, which
// the decoders take memory for before they find the data missing: the same
// bound holds for them.
bool is_large_picture(const std::string& name, std::size_t size)
{
    input_file in;
    if (!in.open(name)) return false;
    const file_kind kind = kind_of(in);
    if (kind != file_kind::jpeg && kind != file_kind::gif && kind != file_kind::webp) return false;
    picture_sides sides;
    if (read_sides(in, kind, false, sides)) return false;
    const auto bound = (std::uint64_t{1} << 16) + 32 * std::uint64_t{size};
    return std::uint64_t{sides.width} * sides.height > bound;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // In memory where the system offers it: every input is written and read back.
    std::string name =
        fs::is_directory("/dev/shm") ? "/dev/shm/bmp2vantoro-fuzz-XXXXXX" : "/tmp/bmp2vantoro-fuzz-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) std::abort();
    work_dir = name;
    // The converter reports on standard output; the fuzzer needs none of it.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    std::atexit([] { fs::remove_all(work_dir); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (is_large_rle8(data, size)) return 0;
    const fs::path input = work_dir / "in.bmp";
    const fs::path output = work_dir / "in.c";
    {
        std::ofstream f(input, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::string in_name = input.string();
    if (is_large_picture(in_name, size)) return 0;
    // Each mode, and a reduction, dithered, to 4 colours.
    const std::vector<std::vector<const char*>> runs = {{"-2"}, {"-4"}, {"-8"}, {"-2", "--reduce", "--dither"}};
    for (const std::vector<const char*>& run : runs) {
        std::vector<const char*> argv = {"bmp2vantoro", in_name.c_str()};
        argv.insert(argv.end(), run.begin(), run.end());
        const int status = run_converter(static_cast<int>(argv.size()), argv.data());
        std::fflush(stdout);
        const bool written = fs::exists(output);
        if ((status == 0) != written) __builtin_trap();
        if (status != 0 && status != -1) __builtin_trap();
        if (written) {
            std::ifstream f(output, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            if (text.size() < 3 || text.compare(text.size() - 3, 3, "\n};") != 0) __builtin_trap();
            fs::remove(output);
        }
        // Nothing but the input may remain: no temporary, no half-written file.
        for (const auto& e : fs::directory_iterator(work_dir)) {
            if (e.path() != input) __builtin_trap();
        }
    }
    return 0;
}
