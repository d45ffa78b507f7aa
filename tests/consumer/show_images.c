/* Prints each image's dimensions, its first palette entry, its first pixels,
 * unpacked, and a sum over all its pixels. */
#include "magick_bmp3.h"
#include "pillow_p8.h"
#include "pillow_quantize16.h"
#include "show.h"

int main(void)
{
    show("magick_bmp3", magick_bmp3, magick_bmp3_pal, 4);
    show("pillow_p8", pillow_p8, pillow_p8_pal, 8);
    show("pillow_quantize16", pillow_quantize16, pillow_quantize16_pal, 4);
    return 0;
}
