// The input file: the input side's only platform calls. Opened once, then
// read at any offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class input_file {
public:
    input_file() = default;
    ~input_file();
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;

    // Opens `name` for reading; false when it cannot be opened or is not a
    // regular file (a folder, a FIFO, a device), which cannot be read at any
    // offset.
    bool open(const std::string& name);

    // Reads standard input whole, of whatever kind (a pipe, a file), into
    // memory, which then serves as the file: false when it cannot be read,
    // with `too_large` when it holds more than `limit` bytes.
    bool open_standard_input(std::size_t limit, bool& too_large);

    // The file's size in bytes, or -1 when it cannot be told.
    std::int64_t size() const;

    // Whether the open file is as it was when opened: the same file, size and
    // modification time (to the nanosecond where the system keeps it), and,
    // while its links are as they were, the same status-change time. A file
    // rewritten in place since then fails, even with its modification time
    // put back, which changes its status time; one replaced by a rename does
    // not (its last link gone, which changes its status time too), since what
    // is open is still the old file, whole.
    bool unchanged() const;

    // Reads up to `room` bytes at `offset` into `to` and returns how many:
    // fewer only at the end of the file or on an error.
    std::size_t read_at(std::uint64_t offset, std::uint8_t* to, std::size_t room) const;

    // What tells one state of a file from another.
    struct state {
        std::uint64_t device = 0;
        std::uint64_t file = 0;
        std::int64_t size = -1;
        std::int64_t modified_seconds = 0;
        std::int64_t modified_nanoseconds = 0;
        std::uint64_t links = 0;
        std::int64_t changed_seconds = 0;
        std::int64_t changed_nanoseconds = 0;
        bool operator==(const state&) const = default;
    };

private:
    state now() const;
    std::size_t read_memory(std::uint64_t offset, std::uint8_t* to, std::size_t room) const;

    int fd_ = -1;
    state opened_;
    bool in_memory_ = false;
    std::vector<std::uint8_t> memory_; // standard input, read whole
};
