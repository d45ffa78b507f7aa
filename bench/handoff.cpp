// What handing text between threads costs by itself: SIZE bytes written into
// TARGET in the pieces a large conversion writes, each piece only filled with
// memset, so that no converting is done.
//
// Usage: bench_handoff SHAPE FILLERS TARGET SIZE
//   one         the calling thread fills each piece and writes it (FILLERS 0)
//   writer      the converter's run pipeline: FILLERS workers fill the pieces,
//               the calling thread writes them in order through the
//               converter's output file
//   positional  FILLERS threads, each writing the pieces it fills at their
//               offsets (pwrite), which no converter can know in advance
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "output_file.h"
#include "run_pipeline.h"

namespace {

// 256 pieces, as an 8192 x 8192 image has runs.
constexpr std::uint64_t pieces = 256;

struct plan {
    std::uint64_t size = 0;
    std::uint64_t piece = 0;
    std::uint64_t offset(std::uint64_t k) const { return k * piece; }
    std::size_t length(std::uint64_t k) const
    {
        return static_cast<std::size_t>(std::min(piece, size - std::min(size, offset(k))));
    }
};

void fill(char* to, const plan& p, std::uint64_t k)
{
    std::memset(to, '0' + static_cast<int>(k % 10), p.length(k));
}

bool one(const plan& p, const std::string& target)
{
    output_file out;
    if (!out.open(target, "")) return false;
    const std::unique_ptr<char[]> buffer(new char[p.piece]);
    for (std::uint64_t k = 0; k < pieces; ++k) {
        fill(buffer.get(), p, k);
        if (!out.write(buffer.get(), p.length(k))) return false;
    }
    return out.commit();
}

bool writer(const plan& p, const std::string& target, unsigned fillers)
{
    output_file out;
    if (!out.open(target, "")) return false;
    std::array<std::unique_ptr<char[]>, pipeline_slots> slots;
    for (auto& s : slots) s.reset(new char[p.piece]);
    const fill_step filled = [&](std::uint64_t k, std::size_t slot) {
        fill(slots[slot].get(), p, k);
        return true;
    };
    std::uint64_t next = 0;
    const drain_step drained = [&](std::size_t slot) { return out.write(slots[slot].get(), p.length(next++)); };
    return run_pipeline(pieces, filled, drained, fillers).end == pipeline_end::completed && out.commit();
}

bool positional(const plan& p, const std::string& target, unsigned fillers)
{
    const std::string temp = target + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> ok{true};
    const auto work = [&] {
        const std::unique_ptr<char[]> buffer(new char[p.piece]);
        for (std::uint64_t k = next++; k < pieces; k = next++) {
            fill(buffer.get(), p, k);
            const std::size_t n = p.length(k);
            if (pwrite(fd, buffer.get(), n, static_cast<off_t>(p.offset(k))) != static_cast<ssize_t>(n)) ok = false;
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < fillers; ++i) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();
    return close(fd) == 0 && ok && std::rename(temp.c_str(), target.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s one|writer|positional FILLERS TARGET SIZE\n", argv[0]);
        return 2;
    }
    const std::string shape = argv[1];
    const auto fillers = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    plan p;
    p.size = std::strtoull(argv[4], nullptr, 10);
    p.piece = std::max<std::uint64_t>(1, (p.size + pieces - 1) / pieces);
    bool ok = false;
    if (shape == "one") {
        ok = one(p, argv[3]);
    } else if (shape == "writer") {
        ok = writer(p, argv[3], fillers);
    } else if (shape == "positional") {
        ok = positional(p, argv[3], std::max(1u, fillers));
    } else {
        return 2;
    }
    return ok ? 0 : 1;
}
