#include <cmath>

#include "reducer/stages.h"

namespace reducer::stage {

// Rounds of k-means over the histogram's points with the entries free to
// stand at any 8-bit colour: on the lattice alone an entry moves only when its
// mean crosses half a step of 5 bits, and the rounds stop early where the
// entries could still have gained by moving less. Each entry is then taken
// to the lattice colour nearest it (a colour taken gives way to the next
// free one; the rounds on the lattice that follow sort that out).
std::vector<int> Settle(const std::vector<Point>& points, const std::vector<int>& keys, int rounds) {
    std::vector<Shown> entries;
    for (int k : keys) entries.push_back(ShownOfKey(k));
    for (int round = 0; round < rounds; ++round) {
        const Finder finder(entries);
        std::vector<double> w(entries.size(), 0), r(entries.size(), 0), g(entries.size(), 0), b(entries.size(), 0);
        for (const Point& p : points) {
            const auto k = static_cast<std::size_t>(finder.Nearest(static_cast<int>(std::lround(p.r)),
                                                                   static_cast<int>(std::lround(p.g)),
                                                                   static_cast<int>(std::lround(p.b))));
            w[k] += p.weight;
            r[k] += p.weight * p.r;
            g[k] += p.weight * p.g;
            b[k] += p.weight * p.b;
        }
        bool moved = false;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            if (w[k] <= 0) continue;  // kept where it is
            const Shown mean{static_cast<int>(std::lround(r[k] / w[k])), static_cast<int>(std::lround(g[k] / w[k])),
                             static_cast<int>(std::lround(b[k] / w[k]))};
            moved = moved || mean.r != entries[k].r || mean.g != entries[k].g || mean.b != entries[k].b;
            entries[k] = mean;
        }
        if (!moved) break;
    }
    std::vector<bool> taken(kBins, false);
    std::vector<int> snapped;
    for (const Shown& e : entries) {
        int key = SnapKey(e.r, e.g, e.b);
        while (taken[static_cast<std::size_t>(key)]) key = (key + 1) % kBins;
        taken[static_cast<std::size_t>(key)] = true;
        snapped.push_back(key);
    }
    return snapped;
}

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
