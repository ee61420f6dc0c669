// Windows and OS/2 bitmaps, read by our own code, since no library keeps the
// indices of every variant exactly: 1, 2, 4 and 8 bits per pixel as indices
// (uncompressed, RLE8, RLE4), 16, 24 and 32 bits in true colour (bit fields
// included); the headers of Windows (40 to 124 bytes) and OS/2 (12, and 16
// to 64 bytes). What is refused is named.
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "picture/readers.h"

namespace picture {
namespace {

std::uint32_t U16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}
std::uint32_t U32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5, kAlphaBitFields = 6;
// OS/2 2.x gives compressions 3 and 4 other meanings than Windows does.
constexpr std::uint32_t kOs2Huffman = 3, kOs2Rle24 = 4;


// Where a decoded pixel goes: rows in the file run bottom-up unless topDown.
struct Rows {
    std::uint8_t* out;
    std::size_t width, height;
    bool topDown;
    std::uint8_t* Row(std::size_t fileRow) const { return out + (topDown ? fileRow : height - 1 - fileRow) * width; }
};

// Decodes RLE8 or RLE4 data. Pixels the data skips stay index 0. A run may
// reach into the row's padding, up to the next multiple of 4 bytes, as some
// writers' runs do: those pixels are dropped; a run past the padding is not.
Result DecodeRle(const std::uint8_t* data, std::size_t size, bool four, const Rows& rows) {
    const std::size_t width = rows.width, height = rows.height;
    const std::size_t padded = four ? ((width * 4 + 31) / 32) * 8 : ((width + 3) / 4) * 4;
    std::size_t at = 0, x = 0, y = 0;
    auto put = [&](std::uint8_t index) -> bool {
        if (x >= padded || y >= height) return false;
        if (x < width) rows.Row(y)[x] = index;
        ++x;
        return true;
    };
    while (true) {
        if (at + 2 > size) return Refused("refused-bmp-rle-no-end");
        const std::uint8_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {  // a run of count pixels
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint8_t index = four ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value;
                if (!put(index)) return Refused("refused-bmp-rle-run-past-row");
            }
        } else if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of picture
            return Result{};
        } else if (value == 2) {  // delta
            if (at + 2 > size) return Refused("refused-bmp-rle-delta-cut");
            x += data[at];
            y += data[at + 1];
            at += 2;
            if (x > width || y > height) return Refused("refused-bmp-rle-delta-past");
        } else {  // absolute run of value pixels, padded to 16 bits
            const std::size_t bytes = four ? (value + 1u) / 2u : value;
            if (at + bytes > size) return Refused("refused-bmp-rle-literal-cut");
            for (std::uint32_t i = 0; i < value; ++i) {
                const std::uint8_t b = data[at + (four ? i / 2 : i)];
                const std::uint8_t index = four ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b;
                if (!put(index)) return Refused("refused-bmp-rle-literal-past-row");
            }
            at += bytes + (bytes & 1);
        }
        if (y > height) return Refused("refused-bmp-rle-past-last-row");
    }
}

// One channel of a bit-field pixel: where its bits are and how to widen them.
struct Field {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;  // the mask's largest value, shifted down
    explicit Field(std::uint32_t m = 0) : mask(m) {
        if (mask == 0) return;
        while (((mask >> shift) & 1) == 0) ++shift;
        max = mask >> shift;
    }
    bool contiguous() const { return mask == 0 || ((max + 1) & max) == 0; }
    std::uint8_t Of(std::uint32_t pixel) const {
        if (mask == 0) return 0;
        const std::uint32_t v = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>((static_cast<std::uint64_t>(v) * 255 + max / 2) / max);
    }
};

// What the headers say, checked.
struct Header {
    std::uint32_t headerSize = 0, dataOffset = 0;
    std::int64_t width = 0, height = 0;
    std::uint32_t bits = 0, compression = kRgb, colours = 0;
    std::size_t entrySize = 4;  // of a palette entry: 3 in OS/2 1.x
    bool os2 = false, topDown = false, indexed = false;
    std::size_t paletteAt() const { return 14 + static_cast<std::size_t>(headerSize); }
};

