// The name rules: the input to open, the base name and the output name, all
// derived from the first argument as text.
#pragma once

#include <string>
#include <string_view>

// The extension of a path's last component: from its last '.' to the end,
// or empty. '/' and '\' separate components; "X:" in front is a drive.
std::string_view path_extension(std::string_view path);

struct derived_names {
    std::string file;     // the input to open
    std::string justfile; // the base name
    std::string echo;     // what the console shows of them
};

derived_names derive_names(std::string_view argument);

std::string output_name(const std::string& justfile);
