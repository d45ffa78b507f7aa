// However a run ends, the output is whole or as it was: signals at the worst
// moment, memory that cannot be had, a console that is gone, outputs the user
// may not write, symlinks, and an output name that is the input itself. Also
// what differs on Windows: line ends, the exit status, paths, held files.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "byte_stream.h"
#include "e2e_cases.h"
#include "image_checks.h"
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

// Signals, the file-size limit and the preloaded fault library are POSIX's:
// these tests are not built for Windows.
#if !defined(_WIN32)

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

const int cleanup_signals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM,
                               SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};

class OutputEndingSignal : public testing::TestWithParam<int> {};

// The signal arrives the moment the temporary exists: the handler is already
// there to remove it, with unlink (the shim fails the run on a remove()).
TEST_P(OutputEndingSignal, RemovesItAndKeepsTheOldOutput)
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
TEST_P(OutputEndingSignal, IgnoredByCallerStaysIgnored)
{
    const int sig = GetParam();
    const fs::path dir = with_previous_output("ignored_at_temp_" + std::to_string(sig));
    run_limits limits = raise_at_temporary(sig);
    limits.ignored_signals = {sig};
    const tool_result r = run_tool(dir, {"logo.bmp", "-8"}, limits);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, logo_console);
    EXPECT_EQ(read_output(dir / "logo.c"), logo_output);
    EXPECT_EQ(dir_entries(dir), logo_and_output);
}

// The same signal twice, the second copy arriving while the handler runs
// (as `timeout` or a job killer sends it to the program and then to its
// process group), the moment the temporary exists and part way through the
// text: the temporary still goes, and the run dies of the signal.
TEST_P(OutputEndingSignal, TwiceStillRemovesTheTemporary)
{
    const int sig = GetParam();
    if (sig == SIGXFSZ) GTEST_SKIP() << "the file-size limit sends its signal once per write";
    for (const char* moment : {"SHIM_RAISE_AT_TEMP", "SHIM_RAISE_AT_WRITE"}) {
        SCOPED_TRACE(moment);
        const fs::path dir =
            with_previous_output("signal_twice_" + std::to_string(sig), random_image(1024, 1030, 256, 256));
        run_limits limits;
        limits.shim = {{moment, std::to_string(sig)}, {"SHIM_RAISE_AGAIN", "1"}};
        const tool_result r = run_tool(dir, {"logo.bmp", "-8"}, limits);
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(dir / "logo.c"), previous);
        EXPECT_EQ(dir_entries(dir), logo_and_output);
    }
}

// The console text shown before the signal is all there, however long: a
// 256-colour listing is more than the 4 KiB a stream buffers.
TEST_P(OutputEndingSignal, KeepsTheConsoleTextShownBeforeIt)
{
    const int sig = GetParam();
    const bmp_fixture image = random_image(16, 16, 256, 256);
    const conversion normal = convert("signal_console_normal_" + std::to_string(sig), build_bmp(image), 8);
    ASSERT_EQ(normal.result.status, 0);
    const std::string announced = "Outputting c file: logo.c\n";
    ASSERT_TRUE(ends_with(normal.result.out, announced));
    ASSERT_GT(normal.result.out.size(), 4096u);
    const fs::path dir = with_previous_output("signal_console_" + std::to_string(sig), image);
    const tool_result r = run_tool(dir, {"logo.bmp", "-8"}, raise_at_temporary(sig));
    EXPECT_EQ(r.status, 128 + sig);
    EXPECT_EQ(r.out, normal.result.out.substr(0, normal.result.out.size() - announced.size()));
    EXPECT_EQ(read_file(dir / "logo.c"), previous);
}

