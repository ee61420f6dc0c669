// The colour reducer's promises, checked against an independent reading of
// the X680x0's colours: 32 levels a channel, each shown as (v << 3) | (v >> 2).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <iomanip>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "reducer/reducer.h"
#include "reducer/shrink.h"
#include "reducer/stages.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The 32 values the X680x0 shows for a channel, written out.
const int kShown[32] = {0,   8,   16,  24,  33,  41,  49,  57,  66,  74,  82,  90,  99,  107, 115, 123,
                        132, 140, 148, 156, 165, 173, 181, 189, 198, 206, 214, 222, 231, 239, 247, 255};

int NearestShown(int v) {
    int best = 0;
    for (int s : kShown)
        if (std::abs(s - v) < std::abs(best - v)) best = s;
    return best;
}

bool IsShown(int v) {
    for (int s : kShown)
        if (s == v) return true;
    return false;
}

struct Picture {
    std::size_t width, height;
    Bytes rgb;
};

// A photograph-like picture: smooth ramps with texture, many colours.
Picture Photo(std::size_t width, std::size_t height) {
    Picture p{width, height, {}};
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            p.rgb.push_back(static_cast<std::uint8_t>((x * 255) / (width - 1)));
            p.rgb.push_back(static_cast<std::uint8_t>((y * 255) / (height - 1)));
            p.rgb.push_back(static_cast<std::uint8_t>(128 + 100 * std::sin(static_cast<double>(x * y) / 50.0)));
        }
    return p;
}

// A picture of the given colours, each used over and over.
Picture OfColours(const std::vector<std::array<std::uint8_t, 3>>& colours, std::size_t width, std::size_t height) {
    Picture p{width, height, {}};
    for (std::size_t i = 0; i < width * height; ++i) {
        const auto& c = colours[(i * 7 + i / width) % colours.size()];
        p.rgb.insert(p.rgb.end(), c.begin(), c.end());
    }
    return p;
}

const reducer::Dither kModes[] = {reducer::Dither::kDiffusion, reducer::Dither::kNone, reducer::Dither::kOrdered,
                                  reducer::Dither::kAtkinson, reducer::Dither::kBlueNoise};

struct Reduced {
    reducer::Outcome outcome;
    Bytes indices;
};

Reduced ReduceIt(const Picture& p, reducer::Dither dither, int colours) {
    Reduced r;
    r.indices.assign(p.width * p.height, 0xEE);
    reducer::Options options;
    options.dither = dither;
    options.colours = colours;
    r.outcome = reducer::Reduce(p.rgb.data(), p.width, p.height, options, r.indices.data());
    return r;
}

// Every entry is a colour the X680x0 shows, as bytes whose top 5 bits are the
// level; at most N entries are used, the rest are black; every index is a
// used entry's.
TEST(Reducer, PaletteEntriesAreShownColoursAndNIsKept) {
    const Picture photo = Photo(97, 61);
    for (reducer::Dither mode : kModes) {
        for (int n : {2, 3, 16, 100, 256}) {
            const Reduced r = ReduceIt(photo, mode, n);
            EXPECT_FALSE(r.outcome.fitted) << n;
            EXPECT_LE(r.outcome.used, n);
            std::set<std::uint8_t> seen(r.indices.begin(), r.indices.end());
            EXPECT_EQ(static_cast<int>(seen.size()), r.outcome.used) << n;
            EXPECT_LT(static_cast<int>(*seen.rbegin()), n) << n;
            std::set<std::array<int, 3>> distinct;
            for (int i = 0; i < 256; ++i) {
                const reducer::Rgb& e = r.outcome.palette[static_cast<std::size_t>(i)];
                for (int v : {e.red, e.green, e.blue}) EXPECT_TRUE(IsShown(v)) << "entry " << i << ": " << v;
                if (i >= n) {
                    EXPECT_EQ(e.red + e.green + e.blue, 0) << "entry " << i << " past " << n;
                } else {
                    distinct.insert({e.red, e.green, e.blue});
                }
            }
            EXPECT_EQ(static_cast<int>(distinct.size()), n) << "no entry wasted on a repeated colour";
        }
    }
}

// At most N colours, each on a shown colour of its own: every pixel is its
// nearest shown colour, in every mode, with no dithering.
TEST(Reducer, FewColoursComeOutAsTheirNearestShownColours) {
    const std::vector<std::array<std::uint8_t, 3>> colours = {
        {1, 2, 3}, {250, 251, 252}, {100, 37, 200}, {12, 200, 7}, {100, 100, 100}, {128, 64, 32}};
    const Picture p = OfColours(colours, 40, 30);
    for (reducer::Dither mode : kModes) {
        for (int n : {6, 256}) {
            const Reduced r = ReduceIt(p, mode, n);
            EXPECT_TRUE(r.outcome.fitted) << n;
            EXPECT_EQ(r.outcome.shownColours, 6u);
            for (std::size_t i = 0; i < p.width * p.height; ++i) {
                const reducer::Rgb& e = r.outcome.palette[r.indices[i]];
                EXPECT_EQ(e.red, NearestShown(p.rgb[3 * i]));
                EXPECT_EQ(e.green, NearestShown(p.rgb[3 * i + 1]));
                EXPECT_EQ(e.blue, NearestShown(p.rgb[3 * i + 2]));
            }
        }
    }
    // Six shown colours into five: no longer fitted.
    EXPECT_FALSE(ReduceIt(p, reducer::Dither::kNone, 5).outcome.fitted);
    // 99 and 100 share a shown level: two colours of the picture on one.
    std::vector<std::array<std::uint8_t, 3>> sharing = colours;
    sharing.push_back({99, 99, 99});
    EXPECT_FALSE(ReduceIt(OfColours(sharing, 40, 30), reducer::Dither::kNone, 256).outcome.fitted);
}

