// A stage's failure: the message that says what went wrong, with its
// arguments. Every stage that can fail returns one, or nothing, and the run
// driver shows it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "messages.h"

struct failure {
    message what = message::said_already;
    std::vector<std::string> args;
    bool operator==(const failure&) const = default;
};

// What a stage ends with: nothing when it did its part.
using outcome = std::optional<failure>;

inline failure fail(message what, std::vector<std::string> args = {})
{
    return failure{what, std::move(args)};
}

// The failure's text, as the console shows it.
inline std::string failure_text(const failure& f)
{
    return say(f.what, f.args);
}
