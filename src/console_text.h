// The console text: everything the program shows goes out through here, to
// standard output (or standard error, while an output goes there). The text is UTF-8 (on Windows the manifest makes
// UTF-8 the process code page, and names arrive in it). A Windows console is written in UTF-16, so that names outside
// ASCII show as they are whatever the console's code page, which stays as the shell had it; a file or a pipe gets the
// bytes.
#pragma once

#include <string_view>

// What a text is to the user: the steps of a run, a warning, or a failure's
// message. A quiet run shows only warnings and failures.
enum class text_kind { progress, warning, failure };

// From now on, every text goes to standard error: an output of the run goes
// to standard output, which then holds nothing else.
void move_console_to_standard_error();

// From now on, progress is not shown, and each line of a warning or a
// failure starts with `prefix` (the image's name and ": ", as a compiler's
// lines do).
void make_console_quiet(std::string_view prefix);

// From now on, a quiet run's warning and failure lines start with `prefix`
// (an image of a set's, or the set's).
void set_line_prefix(std::string_view prefix);

// Shows `text`: it leaves the process at once, so that a signal that ends the
// run loses nothing shown before it.
void show_text(std::string_view text, text_kind kind = text_kind::progress);

// Shows `text`; false when it or any text before it could not be written (a
// closed pipe, a full disk).
bool show_text_now(std::string_view text, text_kind kind = text_kind::progress);
