/*
 * Turns 8-bit colours into lattice keys and back, a key holding 5 bits each of red, green and
 * blue, red highest. Pixels and fractional means share one table of nearest levels, filled before
 * use.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "reducer/stages.h"

namespace reducer::stage {
namespace {

// The 5-bit level whose shown value is nearest to an 8-bit value.
struct Levels {
    std::uint8_t nearest[256];
    Levels() {
        for (int x = 0; x < 256; ++x) {
            int best = 0;
            // Only a strictly nearer level replaces the best, so a tie keeps the lower.
            for (int v = 1; v < 32; ++v)
                if (std::abs(Widen5(static_cast<unsigned>(v)) - x) < std::abs(Widen5(static_cast<unsigned>(best)) - x))
                    best = v;
            nearest[x] = static_cast<std::uint8_t>(best);
        }
    }
};
const Levels kLevels;

}  // namespace

int NearestKey(const std::uint8_t* p) {
    return Key(kLevels.nearest[p[0]], kLevels.nearest[p[1]], kLevels.nearest[p[2]]);
}

Shown ShownOfKey(int key) {
    return Shown{Widen5(static_cast<unsigned>(key >> 10)), Widen5(static_cast<unsigned>((key >> 5) & 31)),
                 Widen5(static_cast<unsigned>(key & 31))};
}

int SnapKey(double r, double g, double b) {
    auto level = [](double v) {
        // Clamped first, so that the index stays within the table.
        const long x = std::lround(std::clamp(v, 0.0, 255.0));
        return static_cast<int>(kLevels.nearest[x]);
    };
    return Key(level(r), level(g), level(b));
}

// Steps through the keys from the nearest, wrapping at the end; one must be free or the loop never
// ends.
int FreeKey(double r, double g, double b, std::vector<bool>& taken) {
    int key = SnapKey(r, g, b);
    while (taken[static_cast<std::size_t>(key)]) key = (key + 1) % kBins;
    taken[static_cast<std::size_t>(key)] = true;
    return key;
}

}  // namespace reducer::stage
