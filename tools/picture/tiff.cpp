// TIFF, read with libtiff (its first page, in whatever layout libtiff turns
// into RGBA), laid on the background where it has alpha.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "tools/picture/readers.h"

namespace picture {
namespace {

// Decodes a TIFF held in memory into packed RGB bytes. libtiff pulls the bytes through the
// callbacks below, which share one cursor over the caller's vector, borrowed and not copied.
// ReadTiff opens the handle, checks the size before allocating, has libtiff fill a raster of
// 32-bit pixels, then blends each onto the background. Failures come back as a Result, with
// libtiff's own message where it refused the file.
struct Source {
    const std::vector<std::uint8_t>* file;
    toff_t at;
};

tmsize_t Read(thandle_t handle, void* out, tmsize_t size) {
    auto* s = static_cast<Source*>(handle);
    // A seek may leave the cursor past the end; the test keeps the unsigned subtraction from
    // wrapping, so such a read gives 0 bytes.
    const toff_t left = s->at < s->file->size() ? s->file->size() - s->at : 0;
    const toff_t n = static_cast<toff_t>(size) < left ? static_cast<toff_t>(size) : left;
    std::memcpy(out, s->file->data() + s->at, n);
    s->at += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t Write(thandle_t, void*, tmsize_t) {
    return 0;
}
toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    auto* s = static_cast<Source*>(handle);
    const toff_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->file->size() : 0;
    s->at = base + offset;
    return s->at;
}
int Close(thandle_t) {
    return 0;
}
toff_t Size(thandle_t handle) {
    return static_cast<Source*>(handle)->file->size();
}

// One buffer per thread, since libtiff's handlers are set for the whole process; a later error
// overwrites an earlier one.
thread_local char lastError[256];

void OnError(const char*, const char* format, va_list arguments) {
    std::vsnprintf(lastError, sizeof lastError, format, arguments);
}
void OnWarning(const char*, const char*, va_list) {}

}  // namespace

Result ReadTiff(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image) {
    image = Image{};
    TIFFSetErrorHandler(OnError);
    TIFFSetWarningHandler(OnWarning);
    lastError[0] = '\0';
    Source source{&file, 0};
    // The m turns off memory mapping, so the two map callbacks can be null.
    TIFF* tiff = TIFFClientOpen("picture", "rm", &source, Read, Write, Seek, Close, Size, nullptr, nullptr);
    if (tiff == nullptr) return Result{std::string("damaged TIFF: ") + lastError};
    // Declared after source, so it is destroyed first, and each return below closes the handle.
    struct Closer {
        TIFF* tiff;
        ~Closer() { TIFFClose(tiff); }
    } closer{tiff};
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0) return Result{"TIFF of no pixels"};
    Result size = CheckSize(width, height);
    if (!size.ok()) return size;
    std::vector<std::uint32_t> raster;
    try {
        raster.resize(static_cast<std::size_t>(width) * height);
    } catch (const std::bad_alloc&) {
        return NotEnoughMemory(width, height);
    }
    if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
        return Result{std::string("TIFF not read: ") + lastError};
    image.width = width;
    image.height = height;
    Result room = AllocateRgb(image.rgb, width, height);
    if (!room.ok()) return room;
    const Rgb bg = options.background;
    bool translucent = false;
    for (std::size_t i = 0; i < raster.size(); ++i) {
        const std::uint32_t p = raster[i];
        const unsigned a = TIFFGetA(p);
        translucent = translucent || a != 255;
        // libtiff premultiplies alpha: what it gives is the colour laid on black.
        auto lay = [&](unsigned onBlack, unsigned background) {
            // Adds the background's share, rounded: onBlack 100, background 200 and a 128 give 100
            // + 25527 / 255 = 200. Stored colour can exceed its alpha, hence the cap at 255.
            const unsigned v = onBlack + (background * (255 - a) + 127) / 255;
            return static_cast<std::uint8_t>(v > 255 ? 255 : v);
        };
        image.rgb[3 * i] = lay(TIFFGetR(p), bg.red);
        image.rgb[3 * i + 1] = lay(TIFFGetG(p), bg.green);
        image.rgb[3 * i + 2] = lay(TIFFGetB(p), bg.blue);
    }
    if (translucent) image.notes.push_back(TransparencyNote("transparency", options));
    return Result{};
}

}  // namespace picture
