// However a run ends, the output is whole or as it was: signals at the worst
// moment, threads that cannot start, a console that is gone, outputs the user
// may not write, symlinks, and an output name that is the input itself.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include "e2e_cases.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

const bmp_fixture logo = black_white(4, 2, {1, 1, 0, 0, 0, 1, 0, 1});
const std::string logo_output = generated_file(8, "logo", "0,65535\n", "4,2,", "1,1,0,0,\n0,1,0,1,\n");
const std::string logo_console =
    banner + logo_echo + "Number of colours used: 2\n" + black_white_listing + "Outputting c file: logo.c\n";
const std::string previous = "previous version";

const std::vector<std::string> logo_and_output = {"logo.bmp", "logo.c"};

// A folder holding logo.bmp and an earlier logo.c.
fs::path with_previous_output(const std::string& name, const bmp_fixture& image = logo)
{
    const fs::path dir = fresh_dir(name);
    write_file(dir / "logo.bmp", build_bmp(image));
    write_text(dir / "logo.c", previous);
    return dir;
}

run_limits raise_at_temporary(int sig)
{
    run_limits limits;
    limits.shim = {{"SHIM_RAISE_AT_TEMP", std::to_string(sig)}};
    return limits;
}

bool running_as_root()
{
    return geteuid() == 0;
}

struct stat stat_of(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

class SignalAtTemporary : public testing::TestWithParam<int> {};

// The signal arrives the moment the temporary exists: the handler is already
// there to remove it, with unlink (the shim fails the run on a remove()).
TEST_P(SignalAtTemporary, RemovesItAndKeepsTheOldOutput)
{
    const int sig = GetParam();
    const fs::path dir = with_previous_output("signal_at_temp_" + std::to_string(sig));
    const tool_result r = run_tool(dir, {"logo.bmp", "-8"}, raise_at_temporary(sig));
    EXPECT_EQ(r.status, 128 + sig);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "logo.c"), previous);
    EXPECT_EQ(dir_entries(dir), logo_and_output);
}

// A signal the caller set to ignored (trap '' INT, nohup) stays ignored.
TEST_P(SignalAtTemporary, IgnoredByCallerStaysIgnored)
{
    const int sig = GetParam();
    const fs::path dir = with_previous_output("ignored_at_temp_" + std::to_string(sig));
    run_limits limits = raise_at_temporary(sig);
    limits.ignored_signals = {sig};
    const tool_result r = run_tool(dir, {"logo.bmp", "-8"}, limits);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, logo_console);
    EXPECT_EQ(read_file(dir / "logo.c"), logo_output);
    EXPECT_EQ(dir_entries(dir), logo_and_output);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtTemporary, testing::ValuesIn(cleanup_signals),
                         [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// The file-size limit's own signal, at its default, part way through the text.
TEST(OutputEnding, FileSizeLimitSignal)
{
    const fs::path dir = with_previous_output("fsize_signal", random_image(400, 400, 256, 256));
    run_limits limits;
    limits.file_size = 200000;
    const tool_result r = run_tool(dir, {"logo.bmp", "-8"}, limits);
    EXPECT_EQ(r.status, 128 + SIGXFSZ);
    EXPECT_EQ(read_file(dir / "logo.c"), previous);
    EXPECT_EQ(dir_entries(dir), logo_and_output);
}

class ThreadsStarted : public testing::TestWithParam<int> {};

// Fewer threads than the pipeline asks for, none at all included: the same
// file and console text as a normal run, and nothing on standard error.
TEST_P(ThreadsStarted, ConvertsAllTheSame)
{
    const std::vector<std::uint8_t> image = build_bmp(random_image(1024, 1030, 256, 256));
    const conversion normal = convert("threads_normal_" + std::to_string(GetParam()), image, 4);
    ASSERT_EQ(normal.result.status, 0);
    run_limits limits;
    limits.shim = {{"SHIM_THREADS", std::to_string(GetParam())}};
    const conversion limited = convert("threads_" + std::to_string(GetParam()), image, 4, limits);
    EXPECT_EQ(limited.result.status, 0);
    EXPECT_EQ(limited.result.err, "");
    EXPECT_EQ(limited.result.out, normal.result.out);
    EXPECT_EQ(limited.output, normal.output);
    EXPECT_EQ(limited.entries, logo_and_output);
}

INSTANTIATE_TEST_SUITE_P(Limits, ThreadsStarted, testing::Values(0, 1));

// An image of one run is converted on the calling thread alone.
TEST(OutputEnding, SmallImageStartsNoThread)
{
    run_limits limits;
    limits.shim = {{"SHIM_THREADS", "-1"}};
    const conversion c = convert("no_thread", build_bmp(logo), 8, limits);
    EXPECT_EQ(c.result.status, 0) << c.result.err;
    EXPECT_EQ(c.output, logo_output);
}

// The console text is flushed before the output is replaced: a run whose
// console is gone ends then, of SIGPIPE or with a failure, and the old output
// stays.
TEST(OutputEnding, ConsoleGoneKeepsTheOldOutput)
{
    for (const bool pipe_ignored : {false, true}) {
        SCOPED_TRACE(pipe_ignored ? "SIGPIPE ignored" : "SIGPIPE default");
        const fs::path dir = with_previous_output("console_gone");
        run_limits limits;
        limits.broken_stdout = true;
        if (pipe_ignored) limits.ignored_signals = {SIGPIPE};
        const tool_result r = run_tool(dir, {"logo.bmp", "-8"}, limits);
        EXPECT_EQ(r.status, pipe_ignored ? 255 : 128 + SIGPIPE);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(dir / "logo.c"), previous);
        EXPECT_EQ(dir_entries(dir), logo_and_output);
    }
}

