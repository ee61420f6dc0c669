// Any bytes as a picture for eel-save, in any format the readers take: read
// or refused, never outside the input. On success the picture is within the
// memory limit, and an indexed one has one index a pixel, each inside its
// palette's 256 entries, a true-colour one three bytes a pixel; read to be
// shrunk (a PNG, a TIFF in strips or a BMP shrunk as its rows come), the
// same.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz/check.h"
#include "picture/picture.h"
#include "reducer/shrink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> file(data, data + size);
    picture::Image image;
    picture::ReadOptions options;
    if (size > 0) options.background = picture::Rgb{data[0], data[size / 2], data[size - 1]};
    // The format the first bytes name, the size they give and the profile
    // the page converts by: in bounds.
    (void)picture::FormatOf(data, size);
    fuzz::Check(picture::EmbeddedRgbProfile(data, size).size() <= size);
    std::uint64_t givenWidth = 0, givenHeight = 0;
    (void)picture::StoredSize(data, size, givenWidth, givenHeight);
    // The page's reading of a JPEG's size from its first bytes: in bounds, and
    // a size of no zero side when it gives one.
    std::uint32_t storedWidth = 0, storedHeight = 0;
    if (picture::JpegStoredSize(data, size, storedWidth, storedHeight)) fuzz::Check(storedWidth != 0 && storedHeight != 0);
    const picture::Result result = picture::ReadPicture(file, options, image);
    if (!result.ok()) return 0;
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    // Sides past an ECG file's limit are read (--fit saves them); the pixels
    // never pass what is held in memory.
    fuzz::Check(image.width != 0 && image.height != 0 && pixels <= picture::kMaxPixels);
    fuzz::Check(image.trueColour() ? image.rgb.size() == 3 * pixels && image.pixels.empty() : image.pixels.size() == pixels);
    // Read again to be shrunk to half its size (a PNG, a TIFF in strips or a
    // BMP then shrinks as its rows come): read or refused as well, and, when it was shrunk so, at
    // that size, with its own size kept.
    picture::ReadOptions shrinking = options;
    shrinking.resampledSize = [](std::size_t w, std::size_t h, std::size_t& tw, std::size_t& th) {
        tw = (w + 1) / 2;
        th = (h + 1) / 2;
    };
    shrinking.shrinkRows = reducer::ShrinkRows;
    picture::Image shrunk;
    const bool shrinks = picture::ReadPicture(file, shrinking, shrunk).ok();
    // A PNG read from an open file as its bytes come: the same outcome and
    // the same pixels as from memory.
    if (picture::FormatOf(data, size) == picture::Format::kPng) {
        std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
        if (stream != nullptr) {
            picture::Image streamed;
            const bool read = picture::ReadPngFile(stream, size, shrinking, streamed).ok();
            std::fclose(stream);
            fuzz::Check(read == shrinks);
            fuzz::Check(!read || (streamed.width == shrunk.width && streamed.rgb == shrunk.rgb &&
                                  streamed.pixels == shrunk.pixels));
        }
    }
    if (!shrinks || !shrunk.resampled) return 0;
    fuzz::Check(shrunk.trueColour() && shrunk.rgb.size() == std::size_t{3} * shrunk.width * shrunk.height);
    fuzz::Check(shrunk.fullWidth != 0 && shrunk.width == (shrunk.fullWidth + 1) / 2 && shrunk.height == (shrunk.fullHeight + 1) / 2);
    return 0;
}
