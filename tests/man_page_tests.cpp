// The manual page documents every message the converter prints: each fixed
// part of each text in the message table stands in the page's source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bmp_builder.h"
#include "messages.h"

namespace {

// The page's source with its escaped hyphens plain, as the messages have them.
std::string page_text()
{
    std::string page = read_file(MAN_PAGE);
    for (std::size_t at = 0; (at = page.find("\\-", at)) != std::string::npos;) page.erase(at, 1);
    return page;
}

// The fixed parts of a message: the text between its conversions, line ends
// and tabs, with the spaces at their ends left off.
std::vector<std::string> fixed_parts(std::string_view text)
{
    std::vector<std::string> parts;
    std::string part;
    const auto end_part = [&] {
        const std::size_t first = part.find_first_not_of(' ');
        if (first != std::string::npos) parts.push_back(part.substr(first, part.find_last_not_of(' ') - first + 1));
        part.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size()) {
            end_part();
            ++i;
        } else if (text[i] == '\n' || text[i] == '\t') {
            end_part();
        } else {
            part += text[i];
        }
    }
    end_part();
    return parts;
}

TEST(ManPage, NamesEveryMessage)
{
    const std::string page = page_text();
    for (const message_entry& entry : message_table()) {
        for (const std::string& part : fixed_parts(entry.text)) {
            EXPECT_NE(page.find(part), std::string::npos)
                << "\"" << part << "\" of message " << static_cast<int>(entry.id);
        }
    }
}

// The walk itself: a part the page lacks is found missing.
TEST(ManPage, FixedPartsAreWhatStandsBetweenConversions)
{
    EXPECT_EQ(fixed_parts("Ignoring %d padding bytes at each line\n"),
              (std::vector<std::string>{"Ignoring", "padding bytes at each line"}));
    EXPECT_EQ(fixed_parts("%s: usage:\n\t%s infile"), (std::vector<std::string>{": usage:", "infile"}));
}

} // namespace
