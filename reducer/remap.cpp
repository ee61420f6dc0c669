#include <algorithm>
#include <cmath>
#include <cstring>

#include "reducer/stages.h"

// The diffusion's step for one pixel is one vector of its three channels
// where the build has vectors (REDUCER_SSE2, REDUCER_WASM_SIMD), else channel
// by channel; each lane does the same float operations in the same order as
// the portable loop (no contraction into fused operations: the reducer is
// built with -ffp-contract=off), so the indices are the same.

namespace reducer::stage {
namespace {

// 8 x 8 Bayer thresholds, 0 to 63.
constexpr std::uint16_t kBayer[64] = {0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26,
                                      12, 44, 4,  36, 14, 46, 6,  38, 60, 28, 52, 20, 62, 30, 54, 22,
                                      3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27, 49, 17, 57, 25,
                                      15, 47, 7,  39, 13, 45, 5,  37, 63, 31, 55, 23, 61, 29, 53, 21};

// Error diffusion follows the picture: across edges and in busy texture,
// where the eye sees no banding, it passes on less of the error (down to
// 1 - kBusyCut of it), and in smooth parts all that is asked. How busy a
// pixel's neighbourhood is: the widest range of a channel over its 3 x 3
// pixels, from kCalm (smooth) to kBusy (an edge) levels. Chosen on both sets
// of the quality benchmark: it raises PSNR and SSIM on both, for a little of
// the PSNR after blur.
constexpr float kBusyCut = 0.2f;
constexpr int kCalm = 8;
constexpr int kBusy = 64;

// The share of the error passed on by how busy a neighbourhood is (the
// widest range of a channel over it, 0 to 255 levels): amount, less where it
// is busy.
struct Shares {
    float byRange[256];
    explicit Shares(float amount) {
        for (int range = 0; range < 256; ++range) byRange[range] = amount * (1.0f - kBusyCut * Busyness(range, kCalm, kBusy));
    }
};

// The share of the error passed on at each pixel of a row, from how busy
// it is around each (range: room for width values).
void RowShares(const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below, std::size_t width,
               const Shares& shares, float* share, RangeScratch& scratch, std::uint8_t* range) {
    RowRanges(above, row, below, width, scratch, range);
    for (std::size_t x = 0; x < width; ++x) share[x] = shares.byRange[range[x]];
}

// The reach of the ordered patterns, in 8-bit levels from the lowest
// threshold to the highest.
constexpr float kOrderedSpread = 28.0f;

// Rounded half away from zero, as lround does: in double, where v + 0.5 is
// exact for every float v.
std::uint8_t Clamp8(float v) {
    return static_cast<std::uint8_t>(static_cast<int>(static_cast<double>(std::clamp(v, 0.0f, 255.0f)) + 0.5));
}

// The shown colours as the diffusions reckon with them: three floats an
// entry.
std::vector<float> ShownValues(const std::vector<Shown>& shown) {
    std::vector<float> values;
    values.reserve(3 * shown.size());
    for (const Shown& s : shown)
        for (int v : {s.r, s.g, s.b}) values.push_back(static_cast<float>(v));
    return values;
}

// A diffused pixel's choice: the entry nearest to the pixel p with the error
// e it received; want gets what was wanted, got what the entry shows.
int Choose(const std::uint8_t* p, const float* e, const CellFinder& nearest, const float* shown, float want[3], float got[3]) {
    for (int c = 0; c < 3; ++c) want[c] = p[c] + e[c];
    const int index = nearest.Nearest(Clamp8(want[0]), Clamp8(want[1]), Clamp8(want[2]));
    const float* s = shown + 3 * index;
    got[0] = s[0];
    got[1] = s[1];
    got[2] = s[2];
    return index;
}

#if defined(REDUCER_SSE2) || defined(REDUCER_WASM_SIMD)
// Four floats: red, green, blue and a lane that stays 0.
#if defined(REDUCER_SSE2)
using Lanes = __m128;
inline Lanes Splat(float v) { return _mm_set1_ps(v); }
inline Lanes Add(Lanes a, Lanes b) { return _mm_add_ps(a, b); }
inline Lanes Sub(Lanes a, Lanes b) { return _mm_sub_ps(a, b); }
inline Lanes Mul(Lanes a, Lanes b) { return _mm_mul_ps(a, b); }
inline Lanes Clamp(Lanes v) { return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f)); }
inline Lanes Load(const float* p) { return _mm_load_ps(p); }
inline void Store(float* p, Lanes v) { _mm_store_ps(p, v); }
inline Lanes FromBytes(const std::uint8_t* p) {
    return _mm_setr_ps(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), 0.0f);
}
using Levels = __m128i;  // four 32-bit levels
inline Lanes Equal(Lanes a, Lanes b) { return _mm_cmpeq_ps(a, b); }
inline Levels Truncated(Lanes v) { return _mm_cvttps_epi32(v); }
inline Levels Plus(Levels a, Lanes b) { return _mm_add_epi32(a, _mm_castps_si128(b)); }
template <int lane>
int LevelOf(Levels v) {
    return _mm_extract_epi16(v, 2 * lane);  // levels are 0 to 255
}
#else
using Lanes = v128_t;
inline Lanes Splat(float v) { return wasm_f32x4_splat(v); }
inline Lanes Add(Lanes a, Lanes b) { return wasm_f32x4_add(a, b); }
inline Lanes Sub(Lanes a, Lanes b) { return wasm_f32x4_sub(a, b); }
inline Lanes Mul(Lanes a, Lanes b) { return wasm_f32x4_mul(a, b); }
inline Lanes Clamp(Lanes v) { return wasm_f32x4_pmin(wasm_f32x4_pmax(v, wasm_f32x4_splat(0.0f)), wasm_f32x4_splat(255.0f)); }
inline Lanes Load(const float* p) { return wasm_v128_load(p); }
inline void Store(float* p, Lanes v) { wasm_v128_store(p, v); }
inline Lanes FromBytes(const std::uint8_t* p) {
    return wasm_f32x4_make(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), 0.0f);
}
using Levels = v128_t;
inline Lanes Equal(Lanes a, Lanes b) { return wasm_f32x4_eq(a, b); }
inline Levels Truncated(Lanes v) { return wasm_i32x4_trunc_sat_f32x4(v); }
inline Levels Plus(Levels a, Lanes b) { return wasm_i32x4_add(a, b); }
template <int lane>
int LevelOf(Levels v) {
    return wasm_i32x4_extract_lane(v, lane);
}
#endif

