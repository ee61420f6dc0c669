/*
 * Takes the bytes of an image file and its palette file apart, accepting them only if they match
 * what the eel.h builders produce. The end blocks are found by counting back from each file's end,
 * then compared byte for byte with freshly built ones. The image file is checked first, then the
 * palette file, and pair is filled only after both pass, so a refusal leaves it empty.
 */
#include "eel/eel_read.h"

#include <cstring>

namespace eel {
namespace {

template <typename Block>
bool Matches(const std::uint8_t* at, const Block& expected) {
    return std::memcmp(at, &expected, sizeof expected) == 0;
}

std::uint16_t BigEndian(const std::array<std::uint8_t, 2>& bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace

ReadResult ReadPair(const std::vector<std::uint8_t>& ecg, const std::vector<std::uint8_t>& epl, Pair& pair) {
    pair = Pair{};
    // Without this test the subtraction below would point before the buffer.
    if (ecg.size() < kEndBlocksSize)
        return ReadResult{"image file of " + std::to_string(ecg.size()) + " bytes is too short for an ECG file"};
    const std::uint8_t* end = ecg.data() + ecg.size() - kEndBlocksSize;
    if (!Matches(end + sizeof(InfoBlock), MakeTypeTrailer(kImageFile)))
        return ReadResult{"image file does not end in an ECG type trailer"};
    InfoBlock info;
    std::memcpy(&info, end, sizeof info);
    const std::uint16_t width = BigEndian(info.width), height = BigEndian(info.height);
    // Only the width and height are taken from the file; the block rebuilt from them must equal
    // the stored one, which checks its remaining bytes too.
    if (!Matches(end, ImageInfoBlock(width, height)))
        return ReadResult{"image file has no ECG info block before its trailer"};
    // Widened before multiplying, since 65535 x 65535 does not fit a 32-bit int.
    const std::size_t indexBytes = static_cast<std::size_t>(width) * height;
    if (ecg.size() != indexBytes + kEndBlocksSize)
        return ReadResult{"image file records " + std::to_string(width) + " x " + std::to_string(height) +
                          ", which takes " + std::to_string(indexBytes + kEndBlocksSize) + " bytes, but has " +
                          std::to_string(ecg.size())};

    if (epl.size() != kPaletteFileSize)
        return ReadResult{"palette file has " + std::to_string(epl.size()) + " bytes, not " +
                          std::to_string(kPaletteFileSize)};
    const std::uint8_t* paletteEnd = epl.data() + kPaletteBodySize;
    if (!Matches(paletteEnd, PaletteInfoBlock()) ||
        !Matches(paletteEnd + sizeof(InfoBlock), MakeTypeTrailer(kPaletteFile)))
        return ReadResult{"palette file does not end in the EPL info block and type trailer"};

    pair.width = width;
    pair.height = height;
    for (std::size_t i = 0; i < pair.palette.size(); ++i)
        pair.palette[i] = static_cast<X68Color>((epl[2 * i] << 8) | epl[2 * i + 1]);
    pair.indices.assign(ecg.begin(), ecg.begin() + static_cast<std::ptrdiff_t>(indexBytes));
    return ReadResult{};
}

}  // namespace eel
