/*
 * Picks a starting palette from weighted points. The boxes are contiguous ranges of one array, and
 * a split reorders points only inside its own range, so the other boxes stay valid. Splitting ends
 * at the wanted number or when no box has error left, and each box's weighted mean then takes a
 * lattice key of its own.
 */
#include <algorithm>

#include "reducer/stages.h"

namespace reducer::stage {
namespace {

// Median cut: the box with the largest squared error is split where the
// error of its two halves, along its widest axis, is least.
std::vector<Point> MedianCut(std::vector<Point> points, int wanted) {
    struct Box {
        std::size_t begin, end;
        double error;
        int axis;
    };
    auto channel = [](const Point& p, int axis) { return axis == 0 ? p.r : axis == 1 ? p.g : p.b; };
    // A channel's squared error is the sum of w * v * v less the squared sum of w * v over the
    // weight: values 10 and 20 of weight 1 give 500 - 900 / 2 = 50.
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
        // One point cannot be split, so any rounding residue is cleared lest the box be picked.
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
        // Once sorted along the axis, every candidate split is a prefix and the rest.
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
        // Stops before the last point, so that the right half is never empty.
        for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
            leftW += points[i].weight;
            leftS += points[i].weight * channel(points[i], axis);
            const double rightW = totalW - leftW, rightS = totalS - leftS;
            // The sum of w * v * v is the same for every split, so the greatest gain leaves the
            // least error. Values 0, 10 and 100 of weight 1 give 6050, then 10050: the cut falls
            // before 100.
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

}  // namespace

// Where two means snap to one key, the earlier box keeps it. The result can be shorter than
// wanted.
std::vector<int> FirstPalette(const std::vector<Point>& points, int wanted) {
    // Each box's mean on the lattice; a key already taken gives way to the
    // next free one, so that no two entries are one colour.
    std::vector<int> seeds;
    std::vector<bool> taken(kBins, false);
    for (const Point& p : MedianCut(points, wanted)) seeds.push_back(FreeKey(p.r, p.g, p.b, taken));
    return seeds;
}

}  // namespace reducer::stage