// A grey ramp finer than 5 bits (#303030 to #6F6F6F, four columns a level)
// comes to few shown colours, but many of its colours share one: it is
// dithered, so that each column's mean stays near its own grey instead of
// falling into flat bands up to 4 levels off.
TEST(Reducer, GradientsFinerThanTheShownLevelsAreDithered) {
    Picture ramp{256, 32, {}};
    for (std::size_t y = 0; y < ramp.height; ++y)
        for (std::size_t x = 0; x < ramp.width; ++x)
            for (int c = 0; c < 3; ++c) ramp.rgb.push_back(static_cast<std::uint8_t>(0x30 + x / 4));
    for (reducer::Dither mode : {reducer::Dither::kDiffusion, reducer::Dither::kOrdered}) {
        const Reduced r = ReduceIt(ramp, mode, 256);
        EXPECT_FALSE(r.outcome.fitted);
        double worst = 0;
        int mixedColumns = 0;
        for (std::size_t x = 64; x < 192; ++x) {  // away from the ends, where the ramp has no level beyond
            double sum = 0;
            std::set<int> levels;
            for (std::size_t y = 0; y < ramp.height; ++y) {
                const int shown = r.outcome.palette[r.indices[y * ramp.width + x]].green;
                sum += shown;
                levels.insert(shown);
            }
            mixedColumns += levels.size() > 1 ? 1 : 0;
            worst = std::max(worst, std::abs(sum / static_cast<double>(ramp.height) - (0x30 + x / 4)));
        }
        // Flat bands: every column one level, means up to 4 off.
        EXPECT_GE(mixedColumns, 64) << reducer::DitherName(mode);
        EXPECT_LT(worst, 3.0) << reducer::DitherName(mode);
    }
}

// A picture of shown colours only comes out exact.
TEST(Reducer, ShownColoursComeOutExact) {
    std::vector<std::array<std::uint8_t, 3>> colours;
    for (int i = 0; i < 256; ++i)
        colours.push_back({static_cast<std::uint8_t>(kShown[i % 32]), static_cast<std::uint8_t>(kShown[(i / 32) * 4]),
                           static_cast<std::uint8_t>(kShown[(i * 7) % 32])});
    const Picture p = OfColours(colours, 64, 64);
    const Reduced r = ReduceIt(p, reducer::Dither::kDiffusion, 256);
    EXPECT_TRUE(r.outcome.fitted);
    for (std::size_t i = 0; i < p.width * p.height; ++i) {
        const reducer::Rgb& e = r.outcome.palette[r.indices[i]];
        EXPECT_EQ((std::array<int, 3>{e.red, e.green, e.blue}),
                  (std::array<int, 3>{p.rgb[3 * i], p.rgb[3 * i + 1], p.rgb[3 * i + 2]}))
            << i;
    }
}

// The same input and options give the same bytes.
TEST(Reducer, SameInputSameBytes) {
    const Picture photo = Photo(120, 80);
    for (reducer::Dither mode : kModes) {
        const Reduced a = ReduceIt(photo, mode, 64), b = ReduceIt(photo, mode, 64);
        EXPECT_EQ(a.indices, b.indices);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(a.outcome.palette[static_cast<std::size_t>(i)].red, b.outcome.palette[static_cast<std::size_t>(i)].red);
            EXPECT_EQ(a.outcome.palette[static_cast<std::size_t>(i)].green, b.outcome.palette[static_cast<std::size_t>(i)].green);
            EXPECT_EQ(a.outcome.palette[static_cast<std::size_t>(i)].blue, b.outcome.palette[static_cast<std::size_t>(i)].blue);
        }
    }
}

// The indices written over the pixels themselves give what a buffer of their
// own gets, in every mode, for a photograph and for few colours.
TEST(Reducer, IndicesOverThePixelsAreTheSame) {
    const Picture photo = Photo(57, 41);
    const Picture few = OfColours({{0, 0, 0}, {248, 0, 0}, {0, 248, 0}}, 30, 20);
    for (const Picture* picture : {&photo, &few})
        for (reducer::Dither mode : kModes) {
            const Reduced apart = ReduceIt(*picture, mode, 64);
            Bytes pixels = picture->rgb;
            reducer::Options options;
            options.dither = mode;
            options.colours = 64;
            const reducer::Outcome over = reducer::Reduce(pixels.data(), picture->width, picture->height, options, pixels.data());
            pixels.resize(picture->width * picture->height);
            EXPECT_EQ(pixels, apart.indices) << reducer::DitherName(mode);
            EXPECT_EQ(over.used, apart.outcome.used);
            for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(over.palette[i], apart.outcome.palette[i]);
        }
}

// The same bytes whatever the number of threads, in every mode, with the
// indices in a buffer of their own or over the pixels.
TEST(Reducer, ThreadsChangeNothing) {
    const Picture photo = Photo(61, 47);
    for (reducer::Dither mode : kModes)
        for (int threads : {2, 3, 8})
            for (bool over : {false, true}) {
                reducer::Options options;
                options.dither = mode;
                options.colours = 100;
                options.threads = 1;
                Bytes one(photo.width * photo.height, 0);
                const reducer::Outcome alone = reducer::Reduce(photo.rgb.data(), photo.width, photo.height, options, one.data());
                options.threads = threads;
                Bytes pixels = photo.rgb, apart(photo.width * photo.height, 0);
                std::uint8_t* indices = over ? pixels.data() : apart.data();
                const reducer::Outcome many = reducer::Reduce(pixels.data(), photo.width, photo.height, options, indices);
                const Bytes got(indices, indices + photo.width * photo.height);
                EXPECT_EQ(got, one) << reducer::DitherName(mode) << ", " << threads << " threads" << (over ? ", over" : "");
                EXPECT_EQ(many.used, alone.used);
                EXPECT_EQ(many.colours, alone.colours);
                for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(many.palette[i], alone.palette[i]);
            }
}

