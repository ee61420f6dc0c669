// The stages of the reducer, one file each, in the order Reduce runs them:
// the lattice of the colours the X680x0 shows (lattice.cpp), how busy the
// picture is around each pixel (busy.cpp), the histogram of a picture over
// the lattice (histogram.cpp), the first palette by median cut
// (median_cut.cpp), its refinement by k-means (kmeans.cpp), the search for
// the nearest entry (nearest.cpp) and the remaps of the pixels (remap.cpp).
// Private to the reducer: its API is reducer.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "reducer/reducer.h"

// The cells' search, and the diffusion's step, in vector instructions where
// the build has them (SSE2, with AVX2 where the processor has it;
// WebAssembly's SIMD), else in portable loops, which a build can ask for
// (the sanitizers' build does, so that the tests run them too).
#if !defined(REDUCER_PORTABLE) && defined(__SSE2__)
#define REDUCER_SSE2 1
#include <emmintrin.h>
#if defined(__x86_64__) && defined(__GNUC__)
#define REDUCER_AVX2 1
#include <immintrin.h>
#endif
#elif !defined(REDUCER_PORTABLE) && defined(__wasm_simd128__)
#define REDUCER_WASM_SIMD 1
#include <wasm_simd128.h>
#endif

namespace reducer::stage {

// ---------------------------------------------------------------------------
// The lattice: 32 levels a channel, a colour's key (r5 << 10) | (g5 << 5) | b5.
constexpr int kBins = 1 << 15;

inline int Key(int r5, int g5, int b5) {
    return (r5 << 10) | (g5 << 5) | b5;
}

// The 5-bit level whose shown value is nearest to each 8-bit value (the
// lower of two as near), made by the compiler.
struct NearestLevels {
    std::uint8_t of[256] = {};
    constexpr NearestLevels() {
        auto distance = [](int a, int b) { return a < b ? b - a : a - b; };
        for (int x = 0; x < 256; ++x) {
            int best = 0;
            for (int v = 1; v < 32; ++v)
                if (distance(Widen5(static_cast<unsigned>(v)), x) < distance(Widen5(static_cast<unsigned>(best)), x))
                    best = v;
            of[x] = static_cast<std::uint8_t>(best);
        }
    }
};
inline constexpr NearestLevels kNearestLevel{};

// The key of the shown colour nearest to an 8-bit colour: inline, as the
// histogram asks it of every pixel.
inline int NearestKey(const std::uint8_t* p) {
    return Key(kNearestLevel.of[p[0]], kNearestLevel.of[p[1]], kNearestLevel.of[p[2]]);
}

// The lattice key nearest to a colour with real-valued channels.
int SnapKey(double r, double g, double b);
// The same, or where that key is taken already the next free one after it
// (the keys in order, round the end), which it then takes: so that no two
// entries of a palette are one colour.
int FreeKey(double r, double g, double b, std::vector<bool>& taken);

struct Shown {
    int r, g, b;  // 8-bit shown values
};

Shown ShownOfKey(int key);

// ---------------------------------------------------------------------------
// How busy the picture is (busy.cpp): for each pixel of a row, the widest
// range of a channel over its 3 x 3 neighbourhood, 0 to 255, from the row
// and those above and below it (the row itself at the picture's edges).
struct RangeScratch {
    std::vector<std::uint8_t> low, high, span;
};
void RowRanges(const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below, std::size_t width,
               RangeScratch& scratch, std::uint8_t* range);
// How busy a neighbourhood of that range is: 0 at calm levels or less, 1 at
// busy levels or more, in a straight line between.
float Busyness(int range, int calm, int busy);

// ---------------------------------------------------------------------------
// The histogram: one bin a shown colour.

// One bin of the histogram: how many pixels, how much they count for the
// palette, and the sums of their channels.
// Memory given zeroed by calloc and never written on being made: the
// pages a large count (the histogram's bins, the bitmap of colours) never
// reaches are never touched, so never resident. For types whose zero bytes
// are their value made (T{}).
template <class T>
struct Zeroed {
    using value_type = T;
    Zeroed() = default;
    template <class U>
    Zeroed(const Zeroed<U>&) noexcept {}
    T* allocate(std::size_t n) {
        void* p = std::calloc(n, sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    // Made as T{} is: left as calloc gave it.
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const Zeroed<U>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const Zeroed<U>&) const noexcept { return false; }
};

// 40 bytes: a bin of each part of the picture counted at once.
struct Bin {
    static constexpr std::uint32_t kMixed = std::uint32_t{1} << 31;
    std::uint32_t count = 0;
    // The first true colour taken to it, 0xRRGGBB, with kMixed once
    // another was.
    std::uint32_t first = 0;
    std::uint64_t weight = 0;  // the pixels' importance, in sixteenths: 16 a pixel in a smooth part, less where busy
    std::uint64_t r = 0, g = 0, b = 0;
    bool mixed() const { return (first & kMixed) != 0; }
    std::uint32_t colour() const { return first & ~kMixed; }
};
using Bins = std::vector<Bin, Zeroed<Bin>>;

struct Histogram {
    Bins bins;                 // kBins of them
    std::vector<int> present;  // the keys of the bins that are not empty, in key order
    bool mixed = false;        // some bin took more than one true colour
};

// The histogram of width x height pixels, counted in parts of the rows (see
// PartsFor), then added: the same as in one. colours, counted in one part
// only: the picture's own colours added to it in the same pass.
struct ColourSet;
Histogram Count(const std::uint8_t* rgb, std::size_t width, std::size_t height, int parts = 1,
                ColourSet* colours = nullptr);
// Rows begin to end of the picture counted into bins (kBins of them). The
// bins of parts of the picture, added (AddBins) in any order, are the
// whole picture's: their sums are whole numbers, and a bin is mixed where
// a part's was, or the parts' first colours differ.
// With colours, the rows' own colours are added to it in the same pass.
void CountRows(const std::uint8_t* rgb, std::size_t width, std::size_t height, std::size_t begin, std::size_t end,
               Bins& bins, ColourSet* colours = nullptr);
void AddBins(const Bins& from, Bins& to);
// The histogram's present keys and mixed, from its bins.
void Finish(Histogram& histogram);

// ---------------------------------------------------------------------------
// The parts that work that splits is done in (parallel.cpp): how many for a
// picture (asked: Options::threads), and the work done on them, part 0 by
// the caller, the others each on a thread of its own where the build has
// threads (else one after the other).
int PartsFor(int asked, std::size_t pixels);
// How count things are split: into PartsOf(count, parts) parts (no more
// than there are things), part k from PartBegin(count, that, k) to the next.
int PartsOf(std::size_t count, int parts);
std::size_t PartBegin(std::size_t count, int parts, int part);
// What a part throws is thrown once every part is done (the first part's in
// order); a part whose thread cannot be had runs on the caller's.
void InParts(std::size_t count, int parts, const std::function<void(int part, std::size_t begin, std::size_t end)>& work);
// Runs aside on a thread of its own while here runs in the caller, where
// the build has threads and asked (Options::threads) allows more than one;
// else one after the other. Returns when both are done; what either threw
// is thrown then (here's first), as InParts throws a part's.
void Beside(int asked, const std::function<void()>& aside, const std::function<void()>& here);

// A point of the palette design: a non-empty bin's mean colour and the
// importance of its pixels.
struct Point {
    float r, g, b;
    float weight;
};

std::vector<Point> Points(const Histogram& histogram);

// The number of distinct colours of pixels 3-byte pixels (a bit a 24-bit
// colour: 2 MiB while it counts).
std::size_t DistinctColours(const std::uint8_t* rgb, std::size_t pixels);
// The same, counted as pixels come: count is the distinct colours added so far.
struct ColourSet {
    ColourSet();
    void Add(const std::uint8_t* rgb, std::size_t pixels);
    // One colour, 0xRRGGBB.
    void Add(std::uint32_t colour) {
        std::uint64_t& word = seen[colour >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (colour & 63);
        if ((word & bit) == 0) {
            word |= bit;
            ++count;
        }
    }
    std::vector<std::uint64_t, Zeroed<std::uint64_t>> seen;
    std::size_t count = 0;
};

// ---------------------------------------------------------------------------
// The palette design.

// The first palette: at most wanted distinct lattice keys, by median cut.
std::vector<int> FirstPalette(const std::vector<Point>& points, int wanted);

// Rounds of k-means over the points, the keys kept distinct on the lattice.
std::vector<int> Refine(const std::vector<Point>& points, std::vector<int> keys, int rounds);

// Rounds of k-means with the entries free off the lattice, then each taken to
// the lattice; the keys stay distinct.
std::vector<int> Settle(const std::vector<Point>& points, const std::vector<int>& keys, int rounds);

// ---------------------------------------------------------------------------
// The nearest entry.

// Finds the nearest of a set of shown colours, by squared distance over the
// three channels, ties to the lower index: the entries sorted by green, the
// search widening from the nearest green until no nearer entry can lie
// further out. Quick to make: for the palette design's rounds.
class Finder {
public:
    explicit Finder(const std::vector<Shown>& entries);

