// Where an output's name leads: the final folder's identity, the final name,
// and what stands there, told apart before anything is written. The
// platform's own calls for it live here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// What tells one file from another: its device (or volume) and file number.
struct file_id {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const file_id&) const = default;
};

enum class target_kind {
    absent,          // nothing stands there yet
    file,            // a regular file, which the output replaces
    stream,          // a FIFO or a character device, written directly
    standard_output, // the file descriptor 1 reaches
};

// Where a name leads once its symlinks are followed: the folder it stands
// in, its name there, and what stands there now.
struct output_target {
    std::filesystem::path path;
    target_kind kind = target_kind::absent;
    file_id folder;
    std::filesystem::path::string_type name;
    std::optional<file_id> existing;
};

// Why no output can be had where a name leads: a system error number
// (errno), or this for what no output can be (a folder, a socket, a block
// device, a FIFO without a reader).
inline constexpr int not_a_writable_file = -1;

// The target of `name`, or nothing when no output can stand there: no
// folder, a loop of links, a name that is a folder, a socket or a block
// device; then `why` says why.
std::optional<output_target> find_target(const std::string& name, int& why);
std::optional<output_target> find_target(const std::string& name);

// The file `name` reaches, links followed, if it exists.
std::optional<file_id> file_identity(const std::string& name);

// The target of `-o -`: standard output itself.
output_target standard_output_target();

#if defined(_WIN32)
// The errno value of the calling thread's last Windows error, as the C
// runtime maps them.
int errno_of_last_error();
#endif

// Whether two targets are one file: the same name in the same folder, or the
// same file reached by two names.
bool same_target(const output_target& a, const output_target& b);
