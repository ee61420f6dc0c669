// The palette is designed over the picture's histogram of the colours the
// X680x0 shows (32768 bins, each keeping the sum of the true colours that
// fall in it, a pixel counted for less where the picture is busy around
// it): a variance-splitting median cut gives the first palette, rounds of
// k-means refine it, first off the 5-bit lattice and then on it. The
// pixels are then mapped by nearest colour, error diffusion or an ordered
// pattern, each error measured against the shown (widened) colours.
#include "reducer/reducer.h"

#include <algorithm>
#include <array>

#include "reducer/stages.h"

namespace reducer {

using namespace stage;

namespace {

// k-means rounds after the median cut, first with the entries free off the
// lattice, then on it: the palette has settled by then on photographs (more
// rounds gained less than 0.01 dB), and each stops early when no entry moves.
// The free rounds raised every measure on all three sets of the quality
// benchmark (some 0.03 dB of PSNR, with or without dithering).
constexpr int kSettleRounds = 16;
constexpr int kRefineRounds = 12;
// How much of the error error diffusion passes on by default: less than all
// of it keeps the grain down where the palette is sparse, at little cost
// from afar.
constexpr float kDiffusionShare = 0.78f;
// The parts the histogram is counted in, at most.
constexpr int kHistogramParts = 2;

}  // namespace

const char* DitherName(Dither dither) {
    switch (dither) {
        case Dither::kDiffusion:
            return "error diffusion";
        case Dither::kNone:
            return "no dithering";
        case Dither::kOrdered:
            return "ordered dithering";
        case Dither::kAtkinson:
            return "Atkinson dithering";
        case Dither::kBlueNoise:
            return "blue-noise dithering";
    }
    return "";
}

bool Diffuses(Dither dither) {
    return dither == Dither::kDiffusion || dither == Dither::kAtkinson;
}

Outcome Reduce(const std::uint8_t* rgb, std::size_t width, std::size_t height, const Options& options,
               std::uint8_t* indices, Tally* counted) {
    Outcome out;
    if (options.colours < 2 || options.colours > 256) {
        out.refused = "the number of colours must be from 2 to 256";
        return out;
    }
    if (options.dither != Dither::kDiffusion && options.dither != Dither::kNone && options.dither != Dither::kOrdered &&
        options.dither != Dither::kAtkinson && options.dither != Dither::kBlueNoise) {
        out.refused = "a dithering mode the reducer does not know";
        return out;
    }
    if (options.strength != -1 && (options.strength < 0 || options.strength > 100)) {
        out.refused = "the strength of the dithering must be from 0 to 100 percent";
        return out;
    }
    if (options.strength != -1 && !Diffuses(options.dither)) {
        out.refused = "a strength is for the dithering modes that diffuse the error";
        return out;
    }
    if (rgb == nullptr || indices == nullptr || width == 0 || height == 0) {
        out.refused = "a picture of no pixels";
        return out;
    }
    const int wanted = options.colours;
    const std::size_t pixels = width * height;

    Progress progress{options.progress, options.progressContext, 0};
    progress.At(0);
    // The histogram in parts costs a histogram a part (1.3 MiB each) for
    // little: the remaps that split gain the most.
    const int parts = PartsFor(options.threads, pixels);
    // Counted as the picture was read, or here, before any index is
    // written over its pixels.
    const Tally::Counts* early = counted != nullptr ? counted->Take(rgb, width, height) : nullptr;
    Histogram own;
    // Counted in one part, the picture's own colours in the same pass.
    std::unique_ptr<ColourSet> alongside;
    if (early == nullptr) {
        const int countParts = std::min(parts, kHistogramParts);
        if (countParts == 1) alongside = std::make_unique<ColourSet>();
        own = Count(rgb, width, height, countParts, alongside.get());
    }
    const Histogram& histogram = early != nullptr ? early->histogram : own;
    progress.At(10);
    const std::vector<int>& present = histogram.present;
    out.shownColours = present.size();

    std::vector<int> keys;
    if (static_cast<int>(present.size()) <= wanted && !histogram.mixed) {
        out.colours = present.size();  // one true colour a shown colour
        // Few enough colours, each on a shown colour of its own: each pixel
        // is its nearest shown colour, without noise. Where several colours
        // fall on one (a ramp finer than 5 bits), dithering keeps the steps
        // between them.
        out.fitted = true;
        std::vector<std::uint8_t> slot(kBins, 0);
        for (std::size_t i = 0; i < present.size(); ++i) slot[static_cast<std::size_t>(present[i])] = static_cast<std::uint8_t>(i);
        for (std::size_t i = 0; i < pixels; ++i) indices[i] = slot[static_cast<std::size_t>(NearestKey(rgb + 3 * i))];
        keys = present;
        progress.At(100);
    } else {
        // The picture's own colours, counted before any index is written
        // over its pixels: beside the palette's design, on a thread of its
        // own where there are threads (where its bitmap cannot be had, the
        // caller hears of it as from any allocation here).
        auto design = [&] {
            const std::vector<Point> points = Points(histogram);
            keys = Refine(points, Settle(points, FirstPalette(points, wanted), kSettleRounds), kRefineRounds);
        };
        if (early != nullptr) {
            out.colours = early->colours;
            design();
            counted->Drop();  // its histogram, not needed again
        } else if (alongside != nullptr) {
            out.colours = alongside->count;
            alongside.reset();
            design();
        } else {
            Beside(options.threads, [&] { out.colours = DistinctColours(rgb, pixels); }, design);
        }
        progress.from = 30;
        progress.At(30);
        std::vector<Shown> shown;
        for (int k : keys) shown.push_back(ShownOfKey(k));
        if (Diffuses(options.dither)) {
            // Every pixel after the one before, on one thread. The share of
            // the error passed on: the mode's default unless given.
            const float amount = options.strength >= 0 ? static_cast<float>(options.strength) / 100.0f
                                 : options.dither == Dither::kAtkinson ? 1.0f
                                                                       : kDiffusionShare;
            const CellFinder nearest(shown);
            if (options.dither == Dither::kAtkinson)
                RemapAtkinson(rgb, width, height, shown, nearest, indices, amount, progress);
            else
                RemapDiffusion(rgb, width, height, shown, nearest, indices, amount, progress);
        } else if (options.dither == Dither::kNone) {
            // Each pixel on its own: in parts, on threads.
            RemapInParts(rgb, width, height, shown, indices, parts, progress,
                         [width](const std::uint8_t* part, std::size_t rows, CachedFinder& near, std::uint8_t* out,
                                 const Progress& told, std::size_t) { RemapNearest(part, width, rows, near, out, told); });
        } else {
            const ThresholdMap map = options.dither == Dither::kOrdered ? BayerMap() : BlueNoiseMap();
            RemapInParts(rgb, width, height, shown, indices, parts, progress,
                         [width, map](const std::uint8_t* part, std::size_t rows, CachedFinder& near, std::uint8_t* out,
                                      const Progress& told, std::size_t firstRow) {
                             RemapThresholds(part, width, rows, map, near, out, told, firstRow);
                         });
        }
    }

    // A byte an entry, not a bit: one store a pixel.
    std::array<bool, 256> used{};
    for (std::size_t i = 0; i < pixels; ++i) used[indices[i]] = true;
    out.used = static_cast<int>(std::count(used.begin(), used.end(), true));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Shown s = ShownOfKey(keys[i]);
        out.palette[i] = Rgb{static_cast<std::uint8_t>(s.r), static_cast<std::uint8_t>(s.g), static_cast<std::uint8_t>(s.b)};
    }
    return out;
}

}  // namespace reducer