// The picture's own colours are counted as a set of them counts them, on one
// thread or beside the palette's design, for a photograph, for few colours
// (each its own shown colour) and for colours that share shown colours.
TEST(Reducer, ItsOwnColoursAreCounted) {
    const Picture photo = Photo(83, 59);
    const Picture few = OfColours({{0, 0, 0}, {248, 0, 0}, {0, 248, 0}}, 30, 20);
    const Picture close = OfColours({{10, 10, 10}, {11, 10, 10}, {12, 10, 10}, {200, 40, 90}}, 16, 16);
    for (const Picture* picture : {&photo, &few, &close}) {
        std::set<std::uint32_t> set;
        for (std::size_t i = 0; i < picture->width * picture->height; ++i) {
            const std::uint8_t* p = &picture->rgb[3 * i];
            set.insert(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
        }
        for (int threads : {1, 4}) {
            reducer::Options options;
            options.threads = threads;
            Bytes pixels = picture->rgb;
            const reducer::Outcome out = reducer::Reduce(pixels.data(), picture->width, picture->height, options, pixels.data());
            EXPECT_EQ(out.colours, set.size()) << threads << " threads";
        }
    }
}

// The pixels written in steps of rows by a writer on a thread of its own,
// as a reader decodes them, each step told to the tally as it is done.
void WriteTelling(const Picture& from, std::size_t step, Bytes& pixels, reducer::Tally& tally) {
    pixels.assign(from.rgb.size(), 0);
    tally.Start(pixels.data(), from.width, from.height);
    std::thread writer([&] {
        const std::size_t stride = from.width * 3;
        for (std::size_t y = 0; y < from.height; y += step) {
            const std::size_t end = std::min(from.height, y + step);
            std::memcpy(&pixels[y * stride], &from.rgb[y * stride], (end - y) * stride);
            tally.Final(end);
        }
    });
    writer.join();
}

// Counted as the rows come, in steps of every size (a row at a time, as a
// JPEG's come, and the whole picture at once, so that the counting falls
// behind and a second thread takes bands), the counts are those of one
// count of the picture after: every bin's sums, whether it took more than
// one colour, and the picture's own colours; and Reduce given them gives
// what it gives alone. A photograph, and pictures of few colours (each its
// own shown colour: no dithering) and of colours that share shown colours.
TEST(Tally, CountsAsTheRowsComeAreThoseOfOneCountAfter) {
    const Picture photo = Photo(300, 1500);
    const Picture few = OfColours({{0, 0, 0}, {248, 0, 0}, {0, 248, 0}}, 400, 400);
    const Picture close = OfColours({{10, 10, 10}, {11, 10, 10}, {12, 10, 10}, {200, 40, 90}}, 400, 400);
    for (const Picture* picture : {&photo, &few, &close})
        for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{64}, picture->height}) {
            const std::size_t w = picture->width, h = picture->height;
            const std::string what = std::to_string(w) + " x " + std::to_string(h) + ", " + std::to_string(step) + " rows a step";
            Bytes pixels;
            reducer::Tally tally;
            WriteTelling(*picture, step, pixels, tally);
            const reducer::Tally::Counts* counts = tally.Take(pixels.data(), w, h);
            ASSERT_NE(counts, nullptr) << what;
            const reducer::stage::Histogram once = reducer::stage::Count(picture->rgb.data(), w, h);
            EXPECT_EQ(counts->histogram.present, once.present) << what;
            EXPECT_EQ(counts->histogram.mixed, once.mixed) << what;
            for (std::size_t k = 0; k < once.bins.size(); ++k) {
                const reducer::stage::Bin &a = counts->histogram.bins[k], &b = once.bins[k];
                ASSERT_TRUE(a.count == b.count && a.weight == b.weight && a.r == b.r && a.g == b.g && a.b == b.b &&
                            a.mixed() == b.mixed())
                    << what << ", bin " << k;
            }
            EXPECT_EQ(counts->colours, reducer::stage::DistinctColours(picture->rgb.data(), w * h)) << what;
            for (reducer::Dither mode : {reducer::Dither::kDiffusion, reducer::Dither::kNone}) {
                reducer::Options options;
                options.dither = mode;
                Bytes alone(w * h, 0);
                const reducer::Outcome one = reducer::Reduce(picture->rgb.data(), w, h, options, alone.data());
                reducer::Tally again;
                WriteTelling(*picture, step, pixels, again);
                const reducer::Outcome counted = reducer::Reduce(pixels.data(), w, h, options, pixels.data(), &again);
                EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(w * h)), alone)
                    << what << ", " << reducer::DitherName(mode);
                EXPECT_EQ(counted.fitted, one.fitted) << what;
                EXPECT_EQ(counted.used, one.used) << what;
                EXPECT_EQ(counted.colours, one.colours) << what;
                EXPECT_EQ(counted.shownColours, one.shownColours) << what;
                for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(counted.palette[i], one.palette[i]) << what;
            }
        }
}

