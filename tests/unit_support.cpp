/*
 * Turns test data into the converter's own types and back: pixel lists become image records,
 * fixtures become files, failures and generated text become something to print or compare. A
 * folder has to exist before a fixture is written into it. Opening an image or allocating pixels
 * can fail without stopping the test, and the caller finds that in ready, status or null indices.
 */
#include "unit_support.h"

#include <algorithm>
#include <ostream>

#include <gtest/gtest.h>

#include "line_end.h"

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

pixel_mode mode(int bits)
{
    return bits == 8 ? pixel_mode::bits8 : bits == 4 ? pixel_mode::bits4 : pixel_mode::bits2;
}

void PrintTo(const failure& f, std::ostream* os)
{
    *os << "the failure \"" << failure_text(f) << "\"";
}

std::string with_lf(const std::string& text)
{
    if (line_end == "\n") return text;
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\r\n") == 0) {
            lf += '\n';
            ++i;
        } else if (text[i] == '\n' || text[i] == '\r') {
            lf += "<a lone line-end byte>";
        } else {
            lf += text[i];
        }
    }
    return lf;
}

std::filesystem::path fresh_unit_dir(const std::string& name)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("bmp2vantoro-unit-" + std::to_string(getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

opened_image::opened_image(const std::filesystem::path& path)
{
    // && stops at the first failure, so the format check and the decoding never work on headers
    // that were not read.
    ready = in.open(path.string()) && !read_bmp_headers(in, headers) && !check_image_format(headers.bmi);
    status = ready ? decode_bmp(in, headers, pixels) : fail(message::bmp_read_failed);
    ready = ready && status == outcome();
}

std::filesystem::path written(const std::filesystem::path& dir, const std::string& name, const bmp_fixture& fixture)
{
    const std::filesystem::path path = dir / name;
    write_file(path, build_bmp(fixture));
    return path;
}

image image_of(const std::vector<std::uint8_t>& pixels, std::uint32_t width)
{
    image img;
    img.width = width;
    // The division drops a short last row: 7 pixels at width 3 give height 2.
    img.height = width == 0 ? 0 : static_cast<std::uint32_t>(pixels.size() / width);
    img.indices = allocate_pixels(pixels.size());
    EXPECT_TRUE(img.indices) << "within the pixel limit";
    // EXPECT_TRUE only records the failure; without this return the copy would write through null.
    if (!img.indices) return img;
    std::copy(pixels.begin(), pixels.end(), img.indices.get());
    return img;
}
