#include "unit_support.h"

#include "c_layout.h"

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

run_options mode(int bits)
{
    run_options o;
    o.mode = bits == 8 ? pixel_mode::bits8 : bits == 4 ? pixel_mode::bits4 : pixel_mode::bits2;
    return o;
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
    ready = in.open(path.string()) && read_bmp_headers(in, headers) == header_status::read &&
            check_image_format(headers.bmi) == format_status::supported;
    status = ready ? decode_bmp(in, headers, pixels) : decode_status::read_failed;
    ready = ready && status == decode_status::decoded;
}

std::filesystem::path written(const std::filesystem::path& dir, const std::string& name, const bmp_fixture& fixture)
{
    const std::filesystem::path path = dir / name;
    write_file(path, build_bmp(fixture));
    return path;
}
