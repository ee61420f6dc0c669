// What the picture readers share, private to them: the size check every
// reader makes before it allocates, the palette index check, and the readers
// that ReadPicture chooses between.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace picture {

// A picture file in memory, read by the libraries through their callbacks:
// Read gives at most count bytes from where the last read ended, and says
// how many it gave.
struct MemoryFile {
    const std::vector<std::uint8_t>* file;
    std::size_t at = 0;
    std::size_t Left() const { return at < file->size() ? file->size() - at : 0; }
    std::size_t Read(void* out, std::size_t count) {
        const std::size_t n = count < Left() ? count : Left();
        if (n > 0) std::memcpy(out, file->data() + at, n);
        at += n;
        return n;
    }
};

// The 32-bit big-endian number at p (a PNG chunk's length, its CRC).
inline std::uint32_t Big32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Makes buffer bytes zero bytes long (what it held is dropped), asking the
// system, where it can, for the memory of a large one in large pages: the
// megabytes of a picture then fault in some hundreds of times fewer. Throws
// std::bad_alloc as resize does.
void NewBuffer(std::vector<std::uint8_t>& buffer, std::size_t bytes);

// The one line for a picture of this size that does not fit in memory.
Result NotEnoughMemory(std::uint64_t width, std::uint64_t height);

// Whether a reader that can hand its rows over as it decodes them shrinks
// a picture of width x height as it reads it (ReadOptions::shrinkRows): when
// it is shrunk whole and to a size smaller on some axis, which toWidth x
// toHeight get.
bool ShrinksAsRead(const ReadOptions& options, std::size_t width, std::size_t height, std::size_t& toWidth,
                   std::size_t& toHeight);

// Image says that its reader shrank it from width x height to toWidth x
// toHeight as it read it.
void MarkShrunk(Image& image, std::size_t toWidth, std::size_t toHeight, std::uint32_t width, std::uint32_t height);

// Refuses a picture with a pixel whose index is colours or more.
Result CheckIndices(const Image& image, std::size_t colours);

// The orientation an EXIF block gives (1, upright, to 8, as TIFF numbers
// them); 1 when it gives none. The block may start with "Exif\0\0" (as in
// JPEG and WebP) or with the TIFF header itself (as in PNG's eXIf chunk).
int ExifOrientation(const std::uint8_t* data, std::size_t size);

// The orientation in the EXIF profile that ImageMagick keeps in a PNG text
// chunk ("Raw profile type exif": a line of its name, one of its length in
// bytes, then the bytes in hexadecimal); 1 when it gives none.
int RawProfileOrientation(const char* text, std::size_t size);

// Turns a picture upright by its orientation (1 to 8, as EXIF and TIFF
// number them; 5 to 8 swap width and height).
Result Orient(Image& image, int orientation);


// A CMYK picture's rows converted to sRGB by its CMYK ICC profile (lcms2,
// perceptual intent), as they are decoded. Open says whether the profile can
// be used; inverted: the samples are stored as 255 minus the ink (Adobe's
// JPEGs).
class CmykToSrgb {
public:
    CmykToSrgb() = default;
    CmykToSrgb(const CmykToSrgb&) = delete;
    CmykToSrgb& operator=(const CmykToSrgb&) = delete;
    ~CmykToSrgb();
    bool Open(const std::uint8_t* profile, std::size_t size, bool inverted);
    void Row(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t count) const;
    // The note of the conversion done.
    Note Said() const;

private:
    void* context_ = nullptr;
    void* transform_ = nullptr;
    std::string name_;
};

// Whether ConvertToSrgb leaves a true-colour picture's pixels as they are
// with this profile (none, one that cannot be used, or one that maps every
// colour to itself, as an sRGB profile does): its rows are then final as
// decoded.
bool KeepsPixels(const std::uint8_t* profile, std::size_t size);

