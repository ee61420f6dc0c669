#include <cmath>

#include "reducer/stages.h"

namespace reducer::stage {
namespace {

int Distance(const Shown& a, const Shown& b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// Each point's nearest entry, round after round. Where an entry kept its
// colour since the round before, a point that was nearest to it is nearest
// to it or to one of the entries that moved, since its distances to the rest
// are as they were: only those are asked (by distance, then index, as a
// search of every entry takes them). A point whose entry moved is searched
// for again. Late rounds move few entries.
class Assigner {
public:
    explicit Assigner(const std::vector<Point>& points) : entry_(points.size(), -1) {
        at_.reserve(points.size());
        for (const Point& p : points)
            at_.push_back(Shown{static_cast<int>(std::lround(p.r)), static_cast<int>(std::lround(p.g)),
                                static_cast<int>(std::lround(p.b))});
    }

    // The entries' indices for the points, nearest among these entries.
    const std::vector<int>& Assign(const std::vector<Shown>& entries) {
        const Finder finder(entries);
        std::vector<int> moved;
        std::vector<bool> hasMoved(entries.size(), true);
        if (last_.size() == entries.size()) {
            for (std::size_t k = 0; k < entries.size(); ++k) {
                hasMoved[k] = Distance(entries[k], last_[k]) != 0;
                if (hasMoved[k]) moved.push_back(static_cast<int>(k));
            }
        }
        // Once a quarter of the entries or more moved, a search is as quick.
        const bool few = last_.size() == entries.size() && moved.size() * kFew < entries.size();
        last_ = entries;
        for (std::size_t i = 0; i < at_.size(); ++i) {
            const Shown& p = at_[i];
            int& e = entry_[i];
            if (!few || e < 0 || hasMoved[static_cast<std::size_t>(e)]) {
                e = finder.Nearest(p.r, p.g, p.b);
                continue;
            }
            int best = Distance(p, entries[static_cast<std::size_t>(e)]);
            for (int m : moved) {
                const int d = Distance(p, entries[static_cast<std::size_t>(m)]);
                if (d < best || (d == best && m < e)) {
                    best = d;
                    e = m;
                }
            }
        }
        return entry_;
    }

private:
    static constexpr std::size_t kFew = 4;
    std::vector<Shown> at_;  // the points, rounded as the searches take them
    std::vector<int> entry_;
    std::vector<Shown> last_;
};

// The weighted sums of the points each entry took in a round.
struct Sums {
    explicit Sums(std::size_t entries) : w(entries, 0), r(entries, 0), g(entries, 0), b(entries, 0) {}
    void Add(std::size_t k, const Point& p) {
        w[k] += p.weight;
        r[k] += p.weight * p.r;
        g[k] += p.weight * p.g;
        b[k] += p.weight * p.b;
    }
    std::vector<double> w, r, g, b;
};

}  // namespace

// Rounds of k-means over the histogram's points with the entries free to
// stand at any 8-bit colour: on the lattice alone an entry moves only when its
// mean crosses half a step of 5 bits, and the rounds stop early where the
// entries could still have gained by moving less. Each entry is then taken
// to the lattice colour nearest it (a colour taken gives way to the next
// free one; the rounds on the lattice that follow sort that out).
std::vector<int> Settle(const std::vector<Point>& points, const std::vector<int>& keys, int rounds) {
    std::vector<Shown> entries;
    for (int k : keys) entries.push_back(ShownOfKey(k));
    Assigner assigner(points);
    for (int round = 0; round < rounds; ++round) {
        const std::vector<int>& nearest = assigner.Assign(entries);
        Sums sums(entries.size());
        for (std::size_t i = 0; i < points.size(); ++i) sums.Add(static_cast<std::size_t>(nearest[i]), points[i]);
        bool moved = false;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const double w = sums.w[k];
            if (w <= 0) continue;  // kept where it is
            const Shown mean{static_cast<int>(std::lround(sums.r[k] / w)), static_cast<int>(std::lround(sums.g[k] / w)),
                             static_cast<int>(std::lround(sums.b[k] / w))};
            moved = moved || Distance(mean, entries[k]) != 0;
            entries[k] = mean;
        }
        if (!moved) break;
    }
    std::vector<bool> taken(kBins, false);
    std::vector<int> snapped;
    for (const Shown& e : entries) snapped.push_back(FreeKey(e.r, e.g, e.b, taken));
    return snapped;
}

// k-means over the histogram's points, every entry kept on the lattice: each
// round assigns each point to its nearest entry as shown, moves each entry to
// the lattice colour nearest the mean of its points, and gives an entry that
// lost its points, or landed on another's colour, to the point worst served.
std::vector<int> Refine(const std::vector<Point>& points, std::vector<int> keys, int rounds) {
    Assigner assigner(points);
    for (int round = 0; round < rounds; ++round) {
        std::vector<Shown> shown;
        for (int k : keys) shown.push_back(ShownOfKey(k));
        const std::vector<int>& nearest = assigner.Assign(shown);
        Sums sums(keys.size());
        std::size_t worst = 0;
        double worstError = -1;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Point& p = points[i];
            const auto k = static_cast<std::size_t>(nearest[i]);
            sums.Add(k, p);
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
            const double w = sums.w[k];
            int key = w > 0 ? SnapKey(sums.r[k] / w, sums.g[k] / w, sums.b[k] / w) : -1;
            if (key < 0 || taken[static_cast<std::size_t>(key)]) {
                // Reseeded at the worst-served point (once a round; after
                // that, any free lattice colour near it).
                key = FreeKey(points[worst].r, points[worst].g, points[worst].b, taken);
                worstError = -1;
            } else {
                taken[static_cast<std::size_t>(key)] = true;
            }
            moved = moved || key != keys[k];
            next[k] = key;
        }
        keys = next;
        if (!moved) break;
    }
    return keys;
}

}  // namespace reducer::stage
