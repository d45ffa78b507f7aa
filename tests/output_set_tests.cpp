// A run's outputs as one set: refused together before anything is written
// when two of them, or one and the input, are one file, or when one cannot
// stand where it is named; FIFOs, devices and standard output written
// directly; renamed together, so that a signal at any moment leaves them all
// old or all new; and a preview that always exists.
#include <gtest/gtest.h>

#include <spng.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e_cases.h"
#include "image_checks.h"
#include "run_tool.h"

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const bmp_fixture logo = black_white(4, 2, {1, 1, 0, 0, 0, 1, 0, 1});
const std::string logo_console =
    banner + logo_echo + "Number of colours used: 2\n" + black_white_listing + "Outputting c file: ";
const std::string logo_source = generated_file(8, "logo", "0,65535\n", "4,2,", "1,1,0,0,\n0,1,0,1,\n");

// A folder with logo.bmp and the old outputs logo.c, logo.h and logo.png.
fs::path with_old_outputs(const std::string& name, const bmp_fixture& image = logo)
{
    const fs::path dir = fresh_dir(name);
    write_file(dir / "logo.bmp", build_bmp(image));
    for (const char* old : {"logo.c", "logo.h", "logo.png"}) write_text(dir / old, std::string("old ") + old);
    return dir;
}

void expect_old_outputs(const fs::path& dir)
{
    for (const char* old : {"logo.c", "logo.h", "logo.png"}) {
        EXPECT_EQ(read_file(dir / old), std::string("old ") + old) << old;
    }
}

const char* const another = "It is also another output of this run.\n";

struct clash_case {
    const char* name;
    std::vector<std::string> args; // after "logo.bmp -8"
    const char* refused;           // the output named in the refusal
    const char* source;            // the C source's name, as announced
    const char* reason;            // the line that says why
};

void PrintTo(const clash_case& c, std::ostream* os)
{
    *os << c.name;
}

class OutputSetClash : public testing::TestWithParam<clash_case> {};

