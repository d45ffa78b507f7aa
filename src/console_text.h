// The console text: everything the program shows goes out through here, to
// standard output. The text is UTF-8 (on Windows the manifest makes UTF-8 the
// process code page, and names arrive in it). A Windows console is written in
// UTF-16, so that names outside ASCII show as they are whatever the console's
// code page, which stays as the shell had it; a file or a pipe gets the bytes.
#pragma once

#include <string_view>

// Shows `text`; buffered, as standard output is.
void show_text(std::string_view text);

// Shows `text` and makes sure all of the console text has left the process:
// false when it could not (a closed pipe, a full disk).
bool show_text_now(std::string_view text);
