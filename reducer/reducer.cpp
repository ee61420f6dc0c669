// The palette is designed over the picture's histogram of the colours the
// X680x0 shows (32768 bins, each keeping the sum of the true colours that
// fall in it): a variance-splitting median cut gives the first palette, a few
// rounds of k-means refine it, every entry kept on the 5-bit lattice. The
// pixels are then mapped by nearest colour, error diffusion or an ordered
// pattern, each error measured against the shown (widened) colours.
#include "reducer/reducer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace reducer {
namespace {

constexpr int kBins = 1 << 15;

// The 5-bit level whose shown value is nearest to an 8-bit value.
struct Levels {
    std::uint8_t nearest[256];
    Levels() {
        for (int x = 0; x < 256; ++x) {
            int best = 0;
            for (int v = 1; v < 32; ++v)
                if (std::abs(Widen5(static_cast<unsigned>(v)) - x) < std::abs(Widen5(static_cast<unsigned>(best)) - x))
                    best = v;
            nearest[x] = static_cast<std::uint8_t>(best);
        }
    }
};
const Levels kLevels;

int Key(int r5, int g5, int b5) {
    return (r5 << 10) | (g5 << 5) | b5;
}

int NearestKey(const std::uint8_t* p) {
    return Key(kLevels.nearest[p[0]], kLevels.nearest[p[1]], kLevels.nearest[p[2]]);
}

struct Shown {
    int r, g, b;  // 8-bit shown values
};

Shown ShownOfKey(int key) {
    return Shown{Widen5(static_cast<unsigned>(key >> 10)), Widen5(static_cast<unsigned>((key >> 5) & 31)),
                 Widen5(static_cast<unsigned>(key & 31))};
}

// The lattice key nearest to a colour with real-valued channels.
int SnapKey(double r, double g, double b) {
    auto level = [](double v) {
        const long x = std::lround(std::clamp(v, 0.0, 255.0));
        return static_cast<int>(kLevels.nearest[x]);
    };
    return Key(level(r), level(g), level(b));
}

// One bin of the histogram: how many pixels, and the sums of their channels.
struct Bin {
    std::uint32_t count = 0;
    std::uint64_t r = 0, g = 0, b = 0;
    std::uint32_t first = 0;  // the first true colour taken to it
    bool mixed = false;       // more than one true colour taken to it
};

// A point of the palette design: a non-empty bin's mean colour and weight.
struct Point {
    float r, g, b;
    float weight;
};

// Finds the nearest of a set of shown colours, by squared distance over the
// three channels: the entries sorted by green, the search widening from the
// nearest green until no nearer entry can lie further out.
class Finder {
public:
    explicit Finder(const std::vector<Shown>& entries) {
        order_.resize(entries.size());
        std::iota(order_.begin(), order_.end(), 0);
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) { return entries[a].g < entries[b].g; });
        for (int i : order_) sorted_.push_back(entries[static_cast<std::size_t>(i)]);
    }

    int Nearest(int r, int g, int b) const {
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

private:
    std::vector<int> order_;
    std::vector<Shown> sorted_;
};

// Remembers the nearest palette entry of recent colours.
class CachedFinder {
public:
    explicit CachedFinder(const Finder& finder) : finder_(finder), keys_(kSize, -1), values_(kSize, 0) {}
    int Nearest(int r, int g, int b) {
        const int key = (r << 16) | (g << 8) | b;
        const std::size_t slot = static_cast<std::size_t>((static_cast<unsigned>(key) * 2654435761u) >> 16) & (kSize - 1);
        if (keys_[slot] != key) {
            keys_[slot] = key;
            values_[slot] = static_cast<std::uint8_t>(finder_.Nearest(r, g, b));
        }
        return values_[slot];
    }

private:
    static constexpr std::size_t kSize = 1 << 16;
    const Finder& finder_;
    std::vector<int> keys_;
    std::vector<std::uint8_t> values_;
};

