#include <algorithm>
#include <limits>
#include <numeric>

#include "reducer/stages.h"

namespace reducer::stage {
namespace {

#if defined(REDUCER_SSE2)
// The lesser of each lane's two signed 32-bit numbers (SSE2 has no such
// instruction).
__m128i Min32(__m128i a, __m128i b) {
    const __m128i less = _mm_cmplt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(less, a), _mm_andnot_si128(less, b));
}
#endif

}  // namespace

CellFinder::CellFinder(const std::vector<Shown>& entries, bool widest)
    : cells_(new Cell[kCellCount]), built_(kCellCount, 0) {
#if defined(REDUCER_AVX2)
    avx2_ = widest && __builtin_cpu_supports("avx2");
#else
    (void)widest;
#endif
    for (const Shown& s : entries) {
        channels_[0].push_back(s.r);
        channels_[1].push_back(s.g);
        channels_[2].push_back(s.b);
    }
    // Each entry's least and greatest squared distance, in each channel, to
    // each of the cells' spans of that channel: a cell's are then three sums.
    const std::size_t n = entries.size();
    spans_.resize(3 * kCellsASide * 2 * n);
    for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < kCellsASide; ++k) {
            const int from = k * kCellSide, to = from + kCellSide - 1;
            int* least = &spans_[(static_cast<std::size_t>(c * kCellsASide + k) * 2) * n];
            int* most = least + n;
            for (std::size_t e = 0; e < n; ++e) {
                const int v = channels_[c][e];
                // Beyond one end at most; the farther end is the greatest.
                const int off = std::max(from - v, 0) + std::max(v - to, 0);
                const int far = std::max(v - from, to - v);
                least[e] = off * off;
                most[e] = far * far;
            }
        }
    }
}

// The entries that can be nearest somewhere in a cell: those whose least
// distance to the cell's box is no more than the least of the entries'
// greatest distances to it (the entry of that least greatest distance is
// nearer than any other could be, everywhere in the box). In the order of
// their least distance, so that a search can stop at the first that cannot
// be nearer than the best found.
const CellFinder::Cell& CellFinder::Build(int index) const {
    Cell& cell = cells_[static_cast<std::size_t>(index)];
    cell.more = static_cast<int>(more_.size());
    // The box of 8-bit colours the cell covers: from lo, kCellSide levels.
    const int lo[3] = {(index >> (2 * kCellBits)) * kCellSide, ((index >> kCellBits) & (kCellsASide - 1)) * kCellSide,
                       (index & (kCellsASide - 1)) * kCellSide};
    // Each entry's least and greatest squared distance to the box: the sums
    // of its channels' (a loop the compiler vectorises).
    const std::size_t n = channels_[0].size();
    const int* span[3];
    for (int c = 0; c < 3; ++c) span[c] = &spans_[(static_cast<std::size_t>(c * kCellsASide + lo[c] / kCellSide) * 2) * n];
    least_.resize(n);
    int bound = std::numeric_limits<int>::max();
    for (std::size_t e = 0; e < n; ++e) {
        least_[e] = span[0][e] + span[1][e] + span[2][e];
        bound = std::min(bound, span[0][n + e] + span[1][n + e] + span[2][n + e]);
    }
    std::vector<std::pair<int, int>>& reach = reach_;  // least distance, entry
    reach.clear();
    for (std::size_t e = 0; e < n; ++e)
        if (least_[e] <= bound) reach.emplace_back(least_[e], static_cast<int>(e));
    std::sort(reach.begin(), reach.end());  // by least distance, then index
    cell.blocks = static_cast<int>((reach.size() + kBlock - 1) / kBlock);
    if (cell.blocks > 2) more_.resize(more_.size() + static_cast<std::size_t>(cell.blocks - 2));
    const auto far = [](Block& block, int least) {
        block.least = least;
        for (int l = 0; l < kBlock; ++l) {
            block.rg[2 * l] = block.rg[2 * l + 1] = block.b0[2 * l] = 1000;
            block.b0[2 * l + 1] = 0;
            block.entry[l] = 0;
        }
    };
    far(cell.first[1], std::numeric_limits<int>::max());
    for (std::size_t i = 0; i < reach.size(); ++i) {
        Block& block = i < 2 * kBlock ? cell.first[i / kBlock]
                                      : more_[static_cast<std::size_t>(cell.more) + i / kBlock - 2];
        const std::size_t lane = i % kBlock;
        const auto at = static_cast<std::size_t>(reach[i].second);
        if (lane == 0) far(block, reach[i].first);
        block.rg[2 * lane] = static_cast<std::int16_t>(channels_[0][at]);
        block.rg[2 * lane + 1] = static_cast<std::int16_t>(channels_[1][at]);
        block.b0[2 * lane] = static_cast<std::int16_t>(channels_[2][at]);
        block.entry[lane] = reach[i].second;
    }
    built_[static_cast<std::size_t>(index)] = 1;
    return cell;
}

