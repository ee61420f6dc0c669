// The readers and the reducer when a buffer cannot be had: every allocation
// of the program in turn fails (this program's operator new throws after N
// of them), and each read either succeeds or says so in a line, with the
// image library's state destroyed (under the sanitizers, LeakSanitizer sees
// what is left); each reduction succeeds or throws to its caller, whichever
// of its threads ran out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "tests/fixtures.h"
#include "picture/picture.h"
#include "reducer/reducer.h"
#include "reducer/shrink.h"

namespace {
std::atomic<long> allocationsLeft{-1};  // -1: never fail; counted on every thread

// Whether this allocation is to fail: the count spent, on whichever thread.
bool Spent() {
    long left = allocationsLeft.load();
    while (left > 0 && !allocationsLeft.compare_exchange_weak(left, left - 1)) {
    }
    return left == 0;
}
}  // namespace

void* operator new(std::size_t size) {
    if (Spent()) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// As the library's sorts ask for their scratch (and cope without it).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (Spent()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}
// GCC, seeing these inlined where a constructor throws, takes the malloc
// behind this program's own operator new for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

TEST(FailingAllocations, EveryReaderGivesItsStateBack) {
    const fixtures::Photo photo = fixtures::Gradient(40, 30);
    const fixtures::Indexed indexed = fixtures::Pattern(40, 30, 16);
    // And pictures shrunk as their rows are read (to 20 x 15).
    picture::ReadOptions shrinking;
    shrinking.resampledSize = [](std::size_t w, std::size_t h, std::size_t& tw, std::size_t& th) {
        tw = w / 2;
        th = h / 2;
    };
    shrinking.shrinkRows = reducer::ShrinkRows;
    const struct {
        const char* name;
        fixtures::Bytes file;
        picture::ReadOptions options = {};
        std::size_t pixels = 1200;
    } cases[] = {
        {"PNG", fixtures::PhotoPng(photo, 2, 8)},
        {"PNG shrunk as it is read", fixtures::PhotoPng(photo, 6, 8), shrinking, 300},
        {"palette PNG", fixtures::PalettePng(indexed, 8)},
        {"PNG with a profile", fixtures::WithPngChunk(fixtures::PhotoPng(photo, 2, 8), "iCCP",
                                                      fixtures::IccpChunk(fixtures::AdobeRgbProfile()))},
        {"JPEG", fixtures::PhotoJpeg(photo, false, 6)},
        {"progressive JPEG", fixtures::PhotoJpeg(photo, true)},
        {"TIFF", fixtures::PhotoTiff(photo, false)},
        {"TIFF shrunk as it is read", fixtures::PhotoTiff(photo, fixtures::TiffOptions{0, {}, false, false, 7, false}),
         shrinking, 300},
        {"GIF", fixtures::Gif(indexed, true, 3, 2)},
        {"WebP", fixtures::PhotoWebpWith(photo, {}, fixtures::ExifOrientationBlock(6))},
        {"BMP", fixtures::PhotoBmp(photo, 24)},
        {"BMP shrunk as it is read", fixtures::PhotoBmp(photo, 24), shrinking, 300},
    };
    for (const auto& c : cases) {
        int refused = 0;
        bool read = false;
        for (long n = 0; n < 1000 && !read; ++n) {
            picture::Image image;
            allocationsLeft = n;
            try {
                const picture::Result r = picture::ReadPicture(c.file, c.options, image);
                allocationsLeft = -1;
                if (r.ok()) {
                    read = true;
                    EXPECT_EQ(std::size_t{image.width} * image.height, c.pixels) << c.name;
                } else {
                    ++refused;
                    EXPECT_NE(r.error.find("memory"), std::string::npos) << c.name << " after " << n << ": " << r.error;
                }
            } catch (const std::bad_alloc&) {
                // Out of the reader's own small allocations (a note, a line):
                // the caller's to report; the library's state is gone.
                allocationsLeft = -1;
                ++refused;
            }
        }
        EXPECT_TRUE(read) << c.name;
        EXPECT_GT(refused, 0) << c.name;
    }
}

// The reducer's parts on threads of their own (the histogram's, the
// undithered remap's, the colours counted beside the palette): an allocation
// that fails on any of them, or a thread that cannot be started, comes to
// the caller as bad_alloc, or the parts left run on the caller's thread;
// never does the program end.
TEST(FailingAllocations, TheReducersThreadsGiveTheFailureToTheCaller) {
    // A gradient with noise over it: more colours than a palette holds.
    const fixtures::Photo photo = fixtures::Gradient(64, 48);
    std::vector<std::uint8_t> picture;
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < photo.rgba.size(); ++i) {
        if (i % 4 == 3) continue;
        state = state * 1664525u + 1013904223u;
        picture.push_back(static_cast<std::uint8_t>(std::min(255u, photo.rgba[i] + (state >> 27))));
    }
    for (const reducer::Dither dither : {reducer::Dither::kNone, reducer::Dither::kDiffusion}) {
        reducer::Options options;
        options.dither = dither;
        options.threads = 4;
        std::vector<std::uint8_t> one(picture.size() / 3);
        {
            reducer::Options serial = options;
            serial.threads = 1;
            std::vector<std::uint8_t> rgb = picture;
            ASSERT_TRUE(reducer::Reduce(rgb.data(), photo.width, photo.height, serial, one.data()).refused == nullptr);
        }
        int failed = 0;
        bool reduced = false;
        for (long n = 0; n < 20000 && !reduced; n += 1 + n / 64) {
            std::vector<std::uint8_t> rgb = picture, indices(rgb.size() / 3);
            allocationsLeft = n;
            try {
                const reducer::Outcome out = reducer::Reduce(rgb.data(), photo.width, photo.height, options, indices.data());
                allocationsLeft = -1;
                reduced = true;
                EXPECT_EQ(out.refused, nullptr) << out.refused;
                EXPECT_EQ(indices, one) << reducer::DitherName(dither) << " after " << n;
            } catch (const std::bad_alloc&) {
                allocationsLeft = -1;
                ++failed;
            }
        }
        EXPECT_TRUE(reduced) << reducer::DitherName(dither);
        EXPECT_GT(failed, 0) << reducer::DitherName(dither);
    }
}

}  // namespace
