// Reads back an ECG image file and its EPL palette file, checking both against
// the layout the plug-in writes, into a picture as the X680x0 shows it.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/picture/picture.h"

namespace picture {

// Checks both end blocks and that the image file's size matches the width and
// height it records; on success image holds the pixels and the palette.
Result ReadEelPair(const std::vector<std::uint8_t>& ecg, const std::vector<std::uint8_t>& epl, Image& image);

}  // namespace picture
