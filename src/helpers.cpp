#include "helpers.h"

#include <algorithm>
#include <array>
#include <cstdio>

void print_usage(const char* filename)
{
    std::printf("%s: usage:\n\t%s infile -2/-4 [-p]\nwhere\n\tinfile is an 8bpp Microsoft(tm) BMP file\n"
                "\t-2 will generate 2-bit colors\n\t-4 will generate 4-bit colors\n"
                "\t-p will include palette in output\n",
                filename, filename);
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
        id += is_identifier_byte(static_cast<unsigned char>(c)) ? c : '_';
    }
    if (id.empty()) {
        return "_";
    }
    if (id.front() >= '0' && id.front() <= '9') {
        id.insert(id.begin(), '_');
    }
    if (std::find(c_keywords.begin(), c_keywords.end(), id) != c_keywords.end()) {
        id += '_';
    }
    return id;
}
