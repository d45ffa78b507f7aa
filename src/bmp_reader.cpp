#include "bmp_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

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

bool fail_pixel_read(bmp_file& bmp)
{
    std::fputs("error reading BMP data\n", stdout);
    bmp.stream.reset();
    return false;
}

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

BITMAPINFOHEADER parse_info_header(const std::uint8_t* bytes)
{
    BITMAPINFOHEADER bmi;
    bmi.biSize = get32le(bytes);
    bmi.biWidth = get32le_signed(bytes + 4);
    bmi.biHeight = get32le_signed(bytes + 8);
    bmi.biPlanes = get16le(bytes + 12);
    bmi.biBitCount = get16le(bytes + 14);
    bmi.biCompression = get32le(bytes + 16);
    bmi.biSizeImage = get32le(bytes + 20);
    bmi.biXPelsPerMeter = get32le_signed(bytes + 24);
    bmi.biYPelsPerMeter = get32le_signed(bytes + 28);
    bmi.biClrUsed = get32le(bytes + 32);
    bmi.biClrImportant = get32le(bytes + 36);
    return bmi;
}

std::uint32_t palette_length(const BITMAPFILEHEADER& bf, const BITMAPINFOHEADER& bmi)
{
    if (bmi.biBitCount == 8 && bmi.biClrUsed == 0) {
        // 0 means a full table, as far as it fits in front of the pixels.
        const std::uint32_t table_start = file_header_size + info_header_size;
        const std::uint32_t room = bf.bfOffBits > table_start ? (bf.bfOffBits - table_start) / 4 : 0;
        return std::min(room, max_palette_entries);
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

    std::uint8_t header[file_header_size];
    if (std::fread(header, 1, sizeof header, in) != sizeof header) {
        std::fputs("Error reading BMP header\n", stdout);
        bmp.stream.reset();
        return false;
    }
    bmp.bf = parse_file_header(header);

    std::uint8_t info[info_header_size];
    if (std::fread(info, 1, sizeof info, in) != sizeof info) {
        std::fputs("Error reading BMP info\n", stdout);
        bmp.stream.reset();
        return false;
    }
    bmp.bmi = parse_info_header(info);

    bmp.colours = palette_length(bmp.bf, bmp.bmi);
    std::printf("Number of colours used: %u\n", bmp.colours);

    // A table cut short by the end of the file reads as zeros.
    std::uint8_t table[max_palette_entries * 4] = {};
    (void)std::fread(table, 1, std::size_t{bmp.colours} * 4, in);
    for (std::uint32_t i = 0; i < bmp.colours; ++i) {
        const std::uint8_t* entry = table + 4 * i;
        bmp.palette[i] = RGBQUAD{entry[0], entry[1], entry[2], entry[3]};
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
    if (bmi.biWidth < 0 || bmi.biHeight < 0) {
        std::printf("Invalid BMP dimensions %d x %d\n", static_cast<int>(bmi.biWidth),
                    static_cast<int>(bmi.biHeight));
        return false;
    }
    return true;
}

bool read_pixels(bmp_file& bmp, pixel_buffer& pixels)
{
    std::FILE* in = bmp.stream.get();
    const auto width = static_cast<std::uint32_t>(bmp.bmi.biWidth);
    const auto height = static_cast<std::uint32_t>(bmp.bmi.biHeight);

    const std::uint32_t padbytes = width % 4 == 0 ? 0 : 4 - width % 4;
    if (padbytes != 0) {
        std::fputs("Width is not divisible by 4\n", stdout);
        std::printf("Ignoring %u padding bytes at each line\n", padbytes);
    }

    const std::uint64_t count = std::uint64_t{width} * height;
    if (count > UINT32_MAX) {
        std::fputs("Error allocating temporary data buffer, is image too big?\n", stdout);
        bmp.stream.reset();
        return false;
    }

    // The rows must be in the file before any memory is spent on them. The
    // padding behind the last stored row is never read, so it need not be there.
    const std::uint64_t stored_row = std::uint64_t{width} + padbytes;
    if (count != 0) {
        const std::int64_t size = file_size(in);
        const std::uint64_t end = bmp.bf.bfOffBits + (height - 1) * stored_row + width;
        if (size < 0 || end > static_cast<std::uint64_t>(size)) {
            return fail_pixel_read(bmp);
        }
    }

    pixels.data.reset(new (std::nothrow) std::uint8_t[count == 0 ? 1 : count]);
    if (!pixels.data) {
        std::fputs("Error allocating temporary data buffer, is image too big?\n", stdout);
        bmp.stream.reset();
        return false;
    }
    pixels.width = width;
    pixels.height = height;
    pixels.size = static_cast<std::uint32_t>(count);

    if (count != 0) {
        if (seek_to(in, bmp.bf.bfOffBits) != 0) {
            return fail_pixel_read(bmp);
        }
        // Rows are stored bottom first; each goes to its place from the top.
        std::uint8_t pad[4];
        for (std::uint32_t stored = 0; stored < height; ++stored) {
            std::uint8_t* row = pixels.data.get() + std::uint64_t{height - 1 - stored} * width;
            if (std::fread(row, 1, width, in) != width) {
                return fail_pixel_read(bmp);
            }
            if (stored + 1 < height && std::fread(pad, 1, padbytes, in) != padbytes) {
                return fail_pixel_read(bmp);
            }
        }
    }
    bmp.stream.reset();
    return true;
}
