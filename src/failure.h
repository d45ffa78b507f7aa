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
    // A line that says why, shown after it (nothing by default).
    message because = message::said_already;
    std::vector<std::string> because_args;
    bool operator==(const failure&) const = default;
};

// What a stage ends with: nothing when it did its part.
using outcome = std::optional<failure>;

inline failure fail(message what, std::vector<std::string> args = {})
{
    return failure{what, std::move(args), message::said_already, {}};
}

// The failure's text, as the console shows it.
inline std::string failure_text(const failure& f)
{
    return say(f.what, f.args) + say(f.because, f.because_args);
}

// `f` with the line that says why.
inline failure because(failure f, message why, std::vector<std::string> args = {})
{
    f.because = why;
    f.because_args = std::move(args);
    return f;
}
