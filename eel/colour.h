// Colours as the programs hold them, 8 bits a channel, and as the X680x0
// holds them: palette words of 5 bits a channel. Small on purpose: the
// reducer and the picture model include it without the file formats.
#pragma once

#include <cstdint>

namespace eel {

// A colour of 8 bits a channel: of a picture, a palette, the reducer.
struct Rgb {
    std::uint8_t red, green, blue;
    bool operator==(const Rgb& o) const { return red == o.red && green == o.green && blue == o.blue; }
};

// X680x0 colour word: green in bits 15-11, red in 10-6, blue in 5-1, bit 0 clear.
using X68Color = std::uint16_t;

// Keeps the top 5 bits of each channel (no rounding). Arguments in RGBQUAD order.
constexpr X68Color ToX68Color(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    return static_cast<X68Color>(((green >> 3) << 11) | ((red >> 3) << 6) | ((blue >> 3) << 1));
}

// What the X680x0 shows of a 5-bit channel, in 8 bits: its top 3 bits fill
// the low 3.
constexpr std::uint8_t Widen5(unsigned v5) {
    return static_cast<std::uint8_t>((v5 << 3) | (v5 >> 2));
}

// The three 5-bit channels of a colour word.
struct X68Channels {
    std::uint8_t red, green, blue;  // 0 to 31 each
};

constexpr X68Channels SplitX68Color(X68Color word) {
    return X68Channels{static_cast<std::uint8_t>((word >> 6) & 0x1F), static_cast<std::uint8_t>(word >> 11),
                       static_cast<std::uint8_t>((word >> 1) & 0x1F)};
}

}  // namespace eel
