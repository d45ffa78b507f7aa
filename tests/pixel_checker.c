/* Unpacks a generated bitmap array and compares it with the image it came
 * from. expected.h includes the generated file and describes the image:
 * IMAGE, IMAGE_PAL, BITS, WIDTH, HEIGHT, COLOURS, expected_pixels, expected_rgb. */
#include <stdio.h>

#include "expected.h"

int main(void)
{
    const unsigned per_byte = 8u / BITS;
    const unsigned mask = (1u << BITS) - 1u;
    const unsigned long count = (unsigned long)WIDTH * HEIGHT;
    const unsigned long bytes = (count + per_byte - 1u) / per_byte;
    unsigned long i;
    int failures = 0;

    if (sizeof IMAGE != 2u + bytes) {
        printf("bitmap holds %lu numbers, expected %lu\n", (unsigned long)sizeof IMAGE, 2u + bytes);
        return 1;
    }
    if (IMAGE[0] != WIDTH || IMAGE[1] != HEIGHT) {
        printf("dimensions %u x %u, expected %u x %u\n", IMAGE[0], IMAGE[1], WIDTH, HEIGHT);
        return 1;
    }
    /* Pixel i sits in byte i / per_byte, the earliest pixel in the top bits;
     * fields past the last pixel are zero. */
    for (i = 0; i < bytes * per_byte; ++i) {
        const unsigned shift = 8u - BITS * (unsigned)(i % per_byte + 1u);
        const unsigned got = (IMAGE[2u + i / per_byte] >> shift) & mask;
        const unsigned want = i < count ? (expected_pixels[i] & mask) : 0u;
        if (got != want && failures++ < 10) {
            printf("pixel %lu: %u, expected %u\n", i, got, want);
        }
    }
    if (sizeof IMAGE_PAL / sizeof IMAGE_PAL[0] != COLOURS) {
        printf("palette holds %lu entries, expected %u\n", (unsigned long)(sizeof IMAGE_PAL / sizeof IMAGE_PAL[0]),
               COLOURS);
        return 1;
    }
    for (i = 0; i < COLOURS; ++i) {
        const unsigned want =
            ((expected_rgb[i][0] >> 3u) << 11u) | ((expected_rgb[i][1] >> 2u) << 5u) | (expected_rgb[i][2] >> 3u);
        if (IMAGE_PAL[i] != want && failures++ < 10) {
            printf("colour %lu: %u, expected %u\n", i, IMAGE_PAL[i], want);
        }
    }
    return failures == 0 ? 0 : 1;
}
