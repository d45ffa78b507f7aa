// The PNG reader: the indices of every bit depth, interlaced or not, decoded
// whole hold the image; the palette in PLTE order; other colour types and
// broken files refused where the fault is found; declared sizes past the
// pixel limit refused before anything is decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "picture.h"
#include "png_builder.h"
#include "png_reader.h"
#include "unit_support.h"

namespace {

// The same arguments give the same image, since a seeded mt19937 has a sequence fixed by the
// standard, so a failing case can be repeated. The palette gets 2^depth entries and the pixels one
// index per byte, whatever the depth. A depth above 8 would not fit those bytes.
png_fixture random_png(std::uint32_t width, std::uint32_t height, std::uint8_t depth, bool interlaced,
                       std::uint32_t seed)
{
    std::mt19937 random(seed);
    const unsigned colours = 1U << depth;
    png_fixture png;
    png.width = width;
    png.height = height;
    png.bit_depth = depth;
    png.interlaced = interlaced;
    for (unsigned i = 0; i < colours; ++i) {
        // Red alone tells the entries apart, so a palette out of order shows. Blue wraps at 256:
        // entry 40 gives 280, stored as 24.
        png.palette.push_back(
            colour{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7)});
    }
    // The product is taken in 64 bits, because two 32-bit sides multiplied as they are could wrap.
    for (std::uint64_t i = 0; i < std::uint64_t{width} * height; ++i) {
        png.pixels.push_back(static_cast<std::uint8_t>(random() % colours));
    }
    return png;
}

// A PNG file opened as the converter opens one.
struct opened_png {
    // Declared before the decoder, so it is destroyed after it. The decode calls take no file, so
    // both are kept together from the header to the last pixel.
    input_file in;
    png_decoder decoder;
    // Starts as a failure: a file that can't be opened then reports the same outcome as one whose
    // header is refused.
    outcome header = fail(message::png_read_failed);

    explicit opened_png(const std::filesystem::path& path)
    {
        if (in.open(path.string())) header = decoder.read_header(in);
    }
};

// Needs an image that decoded successfully, since it copies pixel_count() bytes from `indices`
// without looking for null.
std::vector<std::uint8_t> indices_of(const image& img)
{
    return {img.indices.get(), img.indices.get() + img.pixel_count()};
}

std::filesystem::path written_png(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const std::filesystem::path path = fresh_unit_dir("png_reader") / name;
    write_file(path, bytes);
    return path;
}

TEST(PngReader, DecodedWholeHoldsTheImage)
{
    // Goes up with each combination, 4 x 2 x 4 x 2 = 64 in all, so no two images share a seed.
    std::uint32_t seed = 1;
    for (const std::uint8_t depth : {1, 2, 4, 8}) {
        for (const bool interlaced : {false, true}) {
            // Odd widths leave the last byte of a row partly filled below 8 bits: 3 pixels of 4
            // bits take a byte and a half. Width 1 also leaves some interlace passes without
            // pixels, and height 9 goes one row past the 8 x 8 interlace block.
            for (const std::uint32_t width : {1U, 3U, 7U, 255U}) {
                for (const std::uint32_t height : {1U, 9U}) {
                    SCOPED_TRACE(std::to_string(depth) + " bits, " + (interlaced ? "interlaced, " : "") +
                                 std::to_string(width) + " x " + std::to_string(height));
                    // This local hides the type of the same name, which is why the decoded image
                    // is declared as ::image.
                    const png_fixture image = random_png(width, height, depth, interlaced, seed++);
                    opened_png file(written_png("rows.png", build_png(image)));
                    ASSERT_EQ(file.header, outcome());
                    EXPECT_EQ(file.decoder.header().bit_depth, depth);
                    ::image img;
                    ASSERT_EQ(file.decoder.decode(img), outcome());
                    ASSERT_EQ(img.width, width);
                    ASSERT_EQ(img.height, height);
                    // Both sides hold one index per byte, so the packed depths must come out of
                    // the decoder unpacked.
                    ASSERT_EQ(indices_of(img), image.pixels);
                }
            }
        }
    }
}