INSTANTIATE_TEST_SUITE_P(Signals, OutputEndingSignal, testing::ValuesIn(cleanup_signals),
                         [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

// A file-size limit cuts the output part way: at the limit signal's default
// the run dies of it, with it ignored the write fails and says so; either
// way the old output survives whole.
TEST(OutputEnding, FileSizeLimit)
{
    for (const bool signal_ignored : {false, true}) {
        SCOPED_TRACE(signal_ignored ? "SIGXFSZ ignored" : "SIGXFSZ default");
        const fs::path dir = with_previous_output("file_size_limit", random_image(400, 400, 256, 256));
        run_limits limits;
        limits.file_size = 200000;
        if (signal_ignored) limits.ignored_signals = {SIGXFSZ};
        const tool_result r = run_tool(dir, {"logo.bmp", "-8"}, limits);
        if (signal_ignored) {
            EXPECT_EQ(r.status, 255);
            EXPECT_TRUE(ends_with(r.out, "Outputting c file: logo.c\nWARNING! \nThe image is 400 x 400 pixels, but the "
                                         "bitmap's width and height bytes hold at most 255.\n"
                                         "error writing out file logo.c\nFile too large\n"))
                << r.out;
        } else {
            EXPECT_EQ(r.status, 128 + SIGXFSZ);
        }
        EXPECT_EQ(read_file(dir / "logo.c"), previous);
        EXPECT_EQ(dir_entries(dir), logo_and_output);
    }
}

// An input rewritten in place while it is converted (a build regenerating
// the image meanwhile, even one that puts the modification time back) fails
// the run as a read does: what was decoded is no longer what the file holds.
// The old output stays; nothing else is left.
TEST(OutputEnding, InputRewrittenMidRunFails)
{
    for (const char* how : {"same", "same_time", "longer"}) {
        SCOPED_TRACE(how);
        const fs::path dir = with_previous_output(std::string("rewritten_") + how);
        run_limits limits;
        limits.shim = {{"SHIM_REWRITE_INPUT", (dir / "logo.bmp").string()}, {"SHIM_REWRITE_HOW", how}};
        const tool_result r = run_tool(dir, {"logo.bmp", "-8"}, limits);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, banner + logo_echo + "Number of colours used: 2\n" + black_white_listing +
                             "error reading BMP data\n");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(dir / "logo.c"), previous);
        EXPECT_EQ(dir_entries(dir), logo_and_output);
    }
}

// A file replaced by a rename meanwhile leaves the old one open, whole: the
// run converts it.
TEST(OutputEnding, InputReplacedByRenameConverts)
{
    const fs::path dir = with_previous_output("replaced_by_rename");
    write_file(dir / "logo.bmp.new", build_bmp(random_image(4, 2, 2, 2)));
    run_limits limits;
    limits.shim = {{"SHIM_REWRITE_INPUT", (dir / "logo.bmp").string()}, {"SHIM_REWRITE_HOW", "rename"}};
    const tool_result r = run_tool(dir, {"logo.bmp", "-8"}, limits);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, logo_console);
    EXPECT_EQ(read_output(dir / "logo.c"), logo_output);
    EXPECT_EQ(dir_entries(dir), logo_and_output);
}

// Memory for the image that cannot be had: the allocation message alone,
// status 255, and the old output kept.
TEST(OutputEnding, AllocationFailureKeepsTheOldOutput)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's allocator cannot be replaced by a preloaded one";
#endif
    for (const bool rle : {false, true}) {
        SCOPED_TRACE(rle ? "RLE8" : "stored rows");
        bmp_fixture image = random_image(1024, 1030, 256, 256);
        if (rle) {
            image.compression = 1;
            image.rle_data = rle8_encoded(image);
        }
        const conversion normal = convert("allocation_normal", build_bmp(image), 8);
        ASSERT_EQ(normal.result.status, 0);
        const fs::path dir = with_previous_output("no_memory", image);
        run_limits none;
        none.shim = {{"SHIM_FAIL_LARGE", "0,0"}};
        const tool_result r = run_tool(dir, {"logo.bmp", "-8"}, none);
        EXPECT_EQ(r.status, 255);
        const std::string announced = "Outputting c file: logo.c\nWARNING! \nThe image is 1024 x 1030 pixels, but "
                                      "the bitmap's width and height bytes hold at most 255.\n";
        ASSERT_TRUE(ends_with(normal.result.out, announced));
        EXPECT_EQ(r.out, normal.result.out.substr(0, normal.result.out.size() - announced.size()) +
                             "Error allocating temporary data buffer, is image too big?\n");
        EXPECT_EQ(read_file(dir / "logo.c"), previous);
        EXPECT_EQ(dir_entries(dir), logo_and_output);
    }
}