// Counts that are not of the picture reduced, or not of all of it, are not
// taken: the tally of other pixels or another size, one whose rows did not
// all come, one dropped; Reduce then counts, and gives what it gives alone.
// A picture too small to be worth the threads is not counted ahead.
TEST(Tally, CountsOfAnotherOrOfPartAreNotTaken) {
    const Picture photo = Photo(517, 301);
    const std::size_t w = photo.width, h = photo.height;
    reducer::Options options;
    Bytes alone(w * h, 0);
    const reducer::Outcome one = reducer::Reduce(photo.rgb.data(), w, h, options, alone.data());
    enum Case { kOtherPixels, kOtherSize, kRowsMissing, kDropped };
    for (Case c : {kOtherPixels, kOtherSize, kRowsMissing, kDropped}) {
        Bytes pixels = photo.rgb, other = photo.rgb;
        reducer::Tally tally;
        tally.Start(c == kOtherPixels ? other.data() : pixels.data(), w, c == kOtherSize ? h - 1 : h);
        tally.Final(c == kRowsMissing ? h - 1 : c == kOtherSize ? h - 1 : h);
        if (c == kDropped) tally.Drop();
        const reducer::Outcome got = reducer::Reduce(pixels.data(), w, h, options, pixels.data(), &tally);
        EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(w * h)), alone) << c;
        EXPECT_EQ(got.colours, one.colours) << c;
        EXPECT_EQ(tally.Take(pixels.data(), w, h), nullptr) << c;  // nothing left counting or counted
    }
    const Picture small = Photo(120, 80);
    Bytes pixels;
    reducer::Tally tally;
    WriteTelling(small, 8, pixels, tally);
    EXPECT_EQ(tally.Take(pixels.data(), small.width, small.height), nullptr);
}

#if defined(__linux__)
// The threads a reduction takes by itself are the processors the process is
// held to, not all the machine has: held to one, one; to two, two.
TEST(Reducer, ThreadsAreThoseOfTheProcessorsItMayRunOn) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    for (int held : {1, 2}) {
        if (held > CPU_COUNT(&all)) break;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0, taken = 0; taken < held; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(reducer::Processors(), held);
        EXPECT_EQ(reducer::stage::PartsFor(0, std::size_t{1} << 24), held);
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    }
    EXPECT_EQ(reducer::Processors(), CPU_COUNT(&all));
}
#endif

// Progress is told rising to 100, for every mode and for a picture of few
// colours, and being told changes nothing of the result.
TEST(Reducer, ProgressRisesToAHundredAndChangesNothing) {
    const Picture photo = Photo(120, 80);
    const Picture few = OfColours({{0, 0, 0}, {248, 0, 0}, {0, 248, 0}}, 30, 20);
    for (const Picture* picture : {&photo, &few})
        for (reducer::Dither mode : kModes) {
            std::vector<int> told;
            Bytes indices(picture->width * picture->height, 0);
            reducer::Options options;
            options.dither = mode;
            options.progress = [](void* context, int percent) { static_cast<std::vector<int>*>(context)->push_back(percent); };
            options.progressContext = &told;
            const reducer::Outcome outcome = reducer::Reduce(picture->rgb.data(), picture->width, picture->height, options,
                                                             indices.data());
            const Reduced plain = ReduceIt(*picture, mode, 256);
            EXPECT_EQ(indices, plain.indices);
            EXPECT_EQ(outcome.used, plain.outcome.used);
            ASSERT_GE(told.size(), 2u);
            EXPECT_EQ(told.front(), 0);
            EXPECT_EQ(told.back(), 100);
            EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
            EXPECT_LE(told.size(), 40u);  // a few dozen times, not a pixel at a time
        }
}

// The nearest-entry searches (by green, by cells, and by cells behind a
// small cache, whose slots many colours share) against a search of every entry: the
// same entry for every colour tried (ties to the lower index), for palettes
// of 1 to 256 entries, spread out, bunched in one cell, of greys equidistant
// from many colours, and two with a tie across the face of a cell.
TEST(Nearest, CellsFindWhatASearchOfEveryEntryFinds) {
    using reducer::stage::Shown;
    std::uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>(state >> 24);
    };
    std::vector<std::vector<Shown>> palettes;
    for (int size : {1, 2, 17, 256}) {
        std::vector<Shown> p;
        for (int i = 0; i < size; ++i) p.push_back({kShown[next() % 32], kShown[next() % 32], kShown[next() % 32]});
        palettes.push_back(p);
    }
    std::vector<Shown> bunched, greys;
    for (int i = 0; i < 40; ++i) bunched.push_back({96 + next() % 16, 96 + next() % 16, 96 + next() % 16});
    for (int v : kShown) greys.push_back({v, v, v});
    palettes.push_back(bunched);
    palettes.push_back(greys);
    // A tie across a cell's face: the colour (96, 100, 100), on the face of
    // its cell, is as near to the entry outside it (index 0) as to the one
    // inside, which a search in the order of least distance meets first.
    palettes.push_back({{88, 100, 100}, {104, 100, 100}});
    for (const std::vector<Shown>& palette : palettes) {
        const reducer::stage::Finder finder(palette);
        const reducer::stage::CellFinder cells(palette);
        // The build's own vectors, where the processor has wider ones.
        const reducer::stage::CellFinder narrow(palette, false);
        reducer::stage::CachedFinder cached(cells, 6);
        for (int trial = 0; trial < 40000; ++trial) {
            // First the face's colour, then black (which the cache's empty
            // slots answer for), then many.
            const bool face = trial == 0, black = trial == 1;
            const int r = face ? 96 : black ? 0 : next(), g = face ? 100 : black ? 0 : trial < 256 ? trial : next(),
                      b = face ? 100 : black ? 0 : next();
            int best = 0, bestDistance = 1 << 30;
            for (std::size_t k = 0; k < palette.size(); ++k) {
                const int d = (palette[k].r - r) * (palette[k].r - r) + (palette[k].g - g) * (palette[k].g - g) +
                              (palette[k].b - b) * (palette[k].b - b);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = static_cast<int>(k);
                }
            }
            ASSERT_EQ(finder.Nearest(r, g, b), best) << palette.size() << " entries, at " << r << " " << g << " " << b;
            ASSERT_EQ(cells.Nearest(r, g, b), best) << palette.size() << " entries, by cells, at " << r << " " << g << " " << b;
            ASSERT_EQ(narrow.Nearest(r, g, b), best) << palette.size() << " entries, narrow, at " << r << " " << g << " " << b;
            ASSERT_EQ(cached.Nearest(r, g, b), best) << palette.size() << " entries, cached, at " << r << " " << g << " " << b;
        }
    }
}

