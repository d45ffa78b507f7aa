/* The make rule's program: the arrays declared by hand, as make users do. */
#include <stdint.h>
#include <stdio.h>

extern const uint16_t magick_bmp3_pal[];
extern const uint8_t magick_bmp3[];

int main(void)
{
    unsigned i;
    printf("magick_bmp3 %u %u %u", magick_bmp3[0], magick_bmp3[1], (unsigned)magick_bmp3_pal[0]);
    for (i = 0; i < 8; ++i) printf(" %u", (magick_bmp3[2 + i / 2] >> (i % 2 ? 0 : 4)) & 15u);
    {
        const unsigned long count = (unsigned long)magick_bmp3[0] * magick_bmp3[1];
        unsigned long sum = 0;
        unsigned long j;
        for (j = 0; j < count; ++j) sum += (j + 1u) * ((magick_bmp3[2 + j / 2] >> (j % 2 ? 0 : 4)) & 15u);
        printf(" sum %lu\n", sum);
    }
    return 0;
}