// Each allocation of a run failed in turn, the containers' included: every
// run ends as a want of memory (the allocation message last, status 255,
// nothing written, nothing left), or, where the allocation was one the run
// can do without, as the run without the fault. Over a reduced, dithered PNG
// with every output, and a BMP mapped to a palette file.
TEST(OutputEnding, EachAllocationThatFailsEndsTheRunCleanly)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's allocator cannot be replaced by a preloaded one";
#endif
    std::vector<std::array<std::uint8_t, 4>> pixels;
    for (unsigned p = 0; p < 24 * 10; ++p) {
        pixels.push_back({static_cast<std::uint8_t>(p * 7), static_cast<std::uint8_t>(p * 3),
                          static_cast<std::uint8_t>(p / 2), static_cast<std::uint8_t>(p % 13 == 0 ? 0 : 255)});
    }
    const struct {
        const char* name;
        std::vector<std::string> args;
    } runs[] = {
        {"png",
         {"art.png", "-4", "--reduce", "--dither", "-o", "logo.c", "--header", "logo.h", "--preview", "logo.png"}},
        {"bmp", {"logo.bmp", "-2", "--palette", "pal.gpl", "--header", "logo.h", "--preview", "logo.png"}}};
    const fs::path fired = fresh_dir("allocation_fired") / "fired";
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        const auto folder = [&](const std::string& name) {
            const fs::path dir = with_previous_output(name);
            write_file(dir / "art.png", rgba_png(24, 10, pixels));
            write_text(dir / "pal.gpl", "GIMP Palette\n0 0 0\n255 255 255\n");
            return dir;
        };
        const fs::path normal_dir = folder("allocation_whole");
        const tool_result normal = run_tool(normal_dir, run.args);
        ASSERT_EQ(normal.status, 0) << normal.out;
        const std::vector<std::string> before = dir_entries(folder("allocation_before"));
        int failures = 0;
        int allocation = 0;
        for (;; ++allocation) {
            ASSERT_LT(allocation, 100000) << "the shim never ran out of allocations to fail";
            fs::remove(fired);
            const fs::path dir = folder("allocation_nth");
            run_limits limits;
            limits.shim = {{"SHIM_FAIL_NTH", std::to_string(allocation) + "," + fired.string()}};
            const tool_result r = run_tool(dir, run.args, limits);
            if (!fs::exists(fired)) break;
            SCOPED_TRACE("allocation " + std::to_string(allocation));
            EXPECT_EQ(r.err, "");
            if (r.status == 0) {
                EXPECT_EQ(r.out, normal.out);
                EXPECT_EQ(read_file(dir / "logo.c"), read_file(normal_dir / "logo.c"));
                EXPECT_EQ(read_file(dir / "logo.h"), read_file(normal_dir / "logo.h"));
                continue;
            }
            ++failures;
            EXPECT_EQ(r.status, 255);
            EXPECT_TRUE(ends_with(r.out, "Error allocating temporary data buffer, is image too big?\n")) << r.out;
            EXPECT_EQ(read_file(dir / "logo.c"), previous);
            EXPECT_EQ(dir_entries(dir), before);
            if (testing::Test::HasFailure()) return;
        }
        EXPECT_GT(failures, allocation / 2);
    }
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

#endif

// An output the user may not write is refused, as opening it for writing
// would be, though the folder would let it be replaced.
TEST(OutputEnding, ReadOnlyOutputIsRefused)
{
    const fs::path dir = with_previous_output("read_only_output");
    fs::permissions(dir, fs::perms::all);
    const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(dir / "logo.c", read_only);
#if defined(_WIN32)
    const tool_result r = run_tool(dir, {"logo.bmp", "-8"});
#else
    const tool_result r = run_tool(dir, {"logo.bmp", "-8"}, unprivileged());
#endif
    const fs::perms after = fs::status(dir / "logo.c").permissions();
    fs::permissions(dir / "logo.c", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, logo_console + "error opening out file logo.c\nPermission denied\n");
    EXPECT_EQ(read_file(dir / "logo.c"), previous);
    EXPECT_EQ(after, read_only);
    EXPECT_EQ(dir_entries(dir), logo_and_output);
}