// Median cut: the box with the largest squared error is split where the
// error of its two halves, along its widest axis, is least.
std::vector<Point> MedianCut(std::vector<Point> points, int wanted) {
    struct Box {
        std::size_t begin, end;
        double error;
        int axis;
    };
    auto channel = [](const Point& p, int axis) { return axis == 0 ? p.r : axis == 1 ? p.g : p.b; };
    auto measure = [&](Box& box) {
        double w = 0, s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
        for (std::size_t i = box.begin; i < box.end; ++i) {
            const Point& p = points[i];
            w += p.weight;
            for (int a = 0; a < 3; ++a) {
                const double v = channel(p, a);
                s[a] += p.weight * v;
                q[a] += p.weight * v * v;
            }
        }
        box.error = 0;
        double widest = -1;
        for (int a = 0; a < 3; ++a) {
            const double variance = q[a] - s[a] * s[a] / w;
            box.error += variance;
            if (variance > widest) {
                widest = variance;
                box.axis = a;
            }
        }
        if (box.end - box.begin < 2) box.error = 0;
    };
    std::vector<Box> boxes{{0, points.size(), 0, 0}};
    measure(boxes[0]);
    while (static_cast<int>(boxes.size()) < wanted) {
        std::size_t pick = 0;
        for (std::size_t i = 1; i < boxes.size(); ++i)
            if (boxes[i].error > boxes[pick].error) pick = i;
        Box box = boxes[pick];
        if (box.error <= 0) break;
        const int axis = box.axis;
        std::stable_sort(points.begin() + static_cast<std::ptrdiff_t>(box.begin),
                         points.begin() + static_cast<std::ptrdiff_t>(box.end),
                         [&](const Point& a, const Point& b) { return channel(a, axis) < channel(b, axis); });
        // The split that leaves the least squared error along the axis.
        double totalW = 0, totalS = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) {
            totalW += points[i].weight;
            totalS += points[i].weight * channel(points[i], axis);
        }
        double leftW = 0, leftS = 0, bestGain = -1;
        std::size_t cut = box.begin + 1;
        for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
            leftW += points[i].weight;
            leftS += points[i].weight * channel(points[i], axis);
            const double rightW = totalW - leftW, rightS = totalS - leftS;
            const double gain = leftS * leftS / leftW + rightS * rightS / rightW;
            if (gain > bestGain) {
                bestGain = gain;
                cut = i + 1;
            }
        }
        Box left{box.begin, cut, 0, 0}, right{cut, box.end, 0, 0};
        measure(left);
        measure(right);
        boxes[pick] = left;
        boxes.push_back(right);
    }
    std::vector<Point> means;
    for (const Box& box : boxes) {
        double w = 0, r = 0, g = 0, b = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) {
            const Point& p = points[i];
            w += p.weight;
            r += p.weight * p.r;
            g += p.weight * p.g;
            b += p.weight * p.b;
        }
        means.push_back(Point{static_cast<float>(r / w), static_cast<float>(g / w), static_cast<float>(b / w),
                              static_cast<float>(w)});
    }
    return means;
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

