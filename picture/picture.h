// Pictures the host program reads and the preview writes: 256-colour images
// with one palette index per pixel, rows from the top down.
#pragma once

#include <array>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "eel/colour.h"

namespace picture {

// The colour type of the pictures, the reducer and the file formats.
using eel::Rgb;

// A note on a picture read: a code of the front ends' catalogue of messages
// (host/messages.h, which says it in their languages) and its arguments.
struct Note {
    const char* code = nullptr;
    std::vector<std::string> args;
    bool operator==(const Note& other) const;
};

// A picture as read: indexed (one palette index a pixel) or, when rgb is
// not empty, true colour (three bytes a pixel, red, green, blue). Rows run
// from the top down. Transparency is flattened onto a background as it is
// read; notes say what a reader dropped or chose (transparency, frames).
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::array<Rgb, 256> palette{};    // entries past the picture's own are black
    std::vector<std::uint8_t> pixels;  // indexed: height rows of width indices
    std::vector<std::uint8_t> rgb;     // true colour: height rows of width x 3 bytes
    std::vector<Note> notes;
    bool transparencyDropped = false;  // transparent pixels, or a palette's transparent entries, laid on the background
    std::uint32_t fullWidth = 0, fullHeight = 0;  // when decoded smaller than the file's picture: its size
    bool resampled = false;  // already shrunk to the size it is saved at (ReadOptions::shrinkRows)
    bool trueColour() const { return !rgb.empty(); }
};

// How pictures are read: the colour that transparent pixels are laid on.
struct ReadOptions {
    Rgb background{0, 0, 0};
    // When the picture will be shrunk: the size a picture of width x height
    // (upright) is resampled to; empty, when it is not. A JPEG is then
    // decoded at a half, a quarter or an eighth of its size when that is
    // still at least twice that size; one of more pixels than kMaxPixels, at
    // the largest of those within the limit.
    std::function<void(std::size_t width, std::size_t height, std::size_t& toWidth, std::size_t& toHeight)>
        resampledSize;
    // When the whole picture (no part cropped) is shrunk to that size: how,
    // its rows given as they come (reducer::ShrinkRows' way). A reader that
    // can hand its rows over as it decodes them then gives the picture at
    // that size (Image::resampled), and never holds it at its own.
    std::function<bool(std::size_t width, std::size_t height, std::size_t toWidth, std::size_t toHeight,
                       const std::function<const std::uint8_t*(std::size_t y)>& row, std::uint8_t* out)>
        shrinkRows;
    // Told of a true-colour picture's rows as the reader finishes them, for
    // work that may start before the picture is whole: with its pixels
    // (width x height x 3 bytes, which the picture read has as its rgb) and
    // how many rows from the top are final, first none, then more and more
    // up to height; with nullptr, before the reader changes or frees pixels
    // it told of (it gave up on them). A reader tells of rows only where
    // nothing changes them after it (no colour conversion, turn or
    // transparency laid on a background after it): JPEG, and PNG of 8-bit RGB.
    std::function<void(const std::uint8_t* rgb, std::size_t width, std::size_t height, std::size_t rows)> rowsFinal;
};

// The most pixels a picture may have in memory here: 256 Mi. What is saved
// may have no side longer than eel::kMaxSide, what an ECG file can record
// (a longer picture is saved once --fit has shrunk it).
constexpr std::size_t kMaxPixels = std::size_t{1} << 28;

// The largest picture file read: kMaxPixels at 8 bytes a pixel, the widest
// pixel any picture file holds (16-bit red, green, blue and alpha), and room
// for its headers, palette and metadata. A longer file is refused unread.
constexpr std::uint64_t kMaxPictureFileSize = std::uint64_t{kMaxPixels} * 8 + (std::uint64_t{16} << 20);

// The outcome of reading: success, or one line saying why not: as a
// message code and its arguments (why), which the front ends say in their
// language and terms (host::Say), or, where it has none, as text (error).
struct Result {
    Result() = default;
    explicit Result(std::string text) : error(std::move(text)) {}
    explicit Result(Note message) : why(std::move(message)) {}
    std::string error;
    Note why;
    bool ok() const { return error.empty() && why.code == nullptr; }
};

// A refusal said by its message code.
inline Result Refused(const char* code, std::vector<std::string> args = {}) {
    return Result(Note{code, std::move(args)});
}

// Reads a picture of any format the programs take, chosen by its signature.
// Palette pictures, and grey ones of 8 bits or fewer, come out indexed, their
// indices and palette kept; every other picture comes out in true colour.
Result ReadPicture(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image);

// A PNG read from an open file of size bytes as its bytes come, as
// ReadPicture reads it from memory but without the file held whole (a large
// PNG shrunk as it is read holds only its rows). The file is read from its
// start and may be read again from it.
Result ReadPngFile(std::FILE* file, std::uint64_t size, const ReadOptions& options, Image& image);

// Refuses a size an ECG file cannot record or this program cannot hold.
Result CheckSize(std::uint64_t width, std::uint64_t height);

