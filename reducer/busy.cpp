// How busy the picture is around each pixel: the widest range of a channel
// over its 3 x 3 neighbourhood. The histogram counts a busy pixel's colour
// for less, and error diffusion passes on less of the error there: across
// edges and in texture the eye sees neither banding nor a colour missed.
#include <algorithm>

#include "reducer/stages.h"

namespace reducer::stage {

void RowRanges(const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below, std::size_t width,
               RangeScratch& scratch, std::uint8_t* range) {
    // Each column's least and greatest value of each channel over the three
    // rows, then each channel's range over three columns (at the picture's
    // edges, the two there are): passes the compiler vectorises.
    const std::size_t n = 3 * width;
    scratch.low.resize(n);
    scratch.high.resize(n);
    scratch.span.resize(n);
    std::uint8_t *low = scratch.low.data(), *high = scratch.high.data(), *span = scratch.span.data();
    for (std::size_t i = 0; i < n; ++i) {
        low[i] = std::min({above[i], row[i], below[i]});
        high[i] = std::max({above[i], row[i], below[i]});
    }
    auto across = [](std::uint8_t hi, std::uint8_t lo) { return static_cast<std::uint8_t>(hi - lo); };
    if (width == 1) {
        for (std::size_t c = 0; c < 3; ++c) span[c] = across(high[c], low[c]);
    } else {
        for (std::size_t c = 0; c < 3; ++c) {
            span[c] = across(std::max(high[c], high[c + 3]), std::min(low[c], low[c + 3]));
            span[n - 3 + c] = across(std::max(high[n - 6 + c], high[n - 3 + c]), std::min(low[n - 6 + c], low[n - 3 + c]));
        }
        for (std::size_t i = 3; i + 3 < n; ++i)
            span[i] = across(std::max({high[i - 3], high[i], high[i + 3]}), std::min({low[i - 3], low[i], low[i + 3]}));
    }
    // Each byte's greatest with the two after it (a pass the compiler
    // vectorises, into low, no longer needed), of which every third is a
    // pixel's: one read a pixel where there were three.
    for (std::size_t i = 0; i + 2 < n; ++i) low[i] = std::max({span[i], span[i + 1], span[i + 2]});
    for (std::size_t x = 0; x < width; ++x) range[x] = low[3 * x];
}

float Busyness(int range, int calm, int busy) {
    return std::clamp(static_cast<float>(range - calm) / static_cast<float>(busy - calm), 0.0f, 1.0f);
}

}  // namespace reducer::stage
