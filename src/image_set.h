// A set: several images converted into one source with one palette. Their
// arrays' names, then their pixels, read into one indexer so that a colour
// has one entry in every image, and cut back into an image record each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "image.h"
#include "image_reader.h"

struct set_image {
    std::string given;                // the image as typed
    std::string identifier;           // its bitmap array's name
    image img;                        // its indices and the set's palette
    std::optional<frame_size> frames; // the frames it is cut into
};

struct image_set {
    std::string name;
    // The set's palette and the pixels the files make partly transparent,
    // once the images are cut out of it (no pixels of its own), and the
    // pixels of all the images: what the warnings count.
    image joined;
    std::uint64_t pixels = 0;
    std::vector<set_image> images;
};

// The bitmap arrays' names of a set `name` of `images`: each NAME_STEM as a
// C identifier, STEM the file name less its extension. Two that are equal,
// or that differ only in case (their header's macros would be equal), or one
// that is the palette's name, fail.
outcome name_set_images(const std::string& name, const std::vector<std::string_view>& images,
                        std::vector<std::string>& identifiers);

// What a set's run asks of its reading.
struct set_request {
    std::vector<std::string_view> images;
    read_request reading;
    bool preview = false; // the images are drawn side by side, which must fit the pixel limit too
};

// Reads the images of `set` (named already) as the request asks: for each, its
// sides and its console line; then, within the pixel limit, their pixels
// into one palette, which is listed. A quiet run's lines about one image start
// with that image, the others with the set's name.
outcome read_set(const set_request& request, image_set& set);