    // The index of the entry nearest to (r, g, b); ties go to the lower index.
    int Nearest(int r, int g, int b) const;

private:
    std::vector<int> order_;
    std::vector<Shown> sorted_;
};

// The same, for the remaps' many colours: the colour cube cut into cells,
// each cell, the first time a colour falls in it, given the entries that can
// be nearest anywhere in it, by their least distance to it; a search there
// takes them a block at a time and stops at the first block that cannot
// hold a nearer one than the best found.
class CellFinder {
public:
    // widest: with the widest vectors the processor has (AVX2 where there
    // is, else the build's own); otherwise the build's own (for the tests).
    explicit CellFinder(const std::vector<Shown>& entries, bool widest = true);

    // The index of the entry nearest to (r, g, b); ties go to the lower index.
    int Nearest(int r, int g, int b) const;
#if defined(REDUCER_AVX2)
    // Whether Nearest searches with AVX2; and that search, for a caller
    // built for AVX2 itself, which it is then inlined into.
    bool Avx2() const { return avx2_; }
    __attribute__((target("avx2"), always_inline)) inline int NearestWithAvx2(int r, int g, int b) const {
        return NearestAvx2(CellOf(CellIndex(r, g, b)),
                           _mm256_set1_epi32(static_cast<int>(static_cast<unsigned>(g) << 16 | static_cast<unsigned>(r))),
                           _mm256_set1_epi32(b));
    }
    // The same for the levels (0 to 255) in the first three lanes of a
    // vector: the search's operands made from it in vector registers, beside
    // the cell's address from its lanes.
    // (The operands are made after the cell is found, so that the call to
    // build a cell, rare, does not keep them in memory on every search.)
    __attribute__((target("avx2"), always_inline)) inline int NearestWithAvx2(__m128i levels) const {
        const int r = _mm_cvtsi128_si32(levels), g = _mm_extract_epi32(levels, 1), b = _mm_extract_epi32(levels, 2);
        const Cell& cell = CellOf(CellIndex(r, g, b));
        return NearestAvx2(cell, _mm256_broadcastd_epi32(_mm_packs_epi32(levels, levels)),
                           _mm256_broadcastd_epi32(_mm_srli_si128(levels, 8)));
    }
#endif

private:
    static constexpr int kCellBits = 4;  // 16 cells a channel, each 16 levels wide
    static constexpr int kCellsASide = 1 << kCellBits;
    static constexpr int kCellShift = 8 - kCellBits;
    static constexpr int kCellSide = 1 << kCellShift;
    static constexpr std::size_t kCellCount = std::size_t{1} << (3 * kCellBits);
    // The candidates in blocks of kBlock, their channels as 16-bit pairs
    // (red and green, then blue and nothing), so that a block's distances
    // are a vector's pairwise products summed, four or eight at a time; a
    // block short of candidates is filled with a colour far from every
    // colour (1000, 1000, 1000), which is never the nearest.
    static constexpr int kBlock = 8;
    struct Block {
        int least;  // the least distance to the cell of its first candidate, the least of its own
        alignas(16) std::int16_t rg[2 * kBlock];
        alignas(16) std::int16_t b0[2 * kBlock];
        alignas(16) std::int32_t entry[kBlock];
    };
    // The first two blocks kept in the cell itself (the second all far
    // where there is one block): nearly every search ends in them, and they
    // are searched together with no branch between them.
    // A cell is plain memory, written only when it is built: the pages of
    // the cells a picture never reaches are never touched.
    struct Cell {
        Block first[2];
        int blocks;  // all of its blocks
        int more;    // where those after the first two begin in more_
    };
    // A cell's block i: candidates by least distance, rising.
    const Block& At(const Cell& cell, int i) const {
        return i < 2 ? cell.first[i] : more_[static_cast<std::size_t>(cell.more + i - 2)];
    }
    // The cell, built the first time it is asked for.
    const Cell& CellOf(int index) const {
        return built_[static_cast<std::size_t>(index)] ? cells_[static_cast<std::size_t>(index)] : Build(index);
    }
    const Cell& Build(int index) const;
    static int CellIndex(int r, int g, int b) {
        return ((r >> kCellShift) << (2 * kCellBits)) | ((g >> kCellShift) << kCellBits) | (b >> kCellShift);
    }
#if defined(REDUCER_AVX2)
    // wantRg: the colour's red and green as 16-bit pairs in each 32-bit lane;
    // wantB: its blue in each.
    __attribute__((target("avx2"), always_inline)) inline int NearestAvx2(const Cell& cell, __m256i wantRg,
                                                                        __m256i wantB) const;
    __attribute__((target("avx2"), always_inline)) static inline __m256i KeysAvx2(const Block& block, __m256i wantRg,
                                                                                  __m256i wantB);
#endif

