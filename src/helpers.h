// Small shared pieces: the run options, the usage text and the C identifier rule.
#pragma once

#include <string>
#include <string_view>

// What the command line asked for. Exactly one of use2, use4, use8 is set
// after a successful parse; palout records "-p", which changes nothing.
struct run_options {
    int use2 = 0;
    int use4 = 0;
    int use8 = 0;
    int palout = 0;
};

// The generated file's line end: the platform's text line end, written by the
// formatter itself so that the file is written in binary mode, in large
// pieces, everywhere.
#if defined(_WIN32)
inline constexpr std::string_view line_end = "\r\n";
#else
inline constexpr std::string_view line_end = "\n";
#endif

// `text` with each "\n" made the platform's line end.
std::string platform_text(std::string_view text);

// Writes the usage text for the program invoked as `filename`.
void print_usage(const char* filename);

// Turns a base name into a valid C identifier: every byte that is not an ASCII
// letter, digit or '_' becomes '_', a leading digit gets '_' in front, an empty
// result is "_", and a C keyword or a name that <stdint.h> declares (which the
// generated file includes) gets '_' appended.
std::string c_identifier(std::string_view base);
