// Writing the generated C source to its file: the output side's console
// text, the output file, and the formatter's text going into it.
#pragma once

#include <string>

#include "image.h"
#include "pixel_mode.h"

class input_file;

enum class write_outcome { written, input_failed, output_failed, out_of_memory };

// Announces and writes `of_name` whole from `img`, or leaves it as it was and
// prints why. `input` is the file converted (which the output may not
// replace); `from_png` chooses its read message, for an input found changed
// since it was opened.
write_outcome write_source_file(const run_options& options, const std::string& justfile, const std::string& of_name,
                                const input_file& input, const std::string& input_name, bool from_png,
                                const image& img);