    // In every build, so that the class is laid out alike wherever this is
    // included (the library's own vector macros may differ from its user's).
    [[maybe_unused]] bool avx2_ = false;

    std::vector<int> channels_[3];  // the entries' red, green and blue, each channel's together
    // For each channel and each cell's span of it, every entry's least
    // squared distance to the span, then every entry's greatest.
    std::vector<int> spans_;
    std::unique_ptr<Cell[]> cells_;  // kCellCount, each written when built
    mutable std::vector<std::uint8_t> built_;
    mutable std::vector<Block> more_;
    // While a cell is built: its entries' least distances, and those that
    // can be nearest in it with theirs.
    mutable std::vector<int> least_;
    mutable std::vector<std::pair<int, int>> reach_;
};

#if defined(REDUCER_AVX2)
// A block's candidates as keys: squared distance times 256 plus index.
__attribute__((target("avx2"), always_inline)) inline __m256i CellFinder::KeysAvx2(const Block& block, __m256i wantRg,
                                                                                   __m256i wantB) {
    const __m256i rg = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.rg)), wantRg);
    const __m256i b0 = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.b0)), wantB);
    const __m256i d = _mm256_add_epi32(_mm256_madd_epi16(rg, rg), _mm256_madd_epi16(b0, b0));
    return _mm256_or_si256(_mm256_slli_epi32(d, 8), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.entry)));
}

