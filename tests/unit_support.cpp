#include "unit_support.h"

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

run_options mode(int bits)
{
    run_options o;
    (bits == 8 ? o.use8 : bits == 4 ? o.use4 : o.use2) = 1;
    return o;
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
            check_image_format(headers.bmi) == format_status::supported &&
            pixels.open(in, headers) == rows_status::ready;
}

std::filesystem::path written(const std::filesystem::path& dir, const std::string& name, const bmp_fixture& fixture)
{
    const std::filesystem::path path = dir / name;
    write_file(path, build_bmp(fixture));
    return path;
}