// A replaced output keeps its permission bits, whatever the umask says, and,
// for a process that may set it, its owner.
TEST(OutputEnding, ReplacedOutputKeepsModeAndOwner)
{
    SKIP_ON_WINDOWS("no mode bits or owners to keep");
#if !defined(_WIN32)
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
        EXPECT_EQ(read_output(out), logo_output);
        const struct stat st = stat_of(out);
        EXPECT_EQ(st.st_mode & 07777, w.mode);
        if (w.foreign_owner) {
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
    }
#endif
}

// A symlink at the output is written through: its final target is replaced,
// the temporary goes beside that target, and the link stays a link.
TEST(OutputEnding, SymlinkAtOutputReplacesItsTarget)
{
    SKIP_ON_WINDOWS("making symlinks needs a privilege there");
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
        EXPECT_EQ(read_output(dir / w.target), logo_output);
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
#if !defined(_WIN32)
        {"Symlink", "pic.bmp",
         [&](const fs::path& d) {
             write_file(d / "pic.bmp", image);
             fs::create_symlink("pic.bmp", d / "pic.c");
         },
         "file: pic.bmp strlen file: 7 justfile: pic "},
#endif
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.name);
        const fs::path dir = fresh_dir("output_is_input_" + w.name);
        w.setup(dir);
        const std::vector<std::string> before = dir_entries(dir);
        const tool_result r = run_tool(dir, {w.input, "-8"});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, banner + w.echo + "Number of colours used: 2\n" + black_white_listing +
                             "Outputting c file: pic.c\nerror opening out file pic.c\nIt is the input file.\n");
        EXPECT_EQ(read_file(dir / w.input), std::string(image.begin(), image.end()));
        EXPECT_EQ(dir_entries(dir), before);
    }
}

// An interrupt during a long write removes the temporary and leaves the
// earlier output as it was: SIGINT and SIGTERM on POSIX, Ctrl+Break on Windows.
TEST(OutputEnding, InterruptDuringWriteRemovesTemporary)
{
    const std::vector<std::uint8_t> big = build_bmp(random_image(3000, 3000, 256, 256));
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        const fs::path dir = with_previous_output("interrupt_" + std::to_string(sig));
        write_file(dir / "logo.bmp", big);
        const running_tool tool = start_tool(dir, {"logo.bmp", "-8"});

        bool caught_writing = false;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!caught_writing && std::chrono::steady_clock::now() < give_up) {
            for (const std::string& name : dir_entries(dir)) {
                if (name.rfind(".bmp2vantoro-", 0) == 0) caught_writing = true;
            }
            if (!caught_writing) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(caught_writing);
        const std::optional<int> interrupted = interrupt_tool(tool, sig);
        const tool_result r = finish_tool(tool);
        if (!interrupted) {
            GTEST_SKIP() << "this system delivers no console event to a program without a console (Wine does not)";
        }
        if (r.status == 0) {
            // It finished between the sighting and the interrupt: a whole file then.
            EXPECT_EQ(read_output(dir / "logo.c").substr(0, 8), "\n\n/*\n * ");
        } else {
            EXPECT_EQ(r.status, *interrupted);
            EXPECT_EQ(read_file(dir / "logo.c"), previous);
        }
        EXPECT_EQ(dir_entries(dir), logo_and_output);
    }
}

struct shape {
    std::int32_t width, height; // a negative height stores the rows top first
    bool rle = false;           // stored as RLE8 codes
};

void PrintTo(const shape& s, std::ostream* os)
{
    *os << s.width << "x" << s.height << (s.rle ? " RLE8" : "");
}