// Each lane of v (0 to 255) rounded half up, as Clamp8 rounds: v + 0.5 cut
// to its whole part. The sum is exact, or rounds to a float of the same
// whole part, for every float of the scale but one: the float just under a
// half (0.5 - 2^-25), whose sum rounds up to 1; that lane is taken down
// again. Short: one pixel waits on the one before through it.
inline Levels Rounded(Lanes v) {
    const Lanes justUnderAHalf = Splat(0.49999997f);
    return Plus(Truncated(Add(v, Splat(0.5f))), Equal(v, justUnderAHalf));
}

// Floyd-Steinberg as RemapDiffusion's loop below, a pixel's channels in one
// vector, the error passed to the next pixel of the row kept in a register;
// search(levels) the nearest entry to the levels of the first three lanes,
// inlined with it.
template <class Search>
__attribute__((always_inline)) inline void DiffuseSteps(const std::uint8_t* rgb, std::size_t width, std::size_t height,
                                                        const std::vector<Shown>& shown, const Search& search,
                                                        std::uint8_t* indices, float amount, const Progress& progress) {
    struct alignas(16) Four {
        float v[4];
    };
    std::vector<Four> current(width + 2, Four{}), below(width + 2, Four{}), values(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i)
        values[i] = Four{{static_cast<float>(shown[i].r), static_cast<float>(shown[i].g), static_cast<float>(shown[i].b), 0.0f}};
    std::vector<float> shares(width);
    std::vector<std::uint8_t> rowAbove(3 * width), row(3 * width), range(width);
    RangeScratch scratch;
    const Shares byRange(amount);
    const Lanes seven = Splat(7.0f / 16.0f), three = Splat(3.0f / 16.0f), five = Splat(5.0f / 16.0f),
                one = Splat(1.0f / 16.0f);
    for (std::size_t y = 0; y < height; ++y) {
        const bool leftToRight = (y & 1) == 0;
        std::fill(below.begin(), below.end(), Four{});
        std::copy(rgb + 3 * width * y, rgb + 3 * width * (y + 1), row.begin());
        RowShares(y > 0 ? rowAbove.data() : row.data(), row.data(), y + 1 < height ? rgb + 3 * width * (y + 1) : row.data(),
                  width, byRange, shares.data(), scratch, range.data());
        const std::ptrdiff_t ahead = leftToRight ? 1 : -1;
        Lanes carried = Splat(0.0f);  // what the pixel before passed on
        for (std::size_t step = 0; step < width; ++step) {
            const std::size_t x = leftToRight ? step : width - 1 - step;
            const Lanes want = Add(FromBytes(&row[3 * x]), Add(Load(current[x + 1].v), carried));
            const Lanes clamped = Clamp(want);
            const int index = search(Rounded(clamped));
            indices[y * width + x] = static_cast<std::uint8_t>(index);
            const Lanes error = Mul(Sub(clamped, Load(values[static_cast<std::size_t>(index)].v)), Splat(shares[x]));
            carried = Mul(error, seven);
            float* eb = below[x + 1].v;
            Store(eb - 4 * ahead, Add(Load(eb - 4 * ahead), Mul(error, three)));
            Store(eb, Add(Load(eb), Mul(error, five)));
            Store(eb + 4 * ahead, Add(Load(eb + 4 * ahead), Mul(error, one)));
        }
        std::swap(current, below);
        std::swap(rowAbove, row);
        progress.Row(y, height);
    }
}

