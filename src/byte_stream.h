// An input read front to back in blocks: each read call asks for a block of
// 64 KiB or more, however small the pieces its reader takes (PNG chunks, BMP
// rows, RLE8 codes), so that the reads follow the file's size, not its
// structure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Reads up to `room` bytes at `offset` into `to` and returns how many: fewer
// only at the end of the data or on an error, 0 past its end.
using read_at_fn = std::function<std::size_t(std::uint64_t offset, std::uint8_t* to, std::size_t room)>;

inline constexpr std::size_t stream_block = std::size_t{1} << 16;
// The most bytes `need` can be asked for at once.
inline constexpr std::size_t stream_lookahead = 512;

class byte_stream {
public:
    // Reads from `start` on, through `read`.
    byte_stream(read_at_fn read, std::uint64_t start);
    byte_stream(const byte_stream&) = delete;
    byte_stream& operator=(const byte_stream&) = delete;

    // False when the block buffer could not be had.
    bool ready() const { return buffer_ != nullptr; }

    // The next `n` bytes (at most stream_lookahead), or null when the data
    // ends first. They stay until `advance` passes them.
    const std::uint8_t* need(std::size_t n)
    {
        if (static_cast<std::size_t>(end_ - at_) >= n) return at_;
        return refill(n);
    }
    void advance(std::size_t n) { at_ += n; }

    // The next `n` bytes into `to`; false when the data ends first.
    bool read(std::uint8_t* to, std::size_t n);
    // Passes the next `n` bytes; false when the data ends first.
    bool skip(std::uint64_t n);

private:
    const std::uint8_t* refill(std::size_t n);

    read_at_fn read_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    const std::uint8_t* at_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint64_t next_; // the offset of the byte at end_
};
