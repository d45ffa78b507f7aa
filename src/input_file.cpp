#include "input_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include <string>
#else
#include <cerrno>
#include <unistd.h>
#endif

#if defined(_WIN32)

input_file::~input_file()
{
    if (fd_ >= 0) _close(fd_);
}

// The name read as the process code page has it (UTF-8, by the manifest) and
// opened by its wide characters, which reach paths past MAX_PATH where the
// system allows them.
bool input_file::open(const std::string& name)
{
    const int size = MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    if (size > 0) MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide.data(), size);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    fd_ = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY);
    if (fd_ >= 0) opened_ = now();
    return fd_ >= 0;
}

input_file::state input_file::now() const
{
    // Windows keeps no status-change time that this call gives; the write
    // time stands for both.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)), &info)) return {};
    const std::uint64_t written =
        (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime; // 100 ns
    const auto seconds = static_cast<std::int64_t>(written / 10000000);
    const auto nanoseconds = static_cast<std::int64_t>(written % 10000000 * 100);
    return {info.dwVolumeSerialNumber,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
            static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow),
            seconds,
            nanoseconds,
            1,
            seconds,
            nanoseconds};
}

std::int64_t input_file::size() const
{
    if (in_memory_) return static_cast<std::int64_t>(memory_.size());
    return _filelengthi64(fd_);
}

namespace {

// Reads from standard input, in binary.
long read_standard_input(std::uint8_t* to, std::size_t room)
{
    static const bool binary = _setmode(_fileno(stdin), _O_BINARY) != -1;
    (void)binary;
    return _read(0, to, static_cast<unsigned>(room > (1u << 30) ? (1u << 30) : room));
}

} // namespace

// A read at an offset through the handle, which leaves no position behind.
std::size_t input_file::read_at(std::uint64_t offset, std::uint8_t* to, std::size_t room) const
{
    if (in_memory_) return read_memory(offset, to, room);
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    std::size_t done = 0;
    while (done < room) {
        OVERLAPPED at{};
        const std::uint64_t where = offset + done;
        at.Offset = static_cast<DWORD>(where);
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
        const std::size_t left = room - done;
        const DWORD ask = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD got = 0;
        if (!ReadFile(file, to + done, ask, &got, &at) || got == 0) break;
        done += got;
    }
    return done;
}

#else

input_file::~input_file()
{
    if (fd_ >= 0) ::close(fd_);
}

namespace {

input_file::state state_of(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev),         static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size),         static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec), static_cast<std::uint64_t>(st.st_nlink),
            static_cast<std::int64_t>(st.st_ctim.tv_sec),  static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
}

} // namespace

bool input_file::open(const std::string& name)
{
    // Opened without waiting, so that a FIFO without a writer is refused
    // rather than waited for.
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) return false;
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    opened_ = state_of(st);
    return true;
}

input_file::state input_file::now() const
{
    struct stat st {};
    if (fstat(fd_, &st) != 0) return {};
    return state_of(st);
}

// The size the file had when it was opened: one that changes since then
// fails the check of `unchanged`.
std::int64_t input_file::size() const
{
    if (in_memory_) return static_cast<std::int64_t>(memory_.size());
    return fd_ >= 0 ? opened_.size : -1;
}

namespace {

long read_standard_input(std::uint8_t* to, std::size_t room)
{
    ssize_t got = 0;
    do {
        got = ::read(0, to, room);
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

} // namespace

std::size_t input_file::read_at(std::uint64_t offset, std::uint8_t* to, std::size_t room) const
{
    if (in_memory_) return read_memory(offset, to, room);
    // Nothing is asked past the size the file had when it was opened: a file
    // that has changed since fails the check of `unchanged` all the same.
    const auto end = static_cast<std::uint64_t>(std::max<std::int64_t>(opened_.size, 0));
    if (offset >= end) return 0;
    room = static_cast<std::size_t>(std::min<std::uint64_t>(room, end - offset));
    std::size_t done = 0;
    while (done < room) {
        const ssize_t got = pread(fd_, to + done, room - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

#endif

bool input_file::open_standard_input(std::size_t limit, bool& too_large)
{
    too_large = false;
    in_memory_ = true;
    constexpr std::size_t block = std::size_t{1} << 16;
    for (;;) {
        const std::size_t had = memory_.size();
        if (had > limit) {
            too_large = true;
            memory_.clear();
            return false;
        }
        memory_.resize(had + block);
        const long got = read_standard_input(memory_.data() + had, block);
        if (got < 0) return false;
        memory_.resize(had + static_cast<std::size_t>(got));
        if (got == 0) return true;
    }
}

std::size_t input_file::read_memory(std::uint64_t offset, std::uint8_t* to, std::size_t room) const
{
    if (offset >= memory_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(room, memory_.size() - static_cast<std::size_t>(offset));
    std::memcpy(to, memory_.data() + offset, n);
    return n;
}

bool input_file::unchanged() const
{
    if (in_memory_) return true;
    state current = now();
    if (current.size < 0) return false;
    // A link added or removed changes the status time, not the content.
    if (current.links != opened_.links) {
        current.links = opened_.links;
        current.changed_seconds = opened_.changed_seconds;
        current.changed_nanoseconds = opened_.changed_nanoseconds;
    }
    return current == opened_;
}
