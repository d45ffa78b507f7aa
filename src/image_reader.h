// The input side of a run, for the kind of file its first bytes tell: a BMP's
// headers or a PNG's chunks up to the pixels, their listing on the console
// (and a BMP's padding notes), then the pixels, into the image record.
#pragma once

#include "failure.h"
#include "file_kind.h"
#include "image.h"

class input_file;

outcome read_image(const input_file& in, file_kind kind, image& img);