// Atkinson's dithering against a reference written from its definition: an
// eighth of the error (of the share asked for) to each of six neighbours, two
// ahead, three below and one two rows down, serpentine; each pixel takes the
// entry nearest to it with the error it received (ties to the lower index),
// and the error is that of its value clamped to the scale.
// The diffusion's step in vectors gives the portable loop's indices, bit for
// bit: on photos, on flat colours at the scale's ends (whose error is not
// passed on) and on flat grey (values half way between levels), odd widths,
// each amount, the processor's widest search and the build's own.
TEST(Dithering, DiffusionInVectorsIsThePortableLoop) {
    using reducer::stage::Shown;
    const std::vector<Shown> eight = {{0, 0, 0},     {255, 255, 255}, {99, 99, 99},   {206, 33, 41},
                                      {33, 173, 66}, {57, 74, 222},   {231, 206, 49}, {140, 140, 140}};
    std::vector<Shown> many;
    for (int i = 0; i < 256; ++i) many.push_back(Shown{(i * 37) % 256, (i * 91) % 256, (i * 53 + 7) % 256});
    // Two greys, 0 and 16, under greys of 8 and 5: 8 is half way and goes
    // to 0 with an error of 8, of which 3.5 goes on; 5 + 3.5 is 8.5, which
    // rounds to 9 and so to 16 (rounded down it would tie and go to 0).
    const std::vector<Shown> two = {{0, 0, 0}, {16, 16, 16}};
    const std::vector<Shown>* palettes[] = {&eight, &many, &two};
    Picture grey = Photo(23, 11);
    for (std::size_t i = 0; i < grey.rgb.size(); ++i) grey.rgb[i] = (i / 3) % 2 == 0 ? 8 : 5;
    Picture flat = Photo(19, 7);
    for (std::size_t i = 0; i < flat.rgb.size(); ++i) flat.rgb[i] = (i / 3) % 2 == 0 ? 255 : 0;
    for (const Picture& picture : {Photo(37, 23), Photo(2, 9), flat, grey}) {
        for (const std::vector<Shown>* palette : palettes) {
            for (bool widest : {true, false}) {
                const reducer::stage::CellFinder nearest(*palette, widest);
                for (float amount : {1.0f, 0.78f, 0.3f}) {
                    Bytes inVectors(picture.width * picture.height, 1), portable(picture.width * picture.height, 2);
                    reducer::stage::RemapDiffusion(picture.rgb.data(), picture.width, picture.height, *palette, nearest,
                                                   inVectors.data(), amount, reducer::stage::Progress{});
                    reducer::stage::RemapDiffusionPortable(picture.rgb.data(), picture.width, picture.height, *palette,
                                                           nearest, portable.data(), amount, reducer::stage::Progress{});
                    EXPECT_EQ(inVectors, portable) << picture.width << " x " << picture.height << ", " << palette->size()
                                                   << " entries, amount " << amount << (widest ? "" : ", narrow");
                }
            }
        }
    }
}

// The step rounds what it wants as a double would, half up, after the clamp:
// at and beside every half level, at the ends of the scale and beyond them,
// and at the one float whose sum with a half is not exact in floats (just
// under a half, which a float sum rounds up to 1).
TEST(Dithering, DiffusionRoundsHalfUpAsADoubleWould) {
    auto expected = [](float v) { return static_cast<int>(static_cast<double>(std::clamp(v, 0.0f, 255.0f)) + 0.5); };
    std::vector<float> values = {-1e9f, -300.0f, -0.5f, -0.49999997f, -0.0f, 0.0f, 1e-30f, 0.25f, 0.49999997f,
                                 0.5f, 255.0f, 255.49998f, 255.5f, 256.0f, 1e9f};
    for (int k = -2; k <= 256; ++k) {
        float up = static_cast<float>(k) + 0.5f, down = up;
        for (int ulp = 0; ulp < 40; ++ulp) {
            values.push_back(up);
            values.push_back(down);
            up = std::nextafter(up, 1e9f);
            down = std::nextafter(down, -1e9f);
        }
    }
    for (float v = 0.0f; v < 1.0f; v = std::nextafter(v, 2.0f) * 1.001f) values.push_back(v);
    for (float v : values) {
        for (int lane = 0; lane < 3; ++lane) {
            float want[3] = {100.0f, 100.0f, 100.0f};
            want[lane] = v;
            int level[3];
            reducer::stage::DiffusionLevels(want, level);
            ASSERT_EQ(level[lane], expected(v)) << std::setprecision(9) << v << " in lane " << lane;
            ASSERT_EQ(level[(lane + 1) % 3], 100);
        }
    }
}

