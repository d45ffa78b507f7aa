/*
 * Turns the first argument's text into file names and C identifiers without touching the file
 * system. The path functions build on one another: the extension is looked for only in the last
 * component, and the stem and the base name are what is left when it is cut off. The identifier
 * functions work byte by byte on ASCII, so the locale has no effect on them. The only state kept
 * between calls is a table of reserved names, built at its first use.
 */
#include "names.h"

#include <algorithm>
#include <array>
#include <vector>

#include "messages.h"

namespace {

// A path's last component: '/' and '\\' separate components, "X:" in front is a drive.
std::string_view last_component(std::string_view path)
{
    std::size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    const std::size_t sep = path.find_last_of("/\\");
    // The comparison matters for a path such as "/:x", whose separator lies before the drive
    // prefix's end: the start stays at 2 instead of moving back to 1.
    if (sep != std::string_view::npos && sep + 1 > start) {
        start = sep + 1;
    }
    return path.substr(start);
}

} // namespace

// The result is a view into `path`, so it lasts only as long as the caller's text. With "a.b/c" it
// is empty, as the dot belongs to a directory; ".bmp" is all extension, and "wifi." has the
// extension ".".
std::string_view path_extension(std::string_view path)
{
    const std::string_view last = last_component(path);
    const std::size_t dot = last.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : last.substr(dot);
}

std::string_view path_stem(std::string_view path)
{
    const std::string_view last = last_component(path);
    return last.substr(0, last.size() - path_extension(last).size());
}

derived_names derive_names(std::string_view argument)
{
    derived_names names;
    names.echo = say(message::echo_file, {argument});
    const std::string_view ext = path_extension(argument);
    // A lone final dot counts as an extension, so "wifi." is opened as given, while "wifi" becomes
    // "wifi.bmp".
    if (ext.empty()) {
        names.justfile = argument;
        names.file = names.justfile + ".bmp";
    } else {
        names.file = argument;
        // Directories stay in the base name: "img/wifi.bmp" gives "img/wifi", so the output name
        // built from it is "img/wifi.c".
        names.justfile = argument.substr(0, argument.size() - ext.size());
        names.echo += say(message::echo_length, {std::to_string(argument.size())});
        names.echo += say(message::echo_base, {names.justfile});
    }
    return names;
}

std::string output_name(const std::string& justfile)
{
    return justfile + ".c";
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
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        // The kind is spelt as in the macros and lowered for the types: "_LEAST8" gives
        // int_least8_t and INT_LEAST8_MAX.
        const auto add_family = [&all](const std::string& kind) { // "8", "_LEAST8", "PTR", "MAX", ...
            std::string lower = kind;
            for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            all.push_back("int" + lower + "_t");
            all.push_back("uint" + lower + "_t");
            for (const char* tail : {"_MIN", "_MAX", "_WIDTH"}) all.push_back("INT" + kind + tail);
            // No "_MIN" here, since <stdint.h> has none for unsigned types.
            for (const char* tail : {"_MAX", "_WIDTH"}) all.push_back("UINT" + kind + tail);
        };
        for (const char* n : {"8", "16", "32", "64"}) {
            add_family(n);
            add_family(std::string("_LEAST") + n);
            add_family(std::string("_FAST") + n);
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

// Takes an unsigned char, and a byte past ASCII fails every range, so a two-byte UTF-8 letter
// becomes two underscores in c_identifier.
bool is_identifier_byte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

std::string macro_case(std::string_view identifier)
{
    std::string upper(identifier);
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return upper;
}

std::string c_identifier(std::string_view base)
{
    std::string id;
    id.reserve(base.size() + 2);
    for (const char c : base) {
        id += is_identifier_byte(static_cast<unsigned char>(c)) ? c : '_';
    }
    // Must come before the test of the first character, which an empty string lacks.
    if (id.empty()) {
        return "_";
    }
    if (id.front() >= '0' && id.front() <= '9') {
        id.insert(id.begin(), '_');
    }
    // Tested last, on the finished text, because the replacements can themselves form a reserved
    // name: "static-assert" becomes "static_assert", then "static_assert_". One '_' is enough, as
    // no listed name ends in one.
    if (std::find(c_keywords.begin(), c_keywords.end(), id) != c_keywords.end() || is_stdint_name(id)) {
        id += '_';
    }
    return id;
}