namespace {

#if defined(REDUCER_AVX2)
__attribute__((target("avx2"))) int SearchWithAvx2(const CellFinder& finder, int r, int g, int b) {
    return finder.NearestWithAvx2(r, g, b);
}
#endif

}  // namespace

int CellFinder::Nearest(int r, int g, int b) const {
#if defined(REDUCER_AVX2)
    if (avx2_) return SearchWithAvx2(*this, r, g, b);
#endif
    const Cell& cell = CellOf(CellIndex(r, g, b));
    // Each candidate as its squared distance times 256 plus its index (at
    // most 255): the least such number is the nearest entry, a tie going to
    // the lower index, with no branch to guess. A block whose first entry's
    // least distance to the cell is beyond the best found cannot hold a
    // nearer one, nor can the blocks after it; one at that distance can tie.
    int best = std::numeric_limits<int>::max();
#if defined(REDUCER_SSE2)
    const __m128i wantRg = _mm_set1_epi32(static_cast<int>(static_cast<unsigned>(g) << 16 | static_cast<unsigned>(r)));
    const __m128i wantB = _mm_set1_epi32(b);
    __m128i least = _mm_set1_epi32(best);  // each lane's least so far
    // The first two blocks always (a candidate more than needed cannot
    // change the least; the second is all far where a cell has one), no
    // branch between them to guess.
    const int blocks = std::max(cell.blocks, 2);
    for (int i = 0; i < blocks; ++i) {
        const Block& block = At(cell, i);
        // The best found is under the block's least distance where any
        // lane's is.
        if (i > 1 && _mm_movemask_epi8(_mm_cmpgt_epi32(_mm_set1_epi32(block.least), _mm_srai_epi32(least, 8))) != 0) break;
        __m128i key[2];
        for (int half = 0; half < 2; ++half) {
            const __m128i rg = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(block.rg) + half), wantRg);
            const __m128i b0 = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(block.b0) + half), wantB);
            const __m128i d = _mm_add_epi32(_mm_madd_epi16(rg, rg), _mm_madd_epi16(b0, b0));
            key[half] = _mm_or_si128(_mm_slli_epi32(d, 8), _mm_load_si128(reinterpret_cast<const __m128i*>(block.entry) + half));
        }
        least = Min32(least, Min32(key[0], key[1]));
    }
    least = Min32(least, _mm_shuffle_epi32(least, _MM_SHUFFLE(1, 0, 3, 2)));
    least = Min32(least, _mm_shuffle_epi32(least, _MM_SHUFFLE(2, 3, 0, 1)));
    best = _mm_cvtsi128_si32(least);
#elif defined(REDUCER_WASM_SIMD)
    const v128_t wantRg = wasm_i32x4_splat(static_cast<int>(static_cast<unsigned>(g) << 16 | static_cast<unsigned>(r)));
    const v128_t wantB = wasm_i32x4_splat(b);
    v128_t least = wasm_i32x4_splat(best);  // each lane's least so far
    const int blocks = std::max(cell.blocks, 2);  // as above
    for (int i = 0; i < blocks; ++i) {
        const Block& block = At(cell, i);
        if (i > 1 && wasm_v128_any_true(wasm_i32x4_gt(wasm_i32x4_splat(block.least), wasm_i32x4_shr(least, 8)))) break;
        v128_t key[2];
        for (int half = 0; half < 2; ++half) {
            const v128_t rg = wasm_i16x8_sub(wasm_v128_load(block.rg + 8 * half), wantRg);
            const v128_t b0 = wasm_i16x8_sub(wasm_v128_load(block.b0 + 8 * half), wantB);
            const v128_t d = wasm_i32x4_add(wasm_i32x4_dot_i16x8(rg, rg), wasm_i32x4_dot_i16x8(b0, b0));
            key[half] = wasm_v128_or(wasm_i32x4_shl(d, 8), wasm_v128_load(block.entry + 4 * half));
        }
        least = wasm_i32x4_min(least, wasm_i32x4_min(key[0], key[1]));
    }
    least = wasm_i32x4_min(least, wasm_i32x4_shuffle(least, least, 2, 3, 0, 1));
    least = wasm_i32x4_min(least, wasm_i32x4_shuffle(least, least, 1, 0, 3, 2));
    best = wasm_i32x4_extract_lane(least, 0);
#else
    auto square = [](int v) { return v * v; };
    for (int i = 0; i < cell.blocks; ++i) {
        const Block& block = At(cell, i);
        if (block.least > (best >> 8)) break;
        for (int l = 0; l < kBlock; ++l) {
            const int d = square(block.rg[2 * l] - r) + square(block.rg[2 * l + 1] - g) + square(block.b0[2 * l] - b);
            best = std::min(best, d << 8 | block.entry[l]);
        }
    }
#endif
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
