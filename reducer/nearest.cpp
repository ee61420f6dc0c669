#include <algorithm>
#include <numeric>

#include "reducer/stages.h"

namespace reducer::stage {

Finder::Finder(const std::vector<Shown>& entries) {
    order_.resize(entries.size());
    std::iota(order_.begin(), order_.end(), 0);
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) { return entries[a].g < entries[b].g; });
    for (int i : order_) sorted_.push_back(entries[static_cast<std::size_t>(i)]);
}

int Finder::Nearest(int r, int g, int b) const {
    const int n = static_cast<int>(sorted_.size());
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (sorted_[static_cast<std::size_t>(mid)].g < g)
            lo = mid + 1;
        else
            hi = mid;
    }
    int best = -1, bestDistance = 1 << 30;
    auto consider = [&](int i) {
        const Shown& e = sorted_[static_cast<std::size_t>(i)];
        const int d = (e.r - r) * (e.r - r) + (e.g - g) * (e.g - g) + (e.b - b) * (e.b - b);
        // Ties go to the lower palette index, whatever the search order.
        if (d < bestDistance || (d == bestDistance && order_[static_cast<std::size_t>(i)] < best)) {
            bestDistance = d;
            best = order_[static_cast<std::size_t>(i)];
        }
    };
    int up = lo, down = lo - 1;
    while (up < n || down >= 0) {
        const int du = up < n ? sorted_[static_cast<std::size_t>(up)].g - g : 1 << 15;
        const int dd = down >= 0 ? g - sorted_[static_cast<std::size_t>(down)].g : 1 << 15;
        if (du <= dd) {
            if (du * du > bestDistance) break;
            consider(up++);
        } else {
            if (dd * dd > bestDistance) break;
            consider(down--);
        }
    }
    return best;
}

}  // namespace reducer::stage
