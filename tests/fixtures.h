// Pictures made by the tests themselves: BMP and PNG files written here,
// apart from the readers they test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/messages.h"
#include "picture/picture.h"

namespace fixtures {

// A note as eel-save says it in English, and whether a picture has one that
// says text.
inline std::string NoteText(const picture::Note& note) {
    return host::Say(note, host::Language::kEnglish, host::Terms::kCommandLine);
}
inline bool HasNote(const picture::Image& image, const std::string& text) {
    for (const picture::Note& note : image.notes)
        if (NoteText(note).find(text) != std::string::npos) return true;
    return false;
}

// A reading's result with its text filled in as eel-save says it in
// English, where a message says why.
inline picture::Result Said(picture::Result result) {
    if (result.why.code != nullptr) result.error = host::Say(result, host::Language::kEnglish, host::Terms::kCommandLine);
    return result;
}

using Bytes = std::vector<std::uint8_t>;

struct Colour {
    std::uint8_t red, green, blue;
};

// A picture as indices, rows from the top down, and its palette.
struct Indexed {
    std::uint32_t width = 0, height = 0;
    std::vector<Colour> palette;
    Bytes pixels;
};

// A picture of the given size whose pixels use every entry of a palette of
// the given size, in a pattern that differs from row to row.
Indexed Pattern(std::uint32_t width, std::uint32_t height, std::size_t colours);

// BMP of 1, 4 or 8 bits per pixel, uncompressed, bottom-up unless topDown.
Bytes Bmp(const Indexed& picture, int bits, bool topDown = false);

// BMP whose pixel data is the given compressed stream (compression 1 = RLE8,
// 2 = RLE4) and whose palette is the picture's.
Bytes BmpRle(const Indexed& picture, int compression, const Bytes& stream);

// RLE8 stream of the picture: runs where pixels repeat, literals elsewhere.
Bytes Rle8(const Indexed& picture);
// RLE4 stream of the picture, in runs of two alternating indices at most.
Bytes Rle4(const Indexed& picture);

// BMP with a true-colour pixel format (24 bits per pixel).
Bytes TrueColourBmp(std::uint32_t width, std::uint32_t height);

// PNG with a palette at the given bit depth (1, 2, 4 or 8).
Bytes PalettePng(const Indexed& picture, int depth, bool interlaced = false);
// Grey PNG whose pixels are the picture's indices as grey levels.
Bytes GreyPng(const Indexed& picture, int depth);
// RGB PNG (true colour).
Bytes RgbPng(std::uint32_t width, std::uint32_t height);
// 16-bit grey PNG.
Bytes Grey16Png(std::uint32_t width, std::uint32_t height);

// A true-colour picture: 4 bytes a pixel, red, green, blue and alpha, rows
// from the top down.
struct Photo {
    std::uint32_t width = 0, height = 0;
    Bytes rgba;
    const std::uint8_t* At(std::uint32_t x, std::uint32_t y) const { return &rgba[4 * (y * width + x)]; }
};

// Smooth ramps of every channel, opaque or with alpha falling across.
Photo Gradient(std::uint32_t width, std::uint32_t height, bool alpha = false);

// PNG of a photo: colour type 2 (RGB), 6 (RGBA), 0 (grey: its green) or 4
// (grey and alpha), 8 or 16 bits a sample (16-bit samples are the 8-bit
// value times 257, plus wobble, which the reader must round away).
Bytes PhotoPng(const Photo& photo, int colourType, int depth, std::uint16_t wobble = 0);
// The same, written so: the filters libpng may choose from (PNG_FILTER_*;
// -1 its default), IDAT chunks of at most idatBytes (0: libpng's 8 KiB),
// interlaced.
struct PngWriting {
    int filters = -1;
    std::size_t idatBytes = 0;
    bool interlaced = false;
};
Bytes PhotoPngWith(const Photo& photo, int colourType, int depth, std::uint16_t wobble, const PngWriting& writing);
// JPEG of a photo (quality 95): progressive, with an EXIF orientation (0:
// none), or as CMYK (Adobe, inverted).
Bytes PhotoJpeg(const Photo& photo, bool progressive = false, int orientation = 0, bool cmyk = false);
// WebP of a photo, lossless, with its alpha.
Bytes PhotoWebp(const Photo& photo);
// TIFF of a photo, RGB or RGBA (unassociated alpha), uncompressed.
Bytes PhotoTiff(const Photo& photo, bool alpha);
// BMP of a photo: 24 bits, 16 bits (5-6-5 bit fields) or 32 bits (a V5
// header with an alpha mask, or plain BI_RGB with its fourth byte zero).
Bytes PhotoBmp(const Photo& photo, int bits, bool alpha = false);
// GIF of an indexed picture: its palette as the global table, or as the
// frame's local one; a transparent index (-1: none); more frames after it,
// each shown for delay hundredths of a second.
Bytes Gif(const Indexed& picture, bool localTable, int transparent, int frames, int delay = 10);

// One image of a GIF: where it lies on the screen (it may reach outside),
// its indices, its own colour table (empty: the global one) and its Graphic
// Control Extension (none when gce is false).
struct GifImage {
    int left = 0, top = 0;
    Indexed picture;
    bool localTable = false;
    bool gce = false;
    int delay = 0, disposal = 0, transparent = -1;
};
// A GIF of a logical screen of this size with this global table (may be
// empty) and these images; loop: with the NETSCAPE2.0 extension of an
// animation that loops.
Bytes GifOf(int width, int height, const std::vector<Colour>& global, const std::vector<GifImage>& images,
            bool loop = false);

// HEIC (HEVC) or AVIF (AV1) of a photo, at high quality, with its alpha;
// an ICC profile, or the primaries and transfer of its nclx colours (0:
// libheif's own, sRGB's).
Bytes PhotoHeif(const Photo& photo, bool avif, const Bytes& profile = {}, std::uint16_t primaries = 0,
                std::uint16_t transfer = 0);

// TIFF of a photo with more of what TIFF can say: an orientation tag (0:
// none), an ICC profile, the BigTIFF layout, separate planes.
struct TiffOptions {
    int orientation = 0;
    Bytes profile;
    bool big = false;
    bool separatePlanes = false;
    std::uint32_t rowsPerStrip = 0;  // 0: the whole picture in one strip
    bool alpha = false;              // a fourth sample of unassociated alpha
    std::uint16_t sampleFormat = 1;  // SampleFormat: 1 unsigned, 2 signed (the bytes as for unsigned)
    std::uint32_t tile = 0;          // square tiles of this side instead of strips
};
Bytes PhotoTiff(const Photo& photo, const TiffOptions& options);

// The same opaque photo in the old ways some scanners and fax programs still
// write: LZW codes of the old bit order (one strip of 9-bit codes, so at
// most 16 x 16 pixels), and old-style JPEG (a whole JPEG file as the strip,
// found by the JPEGInterchangeFormat tags).
Bytes OldStyleLzwTiff(const Photo& photo);
Bytes OldStyleJpegTiff(const Photo& photo);

// A grey JPEG of a ramp from left to right, written a row at a time (it
// may have more pixels than a picture held in memory).
Bytes GreyRampJpeg(std::uint32_t width, std::uint32_t height);

// A grey TIFF of 2 x 2 pixels with this many samples a pixel.
Bytes ManySamplesTiff(std::uint16_t samples);

// JPEG of a photo (quality 100) with an ICC profile (none when empty) in its APP2 markers.
Bytes PhotoJpegWithProfile(const Photo& photo, const Bytes& profile);

// A PNG with a chunk put right after its IHDR (its CRC computed).
Bytes WithPngChunk(const Bytes& png, const char* type, const Bytes& data);
// The data of a PNG iCCP chunk holding this profile (compressed).
Bytes IccpChunk(const Bytes& profile);

// A still WebP (lossless) in the extended layout, with an ICCP and an EXIF
// chunk where they are not empty.
Bytes PhotoWebpWith(const Photo& photo, const Bytes& profile, const Bytes& exif);

// A TIFF-headed EXIF block (little-endian) holding one orientation, without
// the "Exif\0\0" that JPEG and WebP put before it.
Bytes ExifOrientationBlock(int orientation);

// The ICC profile of Adobe RGB (1998), made by LittleCMS from its primaries,
// white point and gamma; and of sRGB.
Bytes AdobeRgbProfile();
Bytes SrgbProfile();
// A CMYK profile, made by LittleCMS, that shows cyan ink as red (no ink is
// white, any black is black): a conversion without it shows cyan.
Bytes RedCyanCmykProfile();

// A CMYK JPEG of width x height pixels of one colour of ink (0 to 255 each,
// stored inverted with Adobe's marker, as Photoshop stores them), with a
// profile in its APP2 markers where it is not empty.
Bytes InkJpeg(std::uint32_t width, std::uint32_t height, const std::uint8_t ink[4], const Bytes& profile);
// The same as a CMYK TIFF (ink as stored, 8 bits a sample), in strips or in
// tiles of 16 x 16.
Bytes InkTiff(std::uint32_t width, std::uint32_t height, const std::uint8_t ink[4], const Bytes& profile, bool tiled);

// Reads an 8-bit palette PNG back: false when it is not one.
bool ReadPalettePng(const std::string& path, Indexed& picture);

}  // namespace fixtures
