// What every picture reader shares: the size limits, the palette index check,
// the pixel buffers and the note on transparency.
#include "picture/picture.h"

#include "eel/eel.h"
#include "picture/readers.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace picture {

Result CheckDecodable(std::uint64_t width, std::uint64_t height) {
    // Sides past 2^32 are refused before they are multiplied.
    if (width > 0xFFFFFFFFu || height > 0xFFFFFFFFu || width * height > kMaxPixels)
        return Result{"picture of " + std::to_string(width) + " x " + std::to_string(height) +
                      " has more pixels than this program holds in memory (" + std::to_string(kMaxPixels) + ")"};
    return Result{};
}

Result CheckSize(std::uint64_t width, std::uint64_t height) {
    constexpr auto kMaxSide = static_cast<std::uint64_t>(eel::kMaxSide);
    if (width > kMaxSide || height > kMaxSide)
        return Result{"picture of " + std::to_string(width) + " x " + std::to_string(height) +
                      " is larger than an ECG file holds (" + std::to_string(kMaxSide) + " x " +
                      std::to_string(kMaxSide) + "): --fit saves it smaller"};
    return CheckDecodable(width, height);
}

Result CheckIndices(const Image& image, std::size_t colours) {
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        if (image.pixels[i] >= colours)
            return Result{"pixel (" + std::to_string(i % image.width) + ", " + std::to_string(i / image.width) +
                          ") has index " + std::to_string(image.pixels[i]) + ", past the palette of " +
                          std::to_string(colours) + " colours"};
    }
    return Result{};
}

Result NotEnoughMemory(std::uint64_t width, std::uint64_t height) {
    return Result{"not enough memory for " + std::to_string(width) + " x " + std::to_string(height)};
}

namespace {

// bytesPerPixel zero bytes for each of width x height pixels.
Result AllocatePixels(std::vector<std::uint8_t>& bytes, std::size_t width, std::size_t height,
                      std::size_t bytesPerPixel) {
    Result size = CheckDecodable(width, height);
    if (!size.ok()) return size;
    try {
        bytes.assign(width * height * bytesPerPixel, 0);
    } catch (const std::bad_alloc&) {
        return NotEnoughMemory(width, height);
    }
    return Result{};
}

}  // namespace

Result Allocate(std::vector<std::uint8_t>& pixels, std::size_t width, std::size_t height) {
    return AllocatePixels(pixels, width, height, 1);
}

Result AllocateRgb(std::vector<std::uint8_t>& rgb, std::size_t width, std::size_t height) {
    return AllocatePixels(rgb, width, height, 3);
}

bool FlattenRgba(const std::uint8_t* rgba, std::size_t count, Rgb background, std::uint8_t* rgb) {
    bool translucent = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = rgba + 4 * i;
        const unsigned a = p[3];
        translucent = translucent || a != 255;
        const std::uint8_t r = Flatten(p[0], a, background.red), g = Flatten(p[1], a, background.green),
                           b = Flatten(p[2], a, background.blue);
        rgb[3 * i] = r;
        rgb[3 * i + 1] = g;
        rgb[3 * i + 2] = b;
    }
    return translucent;
}

std::string TransparencyNote(const char* what, const ReadOptions& options) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02X%02X%02X", options.background.red, options.background.green,
                  options.background.blue);
    return std::string(what) + " dropped: laid on " + colour;
}

}  // namespace picture
