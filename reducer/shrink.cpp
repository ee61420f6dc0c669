// Shrinking in linear light: sRGB values are made linear, filtered with a
// separable Mitchell-Netravali kernel (B = C = 1/3) widened by the scale, and
// made sRGB again. Rows are filtered across as they are needed and kept in a
// ring as long as the filter down the picture needs them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "reducer/shrink.h"

namespace reducer {
namespace {

double Mitchell(double x) {
    constexpr double B = 1.0 / 3.0, C = 1.0 / 3.0;
    x = std::fabs(x);
    if (x < 1)
        return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
    if (x < 2)
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
    return 0;
}

// For each output position, the first input position and the weights of the
// inputs from there on, summing to 1.
struct Taps {
    std::vector<std::size_t> first;
    std::vector<std::vector<float>> weights;
    std::size_t widest = 0;
};

Taps MakeTaps(std::size_t in, std::size_t out) {
    Taps taps;
    const double scale = static_cast<double>(in) / static_cast<double>(out);  // >= 1
    const double support = 2.0 * scale;
    for (std::size_t o = 0; o < out; ++o) {
        const double centre = (static_cast<double>(o) + 0.5) * scale - 0.5;
        const auto lo = static_cast<long>(std::floor(centre - support)) + 1;
        const auto hi = static_cast<long>(std::ceil(centre + support)) - 1;
        std::vector<double> w;
        double sum = 0;
        const long first = std::max(0L, lo), last = std::min(static_cast<long>(in) - 1, hi);
        // Taps beyond the edges count for the edge pixel.
        std::vector<double> folded(static_cast<std::size_t>(last - first + 1), 0.0);
        for (long i = lo; i <= hi; ++i) {
            const double k = Mitchell((static_cast<double>(i) - centre) / scale);
            const long at = std::clamp(i, first, last);
            folded[static_cast<std::size_t>(at - first)] += k;
            sum += k;
        }
        std::vector<float> normal;
        for (double k : folded) normal.push_back(static_cast<float>(k / sum));
        taps.first.push_back(static_cast<std::size_t>(first));
        taps.widest = std::max(taps.widest, normal.size());
        taps.weights.push_back(std::move(normal));
    }
    return taps;
}

struct Gamma {
    float linear[256];
    Gamma() {
        for (int v = 0; v < 256; ++v) {
            const double s = v / 255.0;
            linear[v] = static_cast<float>(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
        }
    }
};
const Gamma kGamma;

// The sRGB level of a linear value by the formula.
int SrgbLevel(float linear) {
    const double l = std::clamp(static_cast<double>(linear), 0.0, 1.0);
    const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
    return static_cast<int>(std::lround(s * 255.0));
}

// The same by the linear values where each level begins. The formula
// rises with its value (checked over every float from 0 to 1), so the least
// float of each level, found once by halving the floats between 0 and 1
// (ordered as their bits are), tells a value's level; and the levels are
// more than 0.9 % apart in value, so that a float's top bits (an exponent
// and 7 bits of mantissa, buckets 0.8 % wide) give its level, or the one
// below: one look-up and one comparison instead of a pow (a shrunk picture
// takes three a pixel).
class Encoding {
public:
    Encoding() {
        for (int level = 1; level < 256; ++level) {
            std::uint32_t lo = 0, hi = kOne;  // level 0 and level 255
            while (lo + 1 < hi) {
                const std::uint32_t mid = lo + (hi - lo) / 2;
                (SrgbLevel(FloatOf(mid)) >= level ? hi : lo) = mid;
            }
            begins_[level] = FloatOf(hi);
        }
        begins_[0] = 0.0f;
        begins_[256] = 2.0f;  // beyond every value looked up
        int level = 0;
        for (std::uint32_t bucket = 0; bucket < kBuckets; ++bucket) {
            const float least = FloatOf(bucket << kBucketShift);
            while (level < 255 && least >= begins_[level + 1]) ++level;
            bucketLevel_[bucket] = static_cast<std::uint8_t>(level);
        }
    }

    std::uint8_t Level(float linear) const {
        const float v = linear > 0.0f ? std::min(linear, 1.0f) : 0.0f;  // -0 and NaN too
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        const int level = bucketLevel_[bits >> kBucketShift];
        return static_cast<std::uint8_t>(level + static_cast<int>(v >= begins_[level + 1]));
    }

private:
    static constexpr std::uint32_t kOne = 0x3F800000;  // the bits of 1.0f
    static constexpr int kBucketShift = 16;
    static constexpr std::uint32_t kBuckets = (kOne >> kBucketShift) + 1;
    static float FloatOf(std::uint32_t bits) {
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    float begins_[257];  // begins_[k]: the least value of level k
    std::uint8_t bucketLevel_[kBuckets];
};

// Made the first time a picture is shrunk.
const Encoding& TheEncoding() {
    static const Encoding encoding;
    return encoding;
}

}  // namespace

void FitSize(std::size_t width, std::size_t height, std::size_t maxWidth, std::size_t maxHeight,
             std::size_t& outWidth, std::size_t& outHeight) {
    outWidth = width;
    outHeight = height;
    if (width == 0 || height == 0 || (width <= maxWidth && height <= maxHeight)) return;
    const double scale = std::min(static_cast<double>(maxWidth) / static_cast<double>(width),
                                  static_cast<double>(maxHeight) / static_cast<double>(height));
    outWidth = std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(static_cast<double>(width) * scale)), 1,
                                       std::min(width, maxWidth));
    outHeight = std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(static_cast<double>(height) * scale)), 1,
                                        std::min(height, maxHeight));
}