struct Search {
    const CellFinder& finder;
    int operator()(Levels v) const { return finder.Nearest(LevelOf<0>(v), LevelOf<1>(v), LevelOf<2>(v)); }
};

#if defined(REDUCER_AVX2)
// The whole step built for AVX2, its search inlined into it: no call on the
// way from one pixel to the next.
struct SearchWithAvx2 {
    const CellFinder& finder;
    __attribute__((target("avx2"))) int operator()(__m128i levels) const { return finder.NearestWithAvx2(levels); }
};

__attribute__((target("avx2"))) void DiffuseWithAvx2(const std::uint8_t* rgb, std::size_t width, std::size_t height,
                                                     const std::vector<Shown>& shown, const CellFinder& nearest,
                                                     std::uint8_t* indices, float amount, const Progress& progress) {
    DiffuseSteps(rgb, width, height, shown, SearchWithAvx2{nearest}, indices, amount, progress);
}
#endif

void DiffuseInLanes(const std::uint8_t* rgb, std::size_t width, std::size_t height, const std::vector<Shown>& shown,
                    const CellFinder& nearest, std::uint8_t* indices, float amount, const Progress& progress) {
#if defined(REDUCER_AVX2)
    if (nearest.Avx2()) {
        DiffuseWithAvx2(rgb, width, height, shown, nearest, indices, amount, progress);
        return;
    }
#endif
    DiffuseSteps(rgb, width, height, shown, Search{nearest}, indices, amount, progress);
}
#endif

}  // namespace

void RemapNearest(const std::uint8_t* rgb, std::size_t width, std::size_t height, CachedFinder& nearest,
                  std::uint8_t* indices, const Progress& progress) {
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t i = y * width; i < (y + 1) * width; ++i) {
            const std::uint8_t* p = rgb + 3 * i;
            indices[i] = static_cast<std::uint8_t>(nearest.Nearest(p[0], p[1], p[2]));
        }
        progress.Row(y, height);
    }
}

ThresholdMap BayerMap() {
    return ThresholdMap{8, kBayer};
}

