// Runs the converter as a separate process and captures what it shows.
#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct tool_result {
    int status = -1;             // exit status (its low 8 bits), or 128 + signal number
    std::uint32_t exit_code = 0; // the platform's own: Windows keeps all 32 bits
    std::string out;
    std::string err;
};

// The conditions a run starts in, beyond its folder and arguments.
struct run_limits {
    std::optional<std::uint64_t> file_size;     // RLIMIT_FSIZE
    std::optional<std::uint64_t> address_space; // RLIMIT_AS: the most memory the run may map
    bool unprivileged = false;                  // drop root so that permissions hold
    std::vector<int> ignored_signals;           // set to SIG_IGN, as a shell's trap '' does
    bool broken_stdout = false;                 // standard output a pipe nobody reads
    std::optional<unsigned> umask;              // else this process's
    // Preloads the test shim (see fault_shim.c) with these settings.
    std::vector<std::pair<std::string, std::string>> shim;
};

// A file-size limit that makes a write fail rather than end the process.
inline run_limits file_size_limit(std::uint64_t bytes)
{
    run_limits limits;
    limits.file_size = bytes;
#if !defined(_WIN32)
    limits.ignored_signals = {SIGXFSZ};
#endif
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
    void* process = nullptr; // Windows: the process handle
};
running_tool start_tool(const std::filesystem::path& dir, const std::vector<std::string>& args,
                        const run_limits& limits = {});
tool_result finish_tool(const running_tool& tool);

// Interrupts a running converter as a user would: with `sig` on POSIX, with
// Ctrl+Break on Windows. The status it then ends with, or nothing when the
// interrupt cannot be delivered (the converter is then ended all the same).
std::optional<int> interrupt_tool(const running_tool& tool, int sig);

// A text file the converter wrote, with "\n" line ends. On Windows, where
// text files end their lines in "\r\n", the file comes back as it is when
// any line end is not "\r\n", so that a comparison shows the fault.
std::string read_output(const std::filesystem::path& path);

#if defined(_WIN32)
inline constexpr bool on_windows = true;
#else
inline constexpr bool on_windows = false;
#endif

// Skips the test on Windows, saying why it means nothing there.
#if defined(_WIN32)
#define SKIP_ON_WINDOWS(why) GTEST_SKIP() << "meaningless on Windows: " << why
#else
#define SKIP_ON_WINDOWS(why) static_cast<void>(0)
#endif

// A path from UTF-8 text, whatever the platform's own encoding of names.
inline std::filesystem::path utf8_path(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// An empty folder of the test's own below the build tree.
std::filesystem::path fresh_dir(const std::string& name);

// The names in `dir`, sorted.
std::vector<std::string> dir_entries(const std::filesystem::path& dir);

// One conversion of `bytes` stored as logo.bmp in a fresh folder `dir_name`.
struct conversion {
    tool_result result;
    std::vector<std::string> entries; // what the folder holds afterwards
    std::string output;               // logo.c, or "" when there is none
};
conversion convert(const std::string& dir_name, const std::vector<std::uint8_t>& bytes, int bits,
                   const run_limits& limits = {});

bool ends_with(const std::string& text, const std::string& tail);

// A failed conversion: status 255, the console ending on `last_message`
// before any output was announced, nothing on standard error, and nothing
// left beside the input.
void expect_failure(const conversion& o, const std::string& last_message);
