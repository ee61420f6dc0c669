// What the picture readers share, private to them: the size check every
// reader makes before it allocates, the palette index check, and the readers
// that ReadPicture chooses between.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/picture/picture.h"

namespace picture {

// The one line for a picture of this size that does not fit in memory.
Result NotEnoughMemory(std::uint64_t width, std::uint64_t height);

// Refuses a picture with a pixel whose index is colours or more.
Result CheckIndices(const Image& image, std::size_t colours);

Result ReadBmp(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image);
Result ReadPng(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image);
Result ReadJpeg(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image);
Result ReadGif(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image);
Result ReadWebp(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image);
Result ReadTiff(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image);
// HEIC and AVIF: format names the one the file's brand says.
Result ReadHeif(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image, const char* format);


}  // namespace picture
