// TIFF, read with libtiff (its first page, in whatever layout libtiff turns
// into RGBA), laid on the background where it has alpha.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "picture/readers.h"

namespace picture {
namespace {

tmsize_t Read(thandle_t handle, void* out, tmsize_t size) {
    return static_cast<tmsize_t>(static_cast<MemoryFile*>(handle)->Read(out, size > 0 ? static_cast<std::size_t>(size) : 0));
}
tmsize_t Write(thandle_t, void*, tmsize_t) {
    return 0;
}
toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    auto* s = static_cast<MemoryFile*>(handle);
    const toff_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->file->size() : 0;
    s->at = static_cast<std::size_t>(base + offset);
    return s->at;
}
int Close(thandle_t) {
    return 0;
}
toff_t Size(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->file->size();
}

// What libtiff reported while a picture was read: its errors, and its
// warnings once the directory has been read (a warning then means data
// that libtiff skipped or made up).
thread_local char lastError[256];
thread_local bool reading = false;
thread_local char readWarning[256];

void OnError(const char*, const char* format, va_list arguments) {
    std::vsnprintf(lastError, sizeof lastError, format, arguments);
}
void OnWarning(const char*, const char* format, va_list arguments) {
    if (reading && readWarning[0] == '\0') std::vsnprintf(readWarning, sizeof readWarning, format, arguments);
}

const char* PhotometricName(unsigned photometric) {
    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE: return "grey, white is zero";
        case PHOTOMETRIC_MINISBLACK: return "grey";
        case PHOTOMETRIC_RGB: return "RGB";
        case PHOTOMETRIC_PALETTE: return "palette";
        case PHOTOMETRIC_MASK: return "transparency mask";
        case PHOTOMETRIC_SEPARATED: return "CMYK";
        case PHOTOMETRIC_YCBCR: return "YCbCr";
        case PHOTOMETRIC_CIELAB: return "CIELab";
        case PHOTOMETRIC_ICCLAB: return "ICC Lab";
        case PHOTOMETRIC_ITULAB: return "ITU Lab";
        case PHOTOMETRIC_LOGL: return "LogL";
        case PHOTOMETRIC_LOGLUV: return "LogLuv";
        default: return nullptr;
    }
}

}  // namespace

Result ReadTiff(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image) {
    image = Image{};
    TIFFSetErrorHandler(OnError);
    TIFFSetWarningHandler(OnWarning);
    lastError[0] = readWarning[0] = '\0';
    reading = false;
    MemoryFile source{&file};
    TIFF* tiff = TIFFClientOpen("picture", "rm", &source, Read, Write, Seek, Close, Size, nullptr, nullptr);
    if (tiff == nullptr) return Result{std::string("damaged TIFF: ") + lastError};
    struct Closer {
        TIFF* tiff;
        ~Closer() {
            reading = false;
            TIFFClose(tiff);
        }
    } closer{tiff};
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0) return Result{"TIFF of no pixels"};
    Result size = CheckDecodable(width, height);
    if (!size.ok()) return size;

    // What the pixels are, checked before libtiff allocates a strip or tile
    // buffer for them: no more samples, bits or bytes than a picture of this
    // program's limits can have.
    std::uint16_t samples = 1, bits = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    const bool hasPhotometric = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    const char* kind = hasPhotometric ? PhotometricName(photometric) : nullptr;
    const std::string what = std::string("TIFF (") + (kind != nullptr ? kind : "colour model unknown") + ", " +
                             std::to_string(samples) + (samples == 1 ? " sample" : " samples") + " of " +
                             std::to_string(bits) + " bits a pixel)";
    if (samples > 16 || bits > 32)
        return Result{what + ": more samples or bits than this program reads (16 samples, 32 bits)"};
    const std::uint64_t chunk = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    constexpr std::uint64_t kMaxChunk = std::uint64_t{kMaxPixels} * 8;
    if (chunk == 0 || chunk > kMaxChunk)
        return Result{"damaged TIFF: a strip or tile of " + std::to_string(chunk) + " bytes"};
    if (hasPhotometric &&
        (photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB || photometric == PHOTOMETRIC_ITULAB))
        return Result{what + ": Lab colours are not read here; save it as RGB"};
    char why[1024] = {};
    if (!TIFFRGBAImageOK(tiff, why)) return Result{what + ": not a kind this program reads"};

    std::vector<std::uint32_t> raster;
    try {
        raster.resize(static_cast<std::size_t>(width) * height);
    } catch (const std::bad_alloc&) {
        return NotEnoughMemory(width, height);
    }
    // Read as stored (libtiff flips to a requested orientation but never
    // transposes): an orientation of 5 to 8 is read as the one of 1 to 4
    // that flips the same way, and the picture is then turned as a whole.
    if (orientation < 1 || orientation > 8) orientation = ORIENTATION_TOPLEFT;
    const int stored = (orientation - 1) % 4 + 1;
    reading = true;
    lastError[0] = '\0';
    const bool read = TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), stored, 1) != 0;
    reading = false;
    if (!read || lastError[0] != '\0') return Result{std::string("damaged TIFF: ") + (lastError[0] ? lastError : "its pixels could not be read")};
    if (readWarning[0] != '\0') return Result{std::string("damaged TIFF: ") + readWarning};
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
            const unsigned v = onBlack + (background * (255 - a) + 127) / 255;
            return static_cast<std::uint8_t>(v > 255 ? 255 : v);
        };
        image.rgb[3 * i] = lay(TIFFGetR(p), bg.red);
        image.rgb[3 * i + 1] = lay(TIFFGetG(p), bg.green);
        image.rgb[3 * i + 2] = lay(TIFFGetB(p), bg.blue);
    }
    raster = {};
    image.transparencyDropped = translucent;
    std::uint32_t profileSize = 0;
    void* profile = nullptr;
    if (photometric != PHOTOMETRIC_SEPARATED && TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileSize, &profile) != 0)
        ConvertToSrgb(static_cast<const std::uint8_t*>(profile), profileSize, image);
    return Orient(image, orientation);
}

}  // namespace picture
