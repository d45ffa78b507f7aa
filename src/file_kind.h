// What kind of file the input is, told by its first bytes, whatever its name.
#pragma once

class input_file;

// png: it starts as the PNG signature does, with 0x89 and "PNG" (the rest of
// the signature, CR LF, 0x1A, LF, is checked by the decoder, so that a PNG
// whose line ends a transfer has changed is reported as a broken PNG rather
// than as a strange BMP). other: it starts as a JPEG, GIF, TIFF, WebP or QOI
// file does. bmp: anything else, which the BMP reader checks.
enum class file_kind { png, bmp, other };

file_kind kind_of(const input_file& in);