// Refuses a size this program cannot hold in memory: what the readers check
// before they decode.
Result CheckDecodable(std::uint64_t width, std::uint64_t height);

// Gives rgb width x height x 3 bytes, or says why it cannot.
Result AllocateRgb(std::vector<std::uint8_t>& rgb, std::size_t width, std::size_t height);

// Width x height RGBA pixels (rows from the top), as a browser decodes them,
// laid on the background into a true-colour picture, noted as a reader notes it.
Result FromRgba(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, const ReadOptions& options,
                Image& image);

// The same, laid where the pixels are: rgba (width x height x 4 bytes)
// becomes the picture's rgb, so that the pixels are never held twice.
Result FromRgba(std::vector<std::uint8_t>&& rgba, std::uint32_t width, std::uint32_t height,
                const ReadOptions& options, Image& image);

// A colour as the options and notes write it: #RRGGBB.
std::string ColourText(const Rgb& colour);

// What every picture read gets after its reader: the note on transparency
// laid on the background, when the reader dropped any.
void FinishRead(Image& image, const ReadOptions& options);

// Lays a colour of this opacity (0 to 255) on the background.
inline std::uint8_t Flatten(unsigned colour, unsigned alpha, unsigned background) {
    return static_cast<std::uint8_t>((colour * alpha + background * (255 - alpha) + 127) / 255);
}

// Lays count RGBA pixels on the background, three bytes a pixel, into rgb,
// which may be rgba itself (each pixel is read before its place is written).
// Returns whether any pixel was less than opaque.
bool FlattenRgba(const std::uint8_t* rgba, std::size_t count, Rgb background, std::uint8_t* rgb);

// Gives pixels width x height zero bytes, one palette index a pixel, or says
// why it cannot.
Result AllocateIndices(std::vector<std::uint8_t>& pixels, std::size_t width, std::size_t height);

// Turns an indexed picture into true colour: each pixel its palette entry.
// A true-colour picture is left as it is.
Result ToTrueColour(Image& image);

// The ICC profile a JPEG (its APP2 markers) holds in the bytes given, for
// the page, which decodes one to be shrunk with the browser without its
// colour management and converts its colours here; empty when
// it holds none, only part of one within the bytes, or a profile of another
// colour space than RGB or grey (a CMYK JPEG's: the browser converts it).
std::vector<std::uint8_t> EmbeddedRgbProfile(const std::uint8_t* file, std::size_t size);

// Converts the picture's colours (its true colours, or its palette) from the
// ICC profile given to sRGB, with a note; a profile that cannot be used is a
// note and the colours stay as they are. A profile of sRGB changes nothing.
void ConvertToSrgb(const std::uint8_t* profile, std::size_t size, Image& image);

// The formats the readers know, as a file's first bytes name them.
enum class Format { kUnknown, kPng, kBmp, kJpeg, kGif, kWebp, kTiff, kHeif };

// The format a file's first bytes (its signature) name; kHeif for every
// ISO media file ("ftyp" box), whatever its brand.
Format FormatOf(const std::uint8_t* head, std::size_t size);

// A picture's size as its file's first bytes give it (PNG, JPEG, GIF's
// logical screen, BMP, WebP), before it is read: for an estimate of what
// reading it takes. False for other formats or bytes too few.
bool StoredSize(const std::uint8_t* head, std::size_t size, std::uint64_t& width, std::uint64_t& height);

// The size of a JPEG's picture as stored (before its orientation turns it),
// from its first bytes: the frame header after the markers before it. False
// when they are not a JPEG's or do not reach it.
bool JpegStoredSize(const std::uint8_t* head, std::size_t size, std::uint32_t& width, std::uint32_t& height);

// What a JPEG of width x height (as stored; orientation its EXIF tag's, 1 to
// 8) is decoded at to be read with options: 1 (its own size) or 2, 4 or 8
// for a half, a quarter or an eighth (see ReadOptions::resampledSize).
unsigned JpegScale(std::uint64_t width, std::uint64_t height, int orientation, const ReadOptions& options);

// Reads an ECG image file and its EPL palette file (checked as eel::ReadPair
// checks them) into a picture as the X680x0 shows it: each 5-bit channel of
// the palette widened to 8 bits.
Result ReadEelPair(const std::vector<std::uint8_t>& ecg, const std::vector<std::uint8_t>& epl, Image& image);

// The picture as a monitor shows it: each row widened by aspect (4/3 for the
// 256-colour screens' pixels) with the colours between pixels blended, as
// the monitor's beam blends them, and the whole magnified zoom times. A true-
// colour picture comes out.
Result AsOnTheMonitor(const Image& shown, double aspect, unsigned zoom, Image& out);

// Writes image into file as an 8-bit palette PNG with all 256 entries (an
// RGB PNG for a true-colour picture), as libpng makes it, row by row; the
// file is flushed, and a failure of libpng or of the file said.
Result WritePalettePng(std::FILE* file, const Image& image);

}  // namespace picture
