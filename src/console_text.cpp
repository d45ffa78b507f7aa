#include "console_text.h"

#include <algorithm>
#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <windows.h>

#include <string>
#endif

namespace {

// Where the console text goes: standard output, or standard error while an
// output of the run goes to standard output.
bool to_standard_error = false;

#if defined(_WIN32)

// The console's stream, when it is a console.
HANDLE console_at(DWORD which)
{
    const HANDLE out = GetStdHandle(which);
    DWORD mode = 0;
    return out != INVALID_HANDLE_VALUE && out != nullptr && GetConsoleMode(out, &mode) ? out : nullptr;
}

HANDLE console_at_standard_output()
{
    static const HANDLE output = console_at(STD_OUTPUT_HANDLE);
    static const HANDLE error = console_at(STD_ERROR_HANDLE);
    return to_standard_error ? error : output;
}

// The text is in the process code page, as the names in it came: UTF-8
// where the manifest is honoured (Windows 10 1903 and later), the ANSI code
// page before.
bool write_console(HANDLE console, std::string_view text)
{
    if (text.empty()) return true;
    const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return false;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    for (std::size_t done = 0; done < wide.size();) {
        DWORD written = 0;
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 16384));
        if (!WriteConsoleW(console, wide.data() + done, piece, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

#endif

bool write_text(std::string_view text)
{
#if defined(_WIN32)
    if (const HANDLE console = console_at_standard_output()) return write_console(console, text);
#endif
    FILE* const stream = to_standard_error ? stderr : stdout;
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

// Whether every text so far has been written.
bool all_written = true;

bool quiet = false;
std::string line_prefix;
bool at_line_start = true;

// `text` with the prefix at the start of each of its lines.
std::string prefixed(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + line_prefix.size() * 2);
    for (const char c : text) {
        if (at_line_start) out += line_prefix;
        out += c;
        at_line_start = c == '\n';
    }
    return out;
}

} // namespace

void move_console_to_standard_error()
{
    to_standard_error = true;
}

void make_console_quiet(std::string_view prefix)
{
    quiet = true;
    line_prefix = prefix;
}

void set_line_prefix(std::string_view prefix)
{
    line_prefix = prefix;
}

void show_text(std::string_view text, text_kind kind)
{
    if (quiet && kind == text_kind::progress) return;
    if (!(quiet ? write_text(prefixed(text)) : write_text(text))) all_written = false;
}

bool show_text_now(std::string_view text, text_kind kind)
{
    show_text(text, kind);
    return all_written;
}
