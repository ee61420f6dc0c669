// What every picture reader shares: the size limits, the palette index check,
// the pixel buffer, and the choice of reader.
#include "tools/picture/picture.h"

#include "eel/eel.h"
#include "tools/picture/readers.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace picture {

Result CheckSize(std::uint64_t width, std::uint64_t height) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    constexpr auto kMaxSide = static_cast<std::uint64_t>(eel::kMaxSide);
    // Testing the sides first also keeps the product below from wrapping.
    if (width > kMaxSide || height > kMaxSide)
        return Result{"picture of " + size + " is larger than an ECG file holds (" + std::to_string(kMaxSide) +
                      " x " + std::to_string(kMaxSide) + ")"};
    // The limit itself is allowed: 16384 x 16384 is exactly kMaxPixels and passes this test.
    if (width * height > kMaxPixels)
        return Result{"picture of " + size + " has more pixels than this program holds in memory (" +
                      std::to_string(kMaxPixels) + ")"};
    return Result{};
}

Result CheckIndices(const Image& image, std::size_t colours) {
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        // Stops at the first bad pixel and gets its place from the row order: at width 10, i = 23
        // is pixel (3, 2). With no pixels the loop never runs, so a width of 0 is not divided by.
        if (image.pixels[i] >= colours)
            return Result{"pixel (" + std::to_string(i % image.width) + ", " + std::to_string(i / image.width) +
                          ") has index " + std::to_string(image.pixels[i]) + ", past the palette of " +
                          std::to_string(colours) + " colours"};
    }
    return Result{};
}

Result Allocate(std::vector<std::uint8_t>& pixels, std::size_t width, std::size_t height) {
    // Comes before the multiplication below, so width * height cannot overflow.
    Result size = CheckSize(width, height);
    if (!size.ok()) return size;
    try {
        // assign also clears what a reused vector held, so each pixel starts at index 0.
        pixels.assign(width * height, 0);
    } catch (const std::bad_alloc&) {
        return Result{"not enough memory for " + std::to_string(width) + " x " + std::to_string(height)};
    }
    return Result{};
}

Result ReadPicture(const std::vector<std::uint8_t>& file, Image& image) {
    static const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length is tested before the bytes, so a very short or empty file falls through to the
    // refusal.
    if (file.size() >= 8 && std::memcmp(file.data(), kPngSignature, 8) == 0) return ReadPng(file, image);
    if (file.size() >= 2 && file[0] == 'B' && file[1] == 'M') return ReadBmp(file, image);
    return Result{"not a BMP or PNG picture"};
}

}  // namespace picture
