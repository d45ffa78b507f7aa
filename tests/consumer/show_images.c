/* Prints each image's dimensions, its first palette entry and its first
 * pixels, unpacked. */
#include <stdio.h>

#include "magick_bmp3.h"
#include "pillow_p8.h"

static void show(const char* name, const uint8_t* image, const uint16_t* palette, unsigned bits)
{
    const unsigned per_byte = 8u / bits;
    unsigned i;
    printf("%s %u %u %u", name, image[0], image[1], (unsigned)palette[0]);
    for (i = 0; i < 8; ++i) {
        const unsigned shift = 8u - bits * (i % per_byte + 1u);
        printf(" %u", (image[2 + i / per_byte] >> shift) & ((1u << bits) - 1u));
    }
    printf("\n");
}

int main(void)
{
    show("magick_bmp3", magick_bmp3, magick_bmp3_pal, 4);
    show("pillow_p8", pillow_p8, pillow_p8_pal, 8);
    return 0;
}