__attribute__((target("avx2"), always_inline)) inline int CellFinder::NearestAvx2(const Cell& cell, __m256i wantRg,
                                                                                   __m256i wantB) const {
    // The first two blocks at once (a candidate more than needed cannot
    // change the least), then the rest while they can hold a nearer one.
    __m256i least = _mm256_min_epi32(KeysAvx2(cell.first[0], wantRg, wantB), KeysAvx2(cell.first[1], wantRg, wantB));
    for (int i = 2; i < cell.blocks; ++i) {
        const Block& block = At(cell, i);
        if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(_mm256_set1_epi32(block.least), _mm256_srai_epi32(least, 8))) != 0) break;
        least = _mm256_min_epi32(least, KeysAvx2(block, wantRg, wantB));
    }
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(m) & 0xFF;
}
#endif

// Remembers the nearest palette entry of recent colours: for the remaps that
// take each pixel on its own, where colours come again and again. (The
// diffusions' colours are mostly new, and each waits for the one before:
// there the cache's look-up and its unguessable branch cost more than the
// search they spare.)
class CachedFinder {
public:
    // 2^bits colours remembered (bits 1 to 24).
    explicit CachedFinder(const CellFinder& finder, int bits = 16)
        : finder_(finder),
          shift_(32 - bits),
          // Each slot a colour (its 24 bits) and its entry (the low 8), one
          // read a look-up; every slot starts as black's, true wherever it
          // is asked for.
          slots_(std::size_t{1} << bits, static_cast<std::uint32_t>(finder.Nearest(0, 0, 0))) {}
    int Nearest(int r, int g, int b) {
        const auto key = static_cast<std::uint32_t>((r << 16) | (g << 8) | b);
        // Knuth's multiplicative hash (2^32 over the golden ratio): nearby
        // colours land in slots far apart.
        std::uint32_t& slot = slots_[static_cast<std::size_t>((key * 2654435761u) >> shift_)];
        if ((slot >> 8) != key) slot = key << 8 | static_cast<std::uint32_t>(finder_.Nearest(r, g, b));
        return static_cast<int>(slot & 0xFF);
    }

private:
    const CellFinder& finder_;
    int shift_;  // the hash's top bits number the slot
    std::vector<std::uint32_t> slots_;
};

