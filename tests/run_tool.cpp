#include "run_tool.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "bmp_builder.h"

extern char** environ;

namespace {

std::filesystem::path capture_path(const std::filesystem::path& dir, const char* stream)
{
    return dir.parent_path() / (dir.filename().string() + stream);
}

// The converter's environment: this process's, with the shim's settings.
std::vector<std::string> child_environment(const run_limits& limits)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    if (limits.shim.empty()) return env;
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
    env.push_back(std::string("LD_PRELOAD=") + FAULT_SHIM);
    for (const auto& [name, value] : limits.shim) env.push_back(name + "=" + value);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

} // namespace

tool_result run_tool(const std::filesystem::path& dir, const std::vector<std::string>& args, const run_limits& limits)
{
    return finish_tool(start_tool(dir, args, limits));
}

running_tool start_tool(const std::filesystem::path& dir, const std::vector<std::string>& args,
                        const run_limits& limits)
{
    const std::filesystem::path out_path = capture_path(dir, ".stdout");
    const std::filesystem::path err_path = capture_path(dir, ".stderr");
    write_text(out_path, "");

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
            if (pipe(ends) != 0) _exit(126);
            close(ends[0]);
            out = ends[1];
        } else {
            out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        if (limits.umask) umask(static_cast<mode_t>(*limits.umask));
        for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
        for (const int sig : limits.ignored_signals) signal(sig, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (limits.file_size) {
            const rlimit lim{*limits.file_size, *limits.file_size};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(126);
        }
        if (limits.unprivileged && geteuid() == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
        }
        execve(BMP2VANTORO_EXE, argv.data(), envp.data());
        _exit(127);
    }
    return running_tool{pid, dir};
}

tool_result finish_tool(const running_tool& tool)
{
    int wstatus = 0;
    if (waitpid(tool.pid, &wstatus, 0) != tool.pid) throw std::runtime_error("waitpid failed");

    tool_result r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = read_file(capture_path(tool.dir, ".stdout"));
    r.err = read_file(capture_path(tool.dir, ".stderr"));
    return r;
}

std::filesystem::path fresh_dir(const std::string& name)
{
    std::string safe = name;
    std::replace_if(
        safe.begin(), safe.end(), [](char c) { return c == '/' || c == ' '; }, '_');
    const std::filesystem::path dir = std::filesystem::path(E2E_WORK_DIR) / safe;
    if (std::filesystem::exists(dir)) {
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
    std::sort(names.begin(), names.end());
    return names;
}

conversion convert(const std::string& dir_name, const std::vector<std::uint8_t>& bytes, int bits,
                   const run_limits& limits)
{
    const std::filesystem::path dir = fresh_dir(dir_name);
    write_file(dir / "logo.bmp", bytes);
    conversion c{run_tool(dir, {"logo.bmp", "-" + std::to_string(bits)}, limits), {}, ""};
    c.entries = dir_entries(dir);
    if (std::filesystem::is_regular_file(dir / "logo.c")) c.output = read_file(dir / "logo.c");
    return c;
}
