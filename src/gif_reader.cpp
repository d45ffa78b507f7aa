#include "gif_reader.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include <gif_lib.h>

#include "image.h"
#include "input_file.h"

namespace {

// The file, read front to back by giflib.
struct gif_source {
    const input_file* in = nullptr;
    std::uint64_t offset = 0;
};

int read_gif(GifFileType* gif, GifByteType* to, int length)
{
    auto* source = static_cast<gif_source*>(gif->UserData);
    if (length <= 0) return 0;
    const std::size_t got = source->in->read_at(source->offset, to, static_cast<std::size_t>(length));
    source->offset += got;
    return static_cast<int>(got);
}

struct gif_closer {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using gif_file = std::unique_ptr<GifFileType, gif_closer>;

// What giflib's error means: a want of memory, or a broken file.
failure failure_of(int error)
{
    return fail(error == D_GIF_ERR_NOT_ENOUGH_MEM ? message::allocation_failed : message::gif_read_failed);
}

failure failure_of(const GifFileType* gif)
{
    return failure_of(gif->Error);
}

// Opens the file and reads its screen descriptor.
outcome open_gif(gif_source& source, gif_file& gif)
{
    int error = 0;
    gif.reset(DGifOpen(&source, read_gif, &error));
    if (!gif) return failure_of(error);
    return std::nullopt;
}

// Passes a frame's compressed data, or an extension's blocks.
bool skip_code(GifFileType* gif)
{
    int size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &size, &block) == GIF_ERROR) return false;
    while (block != nullptr) {
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
    }
    return true;
}

// An extension's blocks, the graphics control block among them read into
// `control`.
bool read_extension(GifFileType* gif, GraphicsControlBlock& control)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
        DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR) {
        return false;
    }
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
    return true;
}

// A frame's decoding costs its own pixels: one larger than the canvas is
// refused, so that the work follows the pixels the run holds; so is one of
// no pixels, which no decoder draws.
bool frame_fits(const GifFileType* gif)
{
    const GifImageDesc& d = gif->Image;
    const std::uint64_t pixels = std::uint64_t(d.Width) * std::uint64_t(d.Height);
    return pixels != 0 && pixels <= std::uint64_t(gif->SWidth) * std::uint64_t(gif->SHeight);
}

// Moves to the next frame's descriptor, reading the extensions before it
// into `control`; false at the end of the file (`ended`) or on an error.
bool next_frame(GifFileType* gif, GraphicsControlBlock& control, bool& ended)
{
    control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        switch (type) {
        case IMAGE_DESC_RECORD_TYPE:
            return DGifGetImageHeader(gif) != GIF_ERROR;
        case EXTENSION_RECORD_TYPE:
            if (!read_extension(gif, control)) return false;
            break;
        case TERMINATE_RECORD_TYPE:
            ended = true;
            return false;
        default:
            gif->Error = D_GIF_ERR_WRONG_RECORD;
            return false;
        }
    }
}

std::uint64_t canvas_pixels(const GifFileType* gif)
{
    return std::uint64_t(gif->SWidth) * std::uint64_t(gif->SHeight);
}

// The next frame's descriptor, counted in `frames`, or the end of the file
// (`ended`): a frame larger than the canvas is a broken file, and frames
// past the pixel limit are not counted further.
outcome frame_ahead(GifFileType* gif, GraphicsControlBlock& control, std::uint64_t& frames, bool& ended)
{
    if (!next_frame(gif, control, ended)) return ended ? std::nullopt : outcome(failure_of(gif));
    if (!frame_fits(gif)) return fail(message::gif_read_failed);
    if (++frames * canvas_pixels(gif) > max_image_pixels) return fail(message::allocation_failed);
    return std::nullopt;
}

// The first frame, or with `every_frame` each in turn, handed to `visit`
// once its descriptor is read (which must read or pass its data); a file
// without a frame is broken.
outcome each_frame(GifFileType* gif, bool every_frame, std::uint64_t& frames,
                   const std::function<outcome(const GraphicsControlBlock&)>& visit)
{
    for (;;) {
        GraphicsControlBlock control;
        bool ended = false;
        if (outcome failed = frame_ahead(gif, control, frames, ended)) return failed;
        if (ended) break;
        if (outcome failed = visit(control)) return failed;
        if (!every_frame) break;
    }
    return frames == 0 ? outcome(fail(message::gif_read_failed)) : std::nullopt;
}

} // namespace

outcome read_gif_sides(const input_file& in, bool every_frame, picture_sides& sides)
{
    gif_source source{&in, 0};
    gif_file gif;
    if (outcome failed = open_gif(source, gif)) return failed;
    const std::uint64_t canvas = canvas_pixels(gif.get());
    if (canvas > max_image_pixels) return fail(message::allocation_failed);
    if (canvas == 0) return fail(message::gif_read_failed);
    std::uint64_t frames = 0;
    // Only the frames after the first need the data before them passed.
    if (outcome failed = each_frame(gif.get(), every_frame, frames, [&](const GraphicsControlBlock&) {
            return !every_frame || skip_code(gif.get()) ? std::nullopt : outcome(failure_of(gif.get()));
        })) {
        return failed;
    }
    sides = {static_cast<std::uint32_t>(gif->SWidth),
             static_cast<std::uint32_t>(gif->SHeight * static_cast<std::uint64_t>(frames)),
             static_cast<std::uint32_t>(frames)};
    return std::nullopt;
}

