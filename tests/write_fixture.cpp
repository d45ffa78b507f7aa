// Writes a test image for the consumer projects: a WIDTH x HEIGHT image of
// COLOURS (16 unless given) palette entries, with pixel indices below that
// from a fixed pseudo-random sequence.
// Usage: write_fixture FILE WIDTH HEIGHT [COLOURS]
#include <cstdio>
#include <string>

#include "bmp_builder.h"

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s FILE WIDTH HEIGHT [COLOURS]\n", argv[0]);
        return 2;
    }
    const auto colours = static_cast<unsigned>(argc == 5 ? std::stoi(argv[4]) : 16);
    write_file(argv[1], build_bmp(random_image(std::stoi(argv[2]), std::stoi(argv[3]), colours, colours)));
    return 0;
}
