// One output file and what its name reaches. A file's text goes to a
// temporary beside it, which takes its place only when the run's outputs are
// committed together; a FIFO or a character device is written directly, and
// a name that reaches standard output is written through descriptor 1. The
// platform's own calls live here, and nowhere else on the output side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "signals.h"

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

// The target of `name`, or nothing when no output can stand there: no
// folder, a loop of links, a name that is a folder, a socket or a block
// device, or a file the user may not write.
std::optional<output_target> find_target(const std::string& name);

// Whether two targets are one file: the same name in the same folder, or the
// same file reached by two names.
bool same_target(const output_target& a, const output_target& b);

class output_file {
public:
    output_file() = default;
    // Removes the temporary unless it was committed, then puts back the
    // signal dispositions it replaced.
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // Creates the temporary for a file, opens a stream without waiting for a
    // reader (false for a FIFO that has none), or takes standard output. A
    // replaced file's permission bits and, where the process may set it, its
    // owner carry over. From before the temporary exists until the
    // destructor, the cleanup signals remove it before they end the process;
    // a signal the caller ignores or handles itself stays as it was.
    bool open(const output_target& target);

    // Whether the output is written in place rather than through a temporary.
    bool direct() const { return kind_ == target_kind::stream || kind_ == target_kind::standard_output; }

    // Writes all of `size` bytes; false when they cannot all be written.
    bool write(const char* data, std::size_t size);

    // Closes the output: a temporary is then ready to be renamed.
    bool close();

    // Renames the closed temporary over its file. The caller holds the
    // cleanup signals back around the renames of all of a run's outputs.
    bool rename_into_place();

private:
    int fd_ = -1;
    target_kind kind_ = target_kind::absent;
    std::filesystem::path temp_;
    std::filesystem::path target_;
    std::optional<signal_cleanup> cleanup_;
    std::size_t signal_slot_ = signal_slots;
    bool committed_ = false;
};
