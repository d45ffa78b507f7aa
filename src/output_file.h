// One output file and what its name reaches. A file's text goes to a
// temporary beside it, which takes its place only when the run's outputs are
// committed together; a FIFO or a character device is written directly, and
// a name that reaches standard output is written through descriptor 1. The
// platform's own calls live here and, for where a name leads, in
// output_target, and nowhere else on the output side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "output_target.h"
#include "signals.h"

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

    // Why the last of the calls above failed: an errno value, or
    // not_a_writable_file for a stream that cannot be opened.
    int error() const { return error_; }

private:
    int fd_ = -1;
    target_kind kind_ = target_kind::absent;
    std::filesystem::path temp_;
    std::filesystem::path target_;
    std::optional<signal_cleanup> cleanup_;
    std::size_t signal_slot_ = signal_slots;
    bool committed_ = false;
    int error_ = 0;
};
