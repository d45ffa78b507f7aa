// The output file. Its text goes to a temporary beside the final target,
// which takes the target's place only once the text is whole: a failed or
// interrupted run leaves no output behind and an existing output untouched.
// The platform's own calls live here, and nowhere else on the output side.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "signals.h"

// The platform's text line end, which the generated text carries itself: the
// file is written in binary mode everywhere.
#if defined(_WIN32)
inline constexpr std::string_view text_line_end = "\r\n";
#else
inline constexpr std::string_view text_line_end = "\n";
#endif

class output_file {
public:
    output_file() = default;
    // Removes the temporary unless it was committed, then puts back the
    // signal dispositions it replaced.
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // Creates the temporary for `of_name`. A symlink at `of_name` is followed
    // to its final target, which is the file replaced. Refused (false) when
    // the target is the file named `input`, when it exists and the user may
    // not write it, or when no temporary can be created. A replaced file's
    // permission bits and, where the process may set it, its owner carry over.
    // From before the temporary exists until the destructor, SIGINT, SIGTERM,
    // SIGHUP, SIGPIPE and SIGXFSZ remove it before they end the process; a
    // signal the caller ignores stays ignored.
    bool open(const std::string& of_name, const std::string& input);

    // Writes all of `size` bytes; false when they cannot all be written.
    bool write(const char* data, std::size_t size);

    // Closes the temporary and renames it over the target.
    bool commit();

private:
    int fd_ = -1;
    std::filesystem::path temp_;
    std::filesystem::path target_;
    std::optional<signal_cleanup> cleanup_;
    std::size_t signal_slot_ = signal_slots;
    bool committed_ = false;
};