class OutputEndingManyRuns : public testing::TestWithParam<shape> {};

// An image of many pieces of text, read in many blocks, holds every pixel in
// its place, on every platform: square, with rows wider than a piece, rows of
// a few bytes that pieces begin and end within, stored top first with and
// without padding, and as RLE8 codes of many blocks, within rows or between
// them.
TEST_P(OutputEndingManyRuns, HoldEveryPixel)
{
    const shape s = GetParam();
    bmp_fixture image = random_image(s.width, s.height, 256, 256, 7);
    if (s.rle) {
        image.compression = 1;
        image.rle_data = rle8_encoded(image);
        ASSERT_GE(image.rle_data.size(), 8 * stream_block);
    }
    const std::uint32_t width = static_cast<std::uint32_t>(s.width);
    const std::uint32_t height = static_cast<std::uint32_t>(s.height < 0 ? -s.height : s.height);
    for (const int bits : {8, 2}) {
        SCOPED_TRACE(bits);
        const conversion c = convert("many_runs_" + std::to_string(s.width) + "_" + std::to_string(s.height) +
                                         (s.rle ? "_rle_" : "_") + std::to_string(bits),
                                     build_bmp(image), bits);
        ASSERT_EQ(c.result.status, 0);
        const std::string opening = "const uint8_t logo[] = {\n";
        const std::size_t at = c.output.find(opening);
        ASSERT_NE(at, std::string::npos);
        std::vector<unsigned> numbers;
        unsigned value = 0;
        bool in_number = false;
        for (std::size_t i = at + opening.size(); i < c.output.size() && c.output[i] != '}'; ++i) {
            const char ch = c.output[i];
            if (ch >= '0' && ch <= '9') {
                value = value * 10 + static_cast<unsigned>(ch - '0');
                in_number = true;
            } else if (in_number) {
                numbers.push_back(value);
                value = 0;
                in_number = false;
            }
        }
        const std::size_t per_byte = 8 / static_cast<std::size_t>(bits);
        ASSERT_EQ(numbers.size(), 2 + image.pixels.size() / per_byte);
        EXPECT_EQ(numbers[0], width);
        EXPECT_EQ(numbers[1], height);
        std::size_t wrong = 0;
        for (std::size_t p = 0; p < image.pixels.size(); ++p) {
            const unsigned byte = numbers[2 + p / per_byte];
            const unsigned shift = static_cast<unsigned>(8 - bits * static_cast<int>(p % per_byte + 1));
            const unsigned mask = (1u << bits) - 1;
            if (((byte >> shift) & mask) != (image.pixels[p] & mask)) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, OutputEndingManyRuns,
                         testing::Values(shape{1024, 1030}, shape{1024, -1030}, shape{1028, -70}, shape{5001, 60},
                                         shape{5001, -60}, shape{300000, 2}, shape{1, 300000}, shape{7, 20000},
                                         shape{7, -20000}, shape{3000, 2000, true}, shape{300000, 2, true}),
                         [](const testing::TestParamInfo<shape>& info) {
                             const shape& s = info.param;
                             return std::to_string(s.width) + "x" +
                                    std::to_string(s.height < 0 ? -s.height : s.height) +
                                    (s.height < 0 ? "TopDown" : "") + (s.rle ? "Rle8" : "");
                         });

// The generated file's line ends are the platform's text line ends, byte
// for byte: "\r\n" on Windows, "\n" elsewhere.
TEST(OutputEnding, LineEndsAreThePlatforms)
{
#if defined(_WIN32)
    std::string expected;
    for (const char ch : logo_output) expected += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
#else
    const std::string& expected = logo_output;
#endif
    const fs::path dir = with_previous_output("line_ends");
    ASSERT_EQ(run_tool(dir, {"logo.bmp", "-8"}).status, 0);
    EXPECT_EQ(read_file(dir / "logo.c"), expected);
}

// A failure's exit status is -1: 255 to a POSIX parent, 0xFFFFFFFF on Windows,
// which %ERRORLEVEL% shows as -1.
TEST(OutputEnding, FailureExitStatusIsMinusOne)
{
    const tool_result r = run_tool(fresh_dir("exit_status"), {"nothere.bmp", "-8"});
    EXPECT_EQ(r.status, 255);
#if defined(_WIN32)
    EXPECT_EQ(r.exit_code, 0xFFFFFFFFu);
#endif
}

// Windows paths: backslashes, a drive, forward slashes, and a name outside
// the ANSI code page.
TEST(OutputEndingWindows, PathsReachTheirFiles)
{
#if defined(_WIN32)
    const fs::path dir = fresh_dir("windows_paths");
    fs::create_directory(dir / "art");
    write_file(dir / "art" / "logo.bmp", build_bmp(logo));
    std::string absolute = fs::absolute(dir).make_preferred().string();
    ASSERT_EQ(absolute[1], ':') << absolute;
    struct row {
        std::string argument;
        std::string justfile;
        std::string identifier;
    };
    std::string absolute_id;
    for (const char ch : absolute + "\\art\\logo")
        absolute_id += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    const std::vector<row> rows = {
        {"art\\logo.bmp", "art\\logo", "art_logo"},
        {"art/logo.bmp", "art/logo", "art_logo"},
        {absolute + "\\art\\logo.bmp", absolute + "\\art\\logo", absolute_id},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.argument);
        fs::remove(dir / "art" / "logo.c");
        const tool_result r = run_tool(dir, {w.argument, "-8"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, banner + "file: " + w.argument + " strlen file: " + std::to_string(w.argument.size()) +
                             " justfile: " + w.justfile + " Number of colours used: 2\n" + black_white_listing +
                             "Outputting c file: " + w.justfile + ".c\n");
        EXPECT_EQ(read_output(dir / "art" / "logo.c"),
                  generated_file(8, w.identifier, "0,65535\n", "4,2,", "1,1,0,0,\n0,1,0,1,\n"));
        EXPECT_EQ(dir_entries(dir / "art"), (std::vector<std::string>{"logo.bmp", "logo.c"}));
    }
#else
    GTEST_SKIP() << "Windows only: a backslash separates nothing on POSIX";
#endif
}

// The manifest declares long paths: an image six folders of 50 characters
// deep, named relatively and absolutely (past 300 characters), converts, its
// temporary's longer name included. The folders are made and removed one by
// one: listing such a folder is beyond this test's own runtime under Wine.
TEST(OutputEndingWindows, LongPathsReachTheirFiles)
{
#if defined(_WIN32)
    const fs::path base = fs::absolute(fs::path(E2E_WORK_DIR) / "long_paths");
    std::vector<fs::path> folders;
    std::string relative;
    for (char c = 'a'; c < 'g'; ++c) {
        folders.push_back((folders.empty() ? base : folders.back()) / std::string(50, c));
        relative += std::string(50, c) + "\\";
    }
    const fs::path deep = folders.back();
    const auto remove_tree = [&] {
        std::error_code ignored;
        fs::remove(deep / "logo.bmp", ignored);
        fs::remove(deep / "logo.c", ignored);
        for (auto f = folders.rbegin(); f != folders.rend(); ++f) fs::remove(*f, ignored);
        fs::remove(base, ignored);
    };
    remove_tree();
    std::error_code error;
    fs::create_directories(deep, error);
    if (error) GTEST_SKIP() << "this system does not allow paths past 260 characters here: " << error.message();
    write_file(deep / "logo.bmp", build_bmp(logo));
    const std::string absolute = fs::path(deep).make_preferred().string() + "\\logo.bmp";
    ASSERT_GT(absolute.size(), 300U);
    for (const std::string& argument : {relative + "logo.bmp", absolute}) {
        SCOPED_TRACE(argument.size());
        fs::remove(deep / "logo.c");
        const tool_result r = run_tool(base, {argument, "-8"});
        EXPECT_EQ(r.status, 0) << r.out;
        std::string identifier; // the name as typed, less ".bmp", made an identifier
        for (const char ch : argument.substr(0, argument.size() - 4)) {
            identifier += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        EXPECT_EQ(read_output(deep / "logo.c"),
                  generated_file(8, identifier, "0,65535\n", "4,2,", "1,1,0,0,\n0,1,0,1,\n"));
    }
    remove_tree();
#else
    GTEST_SKIP() << "Windows only: the 260-character limit is Windows's";
#endif
}

// The manifest's UTF-8 code page lets a name outside the ANSI code page reach
// the file it names.
TEST(OutputEndingWindows, NameOutsideTheAnsiCodePage)
{
#if defined(_WIN32)
    const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC"; // 日本 in UTF-8
    const fs::path dir = fresh_dir("unicode_name");
    write_file(dir / utf8_path(name + ".bmp"), build_bmp(logo));
    const tool_result r = run_tool(dir, {name + ".bmp", "-8"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, banner + "file: " + name + ".bmp strlen file: 10 justfile: " + name +
                         " Number of colours used: 2\n" + black_white_listing + "Outputting c file: " + name + ".c\n");
    ASSERT_TRUE(fs::exists(dir / utf8_path(name + ".c")));
    EXPECT_EQ(read_output(dir / utf8_path(name + ".c")),
              generated_file(8, "______", "0,65535\n", "4,2,", "1,1,0,0,\n0,1,0,1,\n"));
#else
    GTEST_SKIP() << "Windows only: POSIX names are bytes, with no code page";
#endif
}

// An output that another program holds open, without delete sharing, for
// longer than the converter waits cannot be replaced: the run says so, and
// the old file and nothing else is left.
TEST(OutputEndingWindows, HeldOpenOutputIsKept)
{
#if defined(_WIN32)
    const fs::path dir = with_previous_output("held_open");
    const HANDLE held = CreateFileW((dir / "logo.c").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const tool_result r = run_tool(dir, {"logo.bmp", "-8"});
    CloseHandle(held);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, logo_console + "error writing out file logo.c\nPermission denied\n");
    EXPECT_EQ(read_file(dir / "logo.c"), previous);
    EXPECT_EQ(dir_entries(dir), logo_and_output);
#else
    GTEST_SKIP() << "Windows only: POSIX replaces a file that others hold open";
#endif
}

// An output that another program holds open with delete sharing, as indexers
// and virus scanners open files, is replaced all the same.
TEST(OutputEndingWindows, OutputHeldWithDeleteSharingIsReplaced)
{
#if defined(_WIN32)
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
        GTEST_SKIP() << "Wine has no POSIX-semantics rename, which Windows 10 1607 and later have";
    }
    const fs::path dir = with_previous_output("held_delete_sharing");
    const HANDLE held = CreateFileW((dir / "logo.c").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const tool_result r = run_tool(dir, {"logo.bmp", "-8"});
    CloseHandle(held);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_output(dir / "logo.c"), logo_output);
    EXPECT_EQ(dir_entries(dir), logo_and_output);
#else
    GTEST_SKIP() << "Windows only: POSIX replaces a file that others hold open";
#endif
}

// Another program that opens the output for 5 ms in every 50 ms, as an
// indexer or a file watcher does: every run replaces it all the same.
TEST(OutputEndingWindows, OutputOpenedForMomentsIsReplaced)
{
#if defined(_WIN32)
    const fs::path dir = with_previous_output("flickering");
    std::atomic<bool> done{false};
    std::thread opener([&] {
        while (!done) {
            const HANDLE held = CreateFileW((dir / "logo.c").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
            std::this_thread::sleep_for(std::chrono::milliseconds(45));
        }
    });
    int replaced = 0;
    for (int run = 0; run < 40; ++run) {
        if (run_tool(dir, {"logo.bmp", "-8"}).status == 0) ++replaced;
    }
    done = true;
    opener.join();
    EXPECT_EQ(replaced, 40);
    EXPECT_EQ(read_output(dir / "logo.c"), logo_output);
    EXPECT_EQ(dir_entries(dir), logo_and_output);
#else
    GTEST_SKIP() << "Windows only: POSIX replaces a file that others hold open";
#endif
}

} // namespace
