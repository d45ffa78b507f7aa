#include "bmp_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <utility>

#if !defined(_WIN32)
#include <cerrno>
#include <unistd.h>
#endif

namespace {

// The stream's own buffer serves the headers; pixel rows are read in runs
// large enough to go straight to the caller's buffer.
constexpr std::size_t read_block_size = std::size_t{1} << 16;

std::uint16_t get16le(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t get32le(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int32_t get32le_signed(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(get32le(p));
}

// 64-bit offsets whatever the size of long.
int seek_to(std::FILE* f, std::uint64_t offset)
{
#if defined(_WIN32)
    return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET);
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET);
#endif
}

// The size of the open file, or -1 when it cannot be told.
std::int64_t file_size(std::FILE* f)
{
#if defined(_WIN32)
    const __int64 here = _ftelli64(f);
    if (here < 0 || _fseeki64(f, 0, SEEK_END) != 0) return -1;
    const __int64 end = _ftelli64(f);
    if (_fseeki64(f, here, SEEK_SET) != 0) return -1;
#else
    const off_t here = ftello(f);
    if (here < 0 || fseeko(f, 0, SEEK_END) != 0) {
        return -1;
    }
    const off_t end = ftello(f);
    if (fseeko(f, here, SEEK_SET) != 0) {
        return -1;
    }
#endif
    return end;
}

// Reads up to `room` bytes at `offset` into `to` and returns how many, 0 at
// the end or on an error. Positional reads leave the stream's position alone
// and run at once on several threads; where there are none, the stream is
// sought and read under `lock`.
std::size_t read_at_offset(std::FILE* f, std::mutex& lock, std::uint64_t offset, std::uint8_t* to, std::size_t room)
{
#if defined(_WIN32)
    const std::lock_guard held(lock);
    if (seek_to(f, offset) != 0) return 0;
    return std::fread(to, 1, room, f);
#else
    (void)lock;
    const int fd = fileno(f);
    std::size_t done = 0;
    while (done < room) {
        const ssize_t got = pread(fd, to + done, room - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
#endif
}

} // namespace

std::uint32_t entry_size(const BITMAPINFOHEADER& bmi)
{
    return bmi.biSize == core_header_size ? 3 : 4;
}

namespace {

// Prints the message of a failed stage and closes the input.
bool fail_input(bmp_file& bmp, const char* message)
{
    std::fputs(message, stdout);
    bmp.stream.reset();
    return false;
}

constexpr const char* allocation_error_message = "Error allocating temporary data buffer, is image too big?\n";

void append_component(std::string& line, const char* label, unsigned value, const char* after)
{
    char text[16];
    std::snprintf(text, sizeof text, "%s%u", label, value);
    line += text;
    line += value <= 9 ? "  " : value <= 99 ? " " : "";
    line += after;
}

} // namespace

BITMAPFILEHEADER parse_file_header(const std::uint8_t* bytes)
{
    BITMAPFILEHEADER bf;
    bf.bfType = get16le(bytes);
    bf.bfSize = get32le(bytes + 2);
    bf.bfReserved1 = get16le(bytes + 6);
    bf.bfReserved2 = get16le(bytes + 8);
    bf.bfOffBits = get32le(bytes + 10);
    return bf;
}

bool is_supported_header_size(std::uint32_t size)
{
    return size == core_header_size || (size >= 16 && size <= 64) || size == 108 || size == largest_header_size;
}

BITMAPINFOHEADER parse_info_header(const std::uint8_t* bytes, std::uint32_t size)
{
    BITMAPINFOHEADER bmi;
    bmi.biSize = size;
    if (size == core_header_size) {
        bmi.biWidth = get16le(bytes + 4);
        bmi.biHeight = get16le(bytes + 6);
        bmi.biPlanes = get16le(bytes + 8);
        bmi.biBitCount = get16le(bytes + 10);
        return bmi;
    }
    std::uint8_t full[largest_header_size] = {};
    std::memcpy(full, bytes, std::min<std::uint32_t>(size, sizeof full));
    bmi.biWidth = get32le_signed(full + 4);
    bmi.biHeight = get32le_signed(full + 8);
    bmi.biPlanes = get16le(full + 12);
    bmi.biBitCount = get16le(full + 14);
    bmi.biCompression = get32le(full + 16);
    bmi.biSizeImage = get32le(full + 20);
    bmi.biXPelsPerMeter = get32le_signed(full + 24);
    bmi.biYPelsPerMeter = get32le_signed(full + 28);
    bmi.biClrUsed = get32le(full + 32);
    bmi.biClrImportant = get32le(full + 36);
    return bmi;
}

std::uint32_t palette_length(const BITMAPFILEHEADER& bf, const BITMAPINFOHEADER& bmi)
{
    if (bmi.biBitCount == 8 && bmi.biClrUsed == 0) {
        // 0 means a full table, as far as it fits in front of the pixels.
        const std::uint64_t table_start = std::uint64_t{file_header_size} + bmi.biSize;
        const std::uint64_t room = bf.bfOffBits > table_start ? (bf.bfOffBits - table_start) / entry_size(bmi) : 0;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(room, max_palette_entries));
    }
    return std::min(bmi.biClrUsed, max_palette_entries);
}

bool read_bmp_headers(const std::string& file, bmp_file& bmp)
{
    bmp.stream.reset(std::fopen(file.c_str(), "rb"));
    if (!bmp.stream) {
        std::printf("Error opening input file %s\n", file.c_str());
        return false;
    }
    std::FILE* in = bmp.stream.get();
    // Large reads: the default buffer would take the pixels 4 KiB at a time.
    bmp.stream_buffer.reset(new (std::nothrow) char[read_block_size]);
    if (bmp.stream_buffer) {
        std::setvbuf(in, bmp.stream_buffer.get(), _IOFBF, read_block_size);
    }

    std::uint8_t header[file_header_size];
    if (std::fread(header, 1, sizeof header, in) != sizeof header) {
        return fail_input(bmp, "Error reading BMP header\n");
    }
    bmp.bf = parse_file_header(header);

    std::uint8_t info[largest_header_size];
    if (std::fread(info, 1, 4, in) != 4) {
        return fail_input(bmp, "Error reading BMP info\n");
    }
    const std::uint32_t size = get32le(info);
    if (!is_supported_header_size(size)) {
        std::printf("Unsupported BMP header size %u\n", size);
        bmp.stream.reset();
        return false;
    }
    if (std::fread(info + 4, 1, size - 4, in) != size - 4) {
        return fail_input(bmp, "Error reading BMP info\n");
    }
    bmp.bmi = parse_info_header(info, size);

    bmp.colours = palette_length(bmp.bf, bmp.bmi);
    std::printf("Number of colours used: %u\n", bmp.colours);

    // The table follows the header. One cut short by the end of the file reads as zeros.
    const std::uint32_t step = entry_size(bmp.bmi);
    std::uint8_t table[max_palette_entries * 4] = {};
    (void)std::fread(table, 1, std::size_t{bmp.colours} * step, in);
    for (std::uint32_t i = 0; i < bmp.colours; ++i) {
        const std::uint8_t* entry = table + std::size_t{step} * i;
        bmp.palette[i] = RGBQUAD{entry[0], entry[1], entry[2], step == 4 ? entry[3] : std::uint8_t{0}};
    }
    return true;
}

std::string palette_line(std::uint32_t index, const RGBQUAD& colour)
{
    char head[32];
    std::snprintf(head, sizeof head, "Colour: %u%s", index, index <= 9 ? " " : "");
    std::string line = head;
    append_component(line, " r:", colour.rgbRed, " ");
    append_component(line, "g:", colour.rgbGreen, " ");
    append_component(line, "b:", colour.rgbBlue, "\n");
    return line;
}

void list_palette(const bmp_file& bmp)
{
    for (std::uint32_t j = 0; j < bmp.colours; ++j) {
        std::fputs(palette_line(j, bmp.palette[j]).c_str(), stdout);
    }
}

bool check_image_format(const bmp_file& bmp)
{
    const BITMAPINFOHEADER& bmi = bmp.bmi;
    if (bmi.biBitCount != 8) {
        std::fputs("Only 8bpp BMP files are supported\n", stdout);
        return false;
    }
    if (bmi.biCompression != bi_rgb && bmi.biCompression != bi_rle8) {
        std::printf("Unsupported BMP compression %u\n", bmi.biCompression);
        return false;
    }
    // A negative height means rows stored top first, which RLE8 does not allow.
    if (bmi.biWidth < 0 || bmi.biHeight == INT32_MIN || (bmi.biHeight < 0 && bmi.biCompression == bi_rle8)) {
        std::printf("Invalid BMP dimensions %d x %d\n", static_cast<int>(bmi.biWidth), static_cast<int>(bmi.biHeight));
        return false;
    }
    return true;
}

namespace {

// Reads the RLE8 codes through from the pixel offset, as far as decoding
// goes, and indexes their rows. The stream stays open: ranges read their
// codes from it when they are taken.
bool read_rle8(bmp_file& bmp, pixel_source& pixels)
{
    std::FILE* in = bmp.stream.get();
    rle8_image& image = pixels.rle_image;
    image.width = pixels.width;
    image.height = pixels.height;
    const std::int64_t size = file_size(in);
    if (size < 0) {
        return fail_input(bmp, read_error_message);
    }
    const std::uint64_t offset = bmp.bf.bfOffBits;
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(size) > offset ? static_cast<std::uint64_t>(size) - offset : 0;
    const rle8_read read = [&](std::uint64_t at, std::uint8_t* to, std::size_t room) -> std::size_t {
        if (at >= bytes) return 0;
        return read_at_offset(in, pixels.stream_mutex, offset + at, to,
                              static_cast<std::size_t>(std::min<std::uint64_t>(room, bytes - at)));
    };
    const unsigned parts = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    switch (index_rle8(image, read, bytes, parts)) {
    case rle8_scan::complete:
        break;
    case rle8_scan::cut_short:
        return fail_input(bmp, read_error_message);
    case rle8_scan::out_of_memory:
        return fail_input(bmp, allocation_error_message);
    }
    pixels.rle = true;
    pixels.pixel_offset = offset;
    pixels.stream = std::move(bmp.stream);
    pixels.stream_buffer = std::move(bmp.stream_buffer);
    return true;
}

} // namespace

bool read_pixels(bmp_file& bmp, pixel_source& pixels)
{
    std::FILE* in = bmp.stream.get();
    const bool rle = bmp.bmi.biCompression == bi_rle8;
    const bool top_down = bmp.bmi.biHeight < 0;
    const auto width = static_cast<std::uint32_t>(bmp.bmi.biWidth);
    const auto height = static_cast<std::uint32_t>(top_down ? -std::int64_t{bmp.bmi.biHeight} : bmp.bmi.biHeight);

    // RLE8 rows carry no padding.
    const std::uint32_t padbytes = rle || width % 4 == 0 ? 0 : 4 - width % 4;
    if (padbytes != 0) {
        std::fputs("Width is not divisible by 4\n", stdout);
        std::printf("Ignoring %u padding bytes at each line\n", padbytes);
    }

    const std::uint64_t count = std::uint64_t{width} * height;
    if (count > UINT32_MAX) {
        return fail_input(bmp, allocation_error_message);
    }
    pixels.width = width;
    pixels.height = height;
    pixels.size = static_cast<std::uint32_t>(count);
    if (count == 0) {
        bmp.stream.reset();
        return true;
    }

    if (rle) {
        return read_rle8(bmp, pixels);
    }

    // Stored rows must be in the file before any of them is taken. The padding
    // behind the last stored row is never read, so it need not be there.
    const std::uint64_t stored_row = std::uint64_t{width} + padbytes;
    const std::int64_t size = file_size(in);
    const std::uint64_t end = bmp.bf.bfOffBits + (height - 1) * stored_row + width;
    if (size < 0 || end > static_cast<std::uint64_t>(size)) {
        return fail_input(bmp, read_error_message);
    }
    pixels.pixel_offset = bmp.bf.bfOffBits;
    pixels.stored_row = stored_row;
    pixels.top_down = top_down;
    pixels.stream = std::move(bmp.stream);
    pixels.stream_buffer = std::move(bmp.stream_buffer);
    return true;
}

namespace {

// Stored rows at least this long are read a row's needed part at a time: a
// range then touches few rows, and a span of whole rows would be mostly
// bytes it does not need.
constexpr std::uint64_t wide_row_bytes = 4096;

// Makes room for `bytes` in `scratch`; what it held is not kept.
bool make_room(pixel_scratch& scratch, std::uint64_t bytes)
{
    if (scratch.size >= bytes) return true;
    scratch.bytes.reset();
    scratch.size = 0;
    if (bytes > SIZE_MAX) return false;
    scratch.bytes.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bytes)]);
    if (!scratch.bytes) return false;
    scratch.size = bytes;
    return true;
}

