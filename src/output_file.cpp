// The declarations of the POSIX-semantics rename (Windows 10 1607); the
// program calls it only where the system has it, and falls back elsewhere.
#if defined(_WIN32) && !defined(_WIN32_WINNT)
#define _WIN32_WINNT 0x0A000002
#endif

#include "output_file.h"

#include "signals.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <sys/stat.h>
#include <vector>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The next of a sequence of names that differ from run to run. The name is
// created exclusively and another is tried when it exists, so it need only
// be unlikely to repeat: the clock and the process seed it, mixed as
// splitmix64 does (no system entropy source, whose probe costs a small
// image's run more than the rest of its name).
std::uint32_t next_name_number(std::uint64_t& state)
{
    std::uint64_t z = state += 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return static_cast<std::uint32_t>(z ^ (z >> 31));
}

// A temporary's name beside `target`, different at each call.
fs::path temp_name_beside(const fs::path& target, std::uint64_t& state)
{
    char tail[32];
    std::snprintf(tail, sizeof tail, ".bmp2vantoro-%08x.tmp", static_cast<unsigned>(next_name_number(state)));
    return target.parent_path() / tail;
}

#if defined(_WIN32)

unsigned long process_id()
{
    return GetCurrentProcessId();
}

struct existing_file {
    bool regular = false;
};

// A read-only file is refused, as opening it for writing would be.
bool may_replace(const fs::path& target, existing_file& existing)
{
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    existing.regular = (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return !existing.regular || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

// A new file, or -1 (`name_taken` when a file of that name exists). Binary
// mode: the text carries the platform's line ends itself, and each write
// goes to the file whole. Others may read it meanwhile, and a console event
// may delete it.
int create_exclusive(const fs::path& name, bool& name_taken)
{
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        name_taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        DeleteFileW(name.c_str());
    }
    return fd;
}

bool carry_over(int, const existing_file&)
{
    return true;
}

bool write_some(int fd, const char* data, std::size_t size, std::size_t& written)
{
    const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    const int n = _write(fd, data, chunk);
    if (n <= 0) return false;
    written = static_cast<std::size_t>(n);
    return true;
}

bool close_file(int fd)
{
    return _close(fd) == 0;
}

// Renames `temp` over `target` with POSIX semantics (Windows 10 1607 and
// later), which succeeds while others hold the target open with delete
// sharing, as indexers and virus scanners do; elsewhere with MoveFileExW.
// Returns the failure's error code, or 0.
DWORD rename_over(const fs::path& temp, const fs::path& target)
{
    const HANDLE file = CreateFileW(temp.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        const std::wstring name = fs::absolute(target).wstring();
        const std::size_t bytes = sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t);
        std::vector<unsigned char> buffer(bytes, 0);
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
        info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
        std::memcpy(info->FileName, name.c_str(), info->FileNameLength);
        const bool renamed = SetFileInformationByHandle(file, FileRenameInfoEx, info, static_cast<DWORD>(bytes)) != 0;
        const DWORD error = renamed ? 0 : GetLastError();
        CloseHandle(file);
        if (renamed) return 0;
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) return error;
    }
    if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    return GetLastError();
}

// Another program that has the target open for a moment (an indexer, a
// file watcher) is waited for, for about two seconds in all; one that holds
// it longer leaves it as it was, and the run fails.
bool replace_file(const fs::path& temp, const fs::path& target)
{
    for (int attempt = 0;; ++attempt) {
        const DWORD error = rename_over(temp, target);
        if (error == 0) return true;
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt == 100) return false;
        Sleep(20);
    }
}

void remove_file(const fs::path& name)
{
    DeleteFileW(name.c_str());
}

int open_stream(const fs::path&)
{
    return -1;
}

#else

unsigned long process_id()
{
    return static_cast<unsigned long>(getpid());
}

struct existing_file {
    bool regular = false;
    struct stat st {};
};

