/* Prints an image's dimensions, its first palette entry, its first pixels,
 * unpacked, and a sum over all its pixels, each weighted by its place. */
#include <stdint.h>
#include <stdio.h>

static void show(const char* name, const uint8_t* image, const uint16_t* palette, unsigned bits)
{
    const unsigned per_byte = 8u / bits;
    unsigned i;
    printf("%s %u %u %u", name, image[0], image[1], (unsigned)palette[0]);
    for (i = 0; i < 8; ++i) {
        const unsigned shift = 8u - bits * (i % per_byte + 1u);
        printf(" %u", (image[2 + i / per_byte] >> shift) & ((1u << bits) - 1u));
    }
    {
        /* Every pixel, each weighted by its place. */
        const unsigned long count = (unsigned long)image[0] * image[1];
        unsigned long sum = 0;
        unsigned long j;
        for (j = 0; j < count; ++j) {
            const unsigned shift = 8u - bits * (unsigned)(j % per_byte + 1u);
            sum += (j + 1u) * ((image[2 + j / per_byte] >> shift) & ((1u << bits) - 1u));
        }
        printf(" sum %lu\n", sum);
    }
}
