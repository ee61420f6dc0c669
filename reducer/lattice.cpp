/*
 * Turns 15-bit lattice keys, red in the top five bits, into shown colours and back, and claims
 * free keys.
 */
#include <algorithm>
#include <cmath>

#include "reducer/stages.h"

namespace reducer::stage {

Shown ShownOfKey(int key) {
    return Shown{Widen5(static_cast<unsigned>(key >> 10)), Widen5(static_cast<unsigned>((key >> 5) & 31)),
                 Widen5(static_cast<unsigned>(key & 31))};
}

int SnapKey(double r, double g, double b) {
    auto level = [](double v) {
        const long x = std::lround(std::clamp(v, 0.0, 255.0));
        return static_cast<int>(kNearestLevel.of[x]);
    };
    return Key(level(r), level(g), level(b));
}

// A taken 31 (blue 31) gives way to 32 (green 1, blue 0); some key must be free, or the search
// never ends.
int FreeKey(double r, double g, double b, std::vector<bool>& taken) {
    int key = SnapKey(r, g, b);
    while (taken[static_cast<std::size_t>(key)]) key = (key + 1) % kBins;
    taken[static_cast<std::size_t>(key)] = true;
    return key;
}

}  // namespace reducer::stage