// An output the user may not write is refused, as opening it for writing
// would be, though the folder would let it be replaced.
TEST(OutputEnding, ReadOnlyOutputIsRefused)
{
    const fs::path dir = with_previous_output("read_only_output");
    fs::permissions(dir, fs::perms::all);
    fs::permissions(dir / "logo.c", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const tool_result r = run_tool(dir, {"logo.bmp", "-8"}, unprivileged());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, logo_console + "error opening out file logo.c\n");
    EXPECT_EQ(read_file(dir / "logo.c"), previous);
    EXPECT_EQ(stat_of(dir / "logo.c").st_mode & 07777, 0444u);
    EXPECT_EQ(dir_entries(dir), logo_and_output);
}

// A replaced output keeps its permission bits, whatever the umask says, and,
// for a process that may set it, its owner.
TEST(OutputEnding, ReplacedOutputKeepsModeAndOwner)
{
    struct row {
        mode_t mode;
        bool foreign_owner; // owned by 65534 rather than by the user converting
    };
    for (const row w : {row{0600, false}, row{0664, false}, row{0640, true}}) {
        SCOPED_TRACE(std::to_string(w.mode) + (w.foreign_owner ? " foreign owner" : ""));
        if (w.foreign_owner && !running_as_root()) continue; // only root may give a file away
        const fs::path dir = with_previous_output("keeps_mode");
        const fs::path out = dir / "logo.c";
        if (w.foreign_owner) {
            ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(chmod(out.c_str(), w.mode), 0);
        run_limits limits;
        limits.umask = 022; // a new file would get 0644
        const tool_result r = run_tool(dir, {"logo.bmp", "-8"}, limits);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(read_file(out), logo_output);
        const struct stat st = stat_of(out);
        EXPECT_EQ(st.st_mode & 07777, w.mode);
        if (w.foreign_owner) {
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
    }
}

// A symlink at the output is written through: its final target is replaced,
// the temporary goes beside that target, and the link stays a link.
TEST(OutputEnding, SymlinkAtOutputReplacesItsTarget)
{
    struct row {
        std::string name;
        std::vector<std::pair<std::string, std::string>> links; // link, what it points to
        std::string target;                                     // the file written, from the folder
        bool target_exists;
    };
    const std::vector<row> rows = {
        {"ToOtherFolder", {{"logo.c", "keep/real.c"}}, "keep/real.c", true},
        {"Dangling", {{"logo.c", "keep/new.c"}}, "keep/new.c", false},
        {"Chain", {{"logo.c", "keep/step.c"}, {"keep/step.c", "real.c"}}, "keep/real.c", true},
        {"Absolute", {{"logo.c", "@/keep/real.c"}}, "keep/real.c", true},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        const fs::path dir = fresh_dir("symlink_" + w.name);
        write_file(dir / "logo.bmp", build_bmp(logo));
        fs::create_directory(dir / "keep");
        if (w.target_exists) write_text(dir / w.target, previous);
        for (const auto& [link, to] : w.links) {
            fs::create_symlink(to[0] == '@' ? (dir.string() + to.substr(1)) : to, dir / link);
        }
        const std::vector<std::string> kept_files = dir_entries(dir / "keep");
        const tool_result r = run_tool(dir, {"logo.bmp", "-8"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, logo_console);
        EXPECT_TRUE(fs::is_symlink(dir / "logo.c"));
        EXPECT_EQ(read_file(dir / w.target), logo_output);
        EXPECT_EQ(dir_entries(dir), (std::vector<std::string>{"keep", "logo.bmp", "logo.c"}));
        std::vector<std::string> expected_kept = kept_files;
        if (!w.target_exists) expected_kept.push_back(fs::path(w.target).filename().string());
        std::sort(expected_kept.begin(), expected_kept.end());
        EXPECT_EQ(dir_entries(dir / "keep"), expected_kept);
    }
}

// An output name that reaches the input file itself is refused before
// anything is written, however the two names reach it.
TEST(OutputEnding, OutputThatIsTheInputIsRefused)
{
    struct row {
        std::string name;
        std::string input;                          // the argument
        std::function<void(const fs::path&)> setup; // makes pic.c reach the image
        std::string echo;
    };
    const std::vector<std::uint8_t> image = build_bmp(logo);
    const std::vector<row> rows = {
        {"InputNamedLikeOutput", "pic.c", [&](const fs::path& d) { write_file(d / "pic.c", image); },
         "file: pic.c strlen file: 5 justfile: pic "},
        {"HardLink", "pic.bmp",
         [&](const fs::path& d) {
             write_file(d / "pic.bmp", image);
             fs::create_hard_link(d / "pic.bmp", d / "pic.c");
         },
         "file: pic.bmp strlen file: 7 justfile: pic "},
        {"Symlink", "pic.bmp",
         [&](const fs::path& d) {
             write_file(d / "pic.bmp", image);
             fs::create_symlink("pic.bmp", d / "pic.c");
         },
         "file: pic.bmp strlen file: 7 justfile: pic "},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        const fs::path dir = fresh_dir("output_is_input_" + w.name);
        w.setup(dir);
        const std::vector<std::string> before = dir_entries(dir);
        const tool_result r = run_tool(dir, {w.input, "-8"});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, banner + w.echo + "Number of colours used: 2\n" + black_white_listing +
                             "Outputting c file: pic.c\nerror opening out file pic.c\n");
        EXPECT_EQ(read_file(dir / w.input), std::string(image.begin(), image.end()));
        EXPECT_EQ(dir_entries(dir), before);
    }
}

} // namespace
