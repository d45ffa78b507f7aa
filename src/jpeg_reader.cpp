#include "jpeg_reader.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "image.h"
#include "input_file.h"

namespace {

constexpr std::size_t read_block = std::size_t{1} << 16;

// A progressive file may have any number of scans, each of which costs a
// pass over the whole image: more than this many is a hostile file.
constexpr int most_scans = 1000;

// The decoder's state: libjpeg's own, the source that reads the file in
// blocks, and where an error jumps to. Every failure ends in a long jump out
// of the library to the one frame that set it, which holds nothing that
// needs destroying.
struct jpeg_state {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    const input_file* in = nullptr;
    std::uint64_t offset = 0;
    std::unique_ptr<JOCTET[]> block;
    std::unique_ptr<JSAMPLE[]> rows;
    std::unique_ptr<JSAMPROW[]> pointers;
    message failed = message::said_already;
    bool created = false;

    jpeg_state() = default;
    jpeg_state(const jpeg_state&) = delete;
    jpeg_state& operator=(const jpeg_state&) = delete;
    ~jpeg_state()
    {
        if (created) jpeg_destroy_decompress(&info);
    }
};

jpeg_state& state_of(j_common_ptr info)
{
    return *static_cast<jpeg_state*>(info->client_data);
}

[[noreturn]] void stop(j_common_ptr info, message why)
{
    jpeg_state& s = state_of(info);
    s.failed = why;
    std::longjmp(s.jump, 1);
}

[[noreturn]] void on_error(j_common_ptr info)
{
    const int code = info->err->msg_code;
    stop(info, code == JERR_OUT_OF_MEMORY || code == JERR_WIDTH_OVERFLOW ? message::allocation_failed
                                                                         : message::jpeg_read_failed);
}

// Warnings that the pixels are not what the file meant (data cut short or
// corrupt) end the run; the others (an unknown JFIF version, bytes between
// markers) change no pixel.
void on_message(j_common_ptr info, int level)
{
    if (level >= 0) return;
    switch (info->err->msg_code) {
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_BOGUS_ICC:
        return;
    default:
        stop(info, message::jpeg_read_failed);
    }
}

void on_progress(j_common_ptr info)
{
    const auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > most_scans) stop(info, message::jpeg_read_failed);
}

void init_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr info)
{
    jpeg_state& s = state_of(reinterpret_cast<j_common_ptr>(info));
    const std::size_t got = s.in->read_at(s.offset, s.block.get(), read_block);
    // The data ends before the image does: the file is cut short.
    if (got == 0) stop(reinterpret_cast<j_common_ptr>(info), message::jpeg_read_failed);
    s.offset += got;
    info->src->next_input_byte = s.block.get();
    info->src->bytes_in_buffer = got;
    return TRUE;
}

void skip_input_data(j_decompress_ptr info, long count)
{
    if (count <= 0) return;
    jpeg_source_mgr& src = *info->src;
    auto n = static_cast<std::size_t>(count);
    if (n <= src.bytes_in_buffer) {
        src.next_input_byte += n;
        src.bytes_in_buffer -= n;
        return;
    }
    jpeg_state& s = state_of(reinterpret_cast<j_common_ptr>(info));
    s.offset += n - src.bytes_in_buffer;
    src.bytes_in_buffer = 0;
}

void term_source(j_decompress_ptr) {}

// Sets up the decoder's state on `in`; false when the memory for it cannot
// be had.
bool prepare(jpeg_state& s, const input_file& in)
{
    s.in = &in;
    s.block.reset(new (std::nothrow) JOCTET[read_block]);
    if (!s.block) return false;
    s.info.err = jpeg_std_error(&s.errors);
    s.errors.error_exit = on_error;
    s.errors.emit_message = on_message;
    s.info.client_data = &s;
    return true;
}

// Creates the decoder and reads the headers, checking them: what the
// converter takes, within the pixel limit. Called in the frame that set the
// jump.
bool read_headers(jpeg_state& s)
{
    jpeg_create_decompress(&s.info);
    s.created = true;
    s.source.init_source = init_source;
    s.source.fill_input_buffer = fill_input_buffer;
    s.source.skip_input_data = skip_input_data;
    s.source.resync_to_restart = jpeg_resync_to_restart;
    s.source.term_source = term_source;
    s.info.src = &s.source;
    s.progress.progress_monitor = on_progress;
    s.info.progress = &s.progress;
    jpeg_read_header(&s.info, TRUE);
    const jpeg_decompress_struct& info = s.info;
    // Grey, or colour as YCbCr or RGB.
    const bool grey = info.num_components == 1 && info.jpeg_color_space == JCS_GRAYSCALE;
    const bool colour =
        info.num_components == 3 && (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB);
    if (!grey && !colour) {
        s.failed = message::jpeg_colour_space;
    } else if (!within_pixel_limit(info.image_width, info.image_height)) {
        s.failed = message::allocation_failed;
    }
    return s.failed == message::said_already;
}

// Rows of RGBA at a time: at least one, about 64 Ki pixels, at most 256.
JDIMENSION rows_at_once(JDIMENSION width)
{
    const JDIMENSION rows = 65536 / std::max<JDIMENSION>(width, 1);
    return std::clamp<JDIMENSION>(rows, 1, 256);
}

// Decodes the rows into the state's buffer, handing each batch on. Called
// in the frame that set the jump: nothing here needs destroying.
bool decode_rows(jpeg_state& s, const rgba_taker& take)
{
    s.info.out_color_space = JCS_EXT_RGBA;
    s.info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&s.info);
    const JDIMENSION width = s.info.output_width;
    const JDIMENSION batch = rows_at_once(width);
    s.rows.reset(new (std::nothrow) JSAMPLE[std::size_t{batch} * width * 4]);
    s.pointers.reset(new (std::nothrow) JSAMPROW[batch]);
    if (!s.rows || !s.pointers) {
        s.failed = message::allocation_failed;
        return false;
    }
    for (JDIMENSION r = 0; r < batch; ++r) s.pointers[r] = s.rows.get() + std::size_t{r} * width * 4;
    while (s.info.output_scanline < s.info.output_height) {
        JDIMENSION got = 0;
        const JDIMENSION want = std::min<JDIMENSION>(batch, s.info.output_height - s.info.output_scanline);
        while (got < want) got += jpeg_read_scanlines(&s.info, s.pointers.get() + got, want - got);
        take(s.rows.get(), std::uint64_t{got} * width);
    }
    jpeg_finish_decompress(&s.info);
    return true;
}

// The headers, and with `take` the pixels: false once the state says why
// not. Everything it changes lives in the caller's state, which a long jump
// leaves as it was.
bool run(jpeg_state& s, const rgba_taker* take)
{
    if (setjmp(s.jump) != 0) return false;
    if (!read_headers(s)) return false;
    return take == nullptr || decode_rows(s, *take);
}

} // namespace

outcome read_jpeg_sides(const input_file& in, picture_sides& sides)
{
    jpeg_state s;
    if (!prepare(s, in)) return fail(message::allocation_failed);
    if (!run(s, nullptr)) return fail(s.failed);
    sides = {s.info.image_width, s.info.image_height, 1};
    return std::nullopt;
}

outcome decode_jpeg(const input_file& in, const rgba_taker& take)
{
    jpeg_state s;
    if (!prepare(s, in)) return fail(message::allocation_failed);
    if (!run(s, &take)) return fail(s.failed);
    return std::nullopt;
}
