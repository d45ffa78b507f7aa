// Ranges of pixels taken from an image file hold the image in reading order,
// however the file stores its rows: bottom-up or top-down, with or without
// padding, or as RLE8 codes; for ranges within a row and across many rows.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "unit_support.h"

namespace {

struct storage {
    const char* name;
    bool top_down;
    bool rle;
};

TEST(PixelRows, RangesHoldTheImage)
{
    const std::filesystem::path dir = fresh_unit_dir("pixel_rows");
    std::mt19937 random(4242);
    for (int trial = 0; trial < 40; ++trial) {
        const auto width = static_cast<std::int32_t>(random() % 30 + 1);
        const auto height = static_cast<std::int32_t>(random() % 12 + 1);
        for (const storage how :
             {storage{"bottom-up", false, false}, storage{"top-down", true, false}, storage{"RLE8", false, true}}) {
            SCOPED_TRACE(std::string(how.name) + " " + std::to_string(width) + " x " + std::to_string(height));
            bmp_fixture image = random_image(width, how.top_down ? -height : height, 256, 256, trial + 1);
            if (how.rle) {
                image.compression = 1;
                image.rle_data = rle8_encoded(image);
            }
            const opened_image file(written(dir, "rows.bmp", image));
            ASSERT_TRUE(file.ready);
            const std::uint64_t size = file.pixels.size();
            ASSERT_EQ(size, image.pixels.size());
            for (const std::uint64_t range :
                 {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t(width) + 1, 2 * std::uint64_t(width) + 1, size}) {
                SCOPED_TRACE("ranges of " + std::to_string(range));
                std::vector<std::uint8_t> got;
                for (std::uint64_t first = 0; first < size; first += range) {
                    const std::uint64_t count = std::min(range, size - first);
                    std::vector<std::uint8_t> into(count, 0xEE);
                    ASSERT_EQ(file.pixels.take(first, count, into.data()), take_result::taken);
                    got.insert(got.end(), into.begin(), into.end());
                }
                ASSERT_EQ(got, image.pixels);
            }
        }
    }
}

} // namespace
