// The name rules: the input, the base name, the output name and the echo.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "names.h"

namespace {

// Runs a table of command-line arguments through derive_names and checks the input file, the base
// name and the echoed text it gives. The base name then goes into output_name, which must add ".c"
// to it. Separate tests check path_stem, which drops folders and drives that the base name keeps,
// and very long arguments. The checks work on strings alone and open no image.
struct name_case {
    const char* argument;
    const char* file;
    const char* justfile;
    // An argument with an extension is echoed with the length of its file name and its base name,
    // so "logo.bmp" gives 8 and "logo"; one without shows only the argument. The trailing space is
    // part of the text.
    const char* echo;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// name_case.
void PrintTo(const name_case& c, std::ostream* os)
{
    *os << '"' << c.argument << '"';
}

class Names : public testing::TestWithParam<name_case> {};

TEST_P(Names, DerivesInputBaseAndEcho)
{
    const name_case& c = GetParam();
    const derived_names names = derive_names(c.argument);
    EXPECT_EQ(names.file, c.file);
    EXPECT_EQ(names.justfile, c.justfile);
    EXPECT_EQ(names.echo, c.echo);
    EXPECT_EQ(output_name(names.justfile), std::string(c.justfile) + ".c");
}

// Only a dot in the last component starts an extension: "old.set/logo" gains ".bmp", while
// "a.tar.gz" loses just ".gz". A bare final dot counts too, so "logo." stays the file name.
INSTANTIATE_TEST_SUITE_P(
    Table, Names,
    testing::Values(
        name_case{"logo", "logo.bmp", "logo", "file: logo "},
        name_case{"logo.bmp", "logo.bmp", "logo", "file: logo.bmp strlen file: 8 justfile: logo "},
        name_case{"art/logo.bmp", "art/logo.bmp", "art/logo", "file: art/logo.bmp strlen file: 12 justfile: art/logo "},
        name_case{"logo.jpeg", "logo.jpeg", "logo", "file: logo.jpeg strlen file: 9 justfile: logo "},
        name_case{"logo.x", "logo.x", "logo", "file: logo.x strlen file: 6 justfile: logo "},
        name_case{"logo.", "logo.", "logo", "file: logo. strlen file: 5 justfile: logo "},
        name_case{"a.bc", "a.bc", "a", "file: a.bc strlen file: 4 justfile: a "},
        name_case{"a.b", "a.b", "a", "file: a.b strlen file: 3 justfile: a "},
        name_case{".bmp", ".bmp", "", "file: .bmp strlen file: 4 justfile:  "}, name_case{"", ".bmp", "", "file:  "},
        name_case{"a.tar.gz", "a.tar.gz", "a.tar", "file: a.tar.gz strlen file: 8 justfile: a.tar "},
        name_case{"old.set/logo", "old.set/logo.bmp", "old.set/logo", "file: old.set/logo "},
        name_case{"old.set\\logo", "old.set\\logo.bmp", "old.set\\logo", "file: old.set\\logo "},
        name_case{"dir\\logo.bmp", "dir\\logo.bmp", "dir\\logo",
                  "file: dir\\logo.bmp strlen file: 12 justfile: dir\\logo "},
        name_case{"x.y/", "x.y/.bmp", "x.y/", "file: x.y/ "},
        name_case{"C:logo", "C:logo.bmp", "C:logo", "file: C:logo "},
        name_case{"C:logo.bmp", "C:logo.bmp", "C:logo", "file: C:logo.bmp strlen file: 10 justfile: C:logo "},
        // The drive is no part of a component, dots and all.
        name_case{".:x", ".:x.bmp", ".:x", "file: .:x "},
        name_case{"100%s.bmp", "100%s.bmp", "100%s", "file: 100%s.bmp strlen file: 9 justfile: 100%s "}));

// The stem that names an output's arrays: the last component less its
// extension, whichever separator and drive stand before it.
TEST(Names, OutputStemIsTheLastComponentLessItsExtension)
{
    // The cut is at the last dot, so "icon.v2.c" keeps "icon.v2"; a path with nothing before that
    // dot, or ending in a separator, gives an empty stem.
    const std::pair<const char*, const char*> stems[] = {
        {"gen/wifi-on.c", "wifi-on"},
        {"icon.v2.c", "icon.v2"},
        {"gen\\logo.c", "logo"},
        {"C:logo.c", "logo"},
        {"out/9", "9"},
        {"old.set/x", "x"},
        {"gen/.c", ""},
        {"gen/", ""},
    };
    for (const auto& [path, stem] : stems) EXPECT_EQ(path_stem(path), stem) << path;
}

TEST(Names, LongArgumentsAreKeptWhole)
{
    // With ".bmp" the argument is 5004 characters, so a shorter fixed buffer would show up as a
    // cut name.
    const std::string stem(5000, 'n');
    const derived_names names = derive_names(stem + ".bmp");
    EXPECT_EQ(names.justfile, stem);
    EXPECT_EQ(names.file, stem + ".bmp");
    EXPECT_EQ(output_name(names.justfile), stem + ".c");
}

} // namespace
