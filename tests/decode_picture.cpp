// Writes what eel-save decodes of a picture, before any reduction: the
// reader's pixels (colour profiles applied, palette entries taken out), as a
// binary PPM on standard output. For the page's tests, which compare the
// browser's decoding with it.
//
// decode_picture FILE
#include <cstdio>
#include <vector>

#include "host/cli.h"
#include "picture/picture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: decode_picture FILE\n");
        return 2;
    }
    std::vector<std::uint8_t> file;
    picture::Image image;
    picture::Result read = host::ReadFileUpTo(argv[1], picture::kMaxPictureFileSize, "picture", file);
    if (read.ok()) read = picture::ReadPicture(file, picture::ReadOptions{}, image);
    if (!read.ok()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], read.error.c_str());
        return 1;
    }
    std::printf("P6\n%u %u\n255\n", image.width, image.height);
    for (std::size_t i = 0; i < std::size_t{image.width} * image.height; ++i) {
        if (image.trueColour()) {
            std::fwrite(&image.rgb[3 * i], 1, 3, stdout);
        } else {
            const picture::Rgb& c = image.palette[image.pixels[i]];
            const unsigned char rgb[3] = {c.red, c.green, c.blue};
            std::fwrite(rgb, 1, 3, stdout);
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
