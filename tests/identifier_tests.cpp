// The C identifier rule for the array names.
#include <gtest/gtest.h>

#include "names.h"

namespace {

// `base` is the name as given, `identifier` the array name it must become.
struct identifier_case {
    const char* base;
    const char* identifier;
};

// The quotes keep the empty base visible in a failure message.
void PrintTo(const identifier_case& c, std::ostream* os)
{
    *os << '"' << c.base << '"';
}

class Identifier : public testing::TestWithParam<identifier_case> {};

// Both strings are compared whole, so a missing or an extra underscore fails.
TEST_P(Identifier, MakesValidCIdentifier)
{
    EXPECT_EQ(c_identifier(GetParam().base), GetParam().identifier);
}

// The rows pin down four rules. Each byte that an identifier cannot hold becomes one underscore,
// so the two-byte é gives two. A digit in front gets an underscore before it, but the 9 in
// `C__art_9` does not. A keyword or a name from <stdint.h> gets one behind it, matched with case:
// `int` changes, `Int` does not. An empty base gives a lone underscore. No name generator is
// passed, since bases such as `a-b+c` are not valid test names; the cases go by number.
INSTANTIATE_TEST_SUITE_P(
    Table, Identifier,
    testing::Values(
        identifier_case{"logo", "logo"}, identifier_case{"art/logo", "art_logo"}, identifier_case{"my logo", "my_logo"},
        identifier_case{"9lives", "_9lives"}, identifier_case{"int", "int_"}, identifier_case{"", "_"},
        identifier_case{"logo.v2", "logo_v2"}, identifier_case{"a-b+c", "a_b_c"},
        identifier_case{"caf\xc3\xa9", "caf__"}, identifier_case{"_Bool", "_Bool_"},
        identifier_case{"_Thread_local", "_Thread_local_"}, identifier_case{"typeof_unqual", "typeof_unqual_"},
        identifier_case{"nullptr", "nullptr_"}, identifier_case{"Int", "Int"}, identifier_case{"while_", "while_"},
        identifier_case{"..", "__"}, identifier_case{"C:\\art\\9", "C__art_9"}, identifier_case{"0", "_0"},
        // what <stdint.h> declares, and names beside them that it does not
        identifier_case{"uint8_t", "uint8_t_"}, identifier_case{"int64_t", "int64_t_"},
        identifier_case{"int_least16_t", "int_least16_t_"}, identifier_case{"uint_fast32_t", "uint_fast32_t_"},
        identifier_case{"intptr_t", "intptr_t_"}, identifier_case{"uintmax_t", "uintmax_t_"},
        identifier_case{"INT8_MAX", "INT8_MAX_"}, identifier_case{"INT8_MIN", "INT8_MIN_"},
        identifier_case{"UINT16_MAX", "UINT16_MAX_"}, identifier_case{"INT_FAST64_MIN", "INT_FAST64_MIN_"},
        identifier_case{"UINT_LEAST8_WIDTH", "UINT_LEAST8_WIDTH_"}, identifier_case{"INTPTR_MAX", "INTPTR_MAX_"},
        identifier_case{"UINTMAX_MAX", "UINTMAX_MAX_"}, identifier_case{"INT32_C", "INT32_C_"},
        identifier_case{"UINTMAX_C", "UINTMAX_C_"}, identifier_case{"PTRDIFF_MIN", "PTRDIFF_MIN_"},
        identifier_case{"SIG_ATOMIC_WIDTH", "SIG_ATOMIC_WIDTH_"}, identifier_case{"SIZE_MAX", "SIZE_MAX_"},
        identifier_case{"WCHAR_MAX", "WCHAR_MAX_"}, identifier_case{"WINT_MIN", "WINT_MIN_"},
        identifier_case{"uint8", "uint8"}, identifier_case{"UINT8_MIN", "UINT8_MIN"},
        identifier_case{"SIZE_MIN", "SIZE_MIN"}, identifier_case{"int7_t", "int7_t"},
        identifier_case{"Uint8_t", "Uint8_t"}));

} // namespace