TEST(PngReader, PaletteIsPlteInOrderWhateverTheTransparency)
{
    png_fixture image = random_png(5, 2, 8, false, 7);
    image.palette = {{10, 20, 30}, {255, 0, 128}, {1, 2, 3}};
    // Ten is 5 x 2: the pixel count must go on matching the sides given to random_png.
    image.pixels.assign(10, 1);
    image.pixels[3] = 200; // beyond the table: taken as it is
    // Shorter than the palette: entry 0 is clear, entry 1 opaque and entry 2 has no alpha. None of
    // this may change the colours or their order.
    image.alpha = {0, 255};
    opened_png file(written_png("palette.png", build_png(image)));
    ASSERT_EQ(file.header, outcome());
    const png_header& header = file.decoder.header();
    ASSERT_EQ(header.palette.colours, 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(header.palette.entries[i].red, image.palette[i].r);
        EXPECT_EQ(header.palette.entries[i].green, image.palette[i].g);
        EXPECT_EQ(header.palette.entries[i].blue, image.palette[i].b);
    }
    ::image img;
    ASSERT_EQ(file.decoder.decode(img), outcome());
    // Still 3, although one pixel holds index 200: the count comes from PLTE and not from the
    // indices used.
    EXPECT_EQ(img.palette.colours, 3U);
    EXPECT_EQ(indices_of(img), image.pixels);
}

// Grey and truecolour PNGs have no palette to read ahead: their pixels come
// as 8-bit RGBA.
TEST(PngReader, OtherColourTypesDecodeToRgba)
{
    // Grey, truecolour, grey with alpha, and truecolour with alpha.
    for (const std::uint8_t type : {0, 2, 4, 6}) {
        SCOPED_TRACE("colour type " + std::to_string(type));
        png_fixture image;
        image.width = 3;
        image.height = 2;
        image.colour_type = type;
        // Six is 3 x 2 pixels. Every sample is 200, alpha included, so the expected pixel doesn't
        // depend on its position.
        image.samples.assign(std::size_t{6} * channels(type), 200);
        opened_png file(written_png("colour.png", build_png(image)));
        ASSERT_EQ(file.header, outcome());
        EXPECT_FALSE(file.decoder.header().indexed);
        EXPECT_EQ(file.decoder.header().palette.colours, 0u);
        std::vector<std::uint8_t> rgba;
        std::uint32_t rows = 0;
        // `count` is in rows, and may cover several in one call. A row is 3 pixels of 4 bytes, so
        // two rows at once append 24 bytes.
        const auto take = [&](const std::uint8_t* row, std::uint32_t count) {
            rgba.insert(rgba.end(), row, row + std::size_t{count} * 3 * 4);
            rows += count;
        };
        ASSERT_EQ(file.decoder.decode_rgba(take), outcome());
        EXPECT_EQ(rows, 2u);
        // Types 4 and 6 carry an alpha sample, which is 200 like the rest; the others must be
        // filled in as opaque.
        const std::uint8_t alpha = type == 4 || type == 6 ? 200 : 255;
        EXPECT_EQ(std::vector<std::uint8_t>(rgba.begin(), rgba.begin() + 4),
                  (std::vector<std::uint8_t>{200, 200, 200, alpha}));
    }
}

// A good 20 x 12 PNG in 4 bits, broken one way.
struct broken_case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> breaks;
    bool in_header; // found while the header is read; else while the pixels are
};

// A chunk is 4 bytes of length, 4 of type, its data, then 4 of CRC, so `from_data` counts from
// offset 8. An offset equal to the data's length hits the CRC itself: 13 for IHDR, 0 for the empty
// IEND. With `keep_crc` the CRC is recomputed after the change, so the damage gets past the chunk
// check and must be found in the data.
void flip_byte(std::vector<std::uint8_t>& png, const std::string& chunk, std::size_t from_data, bool keep_crc)
{
    const std::size_t at = find_chunk(png, chunk).value();
    png.at(at + 8 + from_data) ^= 0x5A;
    if (keep_crc) fix_crc(png, at);
}

