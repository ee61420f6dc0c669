#include "reducer/stages.h"

namespace reducer::stage {

namespace {

void CountInto(const std::uint8_t* rgb, std::size_t begin, std::size_t end, std::vector<Bin>& bins) {
    for (std::size_t i = begin; i < end; ++i) {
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
}

}  // namespace

Histogram Count(const std::uint8_t* rgb, std::size_t pixels, int parts) {
    Histogram h;
    h.bins.resize(kBins);
    if (parts <= 1) {
        CountInto(rgb, 0, pixels, h.bins);
    } else {
        // Each part counted on its own, then added in order: a bin's first
        // colour is the first part's that has it, as one count gives.
        std::vector<std::vector<Bin>> counted(static_cast<std::size_t>(parts));
        InParts(pixels, parts, [&](int part, std::size_t begin, std::size_t end) {
            std::vector<Bin>& bins = counted[static_cast<std::size_t>(part)];
            bins.resize(kBins);
            CountInto(rgb, begin, end, bins);
        });
        for (const std::vector<Bin>& bins : counted) {
            for (std::size_t k = 0; k < bins.size(); ++k) {
                const Bin& from = bins[k];
                if (from.count == 0) continue;
                Bin& to = h.bins[k];
                if (to.count == 0) {
                    to.first = from.first;
                    to.mixed = from.mixed;
                } else {
                    to.mixed = to.mixed || from.mixed || from.first != to.first;
                }
                to.count += from.count;
                to.r += from.r;
                to.g += from.g;
                to.b += from.b;
            }
        }
    }
    for (int k = 0; k < kBins; ++k) {
        if (h.bins[static_cast<std::size_t>(k)].count > 0) h.present.push_back(k);
        h.mixed = h.mixed || h.bins[static_cast<std::size_t>(k)].mixed;
    }
    return h;
}

std::vector<Point> Points(const Histogram& h) {
    std::vector<Point> points;
    points.reserve(h.present.size());
    for (int k : h.present) {
        const Bin& bin = h.bins[static_cast<std::size_t>(k)];
        const double n = bin.count;
        points.push_back(Point{static_cast<float>(bin.r / n), static_cast<float>(bin.g / n),
                               static_cast<float>(bin.b / n), static_cast<float>(n)});
    }
    return points;
}

}  // namespace reducer::stage
