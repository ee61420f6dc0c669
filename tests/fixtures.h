// Pictures made by the tests themselves: BMP and PNG files written here,
// apart from the readers they test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

struct Colour {
    std::uint8_t red, green, blue;
};

// A picture as indices, rows from the top down, and its palette.
struct Indexed {
    std::uint32_t width = 0, height = 0;
    std::vector<Colour> palette;
    Bytes pixels;
};

// A picture of the given size whose pixels use every entry of a palette of
// the given size, in a pattern that differs from row to row.
Indexed Pattern(std::uint32_t width, std::uint32_t height, std::size_t colours);

// BMP of 1, 4 or 8 bits per pixel, uncompressed, bottom-up unless topDown.
Bytes Bmp(const Indexed& picture, int bits, bool topDown = false);

// BMP whose pixel data is the given compressed stream (compression 1 = RLE8,
// 2 = RLE4) and whose palette is the picture's.
Bytes BmpRle(const Indexed& picture, int compression, const Bytes& stream);

// RLE8 stream of the picture: runs where pixels repeat, literals elsewhere.
Bytes Rle8(const Indexed& picture);
// RLE4 stream of the picture, in runs of two alternating indices at most.
Bytes Rle4(const Indexed& picture);

// BMP with a true-colour pixel format (24 bits per pixel).
Bytes TrueColourBmp(std::uint32_t width, std::uint32_t height);

// PNG with a palette at the given bit depth (1, 2, 4 or 8).
Bytes PalettePng(const Indexed& picture, int depth, bool interlaced = false);
// Grey PNG whose pixels are the picture's indices as grey levels.
Bytes GreyPng(const Indexed& picture, int depth);
// RGB PNG (true colour).
Bytes RgbPng(std::uint32_t width, std::uint32_t height);
// 16-bit grey PNG.
Bytes Grey16Png(std::uint32_t width, std::uint32_t height);

// Reads an 8-bit palette PNG back: false when it is not one.
bool ReadPalettePng(const std::string& path, Indexed& picture);

}  // namespace fixtures
