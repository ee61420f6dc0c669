// TIFF, read with libtiff (its first page, in whatever layout libtiff turns
// into RGBA), laid on the background where it has alpha.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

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
// The file is in memory already: libtiff reads strips and tiles from it as
// they are stored (read through the procedures above, an uncompressed tile
// was refused for a buffer libtiff rounds up to 1 KiB).
int Map(thandle_t handle, void** base, toff_t* size) {
    const auto* s = static_cast<MemoryFile*>(handle);
    *base = const_cast<std::uint8_t*>(s->file->data());
    *size = s->file->size();
    return 1;
}
void Unmap(thandle_t, void*, toff_t) {}

// What libtiff reported while a picture was read: its errors, and its
// warnings once the directory has been read (a warning then means data
// that libtiff skipped or made up).
thread_local char lastError[256];
thread_local bool reading = false;
thread_local char readWarning[256];

void OnError(const char*, const char* format, va_list arguments) {
    std::vsnprintf(lastError, sizeof lastError, format, arguments);
}
// Warnings of a file's old ways, which libtiff reads right all the same.
bool OnlyOld(const char* format) {
    static const char* const kOld[] = {"Old-style LZW codes", "Deprecated and troublesome old-style JPEG"};
    for (const char* old : kOld)
        if (std::strncmp(format, old, std::strlen(old)) == 0) return true;
    return false;
}
void OnWarning(const char*, const char* format, va_list arguments) {
    if (reading && readWarning[0] == '\0' && !OnlyOld(format))
        std::vsnprintf(readWarning, sizeof readWarning, format, arguments);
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

// Lays count pixels of libtiff's RGBA on the background, three bytes each;
// true when one of them is not opaque.
bool Lay(const std::uint32_t* raster, std::size_t count, Rgb bg, std::uint8_t* out) {
    bool translucent = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = raster[i];
        const unsigned a = TIFFGetA(p);
        translucent = translucent || a != 255;
        // libtiff premultiplies alpha: what it gives is the colour laid on black.
        auto lay = [&](unsigned onBlack, unsigned background) {
            const unsigned v = onBlack + (background * (255 - a) + 127) / 255;
            return static_cast<std::uint8_t>(v > 255 ? 255 : v);
        };
        out[3 * i] = lay(TIFFGetR(p), bg.red);
        out[3 * i + 1] = lay(TIFFGetG(p), bg.green);
        out[3 * i + 2] = lay(TIFFGetB(p), bg.blue);
    }
    return translucent;
}

// What libtiff reported while it read pixels: ok when nothing.
Result ReadFailure(bool read) {
    if (!read || lastError[0] != '\0')
        return Refused("refused-damaged", {"TIFF", lastError[0] ? lastError : "its pixels could not be read"});
    if (readWarning[0] != '\0') return Refused("refused-damaged", {"TIFF", readWarning});
    return {};
}

