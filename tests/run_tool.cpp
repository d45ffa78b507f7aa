/*
 * Launches the converter as a child process in a given folder with its output streams sent to
 * capture files, then turns its ending into a tool_result. start_tool sets up the captures and the
 * child, finish_tool waits and only then reads the captures, and run_tool is the two in a row.
 * Both halves work out the capture paths from the folder, so two runs in one folder must not
 * overlap. Each started process is to be finished once, since finish_tool reaps the pid or closes
 * the handle. convert adds a fresh folder and the input file to this, and expect_failure judges
 * what it returns.
 */
#include "run_tool.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

// POSIX leaves it to the program to declare this variable.
extern char** environ;
#endif

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "bmp_builder.h"

namespace {

// The captures lie beside the folder, not in it: "work/a" gives "work/a.stdout", so dir_entries
// lists none of them. The path must not end in a separator, or filename() is empty and the capture
// lands inside.
std::filesystem::path capture_path(const std::filesystem::path& dir, const char* stream)
{
    return dir.parent_path() / (dir.filename().string() + stream);
}

#if !defined(_WIN32)
// The converter's environment: this process's, with the shim's settings.
std::vector<std::string> child_environment(const run_limits& limits)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    if (limits.shim.empty()) return env;
    // A library preloaded ahead of the AddressSanitizer runtime makes its link order check stop
    // the program, so that check is turned off. An inherited value is kept and extended:
    // "ASAN_OPTIONS=a=1" becomes "ASAN_OPTIONS=a=1:verify_asan_link_order=0", and the old entry is
    // erased so that the name appears once.
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    for (auto it = env.begin(); it != env.end();) {
        if (it->rfind("ASAN_OPTIONS=", 0) == 0) {
            asan = *it + ":verify_asan_link_order=0";
            it = env.erase(it);
        } else {
            ++it;
        }
    }
    env.push_back(asan);
    std::string preload = std::string("LD_PRELOAD=") + FAULT_SHIM;
    // The second library is preloaded only when one of these two settings asks for it.
    for (const auto& setting : limits.shim) {
        if (setting.first == "SHIM_FAIL_LARGE" || setting.first == "SHIM_FAIL_NTH") {
            preload += std::string(":") + ALLOC_SHIM;
        }
    }
    env.push_back(preload);
    for (const auto& [name, value] : limits.shim) env.push_back(name + "=" + value);
    return env;
}

// The pointers borrow from the strings, which must stay alive and unchanged until execve has used
// them. The closing null is how execve finds the end of the array.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

#endif

#if defined(_WIN32)
// One argument as the C runtime's command-line parser reads it back.
std::wstring windows_quoted(const std::wstring& arg)
{
    // Backslashes are held back until the next character shows whether they stand before a quote.
    // For a\"b the one backslash becomes 1 * 2 + 1 = 3, giving a\\\"b; before any other character
    // the count stays as it is.
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Backslashes at the end stand before the closing quote, so they are doubled too; otherwise
    // the last one would escape that quote.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}
#endif

// "\r\n" line ends back to "\n", when every line end is "\r\n".
std::string from_platform_text(std::string text)
{
#if defined(_WIN32)
    // All or nothing: "a\r\nb\r\n" becomes "a\nb\n", but "a\r\nb\n" is returned whole, with its
    // "\r" still there.
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            lf += '\n';
            ++i;
        } else if (text[i] == '\r' || text[i] == '\n') {
            return text; // a lone line end: not Windows text
        } else {
            lf += text[i];
        }
    }
    return lf;
#else
    return text;
#endif
}

} // namespace

tool_result run_tool(const std::filesystem::path& dir, const std::vector<std::string>& args, const run_limits& limits)
{
    return finish_tool(start_tool(dir, args, limits));
}

#if defined(_WIN32)