// Copies `rows` rows of `width` bytes, one after another, from rows `step`
// bytes apart. Rows of a few bytes are copied with a fixed size, inline: a
// call to memcpy for each would cost more than the copy.
template <std::size_t width>
void copy_rows_of(std::uint8_t* to, const std::uint8_t* from, std::ptrdiff_t step, std::uint64_t rows)
{
    for (std::uint64_t i = 0; i < rows; ++i, to += width, from += step) std::memcpy(to, from, width);
}

using row_copier = void (*)(std::uint8_t*, const std::uint8_t*, std::ptrdiff_t, std::uint64_t);

template <std::size_t... widths>
constexpr std::array<row_copier, sizeof...(widths)> fixed_copiers(std::index_sequence<widths...>)
{
    return {copy_rows_of<widths + 1>...};
}

// Rows of 1 to 8 bytes.
constexpr auto short_row_copiers = fixed_copiers(std::make_index_sequence<8>{});

void copy_rows(std::uint8_t* to, const std::uint8_t* from, std::ptrdiff_t step, std::uint64_t width, std::uint64_t rows)
{
    if (width - 1 < short_row_copiers.size()) {
        short_row_copiers[width - 1](to, from, step, rows);
        return;
    }
    for (std::uint64_t i = 0; i < rows; ++i, to += width, from += step) std::memcpy(to, from, width);
}

