// Writing the generated C source: puts the C layout, the bitmap numbers, the
// run pipeline and the output file together, and owns their console text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "bmp_header.h"
#include "helpers.h"
#include "pixel_rows.h"

// Where the bitmap numbers go; false when they could not be taken.
using text_sink = std::function<bool(const char* data, std::size_t size)>;

enum class body_outcome { written, input_failed, output_failed, out_of_memory };

// Writes the numbers of the bitmap array for all of `pixels` to `sink`. When
// memory for a run cannot be had, it goes on from the first run not yet
// written with fewer workers, down to the calling thread alone; out_of_memory
// only when even that fails.
// `above` counts the pixels whose index is `limit` or more.
body_outcome write_bitmap_body(const text_sink& sink, const run_options& options, const pixel_rows& pixels,
                               unsigned limit, std::uint64_t& above);

enum class write_outcome { written, input_failed, output_failed, out_of_memory };

// Announces and writes `of_name` whole, taking the pixels from `pixels` as it
// goes, or leaves it as it was and prints why. `input` is the file being
// converted, which the output may not replace; `palette` has `colours` entries.
write_outcome write_source_file(const run_options& options, const std::string& justfile, const std::string& of_name,
                                const std::string& input, std::uint32_t colours, const RGBQUAD* palette,
                                const pixel_rows& pixels);
