// Writes what eel-save decodes of a picture, before any reduction: the
// reader's pixels (colour profiles applied, palette entries taken out), as a
// binary PPM on standard output. For the page's tests, which compare the
// browser's decoding with it.
//
// With --floor, the floor of a save's time instead: the file read and
// decoded into memory and every pixel touched once, nothing written but a
// checksum of them (for the benchmarks: what any save of the picture costs
// at least).
//
// decode_picture [--floor] FILE
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/cli.h"
#include "host/messages.h"
#include "picture/picture.h"

int main(int argc, char** argv) {
    const bool floor = argc == 3 && std::strcmp(argv[1], "--floor") == 0;
    if (argc != 2 && !floor) {
        std::fprintf(stderr, "usage: decode_picture [--floor] FILE\n");
        return 2;
    }
    if (floor) argv[1] = argv[2];
    std::vector<std::uint8_t> file;
    picture::Image image;
    picture::Result read = host::ReadFileUpTo(argv[1], picture::kMaxPictureFileSize, "noun-picture", file);
    if (read.ok()) read = picture::ReadPicture(file, picture::ReadOptions{}, image);
    if (!read.ok()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], host::SayOnCommandLine(read).c_str());
        return 1;
    }
    const std::size_t pixels = std::size_t{image.width} * image.height;
    if (floor) {
        std::uint64_t sum = 0;
        if (image.trueColour()) {
            for (std::size_t i = 0; i < 3 * pixels; ++i) sum += image.rgb[i];
        } else {
            for (std::size_t i = 0; i < pixels; ++i) sum += image.pixels[i];
        }
        std::printf("%u x %u, checksum %llu\n", image.width, image.height, static_cast<unsigned long long>(sum));
        return 0;
    }
    std::printf("P6\n%u %u\n255\n", image.width, image.height);
    if (image.trueColour()) {
        std::fwrite(image.rgb.data(), 1, 3 * pixels, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        const picture::Rgb& c = image.palette[image.pixels[i]];
        const unsigned char rgb[3] = {c.red, c.green, c.blue};
        std::fwrite(rgb, 1, 3, stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