namespace {

// The canvas frames are composed on, and what disposal needs.
struct canvas_state {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    pixel_buffer pixels;   // RGBA
    pixel_buffer previous; // the canvas before the frame, when its disposal puts it back
    pixel_buffer row;      // a frame's row of indices
};

// The frame's rows in the order the file holds them: an interlaced frame's
// four passes.
std::uint32_t row_of(std::uint32_t k, std::uint32_t height, bool interlaced)
{
    if (!interlaced) return k;
    constexpr std::uint32_t start[] = {0, 4, 2, 1};
    constexpr std::uint32_t step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const std::uint32_t in_pass = height > start[pass] ? (height - start[pass] + step[pass] - 1) / step[pass] : 0;
        if (k < in_pass) return start[pass] + k * step[pass];
        k -= in_pass;
    }
    return 0;
}

// Draws the frame whose descriptor was just read onto the canvas.
outcome draw_frame(GifFileType* gif, const GraphicsControlBlock& control, canvas_state& c)
{
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    if (map == nullptr) return fail(message::gif_read_failed);
    const auto width = static_cast<std::uint32_t>(d.Width);
    const auto height = static_cast<std::uint32_t>(d.Height);
    for (std::uint32_t k = 0; k < height; ++k) {
        if (DGifGetLine(gif, c.row.get(), static_cast<int>(width)) == GIF_ERROR) return failure_of(gif);
        const std::uint64_t y = std::uint64_t(d.Top) + row_of(k, height, d.Interlace);
        if (y >= c.height) continue;
        for (std::uint32_t x = 0; x < width; ++x) {
            const int index = c.row[x];
            if (index >= map->ColorCount) return fail(message::gif_read_failed);
            const std::uint64_t cx = std::uint64_t(d.Left) + x;
            if (index == control.TransparentColor || cx >= c.width) continue;
            std::uint8_t* p = c.pixels.get() + 4 * (y * c.width + cx);
            const GifColorType& colour = map->Colors[index];
            p[0] = colour.Red;
            p[1] = colour.Green;
            p[2] = colour.Blue;
            p[3] = 255;
        }
    }
    return std::nullopt;
}

// The frame's area cleared on the canvas, as its disposal to the background asks.
void clear_area(const GifImageDesc& d, canvas_state& c)
{
    const std::uint64_t left = std::min<std::uint64_t>(std::uint64_t(d.Left), c.width);
    const std::uint64_t right = std::min<std::uint64_t>(std::uint64_t(d.Left) + std::uint64_t(d.Width), c.width);
    const std::uint64_t bottom = std::min<std::uint64_t>(std::uint64_t(d.Top) + std::uint64_t(d.Height), c.height);
    for (std::uint64_t y = std::uint64_t(d.Top); y < bottom; ++y) {
        std::memset(c.pixels.get() + 4 * (y * c.width + left), 0, 4 * (right - left));
    }
}

// One frame: drawn, handed on, then disposed of.
outcome compose_frame(GifFileType* gif, const GraphicsControlBlock& control, canvas_state& c, const rgba_taker& take)
{
    const std::uint64_t bytes = 4 * std::uint64_t{c.width} * c.height;
    const bool put_back = control.DisposalMode == DISPOSE_PREVIOUS;
    if (put_back) {
        if (!c.previous) c.previous = allocate_pixel_bytes(std::uint64_t{c.width} * c.height, 4);
        if (!c.previous) return fail(message::allocation_failed);
        std::memcpy(c.previous.get(), c.pixels.get(), bytes);
    }
    if (outcome failed = draw_frame(gif, control, c)) return failed;
    take(c.pixels.get(), std::uint64_t{c.width} * c.height);
    if (put_back) {
        std::memcpy(c.pixels.get(), c.previous.get(), bytes);
    } else if (control.DisposalMode == DISPOSE_BACKGROUND) {
        clear_area(gif->Image, c);
    }
    return std::nullopt;
}

} // namespace

outcome decode_gif(const input_file& in, bool every_frame, const rgba_taker& take)
{
    gif_source source{&in, 0};
    gif_file gif;
    if (outcome failed = open_gif(source, gif)) return failed;
    canvas_state c;
    c.width = static_cast<std::uint32_t>(gif->SWidth);
    c.height = static_cast<std::uint32_t>(gif->SHeight);
    const std::uint64_t canvas = canvas_pixels(gif.get());
    if (canvas > max_image_pixels) return fail(message::allocation_failed);
    if (canvas == 0) return fail(message::gif_read_failed);
    c.pixels = allocate_pixel_bytes(canvas, 4);
    c.row = allocate_pixels(65536);
    if (!c.pixels || !c.row) return fail(message::allocation_failed);
    std::uint64_t frames = 0;
    return each_frame(gif.get(), every_frame, frames,
                      [&](const GraphicsControlBlock& control) { return compose_frame(gif.get(), control, c, take); });
}