bool may_replace(const fs::path& target, existing_file& existing)
{
    if (stat(target.c_str(), &existing.st) != 0) return true;
    existing.regular = S_ISREG(existing.st.st_mode);
    return !existing.regular || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
}

// A new file, or -1 (`name_taken` when a file of that name exists).
int create_exclusive(const fs::path& name, bool& name_taken)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    name_taken = fd < 0 && errno == EEXIST;
    return fd;
}

// The replaced file's owner, where the process may set it, then its
// permission bits (a change of owner may clear some of them).
bool carry_over(int fd, const existing_file& existing)
{
    if (!existing.regular) return true;
    struct stat own {};
    if (fstat(fd, &own) == 0 && (own.st_uid != existing.st.st_uid || own.st_gid != existing.st.st_gid)) {
        if (fchown(fd, existing.st.st_uid, existing.st.st_gid) != 0) {
            (void)fchown(fd, static_cast<uid_t>(-1), existing.st.st_gid);
        }
    }
    return fchmod(fd, existing.st.st_mode & 07777) == 0;
}

bool write_some(int fd, const char* data, std::size_t size, std::size_t& written)
{
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) {
        written = 0;
        return n < 0 && errno == EINTR;
    }
    written = static_cast<std::size_t>(n);
    return true;
}

bool close_file(int fd)
{
    return ::close(fd) == 0;
}

bool replace_file(const fs::path& temp, const fs::path& target)
{
    return std::rename(temp.c_str(), target.c_str()) == 0;
}

void remove_file(const fs::path& name)
{
    unlink(name.c_str());
}

// A FIFO or a character device, opened for writing without waiting for a
// reader (a FIFO without one is refused), then written as any file is.
int open_stream(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

#endif

} // namespace

output_file::~output_file()
{
    if (fd_ >= 0 && kind_ != target_kind::standard_output) close_file(fd_);
    if (!temp_.empty() && !committed_) {
        const signals_held held;
        remove_file(temp_);
        forget_on_signal(signal_slot_);
    }
}

bool output_file::open(const output_target& target)
{
    kind_ = target.kind;
    if (kind_ == target_kind::standard_output) {
        fd_ = 1;
#if defined(_WIN32)
        // The text carries its CRLF line ends itself.
        _setmode(fd_, _O_BINARY);
#endif
        return true;
    }
    if (kind_ == target_kind::stream) {
        fd_ = open_stream(target.path);
        error_ = not_a_writable_file;
        return fd_ >= 0;
    }
    target_ = target.path;
    existing_file existing;
    error_ = EACCES;
    if (!may_replace(target_, existing)) return false;

    cleanup_.emplace();
    std::uint64_t state = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          (static_cast<std::uint64_t>(process_id()) << 40);
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        fs::path name = temp_name_beside(target_, state);
        const signals_held held;
        bool name_taken = false;
        fd_ = create_exclusive(name, name_taken);
        error_ = errno;
        if (fd_ >= 0) {
            temp_ = std::move(name);
            signal_slot_ = remove_on_signal(temp_.c_str());
        } else if (!name_taken) {
            return false;
        }
    }
    if (fd_ < 0) return false;
    const bool carried = carry_over(fd_, existing);
    error_ = errno;
    return carried;
}

bool output_file::write(const char* data, std::size_t size)
{
    while (size != 0) {
        std::size_t written = 0;
        errno = 0;
        if (!write_some(fd_, data, size, written)) {
            error_ = errno != 0 ? errno : EIO;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool output_file::close()
{
    if (kind_ == target_kind::standard_output) return true;
    errno = 0;
    const bool closed = close_file(fd_);
    error_ = errno != 0 ? errno : EIO;
    fd_ = -1;
    return closed;
}

bool output_file::rename_into_place()
{
    if (!replace_file(temp_, target_)) {
#if defined(_WIN32)
        error_ = errno_of_last_error();
#else
        error_ = errno;
#endif
        return false;
    }
    committed_ = true;
    forget_on_signal(signal_slot_);
    return true;
}
