// The readers when a buffer cannot be had: every allocation of the program
// in turn fails (this program's operator new throws after N of them), and
// each read either succeeds or says so in a line, with the image library's
// state destroyed (under the sanitizers, LeakSanitizer sees what is left).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "tests/fixtures.h"
#include "picture/picture.h"
#include "reducer/shrink.h"

namespace {
long allocationsLeft = -1;  // -1: never fail
}

void* operator new(std::size_t size) {
    if (allocationsLeft == 0) throw std::bad_alloc();
    if (allocationsLeft > 0) --allocationsLeft;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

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

}  // namespace
