#include "run_pipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>
#include <vector>

namespace {

// A slot's turn counts its hand-overs: 2j while it is free for its j-th run,
// 2j + 1 once that run is in it. Only the thread whose turn it is touches the
// slot. The count wraps harmlessly.
//
// Waking a sleeping thread can cost tens of microseconds on a virtual machine,
// and the drain would pay it for every run, so nobody sleeps in a kernel
// wait on the steady path: the calling thread, whose time is the whole
// pipeline's, spins while it waits; workers, who are ahead of it, look again
// after a nap.
constexpr auto worker_nap = std::chrono::microseconds(50);
// Beyond this the workers are held up (by a slow input, say), and the
// calling thread naps too. (Not std::atomic::wait: GCC 12's fallback for
// platforms without a futex, MinGW's among them, can miss a notify and hang.)
constexpr auto drain_spin = std::chrono::milliseconds(5);
constexpr auto drain_nap = std::chrono::microseconds(100);

void drain_await(const std::atomic<std::uint32_t>& turn, std::uint32_t want)
{
    const auto give_up = std::chrono::steady_clock::now() + drain_spin;
    while (turn.load(std::memory_order_acquire) != want) {
        if (std::chrono::steady_clock::now() < give_up) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(drain_nap);
        }
    }
}

// A worker's wait for `want`; false if the pipeline stops first.
bool worker_await(const std::atomic<std::uint32_t>& turn, std::uint32_t want, const std::atomic<bool>& stopping)
{
    for (;;) {
        if (stopping.load(std::memory_order_relaxed)) return false;
        if (turn.load(std::memory_order_acquire) == want) return true;
        std::this_thread::sleep_for(worker_nap);
    }
}

struct slot_state {
    std::atomic<std::uint32_t> turn{0};
    bool filled = false; // the fill step's result
};

class worker_pool {
public:
    worker_pool(std::uint64_t runs, const fill_step& fill, unsigned workers)
        : fill_(fill), runs_(runs), slots_(workers + 2)
    {
        // A thread that cannot be started leaves the pool with fewer.
        try {
            threads_.reserve(workers);
            for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
        } catch (const std::exception&) {
        }
    }
    ~worker_pool()
    {
        stop();
        for (std::thread& t : threads_) t.join();
    }
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    bool started() const { return !threads_.empty(); }

    pipeline_result drain_all(const drain_step& drain)
    {
        pipeline_result result;
        for (std::uint64_t k = 0; k < runs_; ++k) {
            const std::size_t slot = slot_of(k);
            slot_state& state = slots_[slot];
            const std::uint32_t filled = use_of(k) * 2 + 1;
            drain_await(state.turn, filled);
            if (!state.filled) {
                result = {pipeline_end::fill_failed, slot};
                break;
            }
            if (!drain(slot)) {
                result = {pipeline_end::drain_failed, slot};
                break;
            }
            state.turn.store(filled + 1, std::memory_order_release);
        }
        stop();
        return result;
    }

private:
    std::size_t slot_of(std::uint64_t k) const { return static_cast<std::size_t>(k % slots_.size()); }
    // Which use of its slot run k is.
    std::uint32_t use_of(std::uint64_t k) const { return static_cast<std::uint32_t>(k / slots_.size()); }

    void stop() { stopping_.store(true, std::memory_order_relaxed); }

    void work()
    {
        for (;;) {
            const std::uint64_t k = next_run_.fetch_add(1);
            if (k >= runs_) return;
            slot_state& state = slots_[slot_of(k)];
            const std::uint32_t free_turn = use_of(k) * 2;
            if (!worker_await(state.turn, free_turn, stopping_)) return;
            state.filled = fill_(k, slot_of(k));
            state.turn.store(free_turn + 1, std::memory_order_release);
        }
    }

    const fill_step& fill_;
    std::uint64_t runs_;
    std::vector<slot_state> slots_;
    std::atomic<std::uint64_t> next_run_{0};
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> threads_; // last: they start once the rest exists
};

pipeline_result run_in_turn(std::uint64_t runs, const fill_step& fill, const drain_step& drain)
{
    for (std::uint64_t k = 0; k < runs; ++k) {
        if (!fill(k, 0)) return {pipeline_end::fill_failed, 0};
        if (!drain(0)) return {pipeline_end::drain_failed, 0};
    }
    return {};
}

} // namespace

pipeline_result run_pipeline(std::uint64_t runs, const fill_step& fill, const drain_step& drain, unsigned workers)
{
    if (runs <= 1) {
        return run_in_turn(runs, fill, drain);
    }
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    const auto started =
        static_cast<unsigned>(std::min<std::uint64_t>({cores - 1, std::clamp(workers, 1u, pipeline_workers), runs}));
    worker_pool pool(runs, fill, started);
    if (!pool.started()) {
        return run_in_turn(runs, fill, drain);
    }
    return pool.drain_all(drain);
}
