// What the EEL files must hold, built apart from the writers so that the tests
// check them against an independent reading of the format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

using Bytes = std::vector<std::uint8_t>;

// The last 32 bytes of every palette file.
inline Bytes PaletteEndBlocks() {
    return {0x50, 0x49, 0x00, 0x01, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x45, 0x45, 0x4C, 0x20, 0x2E, 0x45, 0x50, 0x4C, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

// The last 32 bytes of an image file of this width and height.
inline Bytes ImageEndBlocks(std::uint16_t width, std::uint16_t height) {
    return {0x43,
            0x49,
            0x00,
            0x01,
            static_cast<std::uint8_t>(width >> 8),
            static_cast<std::uint8_t>(width),
            static_cast<std::uint8_t>(height >> 8),
            static_cast<std::uint8_t>(height),
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0x45,
            0x45,
            0x4C,
            0x20,
            0x2E,
            0x45,
            0x43,
            0x47,
            0x00,
            0x01,
            0,
            0,
            0,
            0,
            0,
            0};
}

// The palette file for 256 entries of four bytes each (blue, green, red, unused):
// each channel divided down to five bits, packed green, red, blue above a clear
// bit 0, high byte first.
inline Bytes PaletteFile(const std::uint8_t* entries) {
    Bytes out;
    for (std::size_t i = 0; i < 256; ++i) {
        const unsigned blue = entries[4 * i], green = entries[4 * i + 1], red = entries[4 * i + 2];
        const unsigned word = (green / 8) * 2048u + (red / 8) * 64u + (blue / 8) * 2u;
        out.push_back(static_cast<std::uint8_t>(word / 256));
        out.push_back(static_cast<std::uint8_t>(word % 256));
    }
    const Bytes end = PaletteEndBlocks();
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

// The image file for a buffer of |height| rows of width bytes; a positive
// height has the bottom row first in the buffer, a negative one the top row.
inline Bytes ImageFile(std::int32_t width, std::int32_t height, const std::uint8_t* pixels) {
    const std::int32_t rows = height < 0 ? -height : height;
    Bytes out;
    for (std::int32_t top = 0; top < rows; ++top) {
        const std::int32_t bufferRow = height > 0 ? height - 1 - top : top;
        for (std::int32_t x = 0; x < width; ++x) {
            out.push_back(pixels[static_cast<std::size_t>(bufferRow) * static_cast<std::size_t>(width) +
                                 static_cast<std::size_t>(x)]);
        }
    }
    const Bytes end = ImageEndBlocks(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows));
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

}  // namespace reference