void RemapThresholds(const std::uint8_t* rgb, std::size_t width, std::size_t height, ThresholdMap map,
                     CachedFinder& nearest, std::uint8_t* indices, const Progress& progress, std::size_t firstRow) {
    const std::size_t mask = map.side - 1;  // the sides are powers of two
    const float cells = static_cast<float>(map.side * map.side);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint16_t* row = map.ranks + ((firstRow + y) & mask) * map.side;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* p = rgb + 3 * (y * width + x);
            const float t = ((static_cast<float>(row[x & mask]) + 0.5f) / cells - 0.5f) * kOrderedSpread;
            indices[y * width + x] = static_cast<std::uint8_t>(
                nearest.Nearest(Clamp8(p[0] + t), Clamp8(p[1] + t), Clamp8(p[2] + t)));
        }
        progress.Row(y, height);
    }
}

void RemapInParts(const std::uint8_t* rgb, std::size_t width, std::size_t height, const std::vector<Shown>& shown,
                  std::uint8_t* indices, int parts, const Progress& progress, const RowRemap& remap) {
    const bool over = indices == rgb;
    InParts(height, parts, [&](int part, std::size_t begin, std::size_t end) {
        const CellFinder finder(shown);
        // The cache as large as pays: a photograph of some megapixels has a
        // few hundred thousand colours, and more under a threshold map's
        // spread; 2^18 slots (1 MiB) took a third less time than 2^16 for
        // a 6 MP PNG, 2^19 no less. In parts a quarter of that each, for
        // the memory, and none larger than the part's pixels ask.
        const std::size_t pixels = (end - begin) * width;
        int bits = 10;
        while (bits < (parts > 1 ? 16 : 18) && (std::size_t{1} << bits) < pixels) ++bits;
        CachedFinder nearest(finder, bits);
        std::uint8_t* out = indices + (over ? 3 : 1) * begin * width;
        // Only the caller's part tells how far it is, for all.
        remap(rgb + 3 * begin * width, end - begin, nearest, out, part == 0 ? progress : Progress{}, begin);
    });
    const int made = PartsOf(height, parts);
    if (over && made > 1) {
        // Each part's indices down to their place, in order: a part's place
        // ends where the next part's pixels began, so none is overwritten
        // before it moves.
        for (int part = 1; part < made; ++part) {
            const std::size_t begin = PartBegin(height, made, part), end = PartBegin(height, made, part + 1);
            std::memmove(indices + begin * width, indices + 3 * begin * width, (end - begin) * width);
        }
    }
}

void RemapDiffusion(const std::uint8_t* rgb, std::size_t width, std::size_t height, const std::vector<Shown>& shown,
                    const CellFinder& nearest, std::uint8_t* indices, float amount, const Progress& progress) {
#if defined(REDUCER_SSE2) || defined(REDUCER_WASM_SIMD)
    DiffuseInLanes(rgb, width, height, shown, nearest, indices, amount, progress);
#else
    RemapDiffusionPortable(rgb, width, height, shown, nearest, indices, amount, progress);
#endif
}

void DiffusionLevels(const float want[3], int level[3]) {
#if defined(REDUCER_SSE2) || defined(REDUCER_WASM_SIMD)
    alignas(16) float four[4] = {want[0], want[1], want[2], 0.0f};
    const Levels levels = Rounded(Clamp(Load(four)));
    level[0] = LevelOf<0>(levels);
    level[1] = LevelOf<1>(levels);
    level[2] = LevelOf<2>(levels);
#else
    for (int c = 0; c < 3; ++c) level[c] = Clamp8(want[c]);
#endif
}

