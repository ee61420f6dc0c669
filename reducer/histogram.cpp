#include "reducer/stages.h"

namespace reducer::stage {

namespace {

// How much a pixel's colour counts for the palette, in sixteenths, by how
// busy its neighbourhood is (the widest range of a channel over it, 0 to 255
// levels): all of it where the picture is smooth (kCalm levels or less),
// down to 1 - kBusyCut of it where it is busy (kBusy or more), so that the
// palette's entries go where a colour missed would show, and the dithering
// there is finer. Chosen on both sets of the quality benchmark: it raised
// every measure on both (docs/reducer.md has the figures).
constexpr float kBusyCut = 0.75f;
constexpr int kCalm = 8;
constexpr int kBusy = 48;

struct Importance {
    std::uint8_t byRange[256];
    Importance() {
        // Rounded half up; the values are never negative.
        for (int range = 0; range < 256; ++range)
            byRange[range] = static_cast<std::uint8_t>(16.0f * (1.0f - kBusyCut * Busyness(range, kCalm, kBusy)) + 0.5f);
    }
};

template <bool kColours>
void CountInto(const std::uint8_t* rgb, std::size_t width, std::size_t height, std::size_t begin, std::size_t end,
               Bins& bins, ColourSet* colours) {
    static const Importance importance;
    RangeScratch scratch;
    std::vector<std::uint8_t> range(width);
    const std::size_t stride = 3 * width;
    for (std::size_t y = begin; y < end; ++y) {
        const std::uint8_t* row = rgb + y * stride;
        RowRanges(y > 0 ? row - stride : row, row, y + 1 < height ? row + stride : row, width, scratch, range.data());
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* p = row + 3 * x;
            Bin& bin = bins[static_cast<std::size_t>(NearestKey(p))];
            const std::uint32_t colour = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
            if (bin.count == 0)
                bin.first = colour;
            else if (colour != bin.colour())
                bin.first |= Bin::kMixed;
            ++bin.count;
            bin.weight += importance.byRange[range[x]];
            bin.r += p[0];
            bin.g += p[1];
            bin.b += p[2];
            if constexpr (kColours) colours->Add(colour);
        }
    }
}

}  // namespace

void CountRows(const std::uint8_t* rgb, std::size_t width, std::size_t height, std::size_t begin, std::size_t end,
               Bins& bins, ColourSet* colours) {
    // A pass for both, where both are wanted: the pixels read once, and the
    // two tables' misses waited for together.
    if (colours != nullptr)
        CountInto<true>(rgb, width, height, begin, end, bins, colours);
    else
        CountInto<false>(rgb, width, height, begin, end, bins, nullptr);
}

Histogram Count(const std::uint8_t* rgb, std::size_t width, std::size_t height, int parts, ColourSet* colours) {
    Histogram h;
    h.bins.resize(kBins);
    if (parts <= 1) {
        CountRows(rgb, width, height, 0, height, h.bins, colours);
    } else {
        // Each part of the rows counted on its own, then added: the same
        // bins as one count gives (see AddBins).
        std::vector<Bins> counted(static_cast<std::size_t>(parts));
        InParts(height, parts, [&](int part, std::size_t begin, std::size_t end) {
            Bins& bins = counted[static_cast<std::size_t>(part)];
            bins.resize(kBins);
            CountRows(rgb, width, height, begin, end, bins);
        });
        for (const Bins& bins : counted) AddBins(bins, h.bins);
    }
    Finish(h);
    return h;
}

void AddBins(const Bins& from, Bins& to) {
    for (std::size_t k = 0; k < from.size(); ++k) {
        const Bin& a = from[k];
        if (a.count == 0) continue;
        Bin& b = to[k];
        if (b.count == 0)
            b.first = a.first;
        else if (a.mixed() || a.colour() != b.colour())
            b.first |= Bin::kMixed;
        b.count += a.count;
        b.weight += a.weight;
        b.r += a.r;
        b.g += a.g;
        b.b += a.b;
    }
}

void Finish(Histogram& h) {
    h.present.clear();
    h.mixed = false;
    for (int k = 0; k < kBins; ++k) {
        if (h.bins[static_cast<std::size_t>(k)].count > 0) h.present.push_back(k);
        h.mixed = h.mixed || h.bins[static_cast<std::size_t>(k)].mixed();
    }
}

ColourSet::ColourSet() : seen(std::size_t{1} << 18) {}

void ColourSet::Add(const std::uint8_t* rgb, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = rgb + 3 * i;
        Add(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
}

std::size_t DistinctColours(const std::uint8_t* rgb, std::size_t pixels) {
    ColourSet set;
    set.Add(rgb, pixels);
    return set.count;
}

std::vector<Point> Points(const Histogram& h) {
    std::vector<Point> points;
    points.reserve(h.present.size());
    for (int k : h.present) {
        const Bin& bin = h.bins[static_cast<std::size_t>(k)];
        const double n = bin.count;
        points.push_back(Point{static_cast<float>(bin.r / n), static_cast<float>(bin.g / n),
                               static_cast<float>(bin.b / n), static_cast<float>(static_cast<double>(bin.weight) / 16.0)});
    }
    return points;
}

}  // namespace reducer::stage
