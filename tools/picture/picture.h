// Pictures the host program reads and the preview writes: 256-colour images
// with one palette index per pixel, rows from the top down.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace picture {

struct Rgb {
    std::uint8_t red, green, blue;
    bool operator==(const Rgb& o) const { return red == o.red && green == o.green && blue == o.blue; }
};

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::array<Rgb, 256> palette{};    // entries past the picture's own are black
    std::vector<std::uint8_t> pixels;  // height rows of width bytes, top row first
};

// The largest side a picture may have is eel::kMaxSide, what an ECG file
// can record. The most pixels a picture may have here: 256 Mi, one byte each.
constexpr std::size_t kMaxPixels = std::size_t{1} << 28;

// The largest picture file read: kMaxPixels at 8 bytes a pixel, the widest
// pixel any picture file holds (16-bit red, green, blue and alpha), and room
// for its headers, palette and metadata. A longer file is refused unread.
constexpr std::uint64_t kMaxPictureFileSize = std::uint64_t{kMaxPixels} * 8 + (std::uint64_t{16} << 20);

// The outcome of reading: empty error on success, else one line saying why.
struct Result {
    std::string error;
    bool ok() const { return error.empty(); }
};

// Reads a BMP (1, 4 or 8 bits per pixel, uncompressed or RLE8/RLE4, either
// row order) or a palette or grey PNG of up to 8 bits, chosen by its signature.
Result ReadPicture(const std::vector<std::uint8_t>& file, Image& image);

// Gives pixels width x height zero bytes, or says why it cannot.
Result Allocate(std::vector<std::uint8_t>& pixels, std::size_t width, std::size_t height);

// Writes image as an 8-bit palette PNG with all 256 entries. An existing
// file at path is replaced only when replace is true.
Result WritePalettePng(const std::string& path, const Image& image, bool replace);

}  // namespace picture