// chunk_size covers the length, type and CRC as well as the data, so the chunks on either side end
// up adjacent.
void remove_chunk(std::vector<std::uint8_t>& png, const std::string& chunk)
{
    const std::size_t at = find_chunk(png, chunk).value();
    png.erase(png.begin() + static_cast<std::ptrdiff_t>(at),
              png.begin() + static_cast<std::ptrdiff_t>(at + chunk_size(png, at)));
}

TEST(PngReader, BrokenFilesAreRefusedWhereTheFaultIs)
{
    // Reading the header takes in all that comes before the pixels, tRNS included. Decoding goes
    // on to IEND, so a file cut after its last pixel data is still refused there.
    const std::vector<broken_case> cases = {
        {"line ends of the signature changed", [](auto& png) { png.erase(png.begin() + 4); }, true},
        {"IHDR CRC wrong", [](auto& png) { flip_byte(png, "IHDR", 13, false); }, true},
        {"IHDR width zero", [](auto& png) { png = with_ihdr_size(png, 0, 12); }, true},
        {"PLTE missing", [](auto& png) { remove_chunk(png, "PLTE"); }, true},
        {"PLTE after the pixels",
         [](auto& png) {
             const std::size_t at = find_chunk(png, "PLTE").value();
             // Copied out before the removal, which would otherwise destroy it. IEND is looked up
             // only afterwards, since every later offset moves down by the chunk's size.
             const std::vector<std::uint8_t> plte(png.begin() + static_cast<std::ptrdiff_t>(at),
                                                  png.begin() + static_cast<std::ptrdiff_t>(at + chunk_size(png, at)));
             remove_chunk(png, "PLTE");
             png.insert(png.begin() + static_cast<std::ptrdiff_t>(find_chunk(png, "IEND").value()), plte.begin(),
                        plte.end());
         },
         true},
        {"PLTE CRC wrong", [](auto& png) { flip_byte(png, "PLTE", 0, false); }, true},
        {"tRNS CRC wrong", [](auto& png) { flip_byte(png, "tRNS", 0, false); }, true},
        {"IDAT CRC wrong", [](auto& png) { flip_byte(png, "IDAT", 20, false); }, false},
        {"IDAT data corrupt", [](auto& png) { flip_byte(png, "IDAT", 30, true); }, false},
        {"cut inside IDAT", [](auto& png) { png.resize(find_chunk(png, "IDAT").value() + 20); }, false},
        {"cut before IEND", [](auto& png) { png.resize(find_chunk(png, "IEND").value()); }, false},
        {"IEND CRC wrong", [](auto& png) { flip_byte(png, "IEND", 0, false); }, false},
    };
    for (const bool interlaced : {false, true}) {
        png_fixture image = random_png(20, 12, 4, interlaced, 99);
        // Random pixels pack poorly: 12 rows of 10 bytes and a filter byte are 132 bytes before
        // compression, which leaves IDAT long enough for the offsets 20 and 30 used above.
        image.alpha = {0};
        // The tRNS case needs the alpha set just before this: with no such chunk,
        // find_chunk(...).value() would throw.
        const std::vector<std::uint8_t> good = build_png(image);
        for (const broken_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (interlaced ? ", interlaced" : ""));
            std::vector<std::uint8_t> png = good;
            c.breaks(png);
            opened_png file(written_png("broken.png", png));
            if (c.in_header) {
                // The decoder is not asked for pixels once its header has failed.
                EXPECT_EQ(file.header, fail(message::png_read_failed));
                continue;
            }
            ASSERT_EQ(file.header, outcome());
            ::image img;
            EXPECT_EQ(file.decoder.decode(img), fail(message::png_read_failed));
        }
    }
}

