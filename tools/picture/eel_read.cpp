/*
 * Accepts a pair of files only if their ends are byte for byte what the eel library would generate
 * for them. ReadEelPair reads the size out of the image file's info block, then uses Matches to
 * compare that block and both trailers with freshly built ones. Image and palette checks all come
 * before anything is stored, so a refused pair leaves an empty image.
 */
#include "tools/picture/eel_read.h"

#include <cstring>

#include "eel/eel.h"

namespace picture {
namespace {

// Compares the block's raw bytes, so the caller must make sure that sizeof expected bytes remain
// at the pointer.
template <typename Block>
bool Matches(const std::uint8_t* at, const Block& expected) {
    return std::memcmp(at, &expected, sizeof expected) == 0;
}

}  // namespace

Result ReadEelPair(const std::vector<std::uint8_t>& ecg, const std::vector<std::uint8_t>& epl, Image& image) {
    image = Image{};
    if (ecg.size() < eel::kEndBlocksSize)
        return Result{"image file of " + std::to_string(ecg.size()) + " bytes is too short for an ECG file"};
    const std::uint8_t* info = ecg.data() + ecg.size() - eel::kEndBlocksSize;
    if (!Matches(info + sizeof(eel::InfoBlock), eel::MakeTypeTrailer(eel::kImageFile)))
        return Result{"image file does not end in an ECG type trailer"};
    // High byte first: 0x01 then 0x40 gives 320.
    const std::uint16_t width = static_cast<std::uint16_t>((info[4] << 8) | info[5]);
    const std::uint16_t height = static_cast<std::uint16_t>((info[6] << 8) | info[7]);
    if (!Matches(info, eel::ImageInfoBlock(width, height)))
        return Result{"image file has no ECG info block before its trailer"};
    const std::size_t rows = static_cast<std::size_t>(width) * height;
    // An exact match is asked for, so surplus bytes are refused as well as missing ones.
    if (ecg.size() != rows + eel::kEndBlocksSize)
        return Result{"image file records " + std::to_string(width) + " x " + std::to_string(height) +
                      ", which takes " + std::to_string(rows + eel::kEndBlocksSize) + " bytes, but has " +
                      std::to_string(ecg.size())};

    if (epl.size() != eel::kPaletteFileSize)
        return Result{"palette file has " + std::to_string(epl.size()) + " bytes, not " +
                      std::to_string(eel::kPaletteFileSize)};
    const std::uint8_t* paletteEnd = epl.data() + eel::kPaletteBodySize;
    if (!Matches(paletteEnd, eel::PaletteInfoBlock()) ||
        !Matches(paletteEnd + sizeof(eel::InfoBlock), eel::MakeTypeTrailer(eel::kPaletteFile)))
        return Result{"palette file does not end in the EPL info block and type trailer"};

    image.width = width;
    image.height = height;
    for (std::size_t i = 0; i < 256; ++i) {
        // Entry i is the big-endian word at bytes 2i and 2i + 1, so entry 3 comes from bytes 6 and
        // 7.
        const auto word = static_cast<eel::X68Color>((epl[2 * i] << 8) | epl[2 * i + 1]);
        const eel::X68Channels c = eel::SplitX68Color(word);
        image.palette[i] = Rgb{eel::Widen5(c.red), eel::Widen5(c.green), eel::Widen5(c.blue)};
    }
    image.pixels.assign(ecg.begin(), ecg.begin() + static_cast<std::ptrdiff_t>(rows));
    return Result{};
}

}  // namespace picture