// Outputs that are one file, whether they exist yet or not, or an output that
// is the input: refused before anything is written, naming the later one.
TEST_P(OutputSetClash, RefusedBeforeAnythingIsWritten)
{
    const clash_case& c = GetParam();
    const fs::path dir = with_old_outputs(std::string("clash_") + c.name);
    fs::create_directory(dir / "sub");
    std::vector<std::string> args = {"logo.bmp", "-8"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::vector<std::string> before = dir_entries(dir);
    const tool_result r = run_tool(dir, args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, logo_console + c.source + "\nerror opening out file " + c.refused + "\n" + c.reason);
    expect_old_outputs(dir);
    const std::vector<std::uint8_t> input = build_bmp(logo);
    EXPECT_EQ(read_file(dir / "logo.bmp"), std::string(input.begin(), input.end()));
    EXPECT_EQ(dir_entries(dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputSetClash,
    testing::Values(
        clash_case{"SourceAndHeader", {"-o", "logo.c", "--header", "logo.c"}, "logo.c", "logo.c", another},
        clash_case{"SourceAndPreview", {"-o", "logo.c", "--preview", "logo.c"}, "logo.c", "logo.c", another},
        clash_case{"HeaderAndPreview", {"--header", "logo.h", "--preview", "logo.h"}, "logo.h", "logo.c", another},
        clash_case{"NewOnesByTwoNames", {"-o", "new.c", "--header", "sub/../new.c"}, "sub/../new.c", "new.c", another},
        clash_case{"SourceIsTheInput", {"-o", "logo.bmp"}, "logo.bmp", "logo.bmp", "It is the input file.\n"},
        clash_case{"HeaderIsTheInput", {"--header", "./logo.bmp"}, "./logo.bmp", "logo.c", "It is the input file.\n"},
        clash_case{"HeaderIsAFolder", {"--header", "sub"}, "sub", "logo.c", "It is not a file that can be written.\n"},
        clash_case{"PreviewInNoFolder",
                   {"--preview", "none/logo.png"},
                   "none/logo.png",
                   "logo.c",
                   "No such file or directory\n"}),
    [](const testing::TestParamInfo<clash_case>& info) { return std::string(info.param.name); });

// The same file by another name: a hard link to the input, a symlink to
// another output.
TEST(OutputSet, OneFileByTwoNamesIsRefused)
{
    const fs::path dir = with_old_outputs("clash_links");
    fs::create_hard_link(dir / "logo.bmp", dir / "linked.c");
    tool_result r = run_tool(dir, {"logo.bmp", "-8", "-o", "linked.c"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(ends_with(r.out, "error opening out file linked.c\nIt is the input file.\n")) << r.out;
    if (on_windows) return; // symlinks need a privilege there
    fs::create_symlink("logo.c", dir / "to_source.h");
    r = run_tool(dir, {"logo.bmp", "-8", "--header", "to_source.h"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(ends_with(r.out, "error opening out file to_source.h\nIt is also another output of this run.\n"))
        << r.out;
    expect_old_outputs(dir);
}

// A preview of an image with no pixels is one transparent pixel.
TEST(OutputSet, PreviewOfNoPixelsIsOneClearPixel)
{
    bmp_fixture empty = logo;
    empty.width = 0;
    empty.height = 4;
    empty.pixels.clear();
    const fs::path dir = fresh_dir("preview_empty");
    write_file(dir / "empty.bmp", build_bmp(empty));
    const tool_result r = run_tool(dir, {"empty.bmp", "-8", "--preview", "empty.png"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string png = read_file(dir / "empty.png");
    spng_ctx* ctx = spng_ctx_new(0);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(spng_set_png_buffer(ctx, png.data(), png.size()), 0);
    spng_ihdr ihdr{};
    ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
    std::vector<std::uint8_t> rgba(4, 0xEE);
    ASSERT_EQ(spng_decode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS), 0);
    spng_ctx_free(ctx);
    EXPECT_EQ(ihdr.width, 1u);
    EXPECT_EQ(ihdr.height, 1u);
    EXPECT_EQ(rgba[3], 0) << "transparent";
}

#if !defined(_WIN32)

// Outputs that are not regular files are written directly and stay what
// they are: a FIFO with a reader, a character device, standard output.
TEST(OutputSet, StreamsAreWrittenDirectly)
{
    const fs::path dir = with_old_outputs("streams");
    ASSERT_EQ(mkfifo((dir / "fifo.c").c_str(), 0644), 0);
    // The FIFO has a reader before the run starts, which reads until the
    // converter has written and gone.
    const int fifo = open((dir / "fifo.c").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    std::string through_fifo;
    std::thread reader([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        char buffer[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            const ssize_t n = read(fifo, buffer, sizeof buffer);
            if (n > 0) {
                through_fifo.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 && !through_fifo.empty()) {
                break; // the writer has gone
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    });
    tool_result r = run_tool(dir, {"logo.bmp", "-8", "-o", "fifo.c", "--header", "logo.h"});
    reader.join();
    close(fifo);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(through_fifo, logo_source);
    EXPECT_NE(read_file(dir / "logo.h"), "old logo.h");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.c"));

    r = run_tool(dir, {"logo.bmp", "-8", "-o", "/dev/null", "--header", "null.h"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::exists(dir / "null.h"));

    // Standard output is the test's capture file: it holds the text alone,
    // its arrays named after the input, since a stream has no name of its
    // own to give them, and the console's lines go to standard error.
    r = run_tool(dir, {"logo.bmp", "-8", "-o", "/dev/stdout"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, logo_source);
    EXPECT_EQ(r.err, logo_console + "/dev/stdout\n");
}

// A stream that fails (a device that is full) is written before any file
// is renamed: the run fails, and every file is as it was.
TEST(OutputSet, StreamThatFailsLeavesTheFiles)
{
    for (const std::vector<std::string>& outputs :
         {std::vector<std::string>{"--header", "/dev/full", "--preview", "logo.png"},
          std::vector<std::string>{"-o", "/dev/full", "--header", "logo.h", "--preview", "logo.png"},
          std::vector<std::string>{"--header", "logo.h", "--preview", "/dev/full"}}) {
        SCOPED_TRACE(outputs[1]);
        const fs::path dir = with_old_outputs("stream_fails");
        std::vector<std::string> args = {"logo.bmp", "-8"};
        args.insert(args.end(), outputs.begin(), outputs.end());
        const tool_result r = run_tool(dir, args);
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(ends_with(r.out, "error writing out file /dev/full\nNo space left on device\n")) << r.out;
        expect_old_outputs(dir);
        EXPECT_EQ(dir_entries(dir), (std::vector<std::string>{"logo.bmp", "logo.c", "logo.h", "logo.png"}));
    }
}

// Standard output that breaks partway (a reader that takes the first 100
// bytes of text far past a pipe's buffer): the files stay as they were, and
// the console's lines, on standard error, are whole.
TEST(OutputSet, BrokenStandardOutputLeavesTheFiles)
{
    const bmp_fixture image = random_image(400, 400, 256, 256);
    const fs::path dir = with_old_outputs("stdout_breaks", image);
    std::string command = "cd '" + dir.string() + "' && '" + BMP2VANTORO_EXE + "'";
    command += " logo.bmp -8 -o /dev/stdout --header logo.h --preview logo.png 2>console.txt | head -c 100 > start.txt";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(dir / "start.txt").size(), 100u);
    std::string last_lines = "Outputting c file: /dev/stdout\nWARNING! \n";
    last_lines += "The image is 400 x 400 pixels, but the bitmap's width and height bytes hold at most 255.\n";
    EXPECT_TRUE(ends_with(read_file(dir / "console.txt"), last_lines)) << read_file(dir / "console.txt");
    expect_old_outputs(dir);
    EXPECT_EQ(dir_entries(dir),
              (std::vector<std::string>{"console.txt", "logo.bmp", "logo.c", "logo.h", "logo.png", "start.txt"}));
}

// A run with warnings whose C source goes to standard output: the console's
// lines go to standard error, so that what standard output holds is the
// file, which compiles.
TEST(OutputSet, StandardOutputHoldsTheSourceAlone)
{
    const fs::path dir = with_old_outputs("stdout_alone", black_white(300, 2, std::vector<std::uint8_t>(600, 1)));
    const tool_result r = run_tool(dir, {"logo.bmp", "-4", "--reduce", "-q", "--name", "piped", "-o", "/dev/stdout"});
    EXPECT_EQ(r.status, 0);
    std::string warning = "logo.bmp: WARNING! \n";
    warning += "logo.bmp: The image is 300 x 2 pixels, but the bitmap's width and height bytes hold at most 255.\n";
    EXPECT_EQ(r.err, warning);
    ASSERT_EQ(run_tool(dir, {"logo.bmp", "-4", "--reduce", "-q", "--name", "piped", "-o", "file.c"}).status, 0);
    EXPECT_EQ(r.out, read_file(dir / "file.c"));
    write_text(dir / "piped.c", r.out);
    // Built in steps: GCC 12's overlap warning misreads a chain of + here.
    std::string compile = SYSTEM_C_COMPILER;
    compile += " -std=c99 -Wall -Wextra -Wno-overflow -c '";
    compile += (dir / "piped.c").string();
    compile += "' -o '";
    compile += (dir / "piped.o").string();
    compile += "' >'";
    compile += (dir / "cc.log").string();
    compile += "' 2>&1";
    EXPECT_EQ(std::system(compile.c_str()), 0) << read_file(dir / "cc.log");
}

// `command` run by the shell in `dir`, the converter as `$B`; its status.
int shell_in(const fs::path& dir, const std::string& command)
{
    std::string line = "cd '";
    line += dir.string();
    line += "' && B='";
    line += BMP2VANTORO_EXE;
    line += "' && ";
    line += command;
    return std::system(line.c_str());
}

// An image read from standard input and a source written to standard
// output: the same bytes as from the file to a file, of a BMP and of a PNG;
// the console's lines on standard error.
TEST(OutputSet, StandardInputToStandardOutput)
{
    const fs::path dir = with_old_outputs("pipes");
    write_file(
        dir / "icon.png",
        rgba_png(3, 2, {{0, 0, 0, 0}, {9, 9, 9, 255}, {200, 0, 0, 255}, {1, 2, 3, 255}, {9, 9, 9, 255}, {0, 0, 0, 0}}));
    for (const char* image : {"logo.bmp", "icon.png"}) {
        SCOPED_TRACE(image);
        const std::string file = image;
        ASSERT_EQ(shell_in(dir, "cat " + file + " | \"$B\" - -4 --name x -o - > piped.c 2> console.txt"), 0);
        ASSERT_EQ(run_tool(dir, {image, "-4", "--name", "x", "-o", "file.c"}).status, 0);
        EXPECT_EQ(read_file(dir / "piped.c"), read_file(dir / "file.c"));
        EXPECT_TRUE(ends_with(read_file(dir / "console.txt"), "Outputting c file: -\n"))
            << read_file(dir / "console.txt");
        EXPECT_EQ(read_file(dir / "console.txt").find("file: - Number of colours used: "), banner.size())
            << read_file(dir / "console.txt");
    }
    // Named by --output's stem, written beside where it says.
    fs::create_directory(dir / "art");
    ASSERT_EQ(shell_in(dir, "\"$B\" - -8 -o art/named.c < logo.bmp > console.txt"), 0);
    EXPECT_NE(read_file(dir / "art" / "named.c").find("const uint8_t named[] = {"), std::string::npos);
    // To standard output, the arrays are named after the image.
    const tool_result r = run_tool(dir, {"logo.bmp", "-8", "-o", "-"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, logo_source);
    EXPECT_EQ(r.err, logo_console + "-\n");
    expect_old_outputs(dir);
}

// Standard input needs a name for the arrays: --name, or an --output that
// is a file. Past 64 MiB it is a want of memory.
TEST(OutputSet, StandardInputNeedsAName)
{
    const fs::path dir = with_old_outputs("pipes_unnamed");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-", "-4"}, std::vector<std::string>{"-", "-4", "-o", "-"},
          std::vector<std::string>{"-", "-4", "-o", "/dev/null"}}) {
        const tool_result r = run_tool(dir, args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out + r.err, banner + "Reading standard input needs --name or --output\n"
                                          "Try 'bmp2vantoro --help' for more information.\n");
    }
    EXPECT_EQ(shell_in(dir, "head -c 68157440 /dev/zero | \"$B\" - -8 --name big > console.txt"), 255 << 8);
    EXPECT_TRUE(
        ends_with(read_file(dir / "console.txt"), "Error allocating temporary data buffer, is image too big?\n"))
        << read_file(dir / "console.txt");
    expect_old_outputs(dir);
    EXPECT_EQ(dir_entries(dir), (std::vector<std::string>{"console.txt", "logo.bmp", "logo.c", "logo.h", "logo.png"}));
}

// A FIFO that no one reads, as the C source or as the header, is refused at
// once: nothing waits for a reader, and nothing is written.
TEST(OutputSet, FifoWithoutReaderIsRefused)
{
    const fs::path dir = with_old_outputs("fifo_alone");
    ASSERT_EQ(mkfifo((dir / "fifo.h").c_str(), 0644), 0);
    for (const std::vector<std::string>& outputs :
         {std::vector<std::string>{"-o", "fifo.h"}, std::vector<std::string>{"--header", "fifo.h"}}) {
        std::vector<std::string> args = {"logo.bmp", "-8", "--preview", "logo.png"};
        args.insert(args.end(), outputs.begin(), outputs.end());
        const tool_result r = run_tool(dir, args);
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(ends_with(r.out, "error opening out file fifo.h\nIt is not a file that can be written.\n"))
            << r.out;
        expect_old_outputs(dir);
        EXPECT_TRUE(fs::is_fifo(dir / "fifo.h"));
    }
}

// A signal held back while the temporaries are renamed: it ends the run
// once they all are, and every output is new.
TEST(OutputSet, SignalAtTheRenamesFindsThemAllNew)
{
    for (const int sig : {SIGTERM, SIGINT, SIGQUIT, SIGUSR1}) {
        SCOPED_TRACE(sig);
        const fs::path dir = with_old_outputs("signal_at_rename");
        run_limits limits;
        limits.shim = {{"SHIM_RAISE_AT_RENAME", std::to_string(sig)}};
        const tool_result r = run_tool(dir, {"logo.bmp", "-8", "--header", "logo.h", "--preview", "logo.png"}, limits);
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_EQ(read_file(dir / "logo.c"), logo_source);
        EXPECT_NE(read_file(dir / "logo.h"), "old logo.h");
        EXPECT_NE(read_file(dir / "logo.png"), "old logo.png");
        EXPECT_EQ(dir_entries(dir), (std::vector<std::string>{"logo.bmp", "logo.c", "logo.h", "logo.png"}));
    }
}

// Runs ended by a signal at moments spread over the whole run (timed once
// here): each leaves its outputs all old or all new, and no temporary.
TEST(OutputSet, KilledAtAnyMomentLeavesAllOldOrAllNew)
{
    const bmp_fixture image = random_image(400, 400, 256, 256);
    const std::vector<std::string> args = {"logo.bmp", "-8", "--header", "logo.h", "--preview", "logo.png"};
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run_tool(with_old_outputs("killed_timed", image), args).status, 0);
    const auto run_time =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    std::mt19937 random(20261225);
    std::uniform_int_distribution<long long> moment(0, run_time.count() * 6 / 5);
    int mixed = 0;
    for (int run = 0; run < 60; ++run) {
        const fs::path dir = with_old_outputs("killed_" + std::to_string(run), image);
        const running_tool tool = start_tool(dir, args);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        interrupt_tool(tool, SIGTERM);
        const tool_result r = finish_tool(tool);
        EXPECT_TRUE(r.status == 0 || r.status == 128 + SIGTERM) << r.status;
        int fresh = 0;
        for (const char* name : {"logo.c", "logo.h", "logo.png"}) {
            fresh += read_file(dir / name) != std::string("old ") + name ? 1 : 0;
        }
        if (fresh != 0 && fresh != 3) ++mixed;
        EXPECT_EQ(dir_entries(dir), (std::vector<std::string>{"logo.bmp", "logo.c", "logo.h", "logo.png"}));
    }
    EXPECT_EQ(mixed, 0);
}

#endif

} // namespace