// A striped TIFF shrunk as its rows come: libtiff makes a strip's rows RGBA
// at a time (the same pixels as when it makes the whole picture), each row is
// laid on the background and handed to the shrinker, and the picture is
// never held at its own size. Every strip is read, so that the note on
// transparency is as when it is read whole.
Result ReadShrinking(TIFF* tiff, std::uint32_t width, std::uint32_t height, std::size_t toWidth, std::size_t toHeight,
                     const ReadOptions& options, Image& image) {
    std::uint32_t perStrip = height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &perStrip);
    const std::uint32_t chunk = perStrip < 1 ? 1 : perStrip > height ? height : perStrip;
    std::vector<std::uint32_t> raster;
    std::vector<std::uint8_t> row;
    try {
        raster.resize(static_cast<std::size_t>(width) * chunk);
        row.resize(static_cast<std::size_t>(width) * 3);
    } catch (const std::bad_alloc&) {
        return NotEnoughMemory(width, height);
    }
    Result room = AllocateRgb(image.rgb, toWidth, toHeight);
    if (!room.ok()) return room;
    char why[1024] = {};
    TIFFRGBAImage rgba;
    if (TIFFRGBAImageBegin(&rgba, tiff, 1, why) == 0) return Refused("refused-damaged", {"TIFF", why});
    struct Ender {
        TIFFRGBAImage* rgba;
        ~Ender() { TIFFRGBAImageEnd(rgba); }
    } ender{&rgba};
    rgba.req_orientation = ORIENTATION_TOPLEFT;
    std::uint32_t first = 0, rows = 0;  // the rows in raster
    Result failure;
    bool translucent = false;
    auto readTo = [&](std::size_t y) {
        while (failure.ok() && y >= static_cast<std::size_t>(first) + rows) {
            first += rows;
            rows = chunk < height - first ? chunk : height - first;
            rgba.row_offset = static_cast<int>(first);
            rgba.col_offset = 0;
            reading = true;
            lastError[0] = '\0';
            const bool read = TIFFRGBAImageGet(&rgba, raster.data(), width, rows) != 0;
            reading = false;
            failure = ReadFailure(read);
            for (std::size_t i = 0; failure.ok() && !translucent && i < std::size_t{width} * rows; ++i)
                translucent = TIFFGetA(raster[i]) != 255;
        }
        return failure.ok();
    };
    const bool shrunk = options.shrinkRows(width, height, toWidth, toHeight,
                                           [&](std::size_t y) -> const std::uint8_t* {
                                               if (!readTo(y)) return nullptr;
                                               Lay(raster.data() + (y - first) * width, width, options.background, row.data());
                                               return row.data();
                                           },
                                           image.rgb.data());
    if (shrunk) readTo(height - 1);
    if (!failure.ok()) return failure;
    if (!shrunk) return Refused("refused-damaged", {"TIFF", "its pixels could not be read"});
    MarkShrunk(image, toWidth, toHeight, width, height);
    image.transparencyDropped = translucent;
    return Result{};
}

// A contiguous CMYK picture of 8 bits a sample, as stored (strips or tiles),
// each row converted to sRGB by the profile's transform.
Result ReadCmyk(TIFF* tiff, std::uint32_t width, std::uint32_t height, const CmykToSrgb& cmykToSrgb, Image& image) {
    Result room = AllocateRgb(image.rgb, width, height);
    if (!room.ok()) return room;
    image.width = width;
    image.height = height;
    std::vector<std::uint8_t> cmyk;
    reading = true;
    lastError[0] = '\0';
    bool read = true;
    if (!TIFFIsTiled(tiff)) {
        try {
            cmyk.resize(static_cast<std::size_t>(TIFFScanlineSize64(tiff)));
        } catch (const std::bad_alloc&) {
            return NotEnoughMemory(width, height);
        }
        for (std::uint32_t y = 0; y < height && read; ++y) {
            read = cmyk.size() >= std::size_t{width} * 4 && TIFFReadScanline(tiff, cmyk.data(), y, 0) >= 0;
            if (read) cmykToSrgb.Row(cmyk.data(), image.rgb.data() + std::size_t{y} * width * 3, width);
        }
    } else {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
        read = tileWidth != 0 && tileHeight != 0;
        try {
            if (read) cmyk.resize(static_cast<std::size_t>(TIFFTileSize64(tiff)));
        } catch (const std::bad_alloc&) {
            return NotEnoughMemory(width, height);
        }
        read = read && cmyk.size() >= std::size_t{tileWidth} * tileHeight * 4;
        for (std::uint32_t ty = 0; ty < height && read; ty += tileHeight)
            for (std::uint32_t tx = 0; tx < width && read; tx += tileWidth) {
                read = TIFFReadTile(tiff, cmyk.data(), tx, ty, 0, 0) >= 0;
                const std::uint32_t across = std::min(tileWidth, width - tx);
                for (std::uint32_t y = 0; read && y < tileHeight && ty + y < height; ++y)
                    cmykToSrgb.Row(cmyk.data() + std::size_t{y} * tileWidth * 4,
                                   image.rgb.data() + (std::size_t{ty + y} * width + tx) * 3, across);
            }
    }
    reading = false;
    return ReadFailure(read);
}

}  // namespace

