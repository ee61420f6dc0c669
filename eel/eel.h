// EEL picture files for the Sharp X680x0: the ECG image file, the EPL palette
// file, the two 16-byte blocks that end both, the palette path derived from
// the image path; the X680x0 colour word is in colour.h.
//
// Every multi-byte number in both files is big-endian, whatever the machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "eel/colour.h"

namespace eel {

// ---------------------------------------------------------------------------
// The picture as the host hands it over: a header in the shape of the Windows
// BITMAPINFOHEADER followed directly by 256 RGBQUAD palette entries. The pixel
// buffer lies apart from it: |height| rows of exactly width bytes, one palette
// index per byte, no row padding. A positive height means the first row of the
// buffer is the bottom of the picture; a negative one means it is the top.
struct RgbQuad {
    std::uint8_t blue;
    std::uint8_t green;
    std::uint8_t red;
    std::uint8_t unused;
};

struct BitmapInfoHeader {
    std::uint32_t size;
    std::int32_t width;
    std::int32_t height;
    std::uint16_t planes;
    std::uint16_t bitCount;
    std::uint32_t compression;
    std::uint32_t sizeImage;
    std::int32_t xPelsPerMeter;
    std::int32_t yPelsPerMeter;
    std::uint32_t clrUsed;
    std::uint32_t clrImportant;
};

constexpr int kPaletteEntries = 256;

struct HostBitmap {
    BitmapInfoHeader header;  // only width and height are read
    std::array<RgbQuad, kPaletteEntries> palette;
};

static_assert(sizeof(RgbQuad) == 4, "RGBQUAD is four bytes");
static_assert(sizeof(BitmapInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");
static_assert(offsetof(BitmapInfoHeader, width) == 4, "width at byte 4");
static_assert(offsetof(BitmapInfoHeader, height) == 8, "height at byte 8");
static_assert(offsetof(HostBitmap, palette) == 40, "palette follows the header");
static_assert(sizeof(HostBitmap) == 40 + 4 * kPaletteEntries, "no padding");

// The largest width or height magnitude the 16-bit fields of an ECG file hold.
constexpr std::int64_t kMaxSide = 0xFFFF;

// The number of rows of a picture of this height: the buffer holds |height|
// rows whichever way they run.
constexpr std::int64_t RowCount(std::int32_t height) {
    return height < 0 ? -static_cast<std::int64_t>(height) : height;
}

// True when the image file can describe a picture of this width and height:
// 0 <= width <= kMaxSide and |height| <= kMaxSide.
constexpr bool FitsImageFile(std::int32_t width, std::int32_t height) {
    return width >= 0 && width <= kMaxSide && RowCount(height) <= kMaxSide;
}

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// The two 16-byte blocks at the end of both files: an InfoBlock, then a
// TypeTrailer, which is always the last 16 bytes.
struct InfoBlock {
    std::array<char, 2> magic;           // "PI" palette file, "CI" image file
    std::array<std::uint8_t, 2> fixed;   // 00 01
    std::array<std::uint8_t, 2> width;   // palette file 16; image file its width
    std::array<std::uint8_t, 2> height;  // palette file 16; image file its height
    std::array<std::uint8_t, 8> reserved;
};

struct TypeTrailer {
    std::array<char, 4> creator;        // "EEL "
    std::array<char, 4> type;           // ".EPL" or ".ECG"
    std::array<std::uint8_t, 2> fixed;  // 00 01
    std::array<std::uint8_t, 6> reserved;
};

static_assert(sizeof(InfoBlock) == 16 && sizeof(TypeTrailer) == 16, "end blocks are 16 bytes");

constexpr std::size_t kEndBlocksSize = sizeof(InfoBlock) + sizeof(TypeTrailer);

// Each file's identity: its extension (without the dot), the magic of its
// InfoBlock and the type in its TypeTrailer. Every writer, reader and tool
// takes them from here.
struct FileKind {
    char extension[4];  // "EPL" or "ECG", NUL-terminated
    char magic[2];      // "PI" or "CI"
};

inline constexpr FileKind kPaletteFile = {{'E', 'P', 'L', '\0'}, {'P', 'I'}};
inline constexpr FileKind kImageFile = {{'E', 'C', 'G', '\0'}, {'C', 'I'}};

constexpr InfoBlock MakeInfoBlock(const FileKind& kind, std::uint16_t width, std::uint16_t height) {
    return InfoBlock{{kind.magic[0], kind.magic[1]},
                     {0x00, 0x01},
                     {static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width & 0xFF)},
                     {static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height & 0xFF)},
                     {}};
}

constexpr TypeTrailer MakeTypeTrailer(const FileKind& kind) {
    return TypeTrailer{
        {'E', 'E', 'L', ' '}, {'.', kind.extension[0], kind.extension[1], kind.extension[2]}, {0x00, 0x01}, {}};
}

// The palette file: 256 colour words, then its two blocks, the InfoBlock
// counting the 256 entries as 16 by 16.
constexpr std::size_t kPaletteBodySize = 2 * kPaletteEntries;
constexpr std::size_t kPaletteFileSize = kPaletteBodySize + kEndBlocksSize;
constexpr std::uint16_t kPaletteSide = 16;

constexpr InfoBlock PaletteInfoBlock() {
    return MakeInfoBlock(kPaletteFile, kPaletteSide, kPaletteSide);
}

// The image file's InfoBlock records the low 16 bits of its width and rows.
constexpr InfoBlock ImageInfoBlock(std::uint16_t width, std::uint16_t rows) {
    return MakeInfoBlock(kImageFile, width, rows);
}

// The size of the image file of a picture that FitsImageFile.
constexpr std::uint64_t ImageFileSize(std::uint32_t width, std::uint32_t rows) {
    return std::uint64_t{width} * rows + kEndBlocksSize;
}

// The largest image file there is: a picture of kMaxSide by kMaxSide.
constexpr std::uint64_t kMaxImageFileSize = ImageFileSize(kMaxSide, kMaxSide);

// ---------------------------------------------------------------------------
// How a path's bytes make characters: the length in bytes of the character
// that begins at text (text[0] is not the terminator). 1 for a single-byte
// character and for a byte that begins no character of the encoding; more
// for a multibyte character, whose later bytes are never taken for a '.' or
// a separator. Each platform gives the encoding its paths are in
// (platform/path_encoding.h).
using CharacterLength = std::size_t (*)(const char* text);

// Code page 932 (Shift_JIS): a lead byte, 81-9F or E0-FC, and the byte after
// it, unless that is the terminator, make one character.
std::size_t Cp932CharacterLength(const char* text);

// True when the two names differ at most in the case of ASCII letters, as
// names on Windows and FAT media do: the one rule by which the plug-in and
// the programs tell that two names are one file.
bool SameIgnoringAsciiCase(const char* a, const char* b);

// Palette path from image path: the extension of the last path component is
// replaced by '.' + extension, or '.' + extension is appended when the last
// component has none. Only a '.' inside the last component counts, never its
// first character. Both '\' and '/' separate components. The path is read
// character by character as characterLength says, so the second byte of a
// double-byte character is never taken for a separator or a '.'. The
// extension is written exactly as given.
//
// Returns false, with destination left as an empty string, when the result
// and its terminator do not fit in capacity bytes.
bool ReplaceExtension(const char* source, char* destination, std::size_t capacity, const char* extension,
                      CharacterLength characterLength);

// Writes the whole palette file (kPaletteFileSize bytes) into an open file.
// Returns false if any write failed.
bool WritePaletteFile(std::FILE* file, const HostBitmap* header);

// Writes the whole image file into an open file: the rows from the top of the
// picture down, then the two blocks. The picture must satisfy FitsImageFile.
// Returns false if any write failed.
bool WriteImageFile(std::FILE* file, const HostBitmap* header, const std::uint8_t* pixels);

}  // namespace eel
