/* The straightforward version of the conversion, kept as the benchmark's
 * baseline: one getc per input byte, one fprintf per output number. It takes
 * plain 40-byte-header, bottom-up, uncompressed 8-bit files and writes the
 * same file as the converter. Usage: baseline IMAGE.bmp -2|-4|-8 OUT.c NAME */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Assembles n bytes with the lowest first, as BMP fields are stored: the bytes 54, 4 give 54 + 4 *
   256 = 1078. Calls that drop the result just step over fields. */
static unsigned long get(FILE* f, int n)
{
    unsigned long v = 0;
    int i;
    for (i = 0; i < n; ++i) v |= (unsigned long)getc(f) << (8 * i);
    return v;
}

int main(int argc, char** argv)
{
    FILE *in, *out;
    unsigned long off, width, height, colours, x, y, n, count, i;
    unsigned char pal[256][4];
    unsigned char* pixels;
    int bits, per, shift, numcol, line = 0;
    unsigned value = 0;

    if (argc != 5) return 2;
    bits = argv[2][1] - '0';
    in = fopen(argv[1], "rb");
    out = fopen(argv[3], "w");
    if (!in || !out) return 1;
    get(in, 10);
    off = get(in, 4);
    get(in, 4);
    width = get(in, 4);
    height = get(in, 4);
    get(in, 2);
    get(in, 2);
    get(in, 16);
    colours = get(in, 4);
    get(in, 4);
    /* Zero stands for a full palette in an 8-bit BMP; the cap also keeps the loop below inside
       pal. */
    if (colours == 0 || colours > 256) colours = 256;
    for (i = 0; i < colours; ++i)
        for (n = 0; n < 4; ++n) pal[i][n] = (unsigned char)getc(in);
    /* The pixels start at off, which need not be right after the palette. */
    fseek(in, (long)off, SEEK_SET);
    count = width * height;
    pixels = malloc(count ? count : 1);
    for (y = 0; y < height; ++y) {
        for (x = 0; x < width; ++x) pixels[(height - 1 - y) * width + x] = (unsigned char)getc(in);
        /* File rows are padded to a multiple of 4 bytes: at width 5, three more are read. Nothing
           is read after the last row, so its padding is left. */
        if (y + 1 < height)
            for (x = width; x % 4; ++x) getc(in);
    }
    fclose(in);

    fprintf(out, "\n\n/*\n * BMP image as %s data\n */\n\n#include <stdint.h>\n\n",
            bits == 8   ? "8bpp (up to 256 color index)"
            : bits == 4 ? "4bpp (16 color index)"
                        : "2bpp (4 color)");
    fprintf(out, "const uint16_t %s_pal[] = {\n", argv[4]);
    numcol = bits == 8 ? 256 : bits == 4 ? 16 : 4;
    if ((unsigned long)numcol > colours) numcol = (int)colours;
    /* Palette entries are stored blue, green, red, so index 2 is the red that goes in the top five
       bits of RGB565; white gives 65535. */
    for (i = 0; i < (unsigned long)numcol; ++i)
        fprintf(out, "%d%s", (pal[i][2] >> 3) << 11 | (pal[i][1] >> 2) << 5 | pal[i][0] >> 3,
                i + 1 < (unsigned long)numcol ? "," : "\n");
    fprintf(out, "};\n\nconst uint8_t %s[] = {\n%lu,%lu,\n", argv[4], width, height);
    per = 8 / bits;
    for (i = 0; i < count; ++i) {
        /* The first pixel takes the highest bits: at 2 bits the shifts run 6, 4, 2, 0. */
        shift = 8 - bits * (int)(i % per + 1);
        value |= (unsigned)(pixels[i] & ((1 << bits) - 1)) << shift;
        /* Packing runs on across row ends, so only the image's last number can be part-filled, its
           low bits left zero. */
        if (i % per == (unsigned long)per - 1 || i + 1 == count) {
            fprintf(out, "%u,", value);
            value = 0;
            /* Lines break after width numbers, not width pixels, so at 4 bits a full line covers
               two rows. */
            if (++line == (int)width) {
                fprintf(out, "\n");
                line = 0;
            }
        }
    }
    fprintf(out, "\n};");
    free(pixels);
    return fclose(out) == 0 ? 0 : 1;
}
