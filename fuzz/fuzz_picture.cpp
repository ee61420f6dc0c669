// Any bytes as a picture for eel-save: read or refused, never outside the input.
#include <cstdint>
#include <vector>

#include "tools/picture/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> file(data, data + size);
    picture::Image image;
    const picture::Result result = picture::ReadPicture(file, picture::ReadOptions{}, image);
    if (result.ok() && image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) __builtin_trap();
    return 0;
}
