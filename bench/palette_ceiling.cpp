// How far an undithered 256-colour picture can get by its palette alone:
// palette-ceiling PICTURE [STARTS] designs palettes by an independent method,
// k-means++ starts (seeded, so the run repeats) and Lloyd rounds over the
// picture's own colours, first free, then with the entries held on the lattice
// the X680x0 shows (5 bits a channel, shown as (v << 3) | (v >> 2)); every
// pixel is then its nearest entry. Prints the PSNR over the three channels of
// each start and of the best, comparable with `quality`'s first figure for
// `eel-save --dither none`.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unordered_map>
#include <vector>

#include "host/cli.h"
#include "picture/picture.h"

namespace {

struct Point {
    double r, g, b;
};

double Distance(const Point& a, const Point& b) {
    const double x = a.r - b.r, y = a.g - b.g, z = a.b - b.b;
    return x * x + y * y + z * z;
}

double Shown(double v) {
    double best = 0, gap = 1e9;
    for (int level = 0; level < 32; ++level) {
        const double s = (level << 3) | (level >> 2);
        if (std::fabs(v - s) < gap) gap = std::fabs(v - s), best = s;
    }
    return best;
}

// Lloyd rounds; returns the summed squared error of the last assignment.
double Rounds(const std::vector<Point>& points, const std::vector<double>& counts, std::vector<Point>& entries,
              bool onLattice, int rounds) {
    double error = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<Point> sums(entries.size(), Point{0, 0, 0});
        std::vector<double> weights(entries.size(), 0);
        error = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            std::size_t nearest = 0;
            double least = 1e18;
            for (std::size_t k = 0; k < entries.size(); ++k) {
                const double d = Distance(points[i], entries[k]);
                if (d < least) least = d, nearest = k;
            }
            error += least * counts[i];
            sums[nearest].r += points[i].r * counts[i];
            sums[nearest].g += points[i].g * counts[i];
            sums[nearest].b += points[i].b * counts[i];
            weights[nearest] += counts[i];
        }
        for (std::size_t k = 0; k < entries.size(); ++k) {
            if (weights[k] == 0) continue;
            Point mean{sums[k].r / weights[k], sums[k].g / weights[k], sums[k].b / weights[k]};
            if (onLattice) mean = Point{Shown(mean.r), Shown(mean.g), Shown(mean.b)};
            entries[k] = mean;
        }
    }
    return error;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: palette-ceiling PICTURE [STARTS]\n");
        return 2;
    }
    const int starts = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<std::uint8_t> file;
    picture::Image image;
    if (!host::ReadFileUpTo(argv[1], picture::kMaxPictureFileSize, "noun-picture", file).ok() ||
        !picture::ReadPicture(file, picture::ReadOptions{}, image).ok() || !picture::ToTrueColour(image).ok()) {
        std::fprintf(stderr, "palette-ceiling: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::size_t pixels = image.width * image.height;
    std::unordered_map<std::uint32_t, double> histogram;
    for (std::size_t i = 0; i < pixels; ++i)
        histogram[(std::uint32_t{image.rgb[3 * i]} << 16) | (std::uint32_t{image.rgb[3 * i + 1]} << 8) |
                  image.rgb[3 * i + 2]] += 1;
    std::vector<Point> points;
    std::vector<double> counts;
    for (const auto& [colour, count] : histogram) {
        points.push_back(Point{double(colour >> 16), double((colour >> 8) & 255), double(colour & 255)});
        counts.push_back(count);
    }
    const std::size_t wanted = std::min<std::size_t>(256, points.size());
    std::mt19937_64 random(1);
    double best = 1e300;
    for (int start = 0; start < starts; ++start) {
        std::vector<Point> entries;
        std::vector<double> least(points.size(), 1e18), chances(points.size());
        std::discrete_distribution<std::size_t> first(counts.begin(), counts.end());
        entries.push_back(points[first(random)]);
        while (entries.size() < wanted) {
            for (std::size_t i = 0; i < points.size(); ++i) {
                least[i] = std::min(least[i], Distance(points[i], entries.back()));
                chances[i] = least[i] * counts[i];
            }
            std::discrete_distribution<std::size_t> next(chances.begin(), chances.end());
            entries.push_back(points[next(random)]);
        }
        Rounds(points, counts, entries, false, 60);
        for (Point& e : entries) e = Point{Shown(e.r), Shown(e.g), Shown(e.b)};
        Rounds(points, counts, entries, true, 30);
        const double error = Rounds(points, counts, entries, true, 1) / (3.0 * double(pixels));
        best = std::min(best, error);
        std::printf("start %d: PSNR %.3f dB\n", start + 1, error == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / error));
        std::fflush(stdout);
    }
    std::printf("best: PSNR %.3f dB\n", best == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / best));
    return 0;
}
