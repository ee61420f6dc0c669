// A blue-noise threshold map, made here by Ulichney's void-and-cluster
// method: a pattern of few pixels spread as evenly as a Gaussian filter can
// tell, its pixels ranked by taking away the tightest cluster, then the rest
// ranked by filling the largest void. Thresholds in that order, at every
// level, are spread with no low frequencies and no period but the map's.
#include <cmath>
#include <cstdint>
#include <vector>

#include "reducer/stages.h"

namespace reducer::stage {
namespace {

constexpr std::size_t kSide = 64;
constexpr std::size_t kCells = kSide * kSide;
// The filter's reach: Ulichney's sigma of 1.5 pixels.
constexpr double kSigma = 1.5;

class Pattern {
public:
    Pattern() : on_(kCells, false), energy_(kCells, 0.0), kernel_(kCells) {
        // The Gaussian at every offset on the torus of the map.
        for (std::size_t dy = 0; dy < kSide; ++dy)
            for (std::size_t dx = 0; dx < kSide; ++dx) {
                const double y = static_cast<double>(dy < kSide / 2 ? dy : kSide - dy);
                const double x = static_cast<double>(dx < kSide / 2 ? dx : kSide - dx);
                kernel_[dy * kSide + dx] = std::exp(-(x * x + y * y) / (2 * kSigma * kSigma));
            }
    }

    bool On(std::size_t i) const { return on_[i]; }

    void Set(std::size_t i, bool on) {
        if (on_[i] == on) return;
        on_[i] = on;
        const double sign = on ? 1.0 : -1.0;
        const std::size_t iy = i / kSide, ix = i % kSide;
        for (std::size_t y = 0; y < kSide; ++y) {
            const std::size_t dy = (y + kSide - iy) % kSide;
            for (std::size_t x = 0; x < kSide; ++x)
                energy_[y * kSide + x] += sign * kernel_[dy * kSide + (x + kSide - ix) % kSide];
        }
    }

    // The pixel that is on with the most of its kind around it; the lowest
    // index on a tie.
    std::size_t TightestCluster() const {
        std::size_t best = kCells;
        for (std::size_t i = 0; i < kCells; ++i)
            if (on_[i] && (best == kCells || energy_[i] > energy_[best])) best = i;
        return best;
    }

    // The pixel that is off with the least around it.
    std::size_t LargestVoid() const {
        std::size_t best = kCells;
        for (std::size_t i = 0; i < kCells; ++i)
            if (!on_[i] && (best == kCells || energy_[i] < energy_[best])) best = i;
        return best;
    }

private:
    std::vector<bool> on_;
    std::vector<double> energy_;
    std::vector<double> kernel_;
};

std::vector<std::uint16_t> MakeMap() {
    // The first pattern: a tenth of the pixels, chosen by a fixed sequence
    // (xorshift), so that every build makes the same map.
    Pattern pattern;
    std::uint32_t state = 0x9E3779B9u;
    std::size_t ones = 0;
    while (ones < kCells / 10) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const std::size_t i = state % kCells;
        if (!pattern.On(i)) {
            pattern.Set(i, true);
            ++ones;
        }
    }
    // Spread evenly: the tightest cluster's pixel moved to the largest void
    // until it would come back where it was.
    for (std::size_t round = 0; round < kCells; ++round) {
        const std::size_t cluster = pattern.TightestCluster();
        pattern.Set(cluster, false);
        const std::size_t gap = pattern.LargestVoid();
        pattern.Set(gap, true);
        if (gap == cluster) break;
    }
    std::vector<std::uint16_t> ranks(kCells, 0);
    // Its pixels ranked below their count, the tightest cluster taken away
    // first...
    Pattern fewer = pattern;
    for (std::size_t rank = ones; rank-- > 0;) {
        const std::size_t cluster = fewer.TightestCluster();
        fewer.Set(cluster, false);
        ranks[cluster] = static_cast<std::uint16_t>(rank);
    }
    // ... and the others from there up, each in the largest void left (past
    // the half, the largest void is the tightest cluster of the pixels off:
    // the same choice).
    for (std::size_t rank = ones; rank < kCells; ++rank) {
        const std::size_t gap = pattern.LargestVoid();
        pattern.Set(gap, true);
        ranks[gap] = static_cast<std::uint16_t>(rank);
    }
    return ranks;
}

}  // namespace

ThresholdMap BlueNoiseMap() {
    static const std::vector<std::uint16_t> ranks = MakeMap();
    return ThresholdMap{kSide, ranks.data()};
}

}  // namespace reducer::stage
