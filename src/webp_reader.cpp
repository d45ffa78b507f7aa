/*
 * Loads a WebP file whole and hands its composed canvases, as RGBA, to a callback one at a time.
 * Both entry points take the same path through the demuxer, so the pixel limit is checked before
 * an animation decoder exists. The libwebp objects only point into the loaded bytes, so the vector
 * has to outlive them; it is declared before them and thus destroyed after them. A failure part
 * way through returns its message, but frames already handed over are not taken back.
 */
#include "webp_reader.h"

#include <memory>
#include <new>
#include <vector>

#include <webp/demux.h>

#include "image.h"
#include "input_file.h"

namespace {

// The most of a file read into memory.
constexpr std::int64_t most_bytes = std::int64_t{64} << 20;

// The file whole, or why not.
outcome read_whole(const input_file& in, std::vector<std::uint8_t>& data)
{
    const std::int64_t size = in.size();
    if (size < 0) return fail(message::webp_read_failed);
    if (size > most_bytes) return fail(message::allocation_failed);
    try {
        data.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return fail(message::allocation_failed);
    }
    // A short read is a failure too, as when the file shrinks after its size was asked.
    if (in.read_at(0, data.data(), data.size()) != data.size()) return fail(message::webp_read_failed);
    return std::nullopt;
}

struct demux_deleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct decoder_deleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

// The sides the demuxer tells: the canvas, and the frames asked for.
outcome sides_of(const WebPData& data, bool every_frame, picture_sides& sides)
{
    const std::unique_ptr<WebPDemuxer, demux_deleter> demux(WebPDemux(&data));
    if (!demux) return fail(message::webp_read_failed);
    const std::uint64_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const std::uint64_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    const std::uint64_t count = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
    if (width == 0 || height == 0 || count == 0) return fail(message::webp_read_failed);
    const std::uint64_t frames = every_frame ? count : 1;
    if (!within_pixel_limit(width, height * frames)) return fail(message::allocation_failed);
    // Frames count as stacked one below the other: 3 frames of 100 x 50 give sides of 100 x 150.
    sides = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height * frames),
             static_cast<std::uint32_t>(frames)};
    return std::nullopt;
}

} // namespace

outcome read_webp_sides(const input_file& in, bool every_frame, picture_sides& sides)
{
    std::vector<std::uint8_t> bytes;
    if (outcome failed = read_whole(in, bytes)) return failed;
    const WebPData data{bytes.data(), bytes.size()};
    return sides_of(data, every_frame, sides);
}

outcome decode_webp(const input_file& in, bool every_frame, const rgba_taker& take)
{
    std::vector<std::uint8_t> bytes;
    if (outcome failed = read_whole(in, bytes)) return failed;
    const WebPData data{bytes.data(), bytes.size()};
    picture_sides sides;
    if (outcome failed = sides_of(data, every_frame, sides)) return failed;
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return fail(message::webp_read_failed);
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const std::unique_ptr<WebPAnimDecoder, decoder_deleter> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) return fail(message::webp_read_failed);
    // The height covers all the frames, so it is divided back to one canvas, counted in pixels,
    // not bytes: 100 * (150 / 3) = 5000.
    const std::uint64_t canvas = std::uint64_t{sides.width} * (sides.height / sides.frames);
    for (std::uint32_t f = 0; f < sides.frames; ++f) {
        std::uint8_t* pixels = nullptr;
        int timestamp = 0;
        // The decoder owns the buffer and reuses it for the next frame, so the callback must be
        // done with the pixels, or have copied them, when it returns.
        if (!WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp)) return fail(message::webp_read_failed);
        take(pixels, canvas);
    }
    return std::nullopt;
}
