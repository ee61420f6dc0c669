// What the picture readers share, private to them: the size check every
// reader makes before it allocates, the palette index check, and the readers
// that ReadPicture chooses between.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/picture/picture.h"

namespace picture {

// Refuses a size an ECG file cannot record or this program cannot hold.
Result CheckSize(std::uint64_t width, std::uint64_t height);

// Refuses a picture with a pixel whose index is colours or more.
Result CheckIndices(const Image& image, std::size_t colours);

Result ReadBmp(const std::vector<std::uint8_t>& file, Image& image);
Result ReadPng(const std::vector<std::uint8_t>& file, Image& image);

}  // namespace picture
