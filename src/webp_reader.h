// WebP input through libwebp: lossy or lossless, with or without alpha, a
// still image or an animation, whose frames libwebp's animation decoder
// composes on a canvas that starts clear. The file is read whole, up to
// 64 MiB.
#pragma once

#include "failure.h"
#include "picture.h"

class input_file;

// The canvas's sides, and with `every_frame` its number of frames; past the
// pixel limit (the canvas times the frames), the allocation message.
outcome read_webp_sides(const input_file& in, bool every_frame, picture_sides& sides);

// The first frame's canvas, or every frame's, to `take`.
outcome decode_webp(const input_file& in, bool every_frame, const rgba_taker& take);