// Reads `bytes` bytes of the input at `at` into `to`.
bool read_at(pixel_source& pixels, std::uint64_t at, std::size_t bytes, std::uint8_t* to)
{
    return read_at_offset(pixels.stream.get(), pixels.stream_mutex, at, to, bytes) == bytes;
}

} // namespace

take_result take_pixels(pixel_source& pixels, std::uint64_t first, std::uint64_t count, pixel_scratch& scratch,
                        std::uint8_t* into, const std::uint8_t*& where)
{
    if (pixels.memory != nullptr) {
        where = pixels.memory + first;
        return take_result::taken;
    }
    where = into;
    if (count == 0) {
        return take_result::taken;
    }
    // Rows r0..r1 in reading order hold the range, each from column x0(r) to
    // x1(r); in a bottom-up file they are stored in reverse.
    const std::uint64_t width = pixels.width;
    const std::uint64_t r0 = first / width;
    const std::uint64_t r1 = (first + count - 1) / width;
    const auto x0 = [&](std::uint64_t r) { return r == r0 ? first % width : 0; };
    const auto x1 = [&](std::uint64_t r) { return r == r1 ? (first + count - 1) % width + 1 : width; };
    if (pixels.rle) {
        const rle8_image& image = pixels.rle_image;
        const auto stored = [&](std::uint64_t r) { return static_cast<std::uint32_t>(pixels.height - 1 - r); };
        // Rows are decoded a group at a time from their codes, read in one
        // span of at most rle_group_bytes (unless one row needs more), so
        // that the codes are still in cache when they are decoded.
        std::uint64_t done = 0;
        for (std::uint64_t r = r0; r <= r1;) {
            rle8_span held{};
            std::uint64_t next = r;
            for (; next <= r1; ++next) {
                const rle8_span span = rle8_codes(image, stored(next), static_cast<std::uint32_t>(x0(next)),
                                                  static_cast<std::uint32_t>(x1(next)));
                if (span.begin == span.end) continue;
                const rle8_span joined =
                    held.begin == held.end ? span
                                           : rle8_span{std::min(held.begin, span.begin), std::max(held.end, span.end)};
                if (next > r && joined.end - joined.begin > pixels.rle_group_bytes) break;
                held = joined;
            }
            if (!make_room(scratch, held.end - held.begin)) return take_result::out_of_memory;
            const auto bytes = static_cast<std::size_t>(held.end - held.begin);
            if (bytes != 0 && !read_at(pixels, pixels.pixel_offset + held.begin, bytes, scratch.bytes.get())) {
                return take_result::read_failed;
            }
            for (; r < next; ++r) {
                decode_rle8_row(image, scratch.bytes.get(), held, stored(r), static_cast<std::uint32_t>(x0(r)),
                                static_cast<std::uint32_t>(x1(r)), into + done);
                done += x1(r) - x0(r);
            }
        }
        return take_result::taken;
    }
    const auto stored_index = [&](std::uint64_t r) { return pixels.top_down ? r : pixels.height - 1 - r; };
    if (pixels.top_down && pixels.stored_row == width) {
        // Rows without padding, stored in reading order: the range is one piece of the file.
        return read_at(pixels, pixels.pixel_offset + first, static_cast<std::size_t>(count), into)
                   ? take_result::taken
                   : take_result::read_failed;
    }
    if (pixels.stored_row >= wide_row_bytes) {
        // One lock for all the rows: other threads' reads between them would
        // cost the stream its buffered position.
        const std::lock_guard lock(pixels.stream_mutex);
        std::uint64_t done = 0;
        for (std::uint64_t r = r0; r <= r1; ++r) {
            const std::uint64_t at = pixels.pixel_offset + stored_index(r) * pixels.stored_row + x0(r);
            if (seek_to(pixels.stream.get(), at) != 0 ||
                std::fread(into + done, 1, x1(r) - x0(r), pixels.stream.get()) != x1(r) - x0(r)) {
                return take_result::read_failed;
            }
            done += x1(r) - x0(r);
        }
        return take_result::taken;
    }
    // Narrow rows: the whole stored span, padding and all, in one read, then
    // the rows copied out in reading order.
    const std::uint64_t low_row = std::min(stored_index(r0), stored_index(r1));
    const std::uint64_t high_row = std::max(stored_index(r0), stored_index(r1));
    const std::uint64_t span_start = low_row * pixels.stored_row;
    const std::uint64_t bytes = high_row * pixels.stored_row + width - span_start;
    if (!make_room(scratch, bytes)) return take_result::out_of_memory;
    if (!read_at(pixels, pixels.pixel_offset + span_start, static_cast<std::size_t>(bytes), scratch.bytes.get())) {
        return take_result::read_failed;
    }
    const std::uint8_t* first_row = scratch.bytes.get() + (stored_index(r0) - low_row) * pixels.stored_row;
    if (r0 == r1) {
        std::memcpy(into, first_row + x0(r0), count);
        return take_result::taken;
    }
    const auto stored_row = static_cast<std::ptrdiff_t>(pixels.stored_row);
    const std::ptrdiff_t step = pixels.top_down ? stored_row : -stored_row;
    const std::uint64_t head = width - x0(r0);
    std::memcpy(into, first_row + x0(r0), head);
    copy_rows(into + head, first_row + step, step, width, r1 - r0 - 1);
    std::memcpy(into + head + width * (r1 - r0 - 1), first_row + step * static_cast<std::ptrdiff_t>(r1 - r0), x1(r1));
    return take_result::taken;
}