TEST(Dithering, AtkinsonSpreadsSixEighthsToSixNeighbours) {
    using reducer::stage::Shown;
    const std::vector<Shown> palette = {{0, 0, 0},      {255, 255, 255}, {99, 99, 99},  {206, 33, 41},
                                        {33, 173, 66},  {57, 74, 222},   {231, 206, 49}, {140, 140, 140}};
    const Picture photo = Photo(37, 23);
    for (float amount : {1.0f, 0.5f}) {
        const reducer::stage::CellFinder nearest(palette);
        Bytes ours(photo.width * photo.height, 0);
        reducer::stage::RemapAtkinson(photo.rgb.data(), photo.width, photo.height, palette, nearest, ours.data(), amount,
                                      reducer::stage::Progress{});

        const auto w = static_cast<std::ptrdiff_t>(photo.width), h = static_cast<std::ptrdiff_t>(photo.height);
        std::vector<float> error(static_cast<std::size_t>(w * h * 3), 0.0f);
        Bytes reference(photo.width * photo.height, 0);
        for (std::ptrdiff_t y = 0; y < h; ++y) {
            const std::ptrdiff_t dir = (y % 2 == 0) ? 1 : -1;
            for (std::ptrdiff_t step = 0; step < w; ++step) {
                const std::ptrdiff_t x = dir > 0 ? step : w - 1 - step;
                const std::size_t at = static_cast<std::size_t>(y * w + x);
                float want[3];
                int v[3];
                for (int c = 0; c < 3; ++c) {
                    want[c] = photo.rgb[3 * at + static_cast<std::size_t>(c)] + error[3 * at + static_cast<std::size_t>(c)];
                    v[c] = static_cast<int>(std::lround(std::clamp(want[c], 0.0f, 255.0f)));
                }
                int best = 0, bestDistance = 1 << 30;
                for (int k = 0; k < static_cast<int>(palette.size()); ++k) {
                    const Shown& e = palette[static_cast<std::size_t>(k)];
                    const int d = (e.r - v[0]) * (e.r - v[0]) + (e.g - v[1]) * (e.g - v[1]) + (e.b - v[2]) * (e.b - v[2]);
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = k;
                    }
                }
                reference[at] = static_cast<std::uint8_t>(best);
                const Shown& got = palette[static_cast<std::size_t>(best)];
                const float shown[3] = {static_cast<float>(got.r), static_cast<float>(got.g), static_cast<float>(got.b)};
                const std::ptrdiff_t taps[6][2] = {{dir, 0}, {2 * dir, 0}, {-dir, 1}, {0, 1}, {dir, 1}, {0, 2}};
                for (const auto& tap : taps) {
                    const std::ptrdiff_t tx = x + tap[0], ty = y + tap[1];
                    if (tx < 0 || tx >= w || ty >= h) continue;
                    for (int c = 0; c < 3; ++c)
                        error[static_cast<std::size_t>((ty * w + tx) * 3 + c)] +=
                            (std::clamp(want[c], 0.0f, 255.0f) - shown[c]) * amount * 0.125f;
                }
            }
        }
        EXPECT_EQ(ours, reference) << amount;
    }
}

// The energy of a binary pattern's spectrum (its mean taken away), at each
// frequency (u, v) of a side x side picture.
std::vector<double> Spectrum(const std::vector<double>& pattern, std::size_t side) {
    double mean = 0;
    for (double p : pattern) mean += p;
    mean /= static_cast<double>(pattern.size());
    const double pi = std::acos(-1.0);
    std::vector<std::complex<double>> rows(side * side), out(side * side);
    for (std::size_t y = 0; y < side; ++y)
        for (std::size_t u = 0; u < side; ++u) {
            std::complex<double> sum = 0;
            for (std::size_t x = 0; x < side; ++x)
                sum += (pattern[y * side + x] - mean) * std::polar(1.0, -2 * pi * static_cast<double>(u * x) / static_cast<double>(side));
            rows[y * side + u] = sum;
        }
    std::vector<double> energy(side * side);
    for (std::size_t u = 0; u < side; ++u)
        for (std::size_t v = 0; v < side; ++v) {
            std::complex<double> sum = 0;
            for (std::size_t y = 0; y < side; ++y)
                sum += rows[y * side + u] * std::polar(1.0, -2 * pi * static_cast<double>(v * y) / static_cast<double>(side));
            energy[v * side + u] = std::norm(sum);
        }
    return energy;
}

// A flat grey midway between two shown greys, by a threshold map over a
// palette of those two: the blue-noise map gives a pattern with far less
// energy at low frequencies than white noise of the same mean, and no peak at
// the frequencies of the 8 x 8 Bayer map (whose own pattern there is one
// peak, as the same measure shows).
TEST(Dithering, BlueNoiseHasNoLowFrequenciesAndNoBayerPeaks) {
    using reducer::stage::Shown;
    const std::vector<Shown> greys = {{99, 99, 99}, {107, 107, 107}};
    // One period of the blue-noise map (a picture of several would leave
    // every frequency between its harmonics empty).
    const std::size_t side = 64;
    const Bytes flat(side * side * 3, 103);
    struct Measure {
        double low;         // the mean energy below an eighth of the band, against white noise's
        double bayerPeak;   // the most at a Bayer frequency, against the mean at its distance from the centre
        double on;          // the share of the lighter grey
    };
    auto measure = [&](reducer::stage::ThresholdMap map) {
        const reducer::stage::CellFinder finder(greys);
        reducer::stage::CachedFinder nearest(finder);
        Bytes indices(side * side, 0);
        reducer::stage::RemapThresholds(flat.data(), side, side, map, nearest, indices.data(), reducer::stage::Progress{});
        std::vector<double> pattern(indices.begin(), indices.end());
        double on = 0;
        for (double p : pattern) on += p;
        on /= static_cast<double>(pattern.size());
        const std::vector<double> energy = Spectrum(pattern, side);
        auto radius = [&](std::size_t u, std::size_t v) {
            const double a = static_cast<double>(u < side / 2 ? u : side - u), b = static_cast<double>(v < side / 2 ? v : side - v);
            return std::sqrt(a * a + b * b);
        };
        // White noise of the same mean: each frequency's expected energy.
        const double white = static_cast<double>(side * side) * on * (1 - on);
        double low = 0;
        int lowCount = 0;
        std::vector<double> ringSum(side, 0), ringCount(side, 0);
        for (std::size_t v = 0; v < side; ++v)
            for (std::size_t u = 0; u < side; ++u) {
                const double r = radius(u, v);
                if (r > 0 && r <= static_cast<double>(side) / 8) {
                    low += energy[v * side + u];
                    ++lowCount;
                }
                ringSum[static_cast<std::size_t>(std::lround(r))] += energy[v * side + u];
                ringCount[static_cast<std::size_t>(std::lround(r))] += 1;
            }
        double peak = 0;
        for (std::size_t v = 0; v < side; v += side / 8)
            for (std::size_t u = 0; u < side; u += side / 8) {
                if (u == 0 && v == 0) continue;
                const auto ring = static_cast<std::size_t>(std::lround(radius(u, v)));
                peak = std::max(peak, energy[v * side + u] / (ringSum[ring] / ringCount[ring]));
            }
        return Measure{low / lowCount / white, peak, on};
    };
    const Measure blue = measure(reducer::stage::BlueNoiseMap());
    EXPECT_NEAR(blue.on, 0.5, 0.02);
    EXPECT_LT(blue.low, 0.1) << "low frequencies, against white noise";
    EXPECT_LT(blue.bayerPeak, 8.0) << "at the Bayer map's frequencies, against their rings";
    const Measure bayer = measure(reducer::stage::BayerMap());
    EXPECT_GT(bayer.bayerPeak, 20.0) << "the measure finds the Bayer map's own peak";
}