void RemapDiffusionPortable(const std::uint8_t* rgb, std::size_t width, std::size_t height,
                            const std::vector<Shown>& shown, const CellFinder& nearest, std::uint8_t* indices,
                            float amount, const Progress& progress) {
    // Floyd-Steinberg, serpentine; the error of a pixel is against
    // the shown colour of the entry it takes.
    // The indices may be written over the pixels: each row, and the one
    // above it, are read from copies taken before the row's indices are
    // written (the indices so far cover none of the rows from there down).
    std::vector<float> current(3 * (width + 2), 0.0f), below(3 * (width + 2), 0.0f), shares(width);
    std::vector<std::uint8_t> rowAbove(3 * width), row(3 * width), range(width);
    RangeScratch scratch;
    const Shares byRange(amount);
    const std::vector<float> values = ShownValues(shown);
    for (std::size_t y = 0; y < height; ++y) {
        const bool leftToRight = (y & 1) == 0;
        std::fill(below.begin(), below.end(), 0.0f);
        std::copy(rgb + 3 * width * y, rgb + 3 * width * (y + 1), row.begin());
        RowShares(y > 0 ? rowAbove.data() : row.data(), row.data(), y + 1 < height ? rgb + 3 * width * (y + 1) : row.data(),
                  width, byRange, shares.data(), scratch, range.data());
        for (std::size_t step = 0; step < width; ++step) {
            const std::size_t x = leftToRight ? step : width - 1 - step;
            float* e = &current[3 * (x + 1)];
            float want[3], got[3];
            indices[y * width + x] = static_cast<std::uint8_t>(Choose(&row[3 * x], e, nearest, values.data(), want, got));
            const std::ptrdiff_t ahead = leftToRight ? 3 : -3;
            float* eb = &below[3 * (x + 1)];
            for (int c = 0; c < 3; ++c) {
                // The error of a value pushed past the ends of the
                // scale cannot be shown: it is not passed on.
                const float error = (std::clamp(want[c], 0.0f, 255.0f) - got[c]) * shares[x];
                e[ahead + c] += error * (7.0f / 16.0f);
                eb[-ahead + c] += error * (3.0f / 16.0f);
                eb[c] += error * (5.0f / 16.0f);
                eb[ahead + c] += error * (1.0f / 16.0f);
            }
        }
        std::swap(current, below);
        std::swap(rowAbove, row);
        progress.Row(y, height);
    }
}

void RemapAtkinson(const std::uint8_t* rgb, std::size_t width, std::size_t height, const std::vector<Shown>& shown,
                   const CellFinder& nearest, std::uint8_t* indices, float amount, const Progress& progress) {
    // Three rows of error, each with two cells of margin at both ends: this
    // row's, the next's and the one after.
    const std::size_t stride = 3 * (width + 4);
    const std::vector<float> values = ShownValues(shown);
    std::vector<float> rows[3] = {std::vector<float>(stride, 0.0f), std::vector<float>(stride, 0.0f),
                                  std::vector<float>(stride, 0.0f)};
    for (std::size_t y = 0; y < height; ++y) {
        const bool leftToRight = (y & 1) == 0;
        std::vector<float>& here = rows[y % 3];
        std::vector<float>& next = rows[(y + 1) % 3];
        std::vector<float>& after = rows[(y + 2) % 3];
        std::fill(after.begin(), after.end(), 0.0f);  // the row of three rows ago, spent
        const std::ptrdiff_t ahead = leftToRight ? 3 : -3;
        for (std::size_t step = 0; step < width; ++step) {
            const std::size_t x = leftToRight ? step : width - 1 - step;
            float* e = &here[3 * (x + 2)];
            float want[3], got[3];
            indices[y * width + x] =
                static_cast<std::uint8_t>(Choose(rgb + 3 * (y * width + x), e, nearest, values.data(), want, got));
            float* en = &next[3 * (x + 2)];
            float* ea = &after[3 * (x + 2)];
            for (int c = 0; c < 3; ++c) {
                // As in Floyd-Steinberg, only the error that can be shown.
                const float share = (std::clamp(want[c], 0.0f, 255.0f) - got[c]) * amount * 0.125f;
                e[ahead + c] += share;
                e[2 * ahead + c] += share;
                en[-ahead + c] += share;
                en[c] += share;
                en[ahead + c] += share;
                ea[c] += share;
            }
        }
        progress.Row(y, height);
    }
}

}  // namespace reducer::stage