// 8 x 8 Bayer thresholds, 0 to 63.
constexpr int kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                              {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
                              {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
                              {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

// How much of the error error diffusion passes on: less than all of it keeps
// the grain down where the palette is sparse, at little cost from afar.
constexpr float kDiffusion = 0.78f;
// The reach of the ordered pattern, in 8-bit levels from its lowest to its
// highest threshold.
constexpr float kOrderedSpread = 28.0f;

std::uint8_t Clamp8(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
}

}  // namespace

const char* DitherName(Dither dither) {
    switch (dither) {
        case Dither::kDiffusion:
            return "error diffusion";
        case Dither::kNone:
            return "no dithering";
        case Dither::kOrdered:
            return "ordered dithering";
    }
    return "";
}

Outcome Reduce(const std::uint8_t* rgb, std::size_t width, std::size_t height, const Options& options,
               std::uint8_t* indices) {
    Outcome out;
    if (options.colours < 2 || options.colours > 256) {
        out.refused = "the number of colours must be from 2 to 256";
        return out;
    }
    if (options.dither != Dither::kDiffusion && options.dither != Dither::kNone && options.dither != Dither::kOrdered) {
        out.refused = "a dithering mode the reducer does not know";
        return out;
    }
    if (rgb == nullptr || indices == nullptr || width == 0 || height == 0) {
        out.refused = "a picture of no pixels";
        return out;
    }
    const int wanted = options.colours;
    const std::size_t pixels = width * height;

    std::vector<Bin> bins(kBins);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = rgb + 3 * i;
        Bin& bin = bins[static_cast<std::size_t>(NearestKey(p))];
        const std::uint32_t colour = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        if (bin.count == 0)
            bin.first = colour;
        else if (colour != bin.first)
            bin.mixed = true;
        ++bin.count;
        bin.r += p[0];
        bin.g += p[1];
        bin.b += p[2];
    }
    std::vector<int> present;
    bool mixed = false;
    for (int k = 0; k < kBins; ++k) {
        if (bins[static_cast<std::size_t>(k)].count > 0) present.push_back(k);
        mixed = mixed || bins[static_cast<std::size_t>(k)].mixed;
    }
    out.shownColours = present.size();

    std::vector<int> keys;
    if (static_cast<int>(present.size()) <= wanted && !mixed) {
        // Few enough colours, each on a shown colour of its own: each pixel
        // is its nearest shown colour, without noise. Where several colours
        // fall on one (a ramp finer than 5 bits), dithering keeps the steps
        // between them.
        out.fitted = true;
        std::vector<std::uint8_t> slot(kBins, 0);
        for (std::size_t i = 0; i < present.size(); ++i) slot[static_cast<std::size_t>(present[i])] = static_cast<std::uint8_t>(i);
        for (std::size_t i = 0; i < pixels; ++i) indices[i] = slot[static_cast<std::size_t>(NearestKey(rgb + 3 * i))];
        keys = present;
    } else {
        std::vector<Point> points;
        points.reserve(present.size());
        for (int k : present) {
            const Bin& bin = bins[static_cast<std::size_t>(k)];
            const double n = bin.count;
            points.push_back(Point{static_cast<float>(bin.r / n), static_cast<float>(bin.g / n),
                                   static_cast<float>(bin.b / n), static_cast<float>(n)});
        }
        std::vector<int> seeds;
        std::vector<bool> taken(kBins, false);
        for (const Point& p : MedianCut(points, wanted)) {
            int key = SnapKey(p.r, p.g, p.b);
            while (taken[static_cast<std::size_t>(key)]) key = (key + 1) % kBins;
            taken[static_cast<std::size_t>(key)] = true;
            seeds.push_back(key);
        }
        keys = Refine(points, seeds, 12);

        std::vector<Shown> shown;
        for (int k : keys) shown.push_back(ShownOfKey(k));
        const Finder finder(shown);
        CachedFinder nearest(finder);
        if (options.dither == Dither::kNone) {
            for (std::size_t i = 0; i < pixels; ++i) {
                const std::uint8_t* p = rgb + 3 * i;
                indices[i] = static_cast<std::uint8_t>(nearest.Nearest(p[0], p[1], p[2]));
            }
        } else if (options.dither == Dither::kOrdered) {
            for (std::size_t y = 0; y < height; ++y) {
                for (std::size_t x = 0; x < width; ++x) {
                    const std::uint8_t* p = rgb + 3 * (y * width + x);
                    const float t = ((static_cast<float>(kBayer[y & 7][x & 7]) + 0.5f) / 64.0f - 0.5f) * kOrderedSpread;
                    indices[y * width + x] = static_cast<std::uint8_t>(
                        nearest.Nearest(Clamp8(p[0] + t), Clamp8(p[1] + t), Clamp8(p[2] + t)));
                }
            }
        } else {
            // Floyd-Steinberg, serpentine; the error of a pixel is against
            // the shown colour of the entry it takes.
            std::vector<float> current(3 * (width + 2), 0.0f), below(3 * (width + 2), 0.0f);
            for (std::size_t y = 0; y < height; ++y) {
                const bool leftToRight = (y & 1) == 0;
                std::fill(below.begin(), below.end(), 0.0f);
                for (std::size_t step = 0; step < width; ++step) {
                    const std::size_t x = leftToRight ? step : width - 1 - step;
                    const std::uint8_t* p = rgb + 3 * (y * width + x);
                    float* e = &current[3 * (x + 1)];
                    const float want[3] = {p[0] + e[0], p[1] + e[1], p[2] + e[2]};
                    const int index = nearest.Nearest(Clamp8(want[0]), Clamp8(want[1]), Clamp8(want[2]));
                    indices[y * width + x] = static_cast<std::uint8_t>(index);
                    const Shown& s = shown[static_cast<std::size_t>(index)];
                    const float got[3] = {static_cast<float>(s.r), static_cast<float>(s.g), static_cast<float>(s.b)};
                    const std::ptrdiff_t ahead = leftToRight ? 3 : -3;
                    float* eb = &below[3 * (x + 1)];
                    for (int c = 0; c < 3; ++c) {
                        // The error of a value pushed past the ends of the
                        // scale cannot be shown: it is not passed on.
                        const float error = (std::clamp(want[c], 0.0f, 255.0f) - got[c]) * kDiffusion;
                        e[ahead + c] += error * (7.0f / 16.0f);
                        eb[-ahead + c] += error * (3.0f / 16.0f);
                        eb[c] += error * (5.0f / 16.0f);
                        eb[ahead + c] += error * (1.0f / 16.0f);
                    }
                }
                std::swap(current, below);
            }
        }
    }

    std::vector<bool> used(keys.size(), false);
    for (std::size_t i = 0; i < pixels; ++i) used[indices[i]] = true;
    out.used = static_cast<int>(std::count(used.begin(), used.end(), true));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const int k = keys[i];
        out.palette[i] = Rgb{Widen5(static_cast<unsigned>(k >> 10)), Widen5(static_cast<unsigned>((k >> 5) & 31)),
                             Widen5(static_cast<unsigned>(k & 31))};
    }
    return out;
}

}  // namespace reducer
