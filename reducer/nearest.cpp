#include <algorithm>
#include <limits>
#include <numeric>

#include "reducer/stages.h"

namespace reducer::stage {
namespace {

int Square(int v) {
    return v * v;
}

}  // namespace

CellFinder::CellFinder(const std::vector<Shown>& entries) : cells_(kCellCount) {
    for (const Shown& s : entries) {
        channels_[0].push_back(s.r);
        channels_[1].push_back(s.g);
        channels_[2].push_back(s.b);
    }
}

// The entries that can be nearest somewhere in a cell: those whose least
// distance to the cell's box is no more than the least of the entries'
// greatest distances to it (the entry of that least greatest distance is
// nearer than any other could be, everywhere in the box). In the order of
// their least distance, so that a search can stop at the first that cannot
// be nearer than the best found.
const CellFinder::Cell& CellFinder::CellOf(int index) const {
    Cell& cell = cells_[static_cast<std::size_t>(index)];
    if (cell.built) return cell;
    // The box of 8-bit colours the cell covers: from lo, kCellSide levels.
    const int lo[3] = {(index >> (2 * kCellBits)) * kCellSide, ((index >> kCellBits) & (kCellsASide - 1)) * kCellSide,
                       (index & (kCellsASide - 1)) * kCellSide};
    // Each entry's least and greatest squared distance to the box, channel
    // by channel over all entries (a loop the compiler vectorises).
    const std::size_t n = channels_[0].size();
    std::vector<int> least(n, 0), most(n, 0);
    for (int c = 0; c < 3; ++c) {
        const int from = lo[c], to = lo[c] + kCellSide - 1;
        const int* v = channels_[c].data();
        for (std::size_t e = 0; e < n; ++e) {
            // Beyond one end at most; the farther end is the greatest.
            const int off = std::max(from - v[e], 0) + std::max(v[e] - to, 0);
            const int far = std::max(v[e] - from, to - v[e]);
            least[e] += off * off;
            most[e] += far * far;
        }
    }
    const int bound = n > 0 ? *std::min_element(most.begin(), most.end()) : 0;
    std::vector<std::pair<int, int>> reach;  // least distance, entry
    for (std::size_t e = 0; e < n; ++e)
        if (least[e] <= bound) reach.emplace_back(least[e], static_cast<int>(e));
    std::sort(reach.begin(), reach.end());  // by least distance, then index
    cell.blocks.resize((reach.size() + kBlock - 1) / kBlock);
    for (std::size_t i = 0; i < reach.size(); ++i) {
        Block& block = cell.blocks[i / kBlock];
        const std::size_t lane = i % kBlock;
        const auto at = static_cast<std::size_t>(reach[i].second);
        if (lane == 0) {
            block.least = reach[i].first;
            for (int l = 0; l < kBlock; ++l) block.r[l] = block.g[l] = block.b[l] = 1000, block.entry[l] = 0;
        }
        block.r[lane] = channels_[0][at];
        block.g[lane] = channels_[1][at];
        block.b[lane] = channels_[2][at];
        block.entry[lane] = reach[i].second;
    }
    cell.built = true;
    return cell;
}

int CellFinder::Nearest(int r, int g, int b) const {
    const int index = ((r >> kCellShift) << (2 * kCellBits)) | ((g >> kCellShift) << kCellBits) | (b >> kCellShift);
    const Cell& cell = CellOf(index);
    // Each candidate as its squared distance times 256 plus its index (at
    // most 255): the least such number is the nearest entry, a tie going to
    // the lower index, with no branch to guess.
    int best = std::numeric_limits<int>::max();
    for (const Block& block : cell.blocks) {
        // A block whose first entry's least distance to the cell is beyond
        // the best found cannot hold a nearer one, nor can the blocks after
        // it; one at that distance can tie.
        if (block.least > (best >> 8)) break;
        int d[kBlock];
        for (int l = 0; l < kBlock; ++l)
            d[l] = (Square(block.r[l] - r) + Square(block.g[l] - g) + Square(block.b[l] - b)) << 8 | block.entry[l];
        for (int l = 0; l < kBlock; ++l) best = std::min(best, d[l]);
    }
    return best & 0xFF;
}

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
