// Shrinking a picture to fit a box, in linear light: the step before the
// reducer when a picture is larger than it is to be saved.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reducer {

// The size that width x height shrinks to so as to fit inside maxWidth x
// maxHeight, its shape kept in square pixels; never larger than it is.
void FitSize(std::size_t width, std::size_t height, std::size_t maxWidth, std::size_t maxHeight,
             std::size_t& outWidth, std::size_t& outHeight);

// Shrinks rgb (3 bytes a pixel) to outWidth x outHeight (each no larger than
// the picture's) with a Mitchell-Netravali filter in linear light, the
// picture's edges padded with its edge pixels. out gets outWidth x outHeight
// x 3 bytes.
void Shrink(const std::uint8_t* rgb, std::size_t width, std::size_t height, std::size_t outWidth,
            std::size_t outHeight, std::uint8_t* out);

}  // namespace reducer
