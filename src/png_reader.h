// PNG input through libspng: the header and, for an indexed PNG, its palette;
// then an indexed PNG's indices decoded whole into the image record, or any
// other PNG's pixels as 8-bit RGBA.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "failure.h"
#include "image.h"

class byte_stream;
class input_file;
struct spng_ctx;

struct png_header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    bool indexed = false; // colour type 3
    bool interlaced = false;
    palette_table palette; // an indexed PNG's PLTE entries, with tRNS's alpha
};

class png_decoder {
public:
    png_decoder();
    ~png_decoder();
    png_decoder(const png_decoder&) = delete;
    png_decoder& operator=(const png_decoder&) = delete;

    // Reads the chunks up to the pixel data; fails with the read message for
    // a file that breaks the format.
    outcome read_header(const input_file& in);
    const png_header& header() const { return header_; }

    // Decodes the pixels, and the chunks after them to the end, into `img`
    // (its size, palette and indices). Past the pixel limit it fails with the
    // allocation message, before anything is decoded.
    outcome decode(image& img);

    // Decodes the pixels of any PNG, and the chunks after them, as 8-bit RGBA
    // handed to `take` a row at a time, top row first (an interlaced image's
    // all at once, once its passes are in), with the same limit. With
    // `whole`, 4 bytes a pixel of the taker's own, each row is decoded into
    // its place there.
    outcome decode_rgba(const std::function<void(const std::uint8_t* rows, std::uint32_t count)>& take,
                        std::uint8_t* whole = nullptr);

private:
    static int read_stream(spng_ctx* ctx, void* user, void* to, std::size_t length);

    spng_ctx* ctx_ = nullptr;
    std::unique_ptr<byte_stream> stream_;
    png_header header_;
};
