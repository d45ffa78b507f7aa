// Where a writer's text goes: a file, a string, anything that takes it piece
// by piece, so that what an output holds does not depend on where it goes.
#pragma once

#include <functional>
#include <string_view>

#include "failure.h"

// Takes the next piece; its failure when it could not.
using text_sink = std::function<outcome(std::string_view text)>;

// A writer of one output's whole text, from its first byte to its last.
using text_writer = std::function<outcome(const text_sink& sink)>;
