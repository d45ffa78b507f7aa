// The output side's plan on an image in memory: an input that changed after
// it was decoded fails as a read, says nothing of the outputs, and leaves no
// output or temporary.
#include <gtest/gtest.h>

#include <filesystem>

#include "messages.h"
#include "output_plan.h"
#include "unit_support.h"

namespace fs = std::filesystem;

namespace {

TEST(OutputPlan, InputChangedIsAReadFailure)
{
    const fs::path dir = fresh_unit_dir("cut");
    const bmp_fixture fixture = random_image(64, 64, 4, 4);
    const fs::path input = written(dir, "cut.bmp", fixture);
    const opened_image file(input);
    ASSERT_TRUE(file.ready);
    fs::resize_file(input, fs::file_size(input) - 100);

    testing::internal::CaptureStdout();
    output_request request;
    request.mode = mode(8);
    request.of_name = (dir / "cut.c").string();
    request.identifier = "cut";
    request.header = (dir / "cut.h").string();
    request.inputs = {input.string()};
    const outcome written = write_outputs(request, file.in, file.pixels);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(written, fail(message::bmp_read_failed));
    EXPECT_EQ(fs::directory_iterator(dir)->path(), input);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

} // namespace
