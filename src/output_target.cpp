#include "output_target.h"

#include <cerrno>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Symlinks followed before the target is taken as unreachable, as the
// system's own limit does.
constexpr int most_link_hops = 40;

// The file a write to `name` reaches: `name` itself, or the last link's
// target when it is a symlink. False for a loop of links.
bool final_target(const fs::path& name, fs::path& target)
{
    fs::path path = name;
    for (int hop = 0; hop < most_link_hops; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) {
            target = path;
            return true;
        }
        const fs::path link = fs::read_symlink(path, ec);
        if (ec) return false;
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return false;
}

#if defined(_WIN32)

// A name in the program's narrow characters, read as the C runtime reads the
// names it opens: in the process code page, which the manifest makes UTF-8.
fs::path native_path(const std::string& name)
{
    if (name.empty()) return {};
    const int size = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), size);
    return fs::path(wide);
}

// The identity of an open handle's file.
std::optional<file_id> id_of_handle(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info) == 0) return std::nullopt;
    return file_id{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// A file's identity, through a handle that asks for no access, which folders
// allow too.
std::optional<file_id> id_of(const fs::path& path)
{
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<file_id> id = id_of_handle(file);
    CloseHandle(file);
    return id;
}

std::optional<file_id> standard_output_id()
{
    return id_of_handle(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool is_folder(const fs::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Names in a folder compare as the system's do: without regard to case.
fs::path::string_type name_key(const fs::path& name)
{
    std::wstring key = name.native();
    if (!key.empty()) CharLowerBuffW(key.data(), static_cast<DWORD>(key.size()));
    return key;
}

// What stands at the final target `path`; false where no output can, and `why`.
bool what_stands(const std::string& /*name*/, output_target& target, int& why)
{
    const DWORD attributes = GetFileAttributesW(target.path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        target.kind = target_kind::absent;
        why = errno_of_last_error();
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    why = not_a_writable_file;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
    target.kind = target_kind::file;
    target.existing = id_of(target.path);
    why = EACCES;
    return target.existing.has_value();
}

// The folder's failure, as an errno value.
int folder_error(const fs::path& /*folder*/)
{
    return ENOENT;
}

#else

fs::path native_path(const std::string& name)
{
    return name;
}

file_id id_from(const struct stat& st)
{
    return file_id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<file_id> id_of(const fs::path& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return id_from(st);
}

std::optional<file_id> standard_output_id()
{
    struct stat st {};
    if (fstat(STDOUT_FILENO, &st) != 0) return std::nullopt;
    return id_from(st);
}

bool is_folder(const fs::path& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

fs::path::string_type name_key(const fs::path& name)
{
    return name.native();
}

// What stands where `name` leads, all its links followed (the system's own
// links to a process's descriptors too); false where no output can stand.
bool what_stands(const std::string& name, output_target& target, int& why)
{
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) {
        target.kind = target_kind::absent;
        why = errno;
        return errno == ENOENT;
    }
    why = not_a_writable_file;
    target.existing = id_from(st);
    if (standard_output_id() == target.existing) {
        target.kind = target_kind::standard_output;
    } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        target.kind = target_kind::stream;
    } else if (S_ISREG(st.st_mode)) {
        // The file the links end at must be the one reached.
        target.kind = target_kind::file;
        return id_of(target.path) == target.existing;
    } else {
        return false;
    }
    target.path = name;
    return true;
}

// Why the folder is none: it is missing, or not a folder.
int folder_error(const fs::path& folder)
{
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? EACCES : ENOTDIR;
}

#endif

} // namespace

std::optional<output_target> find_target(const std::string& name, int& why)
{
    output_target target;
    why = name.empty() ? ENOENT : ELOOP;
    if (name.empty() || !final_target(native_path(name), target.path)) return std::nullopt;
    const fs::path file_name = target.path.filename();
    why = not_a_writable_file;
    if (file_name.empty() || file_name == "." || file_name == "..") return std::nullopt;
    const fs::path folder = target.path.has_parent_path() ? target.path.parent_path() : fs::path(".");
    const std::optional<file_id> folder_id = is_folder(folder) ? id_of(folder) : std::nullopt;
    if (!folder_id) {
        why = folder_error(folder);
        return std::nullopt;
    }
    if (!what_stands(name, target, why)) return std::nullopt;
    target.folder = *folder_id;
    target.name = name_key(file_name);
    return target;
}

std::optional<file_id> file_identity(const std::string& name)
{
    return id_of(native_path(name));
}

std::optional<output_target> find_target(const std::string& name)
{
    int why = 0;
    return find_target(name, why);
}

output_target standard_output_target()
{
    output_target target;
    target.kind = target_kind::standard_output;
    target.existing = standard_output_id();
    return target;
}

#if defined(_WIN32)
int errno_of_last_error()
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}
#endif

bool same_target(const output_target& a, const output_target& b)
{
    if (a.existing && b.existing && *a.existing == *b.existing) return true;
    const auto in_folder = [](const output_target& t) {
        return t.kind == target_kind::absent || t.kind == target_kind::file;
    };
    return in_folder(a) && in_folder(b) && a.folder == b.folder && a.name == b.name;
}
