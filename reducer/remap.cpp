#include <algorithm>
#include <cmath>
#include <cstring>

#include "reducer/stages.h"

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
        // In parts, a smaller cache each: a quarter of the memory for little
        // of the time.
        CachedFinder nearest(finder, parts > 1 ? 14 : 16);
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
