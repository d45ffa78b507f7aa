/* The make rules' program: the arrays declared by hand, as make users do,
 * one image in -4 from art/ and one in -2 from fonts/. Prints each as the
 * CMake consumer does. */
#include <stdint.h>
#include <stdio.h>

extern const uint16_t magick_bmp3_pal[];
extern const uint8_t magick_bmp3[];
extern const uint16_t pillow_p8_pal[];
extern const uint8_t pillow_p8[];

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
    show("magick_bmp3", magick_bmp3, magick_bmp3_pal, 4);
    show("pillow_p8", pillow_p8, pillow_p8_pal, 2);
    return 0;
}
