// Windows bitmaps of 1, 4 or 8 bits per pixel: uncompressed, RLE8 or RLE4.
#include <cstring>
#include <utility>

#include "tools/picture/readers.h"

namespace picture {
namespace {

// BMP stores its numbers with the low byte first, so the value is assembled byte by byte, whatever
// the machine's own order or alignment rules.
std::uint32_t U16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}
std::uint32_t U32(const std::uint8_t* p) {
    // The top byte is cast first because it would otherwise be shifted as a signed int, where a
    // value of 128 or more does not fit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2;

Result Fail(std::string why) {
    return Result{std::move(why)};
}

// Decodes RLE8 or RLE4 data into rows stored bottom-up in out (as the file
// stores them). Pixels the data skips stay index 0.
Result DecodeRle(const std::uint8_t* data, std::size_t size, bool four, std::uint32_t width, std::uint32_t height,
                 std::vector<std::uint8_t>& out) {
    // out must already hold width * height elements, since put writes in place and never grows it.
    // The position x, y carries over from one code to the next, and the loop ends only at the
    // end-of-picture code or with an error.
    std::size_t at = 0;
    std::uint32_t x = 0, y = 0;
    auto put = [&](std::uint8_t index) -> bool {
        // x may rest at width after a full row; only a further pixel there is an error. Rows do
        // not wrap by themselves, so the data has to move on with an end-of-line or a delta.
        if (x >= width || y >= height) return false;
        out[static_cast<std::size_t>(y) * width + x] = index;
        ++x;
        return true;
    };
    while (true) {
        if (at + 2 > size) return Fail("compressed data ends before its end-of-picture mark");
        const std::uint8_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {  // a run of count pixels
            for (std::uint32_t i = 0; i < count; ++i) {
                // An RLE4 run alternates the two halves of its byte, high half first: count 5 with
                // value 0x12 gives 1, 2, 1, 2, 1.
                const std::uint8_t index = four ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value;
                if (!put(index)) return Fail("compressed run goes past the end of a row");
            }
        } else if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of picture
            return Result{};
        } else if (value == 2) {  // delta
            if (at + 2 > size) return Fail("compressed data ends inside a delta");
            x += data[at];
            y += data[at + 1];
            at += 2;
            // Landing exactly on width or height is allowed, because nothing is written until the
            // next pixel.
            if (x > width || y > height) return Fail("compressed delta moves past the picture");
        } else {  // absolute run of value pixels, padded to 16 bits
            // value is at least 3 here, as 0, 1 and 2 are codes of their own. Five 4-bit pixels
            // take (5 + 1) / 2 = 3 bytes.
            const std::size_t bytes = four ? (value + 1u) / 2u : value;
            if (at + bytes > size) return Fail("compressed data ends inside a literal run");
            for (std::uint32_t i = 0; i < value; ++i) {
                const std::uint8_t b = data[at + (four ? i / 2 : i)];
                const std::uint8_t index = four ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b;
                if (!put(index)) return Fail("compressed literal run goes past the end of a row");
            }
            // Skips the padding byte after an odd number of bytes, so 3 bytes move on by 4. If the
            // data ends without that byte, at passes size by one and the check at the top of the
            // loop reports it.
            at += bytes + (bytes & 1);
        }
        // y equal to height is valid: the last row may have its own end-of-line before the
        // end-of-picture code.
        if (y > height) return Fail("compressed data goes past the last row");
    }
}

}  // namespace

