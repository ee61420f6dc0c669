#include "reducer/stages.h"

namespace reducer::stage {

Histogram Count(const std::uint8_t* rgb, std::size_t pixels) {
    Histogram h;
    h.bins.resize(kBins);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = rgb + 3 * i;
        Bin& bin = h.bins[static_cast<std::size_t>(NearestKey(p))];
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
