/*
 * Gives the run its text utilities: line ends for generated text, the usage message, and names fit
 * for C arrays. The naming works in stages, replacing bytes, then mending the front, then looking
 * the result up among the C keywords and a list of <stdint.h> names built on first use.
 */
#include "helpers.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "console_text.h"

std::string platform_text(std::string_view text)
{
    // The text must come with bare "\n": where the line end is "\r\n", a "\r\n" already in it
    // would become "\r\r\n".
    if (line_end == "\n") return std::string(text);
    std::string out;
    // An eighth more is only a guess at the room the longer line ends take; the string still grows
    // when lines are short.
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

void print_usage(const char* filename)
{
    // `filename` must not be null, since a string cannot be built from a null pointer.
    const std::string name = filename;
    show_text(name + ": usage:\n\t" + name +
              " infile -2/-4 [-p]\nwhere\n\tinfile is an 8bpp Microsoft(tm) BMP file\n"
              "\t-2 will generate 2-bit colors\n\t-4 will generate 4-bit colors\n"
              "\t-p will include palette in output\n");
}

namespace {

// The keywords of C23, the underscore-capital spellings included.
constexpr std::array<std::string_view, 59> c_keywords = {
    "_Alignas",
    "_Alignof",
    "_Atomic",
    "_BitInt",
    "_Bool",
    "_Complex",
    "_Decimal128",
    "_Decimal32",
    "_Decimal64",
    "_Generic",
    "_Imaginary",
    "_Noreturn",
    "_Static_assert",
    "_Thread_local",
    "alignas",
    "alignof",
    "auto",
    "bool",
    "break",
    "case",
    "char",
    "const",
    "constexpr",
    "continue",
    "default",
    "do",
    "double",
    "else",
    "enum",
    "extern",
    "false",
    "float",
    "for",
    "goto",
    "if",
    "inline",
    "int",
    "long",
    "nullptr",
    "register",
    "restrict",
    "return",
    "short",
    "signed",
    "sizeof",
    "static",
    "static_assert",
    "struct",
    "switch",
    "thread_local",
    "true",
    "typedef",
    "typeof",
    "typeof_unqual",
    "union",
    "unsigned",
    "void",
    "volatile",
    "while",
};

// Whether `id` is a name that <stdint.h> declares: the exact-width, least,
// fast, pointer and greatest-width types, their limit, width and constant
// macros, and the limits of the other integer types it describes.
bool is_stdint_name(std::string_view id)
{
    // Built once, on the first call, and kept for the rest of the run.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        // For "_LEAST8" this adds int_least8_t and uint_least8_t, then INT_LEAST8_MIN,
        // INT_LEAST8_MAX, UINT_LEAST8_MAX and the widths. The unsigned family has no _MIN.
        const auto add_family = [&all](const std::string& kind) { // "8", "_LEAST8", "PTR", "MAX", ...
            std::string lower = kind;
            for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            all.push_back("int" + lower + "_t");
            all.push_back("uint" + lower + "_t");
            for (const char* tail : {"_MIN", "_MAX", "_WIDTH"}) all.push_back("INT" + kind + tail);
            for (const char* tail : {"_MAX", "_WIDTH"}) all.push_back("UINT" + kind + tail);
        };
        for (const char* n : {"8", "16", "32", "64"}) {
            add_family(n);
            add_family(std::string("_LEAST") + n);
            add_family(std::string("_FAST") + n);
            // The constant macros exist for the plain widths only, so they stay outside
            // add_family.
            all.push_back(std::string("INT") + n + "_C");
            all.push_back(std::string("UINT") + n + "_C");
        }
        add_family("PTR");
        add_family("MAX");
        all.insert(all.end(), {"INTMAX_C", "UINTMAX_C"});
        for (const char* limit : {"PTRDIFF", "SIG_ATOMIC", "WCHAR", "WINT"}) {
            for (const char* tail : {"_MIN", "_MAX", "_WIDTH"}) all.push_back(std::string(limit) + tail);
        }
        all.insert(all.end(), {"SIZE_MAX", "SIZE_WIDTH"});
        return all;
    }();
    return std::find(names.begin(), names.end(), id) != names.end();
}

// Explicit ASCII ranges keep the answer the same in every locale, which isalnum would not.
bool is_identifier_byte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

std::string c_identifier(std::string_view base)
{
    std::string id;
    id.reserve(base.size() + 2);
    for (const char c : base) {
        // Replacement goes byte by byte, so a two-byte UTF-8 letter becomes "__". Different bases
        // can meet in one name: "a-b" and "a b" both give "a_b".
        id += is_identifier_byte(static_cast<unsigned char>(c)) ? c : '_';
    }
    if (id.empty()) {
        // Returning here also keeps front() below from being called on an empty string.
        return "_";
    }
    if (id.front() >= '0' && id.front() <= '9') {
        id.insert(id.begin(), '_');
    }
    // Looked up last, because the replacement can itself make a reserved name: "int8-t" becomes
    // "int8_t", then "int8_t_". One underscore is enough, as no listed name ends in one.
    if (std::find(c_keywords.begin(), c_keywords.end(), id) != c_keywords.end() || is_stdint_name(id)) {
        id += '_';
    }
    return id;
}