running_tool start_tool(const std::filesystem::path& dir, const std::vector<std::string>& args,
                        const run_limits& limits)
{
    // Refused before anything is created, so that a test cannot pass without the condition it
    // asked for.
    if (limits.file_size || limits.address_space || limits.unprivileged || !limits.ignored_signals.empty() ||
        limits.broken_stdout || !limits.shim.empty() || limits.umask) {
        throw std::runtime_error("run_limits other than none are POSIX only");
    }
    // The child can use these handles only if they are inheritable and CreateProcessW is told to
    // pass handles on.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto create = [&](const std::filesystem::path& path, DWORD access, DWORD disposition) {
        return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE in = create(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = create(capture_path(dir, ".stdout"), GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = create(capture_path(dir, ".stderr"), GENERIC_WRITE, CREATE_ALWAYS);
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open the capture files");
    }

    const std::filesystem::path exe = utf8_path(BMP2VANTORO_EXE);
    // CreateProcessW may write into its command line, so this has to be a modifiable string.
    std::wstring command = windows_quoted(L"bmp2vantoro");
    for (const std::string& arg : args) command += L" " + windows_quoted(utf8_path(arg).wstring());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    const std::wstring folder = std::filesystem::absolute(dir).wstring();
    BOOL started = FALSE;
    DWORD error = 0;
    // Wine under load now and then fails a start that succeeds when tried again.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) Sleep(100);
        // The new process group has the child's pid as its id, which lets interrupt_tool send
        // Ctrl+Break to the child without hitting the test itself.
        started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr,
                                 folder.c_str(), &startup, &info);
        if (!started) error = GetLastError();
    }
    // The child has its own inherited copies, so these are closed whether or not the start worked.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) throw std::runtime_error("CreateProcessW failed, error " + std::to_string(error));
    // A later success does not clear the error, so a nonzero value here means an earlier attempt
    // failed.
    if (error != 0) std::fprintf(stderr, "run_tool: CreateProcessW failed with error %lu before it worked\n", error);
    CloseHandle(info.hThread);
    // The process handle now belongs to the running_tool until finish_tool closes it; the thread
    // handle is not needed.
    return running_tool{static_cast<int>(info.dwProcessId), dir, info.hProcess};
}

tool_result finish_tool(const running_tool& tool)
{
    HANDLE process = tool.process;
    DWORD code = 0;
    if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code)) {
        throw std::runtime_error("waiting for the converter failed");
    }
    CloseHandle(process);

    tool_result r;
    r.exit_code = code;
    // An exit with -1 arrives as 0xFFFFFFFF and becomes 255, the same status as on POSIX.
    r.status = static_cast<int>(code & 0xFF);
    r.out = from_platform_text(read_file(capture_path(tool.dir, ".stdout")));
    r.err = from_platform_text(read_file(capture_path(tool.dir, ".stderr")));
    return r;
}

std::optional<int> interrupt_tool(const running_tool& tool, int)
{
    // Even when the event cannot be sent the process is ended, so finish_tool will not wait
    // forever; it must still be called to close the handle.
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(tool.pid))) {
        TerminateProcess(tool.process, 1);
        return std::nullopt;
    }
    return 3; // the C runtime's exit status for a signal at its default
}

#else

