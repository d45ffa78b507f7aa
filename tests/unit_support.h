// What the unit tests share: the run options of a mode, a fresh folder, and
// an image file opened as the converter opens it.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "bmp_header.h"
#include "bmp_pixels.h"
#include "failure.h"
#include "image.h"
#include "input_file.h"
#include "pixel_mode.h"

pixel_mode mode(int bits);

// A failure as its text, in the tests' messages.
void PrintTo(const failure& f, std::ostream* os);

// Generated text with the platform's line ends made "\n" again; on Windows a
// lone "\n" or "\r" is marked, so that a comparison shows it.
std::string with_lf(const std::string& text);

// An empty folder of this name for this test process.
std::filesystem::path fresh_unit_dir(const std::string& name);

// An image file with its headers read and its pixels decoded; ready is
// false when any of that failed, and status says how decoding ended.
struct opened_image {
    input_file in;
    bmp_headers headers;
    image pixels;
    outcome status = fail(message::bmp_read_failed);
    bool ready = false;

    explicit opened_image(const std::filesystem::path& path);
};

// `fixture` written to `name` in `dir`.
std::filesystem::path written(const std::filesystem::path& dir, const std::string& name, const bmp_fixture& fixture);

// `pixels` (reading order, rows of `width`) as an image record.
image image_of(const std::vector<std::uint8_t>& pixels, std::uint32_t width);
