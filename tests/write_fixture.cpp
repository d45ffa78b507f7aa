// Writes a test image for the consumer projects: a WIDTH x HEIGHT image of
// 16 grey levels with pixel indices from a fixed pseudo-random sequence.
// Usage: write_fixture FILE WIDTH HEIGHT
#include <cstdio>
#include <string>

#include "bmp_builder.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    write_file(argv[1], build_bmp(random_image(std::stoi(argv[2]), std::stoi(argv[3]), 16, 16)));
    return 0;
}
