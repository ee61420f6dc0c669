// Random pictures and options for the colour reducer. Invariants: every
// index is below the colours asked for and names a used entry; entries from
// there on are black; every entry is a colour the X680x0 shows, as bytes whose
// low 3 bits repeat their top 3; when the picture's own colours fit, each on a
// shown colour of its own, every pixel is its nearest shown colour; else,
// undithered, every pixel is its nearest entry; and a second run gives the
// same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "fuzz/check.h"
#include "reducer/reducer.h"

namespace {

using fuzz::Check;

// The 32 values the X680x0 shows for a channel, written out (not the
// reducer's own rule).
constexpr int kShown[32] = {0,   8,   16,  24,  33,  41,  49,  57,  66,  74,  82,  90,  99,  107, 115, 123,
                            132, 140, 148, 156, 165, 173, 181, 189, 198, 206, 214, 222, 231, 239, 247, 255};

bool IsShown(std::uint8_t v) {
    for (int s : kShown)
        if (s == v) return true;
    return false;
}

int NearestShown(int v) {
    int best = 0;
    for (int s : kShown)
        if (std::abs(s - v) < std::abs(best - v)) best = s;
    return best;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::size_t width = 1 + data[0] % 64, height = 1 + data[1] % 64;
    reducer::Options options;
    options.colours = 2 + data[2] % 255;
    options.dither = static_cast<reducer::Dither>(data[3] % 5);
    if (reducer::Diffuses(options.dither) && (data[3] / 5) % 2 == 1) options.strength = data[3] % 101;
    data += 4;
    size -= 4;
    // The pixels repeat the rest of the input; few bytes make few colours.
    std::vector<std::uint8_t> rgb(width * height * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = size ? data[i % size] : 0;

    std::vector<std::uint8_t> indices(width * height), again(width * height);
    const reducer::Outcome out = reducer::Reduce(rgb.data(), width, height, options, indices.data());
    const reducer::Outcome second = reducer::Reduce(rgb.data(), width, height, options, again.data());
    Check(out.refused == nullptr);
    Check(indices == again);
    Check(std::memcmp(out.palette.data(), second.palette.data(), sizeof out.palette) == 0);

    Check(out.used >= 1 && out.used <= options.colours);
    std::vector<bool> used(256, false);
    for (std::uint8_t i : indices) {
        Check(i < options.colours);
        used[i] = true;
    }
    for (int i = 0; i < 256; ++i) {
        const reducer::Rgb& e = out.palette[static_cast<std::size_t>(i)];
        Check(IsShown(e.red) && IsShown(e.green) && IsShown(e.blue));
        if (i >= options.colours) Check(e.red == 0 && e.green == 0 && e.blue == 0);
    }
    // Left undithered exactly when the picture's own colours fit and no two
    // of them share a shown colour.
    std::set<std::uint32_t> own;
    for (std::size_t i = 0; i < width * height; ++i)
        own.insert(std::uint32_t{rgb[3 * i]} << 16 | std::uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2]);
    Check(out.fitted == (own.size() == out.shownColours && out.shownColours <= static_cast<std::size_t>(options.colours)));
    if (out.fitted) {
        for (std::size_t i = 0; i < width * height; ++i) {
            const reducer::Rgb& e = out.palette[indices[i]];
            Check(e.red == NearestShown(rgb[3 * i]) && e.green == NearestShown(rgb[3 * i + 1]) &&
                  e.blue == NearestShown(rgb[3 * i + 2]));
        }
    } else if (options.dither == reducer::Dither::kNone) {
        // Undithered, each pixel takes the nearest of the entries (the
        // lower index on a tie): checked against every entry a pixel uses,
        // each of which the search had among its own.
        auto distance = [&](std::size_t i, int k) {
            const reducer::Rgb& e = out.palette[static_cast<std::size_t>(k)];
            const int dr = rgb[3 * i] - e.red, dg = rgb[3 * i + 1] - e.green, db = rgb[3 * i + 2] - e.blue;
            return dr * dr + dg * dg + db * db;
        };
        for (std::size_t i = 0; i < width * height; ++i) {
            const int chosen = distance(i, indices[i]);
            for (int k = 0; k < 256; ++k) {
                if (!used[static_cast<std::size_t>(k)]) continue;
                const int d = distance(i, k);
                Check(chosen < d || (chosen == d && indices[i] <= k));
            }
        }
    }
    return 0;
}
