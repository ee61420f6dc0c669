// Any bytes as an ECG and EPL pair for eel-view: read or refused.
#include <cstdint>
#include <vector>

#include "fuzz/check.h"
#include "picture/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte says where the image file ends and the palette file begins.
    if (size == 0) return 0;
    std::size_t split = size > 1 ? 1 + (data[0] * (size - 1)) / 255 : 1;
    const std::vector<std::uint8_t> ecg(data + 1, data + split);
    const std::vector<std::uint8_t> epl(data + split, data + size);
    picture::Image image;
    const picture::Result result = picture::ReadEelPair(ecg, epl, image);
    fuzz::Check(!result.ok() || image.pixels.size() + 32 == ecg.size());
    return 0;
}