running_tool start_tool(const std::filesystem::path& dir, const std::vector<std::string>& args,
                        const run_limits& limits)
{
    const std::filesystem::path out_path = capture_path(dir, ".stdout");
    const std::filesystem::path err_path = capture_path(dir, ".stderr");
    write_text(out_path, "");
    // Both captures exist before the child does, so a signal that ends it at
    // once still leaves them to read.
    write_text(err_path, "");

    // Both arrays are built before fork, so the child allocates nothing before execve. A heap lock
    // held by another thread at the fork would stay locked in the child.
    std::vector<std::string> arg_storage = {"bmp2vantoro"};
    arg_storage.insert(arg_storage.end(), args.begin(), args.end());
    std::vector<char*> argv = pointers(arg_storage);
    std::vector<std::string> env_storage = child_environment(limits);
    std::vector<char*> envp = pointers(env_storage);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int out = -1;
        if (limits.broken_stdout) {
            int ends[2];
            // Setup failures in the child show up as status 126 and a failed execve as 127. _exit
            // skips the exit handlers and buffered output copied from the test process.
            if (pipe(ends) != 0) _exit(126);
            // With its only read end closed, writing to the pipe raises SIGPIPE, or fails with
            // EPIPE when that signal is ignored.
            close(ends[0]);
            out = ends[1];
        } else {
            out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        // Opened before chdir, because the capture paths may be relative to the current folder.
        const int err = open(err_path.c_str(), O_WRONLY | O_TRUNC);
        if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        if (limits.umask) umask(static_cast<mode_t>(*limits.umask));
        // Ignored signals and the signal mask survive execve, so whatever the test process
        // inherited is cleared first. The requested ignores must come after the defaults, or they
        // would be undone.
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        for (const int sig : limits.ignored_signals) signal(sig, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // No core file from a signal that dumps one (SIGQUIT, SIGXCPU).
        const rlimit no_core{0, 0};
        if (setrlimit(RLIMIT_CORE, &no_core) != 0) _exit(126);
        // The limit holds for each regular file the child writes, the captures included. Passing
        // it raises SIGXFSZ, which ends the process unless it is ignored; then the write fails
        // instead.
        if (limits.file_size) {
            const rlimit lim{*limits.file_size, *limits.file_size};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(126);
        }
        if (limits.address_space) {
            const rlimit lim{*limits.address_space, *limits.address_space};
            if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(126);
        }
        if (limits.unprivileged && geteuid() == 0) {
            // The group goes first, since after setuid the process may no longer change it. The
            // captures are already open and stay writable.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
        }
        execve(limits.shim.empty() ? BMP2VANTORO_EXE : BMP2VANTORO_PRELOADABLE_EXE, argv.data(), envp.data());
        _exit(127);
    }
    return running_tool{pid, dir};
}

tool_result finish_tool(const running_tool& tool)
{
    int wstatus = 0;
    if (waitpid(tool.pid, &wstatus, 0) != tool.pid) throw std::runtime_error("waitpid failed");

    tool_result r;
    // An exit with 255 gives 255; an end by SIGINT, signal 2, gives 128 + 2 = 130, the value
    // interrupt_tool foretells.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.exit_code = static_cast<std::uint32_t>(r.status);
    r.out = read_file(capture_path(tool.dir, ".stdout"));
    r.err = read_file(capture_path(tool.dir, ".stderr"));
    return r;
}

std::optional<int> interrupt_tool(const running_tool& tool, int sig)
{
    // Stopped first, so that the signal lands while it is still writing.
    kill(tool.pid, SIGSTOP);
    // A stopped process keeps the signal pending and meets it when SIGCONT lets it run again.
    kill(tool.pid, sig);
    kill(tool.pid, SIGCONT);
    return 128 + sig;
}

#endif

std::filesystem::path fresh_dir(const std::string& name)
{
    // A slash in a test name would otherwise make nested folders: "Suite/Case 1" becomes
    // "Suite_Case_1". Names that differ only in these characters share a folder.
    std::string safe = name;
    std::replace_if(
        safe.begin(), safe.end(), [](char c) { return c == '/' || c == ' '; }, '_');
    const std::filesystem::path dir = std::filesystem::path(E2E_WORK_DIR) / safe;
    if (std::filesystem::exists(dir)) {
        // An earlier run may have left the folder without write permission, which would keep its
        // contents from being removed.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::create_directories(dir);
    return dir;
}

std::vector<std::string> dir_entries(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

conversion convert(const std::string& dir_name, const std::vector<std::uint8_t>& bytes, int bits,
                   const run_limits& limits)
{
    const std::filesystem::path dir = fresh_dir(dir_name);
    write_file(dir / "logo.bmp", bytes);
    // Any value other than 8 or 4 selects "-2".
    const std::string mode = bits == 8 ? "-8" : bits == 4 ? "-4" : "-2";
    conversion c{run_tool(dir, {"logo.bmp", mode}, limits), {}, ""};
    // Listed after the run has ended, so it shows what the converter left behind; output stays ""
    // when logo.c is not a regular file.
    c.entries = dir_entries(dir);
    if (std::filesystem::is_regular_file(dir / "logo.c")) c.output = read_output(dir / "logo.c");
    return c;
}

std::string read_output(const std::filesystem::path& path)
{
    return from_platform_text(read_file(path));
}

bool ends_with(const std::string& text, const std::string& tail)
{
    // The size test comes first because the subtraction would wrap around for a tail longer than
    // the text. An empty tail matches any text.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

void expect_failure(const conversion& o, const std::string& last_message)
{
    // These checks do not stop at the first mismatch, so one failed run reports every difference.
    // The exact folder list also catches a partial or temporary file.
    EXPECT_EQ(o.result.status, 255);
    EXPECT_TRUE(ends_with(o.result.out, last_message)) << o.result.out;
    EXPECT_EQ(o.result.out.find("Outputting"), std::string::npos);
    EXPECT_EQ(o.result.err, "");
    EXPECT_EQ(o.entries, std::vector<std::string>{"logo.bmp"});
}
