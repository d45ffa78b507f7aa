// The name rules: the input to open, the base name, the output name and the
// array names, all derived from the first argument as text.
#pragma once

#include <string>
#include <string_view>

// The extension of a path's last component: from its last '.' to the end,
// or empty. '/' and '\' separate components; "X:" in front is a drive.
std::string_view path_extension(std::string_view path);

// A path's last component less its extension: "gen/wifi-on.c" gives "wifi-on".
std::string_view path_stem(std::string_view path);

struct derived_names {
    std::string file;     // the input to open
    std::string justfile; // the base name
    std::string echo;     // what the console shows of them
};

derived_names derive_names(std::string_view argument);

std::string output_name(const std::string& justfile);

// The array names for a base name, as a valid C identifier: every byte that is
// not an ASCII letter, digit or '_' becomes '_', a leading digit gets '_' in
// front, an empty result is "_", and a C keyword or a name that <stdint.h>
// declares (which the generated file includes) gets '_' appended.
std::string c_identifier(std::string_view base);

// An identifier as the header's macros spell it: its ASCII letters in upper case.
std::string macro_case(std::string_view identifier);
