// GIF input through giflib, as a truecolour picture (its colour tables are
// not kept): the first frame, or every frame of an animation, each composed
// on a canvas that starts clear, as ImageMagick's -coalesce composes them:
// a frame's pixels copied onto the canvas but where its transparent index
// leaves the canvas as it was, then the frame disposed of as it asks (left,
// its area cleared, or the canvas put back as it was before it).
#pragma once

#include "failure.h"
#include "picture.h"

class input_file;

// The canvas's sides, and with `every_frame` the number of frames, counted
// without decoding them; past the pixel limit (the canvas times the frames),
// the allocation message.
outcome read_gif_sides(const input_file& in, bool every_frame, picture_sides& sides);

// The first frame's canvas, or every frame's, to `take`, one canvas after
// another.
outcome decode_gif(const input_file& in, bool every_frame, const rgba_taker& take);
