#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The temporary that a signal must remove, or null. A lock-free atomic
// pointer is one of the few things a signal handler may read.
std::atomic<const char*> temp_for_signal{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

// Symlinks followed before the target is taken as unreachable, as the
// system's own limit does.
constexpr int most_link_hops = 40;

// The folder part of `path`, separator included, or "" for the current folder.
std::string folder_of(const std::string& path)
{
    const std::size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

// The file a write to `name` reaches: `name` itself, or the last link's
// target when it is a symlink. False for a loop of links.
bool final_target(const std::string& name, std::string& target)
{
    fs::path path = name;
    for (int hop = 0; hop < most_link_hops; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) {
            target = path.string();
            return true;
        }
        const fs::path link = fs::read_symlink(path, ec);
        if (ec) return false;
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return false;
}

bool same_file(const std::string& a, const std::string& b)
{
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// A temporary's name beside `target`, different at each call.
std::string temp_name_beside(const std::string& target, std::mt19937& random)
{
    char tail[32];
    std::snprintf(tail, sizeof tail, ".bmp2vantoro-%08x.tmp", static_cast<unsigned>(random()));
    return folder_of(target) + tail;
}

#if defined(_WIN32)

// What the console's Ctrl+C, Ctrl+Break and close events, and the C
// runtime's SIGINT, SIGTERM and SIGBREAK, find to remove.
extern "C" void remove_temp_and_reraise(int sig)
{
    const char* path = temp_for_signal.load();
    if (path != nullptr) DeleteFileA(path);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

BOOL WINAPI remove_temp_on_console_event(DWORD)
{
    const char* path = temp_for_signal.load();
    if (path != nullptr) DeleteFileA(path);
    return FALSE; // the next handler, in the end the default one, ends the process
}

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGBREAK};
using previous_action = void (*)(int);
previous_action previous[std::size(cleanup_signals)];

void install_cleanup()
{
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i) {
        previous[i] = std::signal(cleanup_signals[i], remove_temp_and_reraise);
        if (previous[i] == SIG_IGN) std::signal(cleanup_signals[i], SIG_IGN);
    }
    SetConsoleCtrlHandler(remove_temp_on_console_event, TRUE);
}

void restore_cleanup()
{
    SetConsoleCtrlHandler(remove_temp_on_console_event, FALSE);
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i) std::signal(cleanup_signals[i], previous[i]);
}

// Signals cannot be held back here; the windows are a few instructions wide.
struct signals_held {
    signals_held() {}
};

struct existing_file {
    bool regular = false;
};

bool may_replace(const std::string& target, existing_file& existing)
{
    const DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    existing.regular = (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return !existing.regular || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

int create_exclusive(const std::string& name)
{
    // Text mode: each "\n" becomes the platform's line end.
    return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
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

bool replace_file(const std::string& temp, const std::string& target)
{
    return MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void remove_file(const std::string& name)
{
    DeleteFileA(name.c_str());
}

#else

extern "C" void remove_temp_and_reraise(int sig)
{
    const char* path = temp_for_signal.load();
    if (path != nullptr) unlink(path);
    // The disposition is the default again (SA_RESETHAND): this ends the process.
    raise(sig);
}

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
struct sigaction previous[std::size(cleanup_signals)];
bool replaced[std::size(cleanup_signals)];

void install_cleanup()
{
    struct sigaction action {};
    action.sa_handler = remove_temp_and_reraise;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i) {
        replaced[i] = false;
        if (sigaction(cleanup_signals[i], nullptr, &previous[i]) != 0) continue;
        if (previous[i].sa_handler == SIG_IGN) continue; // the caller's choice stands
        replaced[i] = sigaction(cleanup_signals[i], &action, nullptr) == 0;
    }
}

void restore_cleanup()
{
    for (std::size_t i = 0; i < std::size(cleanup_signals); ++i) {
        if (replaced[i]) sigaction(cleanup_signals[i], &previous[i], nullptr);
    }
}

// Holds the cleanup signals back for the few steps where a file and the
// pointer to its name must change together.
struct signals_held {
    signals_held()
    {
        sigset_t set;
        sigemptyset(&set);
        for (const int sig : cleanup_signals) sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &before);
    }
    ~signals_held() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

    sigset_t before{};
};

struct existing_file {
    bool regular = false;
    struct stat st {};
};

bool may_replace(const std::string& target, existing_file& existing)
{
    if (stat(target.c_str(), &existing.st) != 0) return true;
    existing.regular = S_ISREG(existing.st.st_mode);
    return !existing.regular || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
}

int create_exclusive(const std::string& name)
{
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

bool replace_file(const std::string& temp, const std::string& target)
{
    return std::rename(temp.c_str(), target.c_str()) == 0;
}

void remove_file(const std::string& name)
{
    unlink(name.c_str());
}

#endif

} // namespace

output_file::~output_file()
{
    if (fd_ >= 0) close_file(fd_);
    if (!temp_.empty() && !committed_) {
        remove_file(temp_);
        temp_for_signal.store(nullptr);
    }
    if (handlers_installed_) restore_cleanup();
}

bool output_file::open(const std::string& of_name, const std::string& input)
{
    existing_file existing;
    if (!final_target(of_name, target_) || same_file(input, target_) || !may_replace(target_, existing)) {
        return false;
    }

    install_cleanup();
    handlers_installed_ = true;

    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        const std::string name = temp_name_beside(target_, random);
        const signals_held held;
        errno = 0;
        fd_ = create_exclusive(name);
        if (fd_ >= 0) {
            temp_ = name;
            temp_for_signal.store(temp_.c_str());
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return fd_ >= 0 && carry_over(fd_, existing);
}

bool output_file::write(const char* data, std::size_t size)
{
    while (size != 0) {
        std::size_t written = 0;
        if (!write_some(fd_, data, size, written)) return false;
        data += written;
        size -= written;
    }
    return true;
}

bool output_file::commit()
{
    const bool closed = close_file(fd_);
    fd_ = -1;
    if (!closed) return false;
    const signals_held held;
    if (!replace_file(temp_, target_)) return false;
    committed_ = true;
    temp_for_signal.store(nullptr);
    return true;
}
