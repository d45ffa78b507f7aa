// Runs the converter as a separate process and captures what it shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct tool_result {
    int status = -1; // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

struct run_limits {
    std::optional<std::uint64_t> file_size; // RLIMIT_FSIZE, with SIGXFSZ ignored
    bool unprivileged = false;              // drop root so that folder permissions hold
};

inline run_limits file_size_limit(std::uint64_t bytes)
{
    run_limits limits;
    limits.file_size = bytes;
    return limits;
}

inline run_limits unprivileged()
{
    run_limits limits;
    limits.unprivileged = true;
    return limits;
}

// Runs the converter in `dir` with `args` (argument 0 is "bmp2vantoro").
tool_result run_tool(const std::filesystem::path& dir, const std::vector<std::string>& args,
                     const run_limits& limits = {});

// Starts the converter without waiting; finish_tool collects it.
struct running_tool {
    int pid = -1;
    std::filesystem::path dir;
};
running_tool start_tool(const std::filesystem::path& dir, const std::vector<std::string>& args,
                        const run_limits& limits = {});
tool_result finish_tool(const running_tool& tool);

// An empty folder of the test's own below the build tree.
std::filesystem::path fresh_dir(const std::string& name);

// The names in `dir`, sorted.
std::vector<std::string> dir_entries(const std::filesystem::path& dir);