Fitted FitToBox(std::size_t width, std::size_t height, std::size_t boxWidth, std::size_t boxHeight,
                double pixelAspect, bool fill) {
    Fitted f;
    f.cropWidth = width;
    f.cropHeight = height;
    if (width == 0 || height == 0 || boxWidth == 0 || boxHeight == 0 || !(pixelAspect > 0)) {
        f.width = width;
        f.height = height;
        return f;
    }
    const auto around = [](double v, std::size_t most) {
        return std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(v)), 1, std::max<std::size_t>(most, 1));
    };
    if (fill) {
        // The crop shows as the box does: cropWidth / cropHeight = pixelAspect
        // x boxWidth / boxHeight, as large as the picture allows, centred.
        const double shape = pixelAspect * static_cast<double>(boxWidth) / static_cast<double>(boxHeight);
        if (static_cast<double>(width) / static_cast<double>(height) > shape)
            f.cropWidth = around(static_cast<double>(height) * shape, width);
        else
            f.cropHeight = around(static_cast<double>(width) / shape, height);
        f.cropX = (width - f.cropWidth) / 2;
        f.cropY = (height - f.cropHeight) / 2;
        // Resampled to the box, or to less where the crop has fewer pixels.
        const double k = std::min({1.0, static_cast<double>(f.cropWidth) / static_cast<double>(boxWidth),
                                   static_cast<double>(f.cropHeight) / static_cast<double>(boxHeight)});
        f.width = around(static_cast<double>(boxWidth) * k, std::min(boxWidth, f.cropWidth));
        f.height = around(static_cast<double>(boxHeight) * k, std::min(boxHeight, f.cropHeight));
        return f;
    }
    if (pixelAspect == 1.0) {
        FitSize(width, height, boxWidth, boxHeight, f.width, f.height);
        return f;
    }
    // Stored width over height that shows the picture's own shape.
    const double shape = static_cast<double>(width) / static_cast<double>(height) / pixelAspect;
    const double mostWidth = static_cast<double>(std::min(boxWidth, width));
    const double mostHeight = static_cast<double>(std::min(boxHeight, height));
    const double h = std::min(mostHeight, mostWidth / shape);
    f.height = around(h, std::min(boxHeight, height));
    f.width = around(h * shape, std::min(boxWidth, width));
    return f;
}

void Shrink(const std::uint8_t* rgb, std::size_t width, std::size_t height, std::size_t outWidth,
            std::size_t outHeight, std::uint8_t* out) {
    ShrinkRows(width, height, outWidth, outHeight, [&](std::size_t y) { return rgb + y * width * 3; }, out);
}

bool ShrinkRows(std::size_t width, std::size_t height, std::size_t outWidth, std::size_t outHeight,
                const std::function<const std::uint8_t*(std::size_t y)>& source, std::uint8_t* out) {
    const Taps across = MakeTaps(width, outWidth), down = MakeTaps(height, outHeight);
    const std::size_t ringRows = down.widest + 1;
    std::vector<float> ring(ringRows * outWidth * 3);
    std::vector<long> rowInSlot(ringRows, -1);
    // The row in linear light, each value made once (a tap reads each
    // pixel some times over), four lanes a pixel, the fourth unused: a
    // tap's three products and sums in one vector, each lane the same
    // float operations as alone, in the same order.
    typedef float Four __attribute__((vector_size(16)));
    std::vector<Four> linear(width, Four{0.0f, 0.0f, 0.0f, 0.0f});
    // Row y filtered across, or null when the source has it not.
    auto filtered = [&](std::size_t y) -> const float* {
        const std::size_t slot = y % ringRows;
        float* row = &ring[slot * outWidth * 3];
        if (rowInSlot[slot] != static_cast<long>(y)) {
            const std::uint8_t* in = source(y);
            if (in == nullptr) return nullptr;
            for (std::size_t x = 0; x < width; ++x)
                linear[x] = Four{kGamma.linear[in[3 * x]], kGamma.linear[in[3 * x + 1]], kGamma.linear[in[3 * x + 2]], 0.0f};
            for (std::size_t o = 0; o < outWidth; ++o) {
                Four sum = {0.0f, 0.0f, 0.0f, 0.0f};
                const std::vector<float>& w = across.weights[o];
                const Four* p = &linear[across.first[o]];
                for (std::size_t k = 0; k < w.size(); ++k) sum += w[k] * p[k];
                row[3 * o] = sum[0];
                row[3 * o + 1] = sum[1];
                row[3 * o + 2] = sum[2];
            }
            rowInSlot[slot] = static_cast<long>(y);
        }
        return row;
    };
    std::vector<float> sum(outWidth * 3);
    const Encoding& encoding = TheEncoding();
    for (std::size_t oy = 0; oy < outHeight; ++oy) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const std::vector<float>& w = down.weights[oy];
        for (std::size_t k = 0; k < w.size(); ++k) {
            const float* row = filtered(down.first[oy] + k);
            if (row == nullptr) return false;
            for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += w[k] * row[i];
        }
        std::uint8_t* target = out + oy * outWidth * 3;
        for (std::size_t i = 0; i < sum.size(); ++i) target[i] = encoding.Level(sum[i]);
    }
    return true;
}

}  // namespace reducer
