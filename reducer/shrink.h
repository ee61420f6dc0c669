// Shrinking a picture to fit a box, in linear light: the step before the
// reducer when a picture is larger than it is to be saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace reducer {

// The size that width x height shrinks to so as to fit inside maxWidth x
// maxHeight, its shape kept in square pixels; never larger than it is.
void FitSize(std::size_t width, std::size_t height, std::size_t maxWidth, std::size_t maxHeight,
             std::size_t& outWidth, std::size_t& outHeight);

// Where a picture goes in a box of boxWidth x boxHeight pixels that are
// pixelAspect times as wide as tall (4/3 on the X680x0's 256-colour
// screens), as the box shows it: its shape kept on the screen, inside the
// box, or (fill) covering it with the centre of the picture cropped. No axis
// gets more pixels than the picture (or its crop) has: a picture already
// inside the box is only narrowed for wide pixels. With square pixels and
// no fill this is FitSize.
struct Fitted {
    std::size_t width = 0, height = 0;               // the size it is resampled to
    std::size_t cropX = 0, cropY = 0;                // the part of the picture taken
    std::size_t cropWidth = 0, cropHeight = 0;
};
Fitted FitToBox(std::size_t width, std::size_t height, std::size_t boxWidth, std::size_t boxHeight,
                double pixelAspect, bool fill);

// Shrinks rgb (3 bytes a pixel) to outWidth x outHeight (each no larger than
// the picture's) with a Mitchell-Netravali filter in linear light, the
// picture's edges padded with its edge pixels. out gets outWidth x outHeight
// x 3 bytes.
void Shrink(const std::uint8_t* rgb, std::size_t width, std::size_t height, std::size_t outWidth,
            std::size_t outHeight, std::uint8_t* out);

// The same, the picture's rows given as they come: row(y) gives row y (3
// bytes a pixel, valid until the next call), asked for in rising order, each
// at most once (rows no output needs may be passed over), or null when it
// cannot be had: then false, and out is not finished. The bytes are those
// of Shrink.
bool ShrinkRows(std::size_t width, std::size_t height, std::size_t outWidth, std::size_t outHeight,
                const std::function<const std::uint8_t*(std::size_t y)>& row, std::uint8_t* out);

}  // namespace reducer
