// Reads back an ECG image file and its EPL palette file, checking both
// against the layout the writers make: the reader beside the writers of
// eel.h. The plug-in never reads these files and does not link this.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "eel/eel.h"

namespace eel {

// An ECG and EPL pair as the files hold it.
struct Pair {
    std::uint16_t width = 0, height = 0;
    std::vector<std::uint8_t> indices;     // height rows of width palette indices, from the top
    std::array<X68Color, kPaletteEntries> palette{};
};

// The outcome of reading. Why a pair was not read: a message code of the programs' catalogue and
// its arguments (said there, in their language); no code when it was.
struct ReadResult {
    const char* code = nullptr;
    std::vector<std::string> args;
    bool ok() const { return code == nullptr; }
};

// Checks both end blocks and that the image file's size matches the width
// and height its info block records; on success pair holds the files' content.
ReadResult ReadPair(const std::vector<std::uint8_t>& ecg, const std::vector<std::uint8_t>& epl, Pair& pair);

}  // namespace eel
