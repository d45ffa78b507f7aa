#include "byte_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t capacity = stream_block + stream_lookahead;

} // namespace

byte_stream::byte_stream(read_at_fn read, std::uint64_t start)
    : read_(std::move(read)), buffer_(new (std::nothrow) std::uint8_t[capacity]), next_(start)
{
    at_ = end_ = buffer_.get();
}

const std::uint8_t* byte_stream::refill(std::size_t n)
{
    if (!ready() || n > stream_lookahead) return nullptr;
    auto kept = static_cast<std::size_t>(end_ - at_);
    std::memmove(buffer_.get(), at_, kept);
    at_ = buffer_.get();
    // A reader may give fewer bytes than asked for before the end: it is
    // asked again until it gives none.
    while (kept < n) {
        const std::size_t got = read_(next_, buffer_.get() + kept, capacity - kept);
        if (got == 0) break;
        next_ += got;
        kept += got;
    }
    end_ = buffer_.get() + kept;
    return kept >= n ? at_ : nullptr;
}

bool byte_stream::read(std::uint8_t* to, std::size_t n)
{
    const std::size_t buffered = std::min(n, static_cast<std::size_t>(end_ - at_));
    std::memcpy(to, at_, buffered);
    at_ += buffered;
    to += buffered;
    n -= buffered;
    if (n >= stream_block) {
        // A large piece goes straight to its place.
        while (n != 0) {
            const std::size_t got = read_(next_, to, n);
            if (got == 0) return false;
            next_ += got;
            to += got;
            n -= got;
        }
        return true;
    }
    while (n != 0) {
        const std::size_t piece = std::min(n, stream_lookahead);
        const std::uint8_t* p = need(piece);
        if (p == nullptr) return false;
        const std::size_t taken = std::min(n, static_cast<std::size_t>(end_ - at_));
        std::memcpy(to, p, taken);
        advance(taken);
        to += taken;
        n -= taken;
    }
    return true;
}

bool byte_stream::skip(std::uint64_t n)
{
    const auto buffered = static_cast<std::size_t>(std::min<std::uint64_t>(n, static_cast<std::uint64_t>(end_ - at_)));
    at_ += buffered;
    n -= buffered;
    if (n == 0) return true;
    // Past what is buffered: the bytes skipped must be in the data.
    next_ += n - 1;
    return need(1) != nullptr && (advance(1), true);
}
