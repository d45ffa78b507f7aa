// Runs filled ahead on worker threads and drained in order on the calling
// thread. The pipeline knows nothing of what a run holds: the caller keeps
// one storage per slot, and its steps say what filling and draining mean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Fills the caller's slot `slot` with run `run`; false ends the pipeline.
using fill_step = std::function<bool(std::uint64_t run, std::size_t slot)>;
// Takes what the caller's slot `slot` holds, the runs in order; false ends the pipeline.
using drain_step = std::function<bool(std::size_t slot)>;

// The workers the pipeline starts when it starts any, and the slots it
// uses: two more than its workers, so that the calling thread drains one
// while every worker fills another. Slots are numbered below pipeline_slots.
inline constexpr unsigned pipeline_workers = 3;
inline constexpr std::size_t pipeline_slots = pipeline_workers + 2;

enum class pipeline_end { completed, fill_failed, drain_failed };

struct pipeline_result {
    pipeline_end end = pipeline_end::completed;
    std::size_t slot = 0; // the slot of the run that failed
};

// The CPUs this process may use: those its affinity allows, fewer where a
// CPU quota (a cgroup's) gives it less; at least 1.
unsigned usable_cpus();

// Fills runs [0, runs) and drains each once it is filled, in order; stops at
// the first failure, and returns only once no step runs any more. Workers
// fill a run only once its slot has been drained, and wait without spinning.
// At most `workers` workers are started, and fewer on fewer usable CPUs; with
// none, one run, one usable CPU or threads that cannot be started, the runs
// are filled and drained on the calling thread alone.
pipeline_result run_pipeline(std::uint64_t runs, const fill_step& fill, const drain_step& drain,
                             unsigned workers = pipeline_workers);