// The file header and the bitmap header of every variant, refused by name
// where this reader does not go.
Result ReadHeader(const std::vector<std::uint8_t>& file, Header& b) {
    if (file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M') return Refused("refused-bmp-not-bmp");
    const std::uint8_t* f = file.data();
    b.dataOffset = U32(f + 10);
    b.headerSize = U32(f + 14);
    if (14 + static_cast<std::size_t>(b.headerSize) > file.size() || b.headerSize < 12) return Refused("refused-bmp-truncated-header");
    if (b.headerSize == 12) {  // OS/2 1.x BITMAPCOREHEADER
        b.width = U16(f + 18);
        b.height = static_cast<std::int16_t>(U16(f + 20));
        b.bits = U16(f + 24);
        b.entrySize = 3;
        b.os2 = true;
    } else if (b.headerSize >= 16 && b.headerSize <= 124) {
        // BITMAPINFOHEADER and its successors, or OS/2 2.x's header, which
        // may stop after any field: the fields it leaves out are zero.
        std::uint8_t h[124] = {};
        std::memcpy(h, f + 14, b.headerSize);
        b.os2 = b.headerSize != 40 && b.headerSize != 52 && b.headerSize != 56 && b.headerSize != 108 &&
                b.headerSize != 124;
        b.width = static_cast<std::int32_t>(U32(h + 4));
        b.height = static_cast<std::int32_t>(U32(h + 8));
        b.bits = U16(h + 14);
        b.compression = U32(h + 16);
        b.colours = U32(h + 32);
    } else {
        return Refused("refused-bmp-header-size", {std::to_string(b.headerSize)});
    }

    const std::uint32_t bits = b.bits, compression = b.compression;
    if (compression == kJpeg && !b.os2) return Refused("refused-bmp-embedded-jpeg");
    if (compression == kPng) return Refused("refused-bmp-embedded-png");
    if (b.os2 && compression == kOs2Huffman) return Refused("refused-bmp-os2-huffman");
    if (b.os2 && compression == kOs2Rle24) return Refused("refused-bmp-os2-rle24");
    if (bits == 64) return Refused("refused-bmp-64-bits");
    b.indexed = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    if (!b.indexed && bits != 16 && bits != 24 && bits != 32)
        return Refused("refused-bmp-bit-depth", {std::to_string(bits)});
    if (compression == kRle8 && bits != 8) return Refused("refused-bmp-rle8-bits");
    if (compression == kRle4 && bits != 4) return Refused("refused-bmp-rle4-bits");
    if ((compression == kBitFields || compression == kAlphaBitFields) && bits != 16 && bits != 32)
        return Refused("refused-bmp-bit-fields-bits");
    if (compression != kRgb && compression != kRle8 && compression != kRle4 && compression != kBitFields &&
        compression != kAlphaBitFields)
        return Refused("refused-bmp-compression", {std::to_string(compression)});

    b.topDown = b.height < 0;
    if (b.topDown) b.height = -b.height;
    if (b.topDown && (compression == kRle8 || compression == kRle4)) return Refused("refused-bmp-compressed-top-down");
    if (b.width <= 0 || b.height <= 0)
        return Refused("refused-bmp-no-pixels", {std::to_string(b.width), std::to_string(b.height)});
    Result size = CheckDecodable(static_cast<std::uint64_t>(b.width), static_cast<std::uint64_t>(b.height));
    if (!size.ok()) return size;
    if (b.dataOffset > file.size()) return Refused("refused-bmp-data-past-end");
    return Result{};
}

// The palette of an indexed BMP: the declared entries, at most 2^bits, as
// far as the file holds them before its pixels; the rest stay black.
Result ReadPalette(const std::vector<std::uint8_t>& file, Header& b, Image& image) {
    const std::uint32_t maxColours = 1u << b.bits;
    if (b.colours == 0 || b.colours > maxColours) b.colours = maxColours;
    const std::size_t paletteAt = b.paletteAt();
    const std::size_t room = b.dataOffset > paletteAt ? (b.dataOffset - paletteAt) / b.entrySize : 0;
    if (room < b.colours && b.dataOffset >= paletteAt) b.colours = static_cast<std::uint32_t>(room);
    if (b.colours == 0) return Refused("refused-bmp-no-palette", {std::to_string(b.bits)});
    if (paletteAt + b.colours * b.entrySize > file.size()) return Refused("refused-bmp-truncated-palette");
    for (std::uint32_t i = 0; i < b.colours; ++i) {
        const std::uint8_t* e = file.data() + paletteAt + i * b.entrySize;
        image.palette[i] = Rgb{e[2], e[1], e[0]};
    }
    return Result{};
}

// The indices of an indexed BMP, uncompressed or run-length encoded.
Result ReadIndexedRows(const std::vector<std::uint8_t>& file, const Header& b, std::size_t stride, Image& image) {
    const std::size_t w = image.width, h = image.height;
    const std::uint8_t* f = file.data();
    Result room = AllocateIndices(image.pixels, w, h);
    if (!room.ok()) return room;
    const Rows rows{image.pixels.data(), w, h, b.topDown};
    if (b.compression == kRle8 || b.compression == kRle4)
        return DecodeRle(f + b.dataOffset, file.size() - b.dataOffset, b.compression == kRle4, rows);
    const unsigned bits = b.bits, perByte = 8 / bits, mask = (1u << bits) - 1;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* in = f + b.dataOffset + y * stride;
        std::uint8_t* out = rows.Row(y);
        for (std::size_t x = 0; x < w; ++x) {
            if (bits == 8) {
                out[x] = in[x];
            } else {
                const unsigned shift = 8 - bits * (1 + x % perByte);
                out[x] = static_cast<std::uint8_t>((in[x / perByte] >> shift) & mask);
            }
        }
    }
    return Result{};
}

