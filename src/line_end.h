// The line end of the generated text files: the platform's text line end,
// which the text carries itself, so that the files are written in binary
// mode, in large pieces, everywhere.
#pragma once

#include <string>
#include <string_view>

#if defined(_WIN32)
inline constexpr std::string_view line_end = "\r\n";
#else
inline constexpr std::string_view line_end = "\n";
#endif

// `text` with each "\n" made the platform's line end.
inline std::string platform_text(std::string_view text)
{
    if (line_end == "\n") return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n') {
            out += line_end;
        } else {
            out += c;
        }
    }
    return out;
}
