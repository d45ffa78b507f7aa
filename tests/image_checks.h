// Checks of what a conversion wrote, for the end-to-end tests: the display's
// colours, the console's palette listing, the arrays' numbers, the preview's
// pixels, and the generated file compiled and unpacked.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using rgba = std::array<std::uint8_t, 4>;

std::uint16_t rgb565(unsigned r, unsigned g, unsigned b);

// An RGB565 value widened back to 8 bits a channel, opaque.
rgba widened(std::uint16_t v);

// The console's listing of these entries.
std::string listing_of(const std::vector<rgba>& palette);

// The numbers of an array in the generated text, from its opening on.
std::vector<unsigned> array_numbers(const std::string& source, const std::string& opening);

// A preview PNG's pixels, `pixels` of them.
std::vector<rgba> preview_of(const std::filesystem::path& png, std::size_t pixels);

// An RGBA PNG of these pixels.
std::vector<std::uint8_t> rgba_png(std::uint32_t width, std::uint32_t height, const std::vector<rgba>& pixels);

#if !defined(_WIN32)
// The generated `dir`/`name`.c compiled with the system's C compiler as
// strict C99 into a program that prints each pixel's palette value, unpacked
// from the bitmap at `bits` bits a pixel: those values, or none when it does
// not compile or run.
std::vector<unsigned> compiled_pixels(const std::filesystem::path& dir, const std::string& name, std::size_t pixels,
                                      int bits);

// The same for the bitmap `bitmap` (an array, or a frame of one) and the
// palette `palette` of the generated `dir`/`file`: each pixel's index and its
// palette value.
std::vector<std::pair<unsigned, unsigned>> compiled_entries(const std::filesystem::path& dir, const std::string& file,
                                                            const std::string& bitmap, const std::string& palette,
                                                            std::size_t pixels, int bits);
#endif
