/* The benchmark's floor: what any converter must at least do for an output
 * of SIZE bytes, in one process: write that many bytes into a new file beside
 * TARGET, from one block of memory written again and again, and rename it
 * over TARGET. Usage: floor TARGET SIZE */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    static char block[1 << 20];
    char temp[4096];
    unsigned long long left;
    FILE* out;

    if (argc != 3) return 2;
    left = strtoull(argv[2], NULL, 10);
    memset(block, '7', sizeof block < left ? sizeof block : (size_t)left);
    snprintf(temp, sizeof temp, "%s.tmp", argv[1]);
    out = fopen(temp, "wb");
    if (out == NULL) return 1;
    while (left > 0) {
        const size_t n = sizeof block < left ? sizeof block : (size_t)left;
        if (fwrite(block, 1, n, out) != n) return 1;
        left -= n;
    }
    if (fclose(out) != 0) return 1;
    return rename(temp, argv[1]) == 0 ? 0 : 1;
}
