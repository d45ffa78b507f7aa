#include "run_tool.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include "bmp_builder.h"

namespace {

std::filesystem::path capture_path(const std::filesystem::path& dir, const char* stream)
{
    return dir.parent_path() / (dir.filename().string() + stream);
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

    std::vector<std::string> storage = {"bmp2vantoro"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        if (limits.file_size) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit lim{*limits.file_size, *limits.file_size};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(126);
        }
        if (limits.unprivileged && geteuid() == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
        }
        execv(BMP2VANTORO_EXE, argv.data());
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
