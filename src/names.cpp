#include "names.h"

std::string_view path_extension(std::string_view path)
{
    std::size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    const std::size_t sep = path.find_last_of("/\\");
    if (sep != std::string_view::npos && sep + 1 > start) {
        start = sep + 1;
    }
    const std::string_view last = path.substr(start);
    const std::size_t dot = last.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : last.substr(dot);
}

derived_names derive_names(std::string_view argument)
{
    derived_names names;
    names.echo = "file: " + std::string(argument) + " ";
    const std::string_view ext = path_extension(argument);
    if (ext.empty()) {
        names.justfile = argument;
        names.file = names.justfile + ".bmp";
    } else {
        names.file = argument;
        names.justfile = argument.substr(0, argument.size() - ext.size());
        names.echo += "strlen file: " + std::to_string(argument.size()) + " ";
        names.echo += "justfile: " + names.justfile + " ";
    }
    return names;
}

std::string output_name(const std::string& justfile)
{
    return justfile + ".c";
}