// A chunk of `type` holding `data`, its CRC right.
std::vector<std::uint8_t> chunk_of(const std::string& type, const std::vector<std::uint8_t>& data)
{
    const auto n = static_cast<std::uint32_t>(data.size());
    // Twelve bytes surround the data: length, type and CRC, 4 each.
    std::vector<std::uint8_t> chunk(12 + data.size(), 0);
    for (std::size_t i = 0; i < 4; ++i) {
        // Big-endian, as PNG stores its numbers: a length of 9 MiB, 0x900000, becomes 00 90 00 00.
        chunk[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
        chunk[4 + i] = static_cast<std::uint8_t>(type.at(i));
    }
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    // Comes last, because the CRC covers the type and the data.
    fix_crc(chunk, 0);
    return chunk;
}

// `bytes` may hold many chunks in a row, as repeated() gives them. A missing `chunk` throws
// instead of leaving the file unchanged.
void insert_before(std::vector<std::uint8_t>& png, const std::string& chunk, const std::vector<std::uint8_t>& bytes)
{
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(find_chunk(png, chunk).value()), bytes.begin(), bytes.end());
}

// `png` with its one IDAT chunk's data changed by `change`.
void change_idat(std::vector<std::uint8_t>& png, const std::function<void(std::vector<std::uint8_t>&)>& change)
{
    const std::size_t at = find_chunk(png, "IDAT").value();
    const std::size_t size = chunk_size(png, at);
    std::vector<std::uint8_t> data(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                   png.begin() + static_cast<std::ptrdiff_t>(at + size - 4));
    change(data);
    // Rebuilt with a new length and CRC, so the chunk is sound and only the zlib stream inside it
    // carries the change.
    const std::vector<std::uint8_t> idat = chunk_of("IDAT", data);
    png.erase(png.begin() + static_cast<std::ptrdiff_t>(at), png.begin() + static_cast<std::ptrdiff_t>(at + size));
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(at), idat.begin(), idat.end());
}

// A tEXt chunk of `size` bytes: a keyword and its text.
std::vector<std::uint8_t> plain_text(std::size_t size)
{
    // `size` counts the keyword and its zero byte too, so it must be at least 2.
    std::vector<std::uint8_t> data(size, 'v');
    data[0] = 'k';
    data[1] = 0;
    return chunk_of("tEXt", data);
}

// A zTXt chunk whose text, `size` bytes, is stored compressed.
std::vector<std::uint8_t> compressed_text(std::size_t size)
{
    const std::vector<std::uint8_t> text(size, 'v');
    uLongf packed = compressBound(static_cast<uLong>(size));
    // Sized for the worst case and zero-filled: data[1] stays 0 as the keyword's end and data[2]
    // as the deflate method.
    std::vector<std::uint8_t> data(3 + packed);
    data[0] = 'k'; // the keyword, its end, the compression method
    EXPECT_EQ(compress(data.data() + 3, &packed, text.data(), static_cast<uLong>(size)), Z_OK);
    // compress has set `packed` to the length it really wrote; without the cut, unused bytes would
    // follow the stream.
    data.resize(3 + packed);
    return chunk_of("zTXt", data);
}

std::vector<std::uint8_t> repeated(const std::vector<std::uint8_t>& chunk, std::size_t times)
{
    std::vector<std::uint8_t> all;
    for (std::size_t i = 0; i < times; ++i) all.insert(all.end(), chunk.begin(), chunk.end());
    return all;
}

