#include <cmath>

#include "reducer/stages.h"

namespace reducer::stage {

// k-means over the histogram's points, every entry kept on the lattice: each
// round assigns each point to its nearest entry as shown, moves each entry to
// the lattice colour nearest the mean of its points, and gives an entry that
// lost its points, or landed on another's colour, to the point worst served.
std::vector<int> Refine(const std::vector<Point>& points, std::vector<int> keys, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        std::vector<Shown> shown;
        for (int k : keys) shown.push_back(ShownOfKey(k));
        const Finder finder(shown);
        std::vector<double> w(keys.size(), 0), r(keys.size(), 0), g(keys.size(), 0), b(keys.size(), 0);
        std::size_t worst = 0;
        double worstError = -1;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Point& p = points[i];
            const int e = finder.Nearest(static_cast<int>(std::lround(p.r)), static_cast<int>(std::lround(p.g)),
                                         static_cast<int>(std::lround(p.b)));
            const auto k = static_cast<std::size_t>(e);
            w[k] += p.weight;
            r[k] += p.weight * p.r;
            g[k] += p.weight * p.g;
            b[k] += p.weight * p.b;
            const Shown& s = shown[k];
            const double error =
                p.weight * ((p.r - s.r) * (p.r - s.r) + (p.g - s.g) * (p.g - s.g) + (p.b - s.b) * (p.b - s.b));
            if (error > worstError) {
                worstError = error;
                worst = i;
            }
        }
        std::vector<bool> taken(kBins, false);
        std::vector<int> next(keys.size());
        bool moved = false;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            int key = w[k] > 0 ? SnapKey(r[k] / w[k], g[k] / w[k], b[k] / w[k]) : -1;
            if (key < 0 || taken[static_cast<std::size_t>(key)]) {
                // Reseeded at the worst-served point (once a round; after
                // that, any free lattice colour near it).
                key = SnapKey(points[worst].r, points[worst].g, points[worst].b);
                for (int step = 0; taken[static_cast<std::size_t>(key)] && step < kBins; ++step)
                    key = (key + 1) % kBins;
                worstError = -1;
            }
            taken[static_cast<std::size_t>(key)] = true;
            moved = moved || key != keys[k];
            next[k] = key;
        }
        keys = next;
        if (!moved) break;
    }
    return keys;
}

}  // namespace reducer::stage
