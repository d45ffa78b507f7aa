// What kind of file the input is, told by its first bytes, whatever its name.
#pragma once

#include "messages.h"

class input_file;

// png: it starts as the PNG signature does, with 0x89 and "PNG" (the rest of
// the signature, CR LF, 0x1A, LF, is checked by the decoder, so that a PNG
// whose line ends a transfer has changed is reported as a broken PNG rather
// than as a strange BMP). jpeg, gif, webp: it starts as such a file does
// (FF D8 FF; GIF87a or GIF89a; RIFF, a size, WEBP). other: it starts as a
// TIFF or QOI file does. bmp: anything else, which the BMP reader checks.
enum class file_kind { png, bmp, jpeg, gif, webp, other };

file_kind kind_of(const input_file& in);

// The message for a file of this kind that cannot be read as it claims to
// be (or that changed while it was read).
message read_failed(file_kind kind);
