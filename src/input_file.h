// The input file: the input side's only platform calls. Opened once, then
// read at any offset, from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class input_file {
public:
    input_file() = default;
    ~input_file();
    input_file(const input_file&) = delete;
    input_file& operator=(const input_file&) = delete;

    // Opens `name` for reading; false when it cannot be opened.
    bool open(const std::string& name);

    // The file's size in bytes, or -1 when it cannot be told.
    std::int64_t size() const;

    // Reads up to `room` bytes at `offset` into `to` and returns how many:
    // fewer only at the end of the file or on an error.
    std::size_t read_at(std::uint64_t offset, std::uint8_t* to, std::size_t room) const;

private:
    int fd_ = -1;
};
