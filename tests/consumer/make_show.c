/* The make rules' program: the arrays declared by the generated headers,
 * one image in -4 from art/ and one in -2 from fonts/. Prints each as the
 * CMake consumer does, and checks what the headers say of them. */
#include <stdio.h>

#include "art/magick_bmp3.h"
#include "fonts/pillow_p8.h"

/* The headers' sizes are the arrays' own. */
typedef char
    magick_bmp3_bitmap_size[sizeof magick_bmp3 == 2 + (MAGICK_BMP3_WIDTH * MAGICK_BMP3_HEIGHT + 1) / 2 ? 1 : -1];
typedef char pillow_p8_bitmap_size[sizeof pillow_p8 == 2 + (PILLOW_P8_WIDTH * PILLOW_P8_HEIGHT + 3) / 4 ? 1 : -1];
typedef char pillow_p8_palette_size[sizeof pillow_p8_pal / sizeof pillow_p8_pal[0] == PILLOW_P8_COLORS ? 1 : -1];

static void show(const char* name, const uint8_t* image, const uint16_t* palette, unsigned bits)
{
    const unsigned per_byte = 8u / bits;
    const unsigned long count = (unsigned long)image[0] * image[1];
    unsigned long sum = 0;
    unsigned long j;
    printf("%s %u %u %u", name, image[0], image[1], (unsigned)palette[0]);
    for (j = 0; j < 8; ++j) {
        const unsigned shift = 8u - bits * (unsigned)(j % per_byte + 1u);
        printf(" %u", (image[2 + j / per_byte] >> shift) & ((1u << bits) - 1u));
    }
    for (j = 0; j < count; ++j) {
        const unsigned shift = 8u - bits * (unsigned)(j % per_byte + 1u);
        sum += (j + 1u) * ((image[2 + j / per_byte] >> shift) & ((1u << bits) - 1u));
    }
    printf(" sum %lu\n", sum);
}

int main(void)
{
    show("magick_bmp3", magick_bmp3, magick_bmp3_pal, MAGICK_BMP3_BPP);
    show("pillow_p8", pillow_p8, pillow_p8_pal, PILLOW_P8_BPP);
    return 0;
}