// The bit fields of a 16- or 32-bit BMP: after a 40-byte header when the
// compression says so, or inside the larger headers; else the defaults.
Result ReadMasks(const std::vector<std::uint8_t>& file, const Header& b, std::uint32_t (&masks)[4]) {
    const std::uint8_t* f = file.data();
    if (b.bits == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (b.bits == 32) {
        masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
    }
    if (b.compression == kBitFields || b.compression == kAlphaBitFields) {
        const std::size_t count = b.compression == kAlphaBitFields ? 4 : 3;
        const bool inside = b.headerSize >= 52 && !b.os2;
        const std::size_t at = inside ? 14 + 40 : b.paletteAt();
        if (at + 4 * count > file.size()) return Refused("refused-bmp-truncated-bit-fields");
        for (std::size_t i = 0; i < count; ++i) masks[i] = U32(f + at + 4 * i);
    }
    if (b.headerSize >= 56 && !b.os2) masks[3] = U32(f + 14 + 52);  // the alpha mask of V3 and later
    if (b.compression == kRgb && b.bits != 16) masks[3] = 0;        // plain 32 bits: the top byte unused
    return Result{};
}

// How the pixels of a 16-, 24- or 32-bit BMP are made RGB.
struct TrueColour {
    Field red, green, blue, alpha;
    std::uint32_t bits;
    bool anyAlpha;  // some pixel has alpha: it is laid on the background
    Rgb background;
    // One row of width pixels from in to out (3 bytes a pixel); true when a
    // pixel of it is not opaque.
    bool Row(const std::uint8_t* in, std::size_t width, std::uint8_t* out) const {
        bool translucent = false;
        for (std::size_t x = 0; x < width; ++x, out += 3) {
            if (bits == 24) {
                out[0] = in[3 * x + 2];
                out[1] = in[3 * x + 1];
                out[2] = in[3 * x];
                continue;
            }
            const std::uint32_t v = bits == 32 ? U32(in + 4 * x) : U16(in + 2 * x);
            out[0] = red.Of(v);
            out[1] = green.Of(v);
            out[2] = blue.Of(v);
            if (anyAlpha) {
                const unsigned a = alpha.Of(v);
                translucent = translucent || a != 255;
                out[0] = Flatten(out[0], a, background.red);
                out[1] = Flatten(out[1], a, background.green);
                out[2] = Flatten(out[2], a, background.blue);
            }
        }
        return translucent;
    }
};

// The colours of a 16-, 24- or 32-bit BMP, alpha laid on the background.
// To be shrunk whole: each row made RGB as the shrinker asks for it (from
// the top, wherever the file keeps it), so that the picture is never held
// at its own size; every row is made, for the note on transparency.
Result ReadTrueColourRows(const std::vector<std::uint8_t>& file, const Header& b, std::size_t stride,
                          const ReadOptions& options, Image& image) {
    std::uint32_t masks[4] = {0, 0, 0, 0};
    Result read = ReadMasks(file, b, masks);
    if (!read.ok()) return read;
    const Field red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    if (!red.contiguous() || !green.contiguous() || !blue.contiguous() || !alpha.contiguous())
        return Refused("refused-bmp-bit-fields-gaps");
    const std::size_t w = image.width, h = image.height;
    const std::uint8_t* f = file.data();
    const std::uint32_t bits = b.bits;
    // A 32-bit picture whose alpha is zero everywhere holds no transparency:
    // many writers leave the byte empty.
    bool anyAlpha = false;
    if (alpha.mask != 0) {
        for (std::size_t y = 0; y < h && !anyAlpha; ++y) {
            const std::uint8_t* in = f + b.dataOffset + y * stride;
            for (std::size_t x = 0; x < w && !anyAlpha; ++x) {
                const std::uint32_t v = bits == 32 ? U32(in + 4 * x) : U16(in + 2 * x);
                anyAlpha = (v & alpha.mask) != 0;
            }
        }
    }
    const TrueColour colour{red, green, blue, alpha, bits, anyAlpha, options.background};
    // The file's row of the picture's row y.
    auto stored = [&](std::size_t y) { return f + b.dataOffset + (b.topDown ? y : h - 1 - y) * stride; };
    bool translucent = false;
    std::size_t toWidth = 0, toHeight = 0;
    if (ShrinksAsRead(options, w, h, toWidth, toHeight)) {
        std::vector<std::uint8_t> row;
        try {
            row.resize(w * 3);
        } catch (const std::bad_alloc&) {
            return NotEnoughMemory(w, h);
        }
        Result room = AllocateRgb(image.rgb, toWidth, toHeight);
        if (!room.ok()) return room;
        std::size_t next = 0;
        auto makeTo = [&](std::size_t y) {
            for (; next <= y; ++next) translucent = colour.Row(stored(next), w, row.data()) || translucent;
        };
        const bool shrunk = options.shrinkRows(w, h, toWidth, toHeight,
                                               [&](std::size_t y) -> const std::uint8_t* {
                                                   makeTo(y);
                                                   return row.data();
                                               },
                                               image.rgb.data());
        if (!shrunk) return Refused("refused-bmp-not-shrunk");
        makeTo(h - 1);
        MarkShrunk(image, toWidth, toHeight, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    } else {
        Result room = AllocateRgb(image.rgb, w, h);
        if (!room.ok()) return room;
        for (std::size_t y = 0; y < h; ++y) translucent = colour.Row(stored(y), w, image.rgb.data() + y * w * 3) || translucent;
    }
    image.transparencyDropped = translucent;
    return Result{};
}


// The ICC profile a V5 header embeds (its colour space 'MBED'): where it
// is in the file and its size, from the header's start; size 0 when none.
void EmbeddedProfile(const std::vector<std::uint8_t>& file, const Header& b, std::size_t& at, std::size_t& size) {
    at = size = 0;
    if (b.os2 || b.headerSize < 124) return;
    const std::uint8_t* h = file.data() + 14;
    if (U32(h + 56) != 0x4D424544u) return;  // 'MBED'
    const std::uint64_t offset = 14 + std::uint64_t{U32(h + 112)}, length = U32(h + 116);
    if (length == 0 || offset + length > file.size()) return;
    at = static_cast<std::size_t>(offset);
    size = static_cast<std::size_t>(length);
}

}  // namespace

Result ReadBmp(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image) {
    Header b;
    Result read = ReadHeader(file, b);
    if (!read.ok()) return read;
    image = Image{};
    image.width = static_cast<std::uint32_t>(b.width);
    image.height = static_cast<std::uint32_t>(b.height);
    if (b.indexed) {
        read = ReadPalette(file, b, image);
        if (!read.ok()) return read;
    }
    const std::size_t stride = ((std::size_t{image.width} * b.bits + 31) / 32) * 4;
    const bool compressed = b.compression == kRle8 || b.compression == kRle4;
    if (!compressed && stride * image.height > file.size() - b.dataOffset) return Refused("refused-bmp-truncated-pixels");
    // Converted to sRGB by the profile a V5 header embeds (red and green
    // came out swapped and dull where it was ignored); read whole, then.
    std::size_t profileAt = 0, profileSize = 0;
    EmbeddedProfile(file, b, profileAt, profileSize);
    if (!b.indexed) {
        ReadOptions whole = options;
        if (profileSize != 0) whole.shrinkRows = nullptr;
        read = ReadTrueColourRows(file, b, stride, whole, image);
    } else {
        read = ReadIndexedRows(file, b, stride, image);
        if (read.ok()) read = CheckIndices(image, b.colours);
    }
    if (read.ok() && profileSize != 0) ConvertToSrgb(file.data() + profileAt, profileSize, image);
    return read;
}


}  // namespace picture