// A pixel counts for less where the picture is busy around it: beside a
// smooth ramp of greens, noise of reds of as many pixels gets fewer of the
// entries (counted alike, the reds took as many as the greens or more).
TEST(Reducer, SmoothPartsGetMoreOfThePaletteThanBusyOnes) {
    constexpr std::size_t w = 128, h = 64;
    Picture p{w, h, Bytes(w * h * 3, 0)};
    std::uint32_t seed = 12345;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            std::uint8_t* px = &p.rgb[3 * (y * w + x)];
            if (x < w / 2) {
                px[1] = static_cast<std::uint8_t>(x * 255 / (w / 2 - 1));
            } else {
                seed = seed * 1103515245u + 12345u;
                px[0] = static_cast<std::uint8_t>(seed >> 24);
            }
        }
    for (int n : {8, 16, 32}) {
        const Reduced r = ReduceIt(p, reducer::Dither::kNone, n);
        int greens = 0, reds = 0;
        for (int i = 0; i < n; ++i) {
            const reducer::Rgb& e = r.outcome.palette[static_cast<std::size_t>(i)];
            greens += e.green > e.red;
            reds += e.red > e.green;
        }
        EXPECT_GE(greens, reds + 2) << n << " colours: " << greens << " greens, " << reds << " reds";
    }
}

// On the lattice alone an entry moves only when the mean of its colours
// crosses half a 5-bit step, so k-means can stop where moving less would
// still have gained: here the colour at 129 stays with 165 (36 away, 39 from
// 90), though with the entries where their colours' means are (91.5 and
// 168.3) it is nearer the middle one and the reds fall into 8 / 99 / 189.
// The rounds off the lattice first find that palette.
TEST(Palette, RoundsOffTheLatticeFindWhatRoundsOnItMiss) {
    using reducer::stage::Point;
    using reducer::stage::ShownOfKey;
    struct Case {
        std::vector<Point> points;  // reds: value, weight
        std::vector<int> settled;   // the reds of the palette found
    };
    const Case cases[] = {
        {{{5, 0, 0, 4}, {87, 0, 0, 4}, {96, 0, 0, 4}, {129, 0, 0, 2}, {188, 0, 0, 4}}, {8, 99, 189}},
        {{{37, 0, 0, 2}, {78, 0, 0, 3}, {95, 0, 0, 1}, {122, 0, 0, 3}, {136, 0, 0, 1}}, {33, 82, 123}},
    };
    auto error = [](const std::vector<Point>& points, const std::vector<int>& keys) {
        double sum = 0;
        for (const Point& p : points) {
            double best = 1e30;
            for (int k : keys) best = std::min(best, std::pow(static_cast<double>(p.r) - ShownOfKey(k).r, 2.0));
            sum += p.weight * best;
        }
        return sum;
    };
    for (const Case& c : cases) {
        const std::vector<int> start = reducer::stage::FirstPalette(c.points, 3);
        const std::vector<int> onLattice = reducer::stage::Refine(c.points, start, 12);
        const std::vector<int> settled =
            reducer::stage::Refine(c.points, reducer::stage::Settle(c.points, start, 16), 12);
        std::vector<int> reds;
        for (int k : settled) {
            EXPECT_EQ(ShownOfKey(k).g, 0);
            EXPECT_EQ(ShownOfKey(k).b, 0);
            reds.push_back(ShownOfKey(k).r);
        }
        std::sort(reds.begin(), reds.end());
        EXPECT_EQ(reds, c.settled);
        EXPECT_LT(error(c.points, settled), 0.5 * error(c.points, onLattice));
    }
}

// Error diffusion measures its error against the shown colours: down each
// column of a grey ramp, what is shown averages to the original far better
// than the nearest colours alone do.
TEST(Reducer, DiffusionKeepsTheAverageOfWhatIsShown) {
    Picture ramp{256, 64, {}};
    for (std::size_t y = 0; y < 64; ++y)
        for (std::size_t x = 0; x < 256; ++x) ramp.rgb.insert(ramp.rgb.end(), 3, static_cast<std::uint8_t>(x));
    auto columnError = [&](const Reduced& r) {
        const int low = std::min(r.outcome.palette[0].green, r.outcome.palette[1].green);
        const int high = std::max(r.outcome.palette[0].green, r.outcome.palette[1].green);
        double error = 0;
        int columns = 0;
        for (int x = low; x <= high; ++x, ++columns) {
            double sum = 0;
            for (std::size_t y = 0; y < 64; ++y) sum += r.outcome.palette[r.indices[y * 256 + static_cast<std::size_t>(x)]].green;
            error += std::abs(sum / 64 - x);
        }
        return error / columns;
    };
    for (int n : {2, 4}) {
        const double diffused = columnError(ReduceIt(ramp, reducer::Dither::kDiffusion, n));
        const double nearest = columnError(ReduceIt(ramp, reducer::Dither::kNone, n));
        EXPECT_LT(diffused, 0.5 * nearest) << n << " colours: " << diffused << " against " << nearest;
    }
}