// What the manual says of a PNG's faults, each as the decoder takes it: the
// tolerated ones convert with the palette named, the others are refused.
TEST(PngReader, TolerancesAndLimitsAsDocumented)
{
    png_fixture image = random_png(5, 3, 8, false, 21);
    image.palette = {{10, 20, 30}, {40, 50, 60}};
    // Index 1 exists in both this palette and other_plte, so the pixels stay valid whichever is
    // used.
    image.pixels.assign(15, 1);
    const std::vector<std::uint8_t> good = build_png(image);
    // Two entries whose first red is 200, against 10 in the image's own: that one value tells
    // which PLTE the decoder took.
    const std::vector<std::uint8_t> other_plte = chunk_of("PLTE", {200, 100, 0, 1, 2, 3});
    const std::vector<std::uint8_t> text = chunk_of("tEXt", {'k', 0, 'v'});
    struct fault {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> make;
        bool converts;
        std::uint8_t first_red; // of the palette used, when it converts
    };
    // Several cases come in pairs around a limit: 1000 and 1001 text chunks, 7 and 9 MiB of text.
    // Unknown chunks don't count towards the first, so 1001 of them convert. The Adler-32 is the
    // last 4 bytes of the zlib stream: missing it is tolerated, wrong it is not.
    const std::vector<fault> faults = {
        {"two PLTE chunks: the second is used", [&](auto& png) { insert_before(png, "IDAT", other_plte); }, true, 200},
        {"a PLTE after the pixels is ignored", [&](auto& png) { insert_before(png, "IEND", other_plte); }, true, 10},
        {"bytes after IEND",
         [](auto& png) {
             png.insert(png.end(), {'j', 'u', 'n', 'k'});
         },
         true, 10},
        {"a zlib stream without its Adler-32",
         [](auto& png) { change_idat(png, [](std::vector<std::uint8_t>& data) { data.resize(data.size() - 4); }); },
         true, 10},
        {"a wrong Adler-32",
         [](auto& png) { change_idat(png, [](std::vector<std::uint8_t>& data) { data.back() ^= 1; }); }, false, 0},
        {"1000 text chunks", [&](auto& png) { insert_before(png, "IDAT", repeated(text, 1000)); }, true, 10},
        {"1001 unknown chunks", [&](auto& png) { insert_before(png, "IDAT", repeated(chunk_of("abCd", {1}), 1001)); },
         true, 10},
        {"1001 text chunks", [&](auto& png) { insert_before(png, "IDAT", repeated(text, 1001)); }, false, 0},
        {"9 MiB of text", [&](auto& png) { insert_before(png, "IDAT", plain_text(std::size_t{9} << 20)); }, false, 0},
        {"7 MiB of text", [&](auto& png) { insert_before(png, "IDAT", plain_text(std::size_t{7} << 20)); }, true, 10},
        // A compressed text is inflated into a buffer that doubles, within
        // the 8 MiB: the text itself may take half of it.
        {"a compressed text of 4 MiB less 64 KiB",
         [&](auto& png) { insert_before(png, "IDAT", compressed_text((std::size_t{4} << 20) - (64 << 10))); }, true,
         10},
        {"a compressed text of 4 MiB and a byte",
         [&](auto& png) { insert_before(png, "IDAT", compressed_text((std::size_t{4} << 20) + 1)); }, false, 0},
        {"no IEND", [](auto& png) { png.resize(find_chunk(png, "IEND").value()); }, false, 0},
        {"IDAT before PLTE",
         [&](auto& png) {
             const std::size_t at = find_chunk(png, "PLTE").value();
             const std::vector<std::uint8_t> plte(png.begin() + static_cast<std::ptrdiff_t>(at),
                                                  png.begin() + static_cast<std::ptrdiff_t>(at + chunk_size(png, at)));
             png.erase(png.begin() + static_cast<std::ptrdiff_t>(at),
                       png.begin() + static_cast<std::ptrdiff_t>(at + plte.size()));
             // Here the only PLTE follows the pixels, unlike the ignored one above, which comes
             // after a good one.
             insert_before(png, "IEND", plte);
         },
         false, 0},
        {"ancillary CRC wrong",
         [&](auto& png) {
             std::vector<std::uint8_t> bad = text;
             // The last byte belongs to the CRC, so the text itself stays intact. The copy keeps
             // `text` whole for the other cases.
             bad.back() ^= 1;
             insert_before(png, "IDAT", bad);
         },
         false, 0},
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(f.name);
        std::vector<std::uint8_t> png = good;
        f.make(png);
        opened_png file(written_png("fault.png", png));
        ::image img;
        // A refusal at either stage counts, and decode is not called after a failed header.
        const bool converts = file.header == outcome() && file.decoder.decode(img) == outcome();
        EXPECT_EQ(converts, f.converts);
        if (converts && f.converts) {
            EXPECT_EQ(img.palette.entries[0].red, f.first_red);
            EXPECT_EQ(indices_of(img), image.pixels);
        }
    }
}

