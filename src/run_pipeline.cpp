#include "run_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>

#include <cstdio>
#include <cstring>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace {

// A slot's turn counts its hand-overs: 2j while it is free for its j-th run,
// 2j + 1 once that run is in it. Turns change under the pool's lock, and
// whoever waits for one sleeps on a condition variable until it comes.
struct slot_state {
    std::uint32_t turn = 0;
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
        // Slots freed since workers were last told. Waking a thread costs
        // the waker a system call and the sleeper its start-up, so freed
        // slots are announced two at a time, and always before this thread
        // waits itself: a worker that waits for a slot is then woken with
        // two runs ahead of the writer.
        unsigned unannounced = 0;
        for (std::uint64_t k = 0; k < runs_; ++k) {
            const std::size_t slot = slot_of(k);
            const std::uint32_t filled = use_of(k) * 2 + 1;
            bool ok = false;
            {
                std::unique_lock lock(mutex_);
                if (slots_[slot].turn != filled && unannounced != 0) {
                    unannounced = 0;
                    freed_.notify_all();
                }
                drain_waiting_ = true;
                filled_.wait(lock, [&] { return slots_[slot].turn == filled; });
                drain_waiting_ = false;
                ok = slots_[slot].filled;
            }
            if (!ok) {
                result = {pipeline_end::fill_failed, slot};
                break;
            }
            if (!drain(slot)) {
                result = {pipeline_end::drain_failed, slot};
                break;
            }
            const std::lock_guard lock(mutex_);
            slots_[slot].turn = filled + 1;
            if (++unannounced == 2) {
                unannounced = 0;
                freed_.notify_all();
            }
        }
        stop();
        return result;
    }

private:
    std::size_t slot_of(std::uint64_t k) const { return static_cast<std::size_t>(k % slots_.size()); }
    // Which use of its slot run k is.
    std::uint32_t use_of(std::uint64_t k) const { return static_cast<std::uint32_t>(k / slots_.size()); }

    void stop()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        freed_.notify_all();
    }

    void work()
    {
        for (;;) {
            std::uint64_t k = 0;
            {
                std::unique_lock lock(mutex_);
                k = next_run_++;
                if (k >= runs_) return;
                const std::uint32_t free_turn = use_of(k) * 2;
                freed_.wait(lock, [&] { return stopping_ || slots_[slot_of(k)].turn == free_turn; });
                if (stopping_) return;
            }
            const bool ok = fill_(k, slot_of(k));
            const std::lock_guard lock(mutex_);
            slots_[slot_of(k)].filled = ok;
            slots_[slot_of(k)].turn = use_of(k) * 2 + 1;
            if (drain_waiting_) filled_.notify_one(); // only the calling thread waits there
        }
    }

    const fill_step& fill_;
    std::uint64_t runs_;
    std::mutex mutex_;
    std::condition_variable filled_; // the calling thread waits here
    std::condition_variable freed_;  // workers wait here
    std::vector<slot_state> slots_;
    std::uint64_t next_run_ = 0;
    bool stopping_ = false;
    bool drain_waiting_ = false;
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

#if defined(__linux__)

namespace {

// The CPUs that the process's cgroup (version 2) quota gives it, rounded
// up, or 0 when it sets none: "max 100000" is no quota, "150000 100000" one
// and a half CPUs.
unsigned cgroup_cpu_quota()
{
    char group[512] = {};
    std::FILE* self = std::fopen("/proc/self/cgroup", "r");
    if (self == nullptr) return 0;
    bool found = false;
    while (!found && std::fgets(group, sizeof group, self) != nullptr) found = std::strncmp(group, "0::", 3) == 0;
    std::fclose(self);
    if (!found) return 0;
    group[std::strcspn(group, "\n")] = '\0';
    char path[600];
    std::snprintf(path, sizeof path, "/sys/fs/cgroup%s/cpu.max", group + 3);
    std::FILE* limit = std::fopen(path, "r");
    if (limit == nullptr) return 0;
    long long quota = 0;
    long long period = 0;
    const bool limited = std::fscanf(limit, "%lld %lld", &quota, &period) == 2 && quota > 0 && period > 0;
    std::fclose(limit);
    return limited ? static_cast<unsigned>((quota + period - 1) / period) : 0;
}

} // namespace

unsigned usable_cpus()
{
    unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    const unsigned quota = cgroup_cpu_quota();
    return quota != 0 ? std::min(cpus, quota) : cpus;
}

#elif defined(_WIN32)

unsigned usable_cpus()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

#else

unsigned usable_cpus()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

#endif

pipeline_result run_pipeline(std::uint64_t runs, const fill_step& fill, const drain_step& drain, unsigned workers)
{
    const unsigned cpus = workers != 0 && runs > 1 ? usable_cpus() : 1;
    if (cpus == 1) return run_in_turn(runs, fill, drain);
    const auto started = static_cast<unsigned>(std::min<std::uint64_t>({cpus - 1, workers, pipeline_workers, runs}));
    worker_pool pool(runs, fill, started);
    if (!pool.started()) return run_in_turn(runs, fill, drain);
    return pool.drain_all(drain);
}
