// A BMP's pixels decoded whole hold the image in reading order, however the
// file stores its rows: bottom-up or top-down, with or without padding, or as
// RLE8 codes; files that do not hold their pixels, or declare more than the
// converter holds, are refused.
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

bmp_fixture stored_as(const storage& how, std::int32_t width, std::int32_t height, std::uint32_t seed)
{
    bmp_fixture image = random_image(width, how.top_down ? -height : height, 256, 256, seed);
    if (how.rle) {
        image.compression = 1;
        image.rle_data = rle8_encoded(image);
    }
    return image;
}

constexpr storage storages[] = {{"bottom-up", false, false}, {"top-down", true, false}, {"RLE8", false, true}};

TEST(BmpPixels, HoldTheImageInReadingOrder)
{
    const std::filesystem::path dir = fresh_unit_dir("bmp_pixels");
    std::mt19937 random(4242);
    for (int trial = 0; trial < 40; ++trial) {
        const auto width = static_cast<std::int32_t>(random() % 30 + 1);
        const auto height = static_cast<std::int32_t>(random() % 12 + 1);
        for (const storage how : storages) {
            SCOPED_TRACE(std::string(how.name) + " " + std::to_string(width) + " x " + std::to_string(height));
            const bmp_fixture image = stored_as(how, width, height, static_cast<std::uint32_t>(trial + 1));
            const opened_image file(written(dir, "rows.bmp", image));
            ASSERT_TRUE(file.ready);
            ASSERT_EQ(file.pixels.width, static_cast<std::uint32_t>(width));
            ASSERT_EQ(file.pixels.height, static_cast<std::uint32_t>(height));
            const std::vector<std::uint8_t> got(file.pixels.indices.get(),
                                                file.pixels.indices.get() + file.pixels.pixel_count());
            ASSERT_EQ(got, image.pixels);
        }
    }
}

// Every storage cut short inside its pixels fails as a read; stored rows
// whose last padding alone is missing still decode.
TEST(BmpPixels, CutShortIsAReadFailure)
{
    const std::filesystem::path dir = fresh_unit_dir("bmp_pixels_cut");
    for (const storage how : storages) {
        SCOPED_TRACE(how.name);
        const std::vector<std::uint8_t> whole = build_bmp(stored_as(how, 6, 5, 7));
        std::vector<std::uint8_t> cut(whole.begin(), whole.end() - (how.rle ? 3 : 3));
        write_file(dir / "cut.bmp", cut);
        const opened_image file(dir / "cut.bmp");
        EXPECT_EQ(file.status, fail(message::bmp_read_failed));
    }
    bmp_fixture unpadded = random_image(6, 3, 4, 4);
    unpadded.drop_last_padding = true;
    const opened_image file(written(dir, "unpadded.bmp", unpadded));
    EXPECT_EQ(file.status, outcome());
}

// Past 2^24 pixels the decoder takes no memory and reads no pixel: the file
// need not even hold them.
TEST(BmpPixels, PastThePixelLimitIsTooBig)
{
    const std::filesystem::path dir = fresh_unit_dir("bmp_pixels_limit");
    struct {
        std::int32_t width, height;
        outcome status;
    } cases[] = {
        {4096, 4096, fail(message::bmp_read_failed)}, // at the limit: decoded, but these files hold no pixels
        {4097, 4096, fail(message::allocation_failed)},
        {65535, 65535, fail(message::allocation_failed)},
        {1, 16777217, fail(message::allocation_failed)},
    };
    for (const auto& c : cases) {
        for (const storage how : storages) {
            if (how.top_down && how.rle) continue;
            SCOPED_TRACE(std::string(how.name) + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
            bmp_fixture image = random_image(1, 1, 2, 2);
            image.compression = how.rle ? 1 : 0;
            image.rle_data = {0, 1}; // RLE8: the end of the bitmap at once
            std::vector<std::uint8_t> bytes = build_bmp(image);
            put_le32(bytes, 18, static_cast<std::uint32_t>(c.width));
            put_le32(bytes, 22, static_cast<std::uint32_t>(how.top_down ? -c.height : c.height));
            write_file(dir / "big.bmp", bytes);
            const opened_image file(dir / "big.bmp");
            const outcome want = how.rle && c.status == fail(message::bmp_read_failed) ? outcome() : c.status;
            EXPECT_EQ(file.status, want);
        }
    }
}

} // namespace