Result ReadTiff(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image) {
    image = Image{};
    TIFFSetErrorHandler(OnError);
    TIFFSetWarningHandler(OnWarning);
    lastError[0] = readWarning[0] = '\0';
    reading = false;
    MemoryFile source{&file};
    TIFF* tiff = TIFFClientOpen("picture", "r", &source, Read, Write, Seek, Close, Size, Map, Unmap);
    // libtiff says nothing of a first directory at offset 0, or past the end.
    if (tiff == nullptr)
        return Refused("refused-damaged", {"TIFF", lastError[0] ? lastError : "it has no directory of a picture"});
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
    if (width == 0 || height == 0) return Refused("refused-no-pixels", {"TIFF"});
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
    // What it is, for a refusal: its colour model, samples and bits.
    const std::vector<std::string> what = {kind != nullptr ? kind : "colour model unknown", std::to_string(samples),
                                           std::to_string(bits)};
    if (samples > 16 || bits > 32) return Refused("refused-tiff-too-deep", what);
    const std::uint64_t chunk = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    constexpr std::uint64_t kMaxChunk = std::uint64_t{kMaxPixels} * 8;
    if (chunk == 0 || chunk > kMaxChunk)
        return Result{"damaged TIFF: a strip or tile of " + std::to_string(chunk) + " bytes"};
    if (hasPhotometric &&
        (photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB || photometric == PHOTOMETRIC_ITULAB))
        return Refused("refused-tiff-lab", what);
    // libtiff's RGBA reader takes signed samples for unsigned ones: a
    // negative sample came out a bright blotch.
    std::uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    if (format == SAMPLEFORMAT_INT)
        return Refused("refused-tiff-signed", what);
    char why[1024] = {};
    if (!TIFFRGBAImageOK(tiff, why)) return Refused("refused-tiff-kind", what);

    if (orientation < 1 || orientation > 8) orientation = ORIENTATION_TOPLEFT;
    std::uint32_t profileSize = 0;
    void* profile = nullptr;
    const bool converted =
        photometric != PHOTOMETRIC_SEPARATED && TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileSize, &profile) != 0;
    // To be shrunk whole, upright, in strips, without a profile to convert
    // by: shrunk as its strips are read.
    std::size_t toWidth = 0, toHeight = 0;
    if (!converted && orientation == ORIENTATION_TOPLEFT && !TIFFIsTiled(tiff) &&
        ShrinksAsRead(options, width, height, toWidth, toHeight))
        return ReadShrinking(tiff, width, height, toWidth, toHeight, options, image);

    // CMYK of 8 bits a sample with its CMYK profile: the samples converted
    // by it, as they are stored (libtiff's RGBA reader knows no profile).
    std::uint16_t inkSet = INKSET_CMYK, extra = 0;
    std::uint16_t* extraKinds = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra, &extraKinds);
    if (photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK && samples == 4 && extra == 0 && bits == 8 &&
        planar == PLANARCONFIG_CONTIG && TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileSize, &profile) != 0) {
        CmykToSrgb cmykToSrgb;
        if (cmykToSrgb.Open(static_cast<const std::uint8_t*>(profile), profileSize, false)) {
            Result read = ReadCmyk(tiff, width, height, cmykToSrgb, image);
            if (!read.ok()) return read;
            image.notes.push_back(cmykToSrgb.Said());
            return Orient(image, orientation);
        }
    }

    std::vector<std::uint32_t> raster;
    try {
        raster.resize(static_cast<std::size_t>(width) * height);
    } catch (const std::bad_alloc&) {
        return NotEnoughMemory(width, height);
    }
    // Read as stored (libtiff flips to a requested orientation but never
    // transposes): an orientation of 5 to 8 is read as the one of 1 to 4
    // that flips the same way, and the picture is then turned as a whole.
    const int stored = (orientation - 1) % 4 + 1;
    reading = true;
    lastError[0] = '\0';
    const bool read = TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), stored, 1) != 0;
    reading = false;
    const Result failure = ReadFailure(read);
    if (!failure.ok()) return failure;
    image.width = width;
    image.height = height;
    Result room = AllocateRgb(image.rgb, width, height);
    if (!room.ok()) return room;
    image.transparencyDropped = Lay(raster.data(), raster.size(), options.background, image.rgb.data());
    raster = {};
    if (converted) ConvertToSrgb(static_cast<const std::uint8_t*>(profile), profileSize, image);
    return Orient(image, orientation);
}

}  // namespace picture