TEST(PngReader, DeclaredSizesPastTheLimitAreRefusedBeforeDecoding)
{
    struct size_case {
        std::uint32_t width;
        std::uint32_t height;
        bool interlaced;
        outcome expected;
    };
    // The limit is 4096 x 4096 = 16777216 pixels, and 4097 x 4096 is one row's worth past it.
    // 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits and seem to fit; 65535 x 65535 does
    // fit 32 bits and must still be refused.
    const std::vector<size_case> cases = {
        {65536, 65536, false, fail(message::allocation_failed)},
        {65535, 65535, true, fail(message::allocation_failed)},
        {0x7FFFFFFF, 1, false, fail(message::allocation_failed)},
        {4097, 4096, false, fail(message::allocation_failed)},
        {1, 16777217, true, fail(message::allocation_failed)},
        {4096, 4096, false, fail(message::png_read_failed)}, // at the limit: decoding starts, and the data ends
        {4096, 4096, true, fail(message::png_read_failed)},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // Only the declared size changes: the pixel data remains that of a 4 x 4 image, so a size
        // within the limit runs out of data.
        opened_png file(written_png(
            "declared.png", with_ihdr_size(build_png(random_png(4, 4, 8, c.interlaced, 3)), c.width, c.height)));
        // A side past the limit is refused with the header, by the decoder's own limits.
        if (c.width > max_image_pixels || c.height > max_image_pixels) {
            EXPECT_EQ(file.header, fail(message::allocation_failed));
            continue;
        }
        ASSERT_EQ(file.header, outcome());
        ::image img;
        EXPECT_EQ(file.decoder.decode(img), c.expected);
        // Tells when the refusal came: too large a size leaves no index buffer, while a file that
        // ends early fails after the buffer was allocated.
        EXPECT_EQ(img.indices != nullptr, c.expected != fail(message::allocation_failed));
    }
}

} // namespace

namespace {

// The JPEG, GIF and WebP readers' pixels go through a taker that hands on at
// most the pixels their sides hold: once a file gives more (it changed since
// its sides were read), nothing more is handed on, however many pieces follow.
TEST(PictureTaker, HandsOnAtMostThePixelsOfTheSides)
{
    std::uint64_t taken = 0;
    // Adds up pixels, not bytes, and never reads the data, so the zeros below will do.
    const rgba_taker count_them = [&taken](const std::uint8_t*, std::uint64_t count) { taken += count; };
    const std::uint8_t pixels[4 * 8] = {};
    std::uint64_t given = 0;
    const rgba_taker taker = at_most(10, given, count_them);
    taker(pixels, 4);
    // 4 + 6 is exactly 10: a piece that ends on the limit still passes whole.
    taker(pixels, 6);
    EXPECT_EQ(taken, 10u);
    EXPECT_EQ(given, 10u);
    taker(pixels, 1);
    taker(pixels, 8);
    taker(pixels, 8);
    EXPECT_EQ(taken, 10u);
    // The count goes past the limit even though nothing more is handed on, which lets the caller
    // see that the file gave too much.
    EXPECT_GT(given, 10u);
    // A piece that would pass the end is not handed on in part.
    std::uint64_t given_too = 0;
    // Reset because count_them is used again and adds to the same total.
    taken = 0;
    const rgba_taker short_one = at_most(5, given_too, count_them);
    short_one(pixels, 3);
    short_one(pixels, 3);
    // 3 + 3 passes 5, so the second piece was dropped whole. This 2 would fit beside the 3 taken,
    // but nothing is handed on after an overrun, so the total stays 3.
    short_one(pixels, 2);
    EXPECT_EQ(taken, 3u);
    EXPECT_GT(given_too, 5u);
}

} // namespace
