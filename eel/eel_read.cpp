/*
 * Takes the two files apart from their ends, because the image's width and height are recorded
 * only in its end blocks. Each check returns its own message code and relies on the sizes
 * established before it. The pair is filled after the last check, so a refused one stays cleared.
 */
#include "eel/eel_read.h"

#include <cstring>

namespace eel {
namespace {

// Compares raw bytes, which works because the end blocks consist of byte arrays without padding.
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
    // Without this, the subtraction below would point before the buffer.
    if (ecg.size() < kEndBlocksSize)
        return ReadResult{"pair-ecg-too-short", {std::to_string(ecg.size())}};
    const std::uint8_t* end = ecg.data() + ecg.size() - kEndBlocksSize;
    if (!Matches(end + sizeof(InfoBlock), MakeTypeTrailer(kImageFile)))
        return ReadResult{"pair-ecg-no-trailer", {}};
    InfoBlock info;
    std::memcpy(&info, end, sizeof info);
    const std::uint16_t width = BigEndian(info.width), height = BigEndian(info.height);
    // The expected block is built from the width and height just read, so this tests only the
    // magic, fixed and reserved bytes; the size check below tests the numbers: 2 by 3 needs 6 + 32
    // = 38 bytes.
    if (!Matches(end, ImageInfoBlock(width, height)))
        return ReadResult{"pair-ecg-no-info", {}};
    const std::size_t indexBytes = static_cast<std::size_t>(width) * height;
    if (ecg.size() != indexBytes + kEndBlocksSize)
        return ReadResult{"pair-ecg-size",
                          {std::to_string(width), std::to_string(height), std::to_string(indexBytes + kEndBlocksSize),
                           std::to_string(ecg.size())}};

    if (epl.size() != kPaletteFileSize)
        return ReadResult{"pair-epl-size", {std::to_string(epl.size()), std::to_string(kPaletteFileSize)}};
    const std::uint8_t* paletteEnd = epl.data() + kPaletteBodySize;
    if (!Matches(paletteEnd, PaletteInfoBlock()) ||
        !Matches(paletteEnd + sizeof(InfoBlock), MakeTypeTrailer(kPaletteFile)))
        return ReadResult{"pair-epl-no-trailer", {}};

    pair.width = width;
    pair.height = height;
    for (std::size_t i = 0; i < pair.palette.size(); ++i)
        pair.palette[i] = static_cast<X68Color>((epl[2 * i] << 8) | epl[2 * i + 1]);
    pair.indices.assign(ecg.begin(), ecg.begin() + static_cast<std::ptrdiff_t>(indexBytes));
    return ReadResult{};
}

}  // namespace eel