// The colour rule of a picture without an ICC profile that gives its gamma
// and chromaticities (PNG's gAMA and cHRM): empty when they describe sRGB
// (the gamma within 1 % of 1/2.2, white and primaries within 0.01 of sRGB's,
// as libpng judges it) or say nothing; else an ICC profile made from them,
// for ConvertToSrgb. gamma: the file's encoding gamma (0: not given);
// chromaticities: white x, y, then red, green and blue x, y (nullptr: not
// given, sRGB's).
std::vector<std::uint8_t> ProfileFromGamma(double gamma, const double* chromaticities);

// The colours of coding-independent code points (ITU-T H.273), as AVIF's
// and HEIF's nclx and PNG's cICP give them, as browsers show them. sRGB's or
// BT.709's primaries (or none given) with sRGB's curve, BT.709's family or
// none given: nothing to convert. Other primaries and curves of H.273's
// tables: an ICC profile made from them, for ConvertToSrgb. PQ and HLG (high
// dynamic range): refused. Code points outside the tables: unknown, the
// colours kept as they are.
struct CicpColours {
    std::vector<std::uint8_t> profile;  // empty: nothing to convert
    const char* highDynamicRange = nullptr;  // PQ or HLG: the picture is not read
    bool unknown = false;
};
CicpColours FromCicp(unsigned primaries, unsigned transfer);

// A PNG's rows of 8-bit RGB (channels 3) or RGBA (4), one pass, from its
// first IDAT chunk on (chunks: the file from there, its IDAT chunks and what
// follows them; taken), into width x height x channels pixels: read; out of
// memory; or left to libpng, where anything is not a sound file's
// (png_rows.cpp). told, when not empty, hears of the rows as they are
// unfiltered (ReadOptions::rowsFinal's way), and of their end when they are
// left to libpng: for the caller whose rows nothing changes after.
using RowsFinal = decltype(ReadOptions::rowsFinal);
enum class PngRows { kRead, kOutOfMemory, kLeftToLibpng };
// How much of what follows the IDAT run is read to see that it says
// nothing of the picture (its texts and its end).
constexpr std::uint64_t kLookedAfterPixels = std::uint64_t{64} << 10;
PngRows InflatePngRows(std::vector<std::uint8_t>& chunks, std::size_t width, std::size_t height, int channels,
                       std::vector<std::uint8_t>& pixels, const RowsFinal& told);

// The same rows read as they are asked for, for a picture shrunk as it is
// read: its IDAT run inflated by zlib a block of rows at a time (a few rows
// held, not the picture) and unfiltered as InflatePngRows unfilters them.
// bytes(offset, out, count) reads count bytes of the file at offset (false
// when they are not all there); at: the first IDAT chunk's offset; size: the
// file's.
class PngRowStream {
public:
    using Bytes = std::function<bool(std::uint64_t offset, std::uint8_t* out, std::size_t count)>;
    PngRowStream(Bytes bytes, std::uint64_t at, std::uint64_t size, std::size_t width, std::size_t height, int channels);
    ~PngRowStream();
    PngRowStream(const PngRowStream&) = delete;
    PngRowStream& operator=(const PngRowStream&) = delete;
    // Row y (width x channels bytes), valid until the next call; rows are
    // asked for in order. nullptr where the file is not a sound one's (as
    // InflatePngRows judges it) or memory cannot be had: left to libpng.
    const std::uint8_t* Row(std::size_t y);
    // Once every row is read: whether the data ended with the last one and
    // what follows says nothing of the picture (else: left to libpng).
    bool Ended();

private:
    struct State;
    std::unique_ptr<State> state_;
};

Result ReadBmp(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image);
Result ReadPng(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image);
Result ReadJpeg(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image);
Result ReadGif(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image);
Result ReadWebp(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image);
Result ReadTiff(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image);
// HEIC and AVIF: format names the one the file's brand says.
Result ReadHeif(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image, const char* format);


}  // namespace picture