TEST(Shrink, FitsInsideKeepingTheShapeAndNeverEnlarges) {
    struct Case {
        std::size_t w, h, maxW, maxH, wantW, wantH;
    };
    const Case cases[] = {{4000, 3000, 768, 512, 683, 512}, {3000, 4000, 768, 512, 384, 512},
                          {640, 400, 768, 512, 640, 400},  {1000, 10, 100, 100, 100, 1},
                          {10, 1000, 100, 100, 1, 100},    {768, 512, 768, 512, 768, 512}};
    for (const Case& c : cases) {
        std::size_t w, h;
        reducer::FitSize(c.w, c.h, c.maxW, c.maxH, w, h);
        EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
    }
}

// Filtering in linear light: black and white pixels average to the sRGB value
// of half the light, 188, not 128; a flat picture of any level stays that
// level (made linear and back, each level's value found again).
TEST(Shrink, AveragesLightNotValues) {
    Bytes checker;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) checker.insert(checker.end(), 3, static_cast<std::uint8_t>((x + y) % 2 ? 255 : 0));
    Bytes out(8 * 8 * 3);
    reducer::Shrink(checker.data(), 64, 64, 8, 8, out.data());
    for (std::uint8_t v : out) EXPECT_NEAR(v, 188, 2);
    for (int level = 0; level < 256; ++level) {
        const Bytes flat(50 * 30 * 3, static_cast<std::uint8_t>(level));
        Bytes small(7 * 4 * 3);
        reducer::Shrink(flat.data(), 50, 30, 7, 4, small.data());
        EXPECT_EQ(small, Bytes(small.size(), static_cast<std::uint8_t>(level))) << level;
    }
}

}  // namespace

namespace {

// What the reducer cannot take is refused, not bent: nothing is written.
TEST(Reducer, RequestsOutOfRangeAreRefused) {
    const Picture p = Photo(8, 8);
    for (int colours : {0, 1, 257, -3}) {
        Bytes indices(64, 77);
        const reducer::Outcome out = reducer::Reduce(p.rgb.data(), 8, 8, {reducer::Dither::kNone, colours}, indices.data());
        EXPECT_STREQ(out.refused, "the number of colours must be from 2 to 256") << colours;
        EXPECT_EQ(indices, Bytes(64, 77)) << colours;
    }
    Bytes indices(64, 0);
    EXPECT_STREQ(reducer::Reduce(p.rgb.data(), 0, 8, {}, indices.data()).refused, "a picture of no pixels");
    EXPECT_EQ(reducer::Reduce(p.rgb.data(), 8, 8, {}, indices.data()).refused, nullptr);
}

}  // namespace

namespace {

// The 256-colour screens' 4:3 pixels: a picture fills the box as the monitor
// shows it, its shape kept, no axis enlarged; fill crops the centre.
TEST(Fit, PicturesFitTheScreenAsTheMonitorShowsIt) {
    struct Case {
        const char* name;
        std::size_t w, h, box;
        bool fill;
        std::size_t outW, outH, cropX, cropY, cropW, cropH;
    };
    // Worked out by hand: stored width / height = (w / h) / (4 / 3); the
    // height is the box's, or less where the width would not fit.
    const Case cases[] = {
        {"4:3 photograph", 4000, 3000, 512, false, 512, 512, 0, 0, 4000, 3000},
        {"3:2 photograph: 512 / 1.125", 3000, 2000, 512, false, 512, 455, 0, 0, 3000, 2000},
        {"3:4 portrait: 512 x 0.5625", 3000, 4000, 512, false, 288, 512, 0, 0, 3000, 4000},
        {"16:9: 512 / (4/3)", 1920, 1080, 512, false, 512, 384, 0, 0, 1920, 1080},
        {"square: 512 x 3/4", 1000, 1000, 512, false, 384, 512, 0, 0, 1000, 1000},
        {"already small: only narrowed", 400, 300, 512, false, 300, 300, 0, 0, 400, 300},
        {"the small screen", 4000, 3000, 256, false, 256, 256, 0, 0, 4000, 3000},
        // 2:1 filling a 4:3 screen: a crop 2000 x 4/3 = 2667 wide, centred.
        {"2:1 filled", 4000, 2000, 512, true, 512, 512, 666, 0, 2667, 2000},
        // 3:4 filling: a crop 3000 / (4/3) = 2250 high, centred.
        {"3:4 filled", 3000, 4000, 512, true, 512, 512, 0, 875, 3000, 2250},
    };
    for (const Case& c : cases) {
        const reducer::Fitted f = reducer::FitToBox(c.w, c.h, c.box, c.box, 4.0 / 3.0, c.fill);
        EXPECT_EQ(f.width, c.outW) << c.name;
        EXPECT_EQ(f.height, c.outH) << c.name;
        EXPECT_EQ(f.cropX, c.cropX) << c.name;
        EXPECT_EQ(f.cropY, c.cropY) << c.name;
        EXPECT_EQ(f.cropWidth, c.cropW) << c.name;
        EXPECT_EQ(f.cropHeight, c.cropH) << c.name;
    }
    // Square pixels, no fill: what --fit always did.
    std::size_t w = 0, h = 0;
    reducer::FitSize(3000, 2000, 300, 300, w, h);
    const reducer::Fitted square = reducer::FitToBox(3000, 2000, 300, 300, 1.0, false);
    EXPECT_EQ(square.width, w);
    EXPECT_EQ(square.height, h);
}

}  // namespace