// ---------------------------------------------------------------------------
// The remaps: each pixel of width x height rgb to the index of an entry of
// shown (the palette as the X680x0 shows it).
// Tells the caller how far the reduction is: the remaps, the last stage,
// take it from `from` percent to 100, row by row.
struct Progress {
    void (*report)(void* context, int percent) = nullptr;
    void* context = nullptr;
    int from = 0;
    void At(int percent) const {
        if (report != nullptr) report(context, percent);
    }
    // Told every sixteenth of the rows, and at the end.
    void Row(std::size_t y, std::size_t height) const {
        const std::size_t step = height / 16 + 1;
        if (report != nullptr && ((y + 1) % step == 0 || y + 1 == height))
            report(context, from + static_cast<int>((100 - from) * (y + 1) / height));
    }
};

void RemapNearest(const std::uint8_t* rgb, std::size_t width, std::size_t height, CachedFinder& nearest,
                  std::uint8_t* indices, const Progress& progress);
// A threshold map: side x side ranks, 0 to side * side - 1, row by row.
struct ThresholdMap {
    std::size_t side;
    const std::uint16_t* ranks;
};

// The 8 x 8 Bayer map, and a 64 x 64 blue-noise map made by void and cluster
// (blue_noise.cpp) the first time it is asked for.
ThresholdMap BayerMap();
ThresholdMap BlueNoiseMap();

// Ordered dithering by a threshold map: each pixel offset by its cell's
// threshold before its nearest entry is taken.
void RemapThresholds(const std::uint8_t* rgb, std::size_t width, std::size_t height, ThresholdMap map,
                     CachedFinder& nearest, std::uint8_t* indices, const Progress& progress, std::size_t firstRow = 0);

// A remap that takes each pixel on its own (nearest, thresholds), done in
// parts of the rows: each part with a search of its own, its indices written
// over its own pixels' place when indices is rgb (then moved down in order),
// so that the bytes are those of one part.
using RowRemap = std::function<void(const std::uint8_t* rgb, std::size_t rows, CachedFinder& nearest,
                                    std::uint8_t* indices, const Progress& progress, std::size_t firstRow)>;
void RemapInParts(const std::uint8_t* rgb, std::size_t width, std::size_t height, const std::vector<Shown>& shown,
                  std::uint8_t* indices, int parts, const Progress& progress, const RowRemap& remap);
// Floyd-Steinberg, serpentine, amount (0 to 1) of the error passed on: a
// pixel's step in vectors where the build has them; the portable loop
// gives the same indices (a test holds the two together).
void RemapDiffusion(const std::uint8_t* rgb, std::size_t width, std::size_t height, const std::vector<Shown>& shown,
                    const CellFinder& nearest, std::uint8_t* indices, float amount, const Progress& progress);
// The levels (0 to 255) that a pixel's step in the diffusion searches for,
// of the three values it wants (the pixel's and the error it received), as
// the step reckons them: clamped to the scale, rounded half up.
void DiffusionLevels(const float want[3], int level[3]);
void RemapDiffusionPortable(const std::uint8_t* rgb, std::size_t width, std::size_t height,
                            const std::vector<Shown>& shown, const CellFinder& nearest, std::uint8_t* indices,
                            float amount, const Progress& progress);

// Atkinson's: an eighth of amount (0 to 1) of the error to each of six
// neighbours, the two ahead, three below (behind, under, ahead) and the one
// two rows down; serpentine.
void RemapAtkinson(const std::uint8_t* rgb, std::size_t width, std::size_t height, const std::vector<Shown>& shown,
                   const CellFinder& nearest, std::uint8_t* indices, float amount, const Progress& progress);

}  // namespace reducer::stage

namespace reducer {

// What a Tally (tally.cpp) counted, once every row was final and counted.
struct Tally::Counts {
    stage::Histogram histogram;
    std::size_t colours = 0;
};

}  // namespace reducer