// Checks the whole header before touching image, so an early failure leaves the caller's image as
// it was. Failures from the pixel data onward leave it partly filled.
Result ReadBmp(const std::vector<std::uint8_t>& file, Image& image) {
    // 14 bytes of file header and the smallest, 12-byte, picture header: enough for every field
    // read before the next size check.
    if (file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M') return Fail("not a BMP file");
    const std::uint8_t* f = file.data();
    const std::uint32_t dataOffset = U32(f + 10);
    const std::uint32_t headerSize = U32(f + 14);

    // 64 bits wide so that negating the lowest 32-bit height, -2147483648, still fits.
    std::int64_t width, height;
    std::uint32_t bits, compression = kRgb, colours = 0;
    std::size_t entrySize = 4;
    if (headerSize == 12) {  // OS/2 BITMAPCOREHEADER
        width = U16(f + 18);
        height = static_cast<std::int16_t>(U16(f + 20));
        bits = U16(f + 24);
        // Palette entries take three bytes after this header and four after the later ones.
        entrySize = 3;
    } else if (headerSize >= 40 && headerSize <= 124) {
        if (file.size() < 14 + 40) return Fail("truncated BMP header");
        width = static_cast<std::int32_t>(U32(f + 18));
        height = static_cast<std::int32_t>(U32(f + 22));
        bits = U16(f + 28);
        compression = U32(f + 30);
        colours = U32(f + 46);
    } else {
        return Fail("unknown BMP header size " + std::to_string(headerSize));
    }
    // The longer headers extend past the 40 bytes checked above, and the palette begins only after
    // the full header.
    if (14 + static_cast<std::size_t>(headerSize) > file.size()) return Fail("truncated BMP header");

    if (bits == 16 || bits == 24 || bits == 32) {
        return Fail("true-colour BMP (" + std::to_string(bits) +
                    " bits per pixel): reduce it to 256 colours first, for example with "
                    "'convert IN.bmp -colors 256 -type Palette BMP3:OUT.bmp' or GIMP's "
                    "Image > Mode > Indexed");
    }
    if (bits != 1 && bits != 4 && bits != 8) return Fail("unsupported BMP bit depth " + std::to_string(bits));
    if (compression == kRle8 && bits != 8) return Fail("RLE8 compression needs 8 bits per pixel");
    if (compression == kRle4 && bits != 4) return Fail("RLE4 compression needs 4 bits per pixel");
    if (compression != kRgb && compression != kRle8 && compression != kRle4)
        return Fail("unsupported BMP compression " + std::to_string(compression));

    const bool topDown = height < 0;
    if (topDown) height = -height;
    // DecodeRle fills rows from the bottom up, so compressed data always goes through the flip at
    // the end.
    if (topDown && compression != kRgb) return Fail("compressed BMP cannot be top-down");
    if (width <= 0 || height <= 0)
        return Fail("BMP has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    // Comes before the size calculations and allocations below, which rely on the dimensions it
    // has accepted.
    Result size = CheckSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    if (!size.ok()) return size;

    const std::uint32_t maxColours = 1u << bits;
    // A count of 0 stands for the full palette of the bit depth, for example 16 entries at 4 bits.
    if (colours == 0) colours = maxColours;
    if (colours > maxColours) return Fail("BMP palette larger than its bit depth allows");
    const std::size_t paletteAt = 14 + static_cast<std::size_t>(headerSize);
    if (paletteAt + colours * entrySize > file.size()) return Fail("truncated BMP palette");

    image = Image{};
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    for (std::uint32_t i = 0; i < colours; ++i) {
        const std::uint8_t* e = f + paletteAt + i * entrySize;
        // The file stores blue, green, red; a fourth byte, where there is one, is ignored.
        image.palette[i] = Rgb{e[2], e[1], e[0]};
    }

    const std::size_t w = image.width, h = image.height;
    // Must come before the subtraction below, which would wrap around for an offset past the end.
    if (dataOffset > file.size()) return Fail("BMP pixel data starts past the end of the file");
    // Each row is padded to a multiple of 4 bytes: 5 pixels of 4 bits are 20 bits, (20 + 31) / 32
    // = 1 unit, so 4 bytes.
    const std::size_t stride = ((w * bits + 31) / 32) * 4;
    // The length of compressed data cannot be told from the dimensions, so DecodeRle checks it
    // while reading.
    if (compression == kRgb && stride * h > file.size() - dataOffset) return Fail("truncated BMP pixel data");
    std::vector<std::uint8_t> rows;  // in file order
    Result room = Allocate(rows, w, h);
    if (!room.ok()) return room;

    if (compression == kRgb) {
        for (std::size_t y = 0; y < h; ++y) {
            const std::uint8_t* row = f + dataOffset + y * stride;
            for (std::size_t x = 0; x < w; ++x) {
                std::uint8_t index;
                // Packed pixels start at the high end of each byte. At 1 bit, pixel 10 is in byte
                // 1, shifted down by 7 - 2 = 5.
                if (bits == 8)
                    index = row[x];
                else if (bits == 4)
                    index = (x & 1) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4);
                else
                    index = (row[x / 8] >> (7 - x % 8)) & 1;
                rows[y * w + x] = index;
            }
        }
    } else {
        Result r =
            DecodeRle(f + dataOffset, file.size() - dataOffset, compression == kRle4, image.width, image.height, rows);
        if (!r.ok()) return r;
    }

    // The file's rows in picture order, top row first.
    if (topDown) {
        image.pixels = std::move(rows);
        // Takes the palette's real count, since 8-bit pixels can hold values beyond a palette of,
        // say, 16 colours.
        return CheckIndices(image, colours);
    }
    room = Allocate(image.pixels, w, h);
    if (!room.ok()) return room;
    for (std::size_t y = 0; y < h; ++y) {
        // With 3 rows, picture row 0 comes from file row 2 and row 2 from file row 0.
        std::memcpy(image.pixels.data() + y * w, rows.data() + (h - 1 - y) * w, w);
    }
    return CheckIndices(image, colours);
}

}  // namespace picture
