/*
 * Builds picture files and colour profiles in memory for tests, and reads an 8-bit palette PNG
 * back from disk. The sources are indexed pictures, one byte a pixel with a palette, and photos of
 * four bytes a pixel in the order red, green, blue, alpha. BMP and the container parts that need
 * exact bytes are put together by hand with the little- and big-endian writers; the rest goes
 * through each format's library, whose write callback appends to a byte vector. TIFF takes a
 * detour through a scratch file. The builders keep no state between calls and return their bytes
 * by value.
 */
#include "tests/fixtures.h"

#include <lcms2.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace fixtures {
namespace {

// Little-endian, low byte first. Bits above the sixteenth are dropped by the casts, so 0x12345 is
// written as 45 23.
void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half goes first, which with Put16 makes the whole value little-endian: 0x12345678
// becomes 78 56 34 12.
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Writes the 14-byte file header and the 40-byte info header and nothing after them. The caller
// must append exactly the promised number of palette entries and then dataSize bytes of pixels, or
// the offsets and sizes written here no longer hold.
Bytes BmpHeaders(std::uint32_t width, std::int32_t height, int bits, std::uint32_t compression, std::size_t colours,
                 std::size_t dataSize) {
    Bytes b = {'B', 'M'};
    // The pixels start after both headers and four bytes for each palette entry: with 16 colours
    // at 14 + 40 + 64 = 118.
    const std::uint32_t offset = static_cast<std::uint32_t>(14 + 40 + colours * 4);
    Put32(b, offset + static_cast<std::uint32_t>(dataSize));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, width);
    // A negative height keeps its two's complement bits through the cast; that sign is how a BMP
    // says its rows run from the top down.
    Put32(b, static_cast<std::uint32_t>(height));
    Put16(b, 1);
    Put16(b, static_cast<std::uint32_t>(bits));
    Put32(b, compression);
    Put32(b, static_cast<std::uint32_t>(dataSize));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, static_cast<std::uint32_t>(colours));
    Put32(b, 0);
    return b;
}

// BMP palette entries are blue, green, red and a zero byte, the reverse of the order in Colour,
// and take four bytes each as BmpHeaders counts them.
void PutPalette(Bytes& b, const std::vector<Colour>& palette) {
    for (const Colour& c : palette) {
        b.push_back(c.blue);
        b.push_back(c.green);
        b.push_back(c.red);
        b.push_back(0);
    }
}

struct PngOut {
    Bytes bytes;
};

// libpng calls this as often as it has output, so it must append and not replace. The io pointer
// is the PngOut given to png_set_write_fn, which has to outlive the writing.
void WriteToBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<PngOut*>(png_get_io_ptr(png));
    out->bytes.insert(out->bytes.end(), data, data + length);
}

// Writes a PNG whose rows are given one byte per sample; libpng packs them.
Bytes Png(std::uint32_t width, std::uint32_t height, int depth, int colourType, const std::vector<Colour>* palette,
          const std::vector<Bytes>& rows, bool interlaced, const PngWriting& writing = {}) {
    // The three vectors are declared ahead of setjmp, so that a jump back from a libpng error
    // skips no destructor of theirs.
    PngOut out;
    std::vector<png_color> entries;
    std::vector<png_bytep> pointers;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point. The caller then gets an empty result
    // instead of half a file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, WriteToBytes, nullptr);
    png_set_check_for_invalid_index(png, -1);  // the tests write bad indices on purpose
    png_set_IHDR(png, info, width, height, depth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette != nullptr) {
        for (const Colour& c : *palette) entries.push_back(png_color{c.red, c.green, c.blue});
        png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
    }
    // A negative filter value leaves the choice of row filters to libpng. The buffer size below
    // bounds how much compressed data goes into one IDAT chunk, so a small one splits the picture
    // over many chunks; zero keeps the default.
    if (writing.filters >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, writing.filters);
    if (writing.idatBytes > 0) png_set_compression_buffer_size(png, writing.idatBytes);
    png_write_info(png, info);
    // Set after png_write_info, as libpng wants its row transformations. Packing turns one byte
    // per sample into the file's depth: at depth 4 the bytes 3 and 10 become the single byte 0x3A.
    if (depth < 8) png_set_packing(png);
    // PNG stores 16-bit samples high byte first, while the rows given here hold the low byte
    // first.
    if (depth == 16) png_set_swap(png);
    // libpng takes pointers to non-const rows, hence the cast. They point into the caller's rows,
    // which must stay unchanged until the image is written.
    for (const Bytes& row : rows) pointers.push_back(const_cast<png_bytep>(row.data()));
    // Writes all passes of an interlaced picture by itself, which is why it needs every row
    // pointer at once rather than a row at a time.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out.bytes;
}

// Cuts the flat pixel array into rows of one byte per pixel, whatever depth the file will have.
// The array must hold at least width times height entries.
std::vector<Bytes> Rows(const Indexed& p) {
    std::vector<Bytes> rows;
    for (std::uint32_t y = 0; y < p.height; ++y)
        rows.emplace_back(p.pixels.begin() + y * p.width, p.pixels.begin() + (y + 1) * p.width);
    return rows;
}

}  // namespace

// A repeatable test picture. The number of colours must be at least 1, because the pixels are
// taken modulo it, and at most 256, because an index is one byte.
Indexed Pattern(std::uint32_t width, std::uint32_t height, std::size_t colours) {
    Indexed p;
    p.width = width;
    p.height = height;
    // The products wrap at 256: entry 0 is (11, 255, 7) and entry 7 has red 270 - 256 = 14. As 37
    // is odd, the red values alone differ over all of up to 256 entries, so no two colours are
    // equal.
    for (std::size_t i = 0; i < colours; ++i)
        p.palette.push_back(Colour{static_cast<std::uint8_t>(i * 37 + 11), static_cast<std::uint8_t>(255 - i * 13),
                                   static_cast<std::uint8_t>(i * 101 + 7)});
    // Row 0 comes out in runs of three equal pixels, while in later rows the (x * y) % 5 term
    // breaks the runs up, so an encoder meets both. With 16 colours, x = 4 and y = 2 give (1 + 14
    // + 3) % 16 = 2.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            p.pixels.push_back(static_cast<std::uint8_t>(((x / 3) + y * 7 + (x * y) % 5) % colours));
    return p;
}

// An uncompressed palette BMP of 8, 4 or, for any other value of bits, 1 bit a pixel. The indices
// must fit that many bits: they are not masked and would spill into the neighbouring pixel.
Bytes Bmp(const Indexed& p, int bits, bool topDown) {
    // BMP rows are padded to a multiple of four bytes. Nine pixels of 4 bits are 36 bits, and (36
    // + 31) / 32 = 2 words, so 8 bytes.
    const std::size_t stride = ((p.width * static_cast<std::size_t>(bits) + 31) / 32) * 4;
    Bytes data;
    for (std::uint32_t r = 0; r < p.height; ++r) {
        // The usual BMP starts with the bottom row, so file row 0 is picture row height - 1 unless
        // topDown is set. The sign of the height below must agree with this.
        const std::uint32_t y = topDown ? r : p.height - 1 - r;
        Bytes row(stride, 0);
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t v = p.pixels[y * p.width + x];
            // The leftmost pixel sits in the highest bits. At 4 bits, even x takes the upper half
            // of the byte; at 1 bit, x = 9 goes to bit 6 of the second byte. The row starts as
            // zeros, so OR is enough and the padding stays zero.
            if (bits == 8)
                row[x] = v;
            else if (bits == 4)
                row[x / 2] |= static_cast<std::uint8_t>((x % 2) ? v : v << 4);
            else
                row[x / 8] |= static_cast<std::uint8_t>(v << (7 - x % 8));
        }
        data.insert(data.end(), row.begin(), row.end());
    }
    const std::int32_t height = topDown ? -static_cast<std::int32_t>(p.height) : static_cast<std::int32_t>(p.height);
    Bytes b = BmpHeaders(p.width, height, bits, 0, p.palette.size(), data.size());
    PutPalette(b, p.palette);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Wraps a stream that is already encoded, 8 bits a pixel for compression 1 and 4 bits otherwise.
// The stream is not checked against the picture, so a caller can pass one of Rle8 or Rle4 or a
// deliberately odd one.
Bytes BmpRle(const Indexed& p, int compression, const Bytes& stream) {
    Bytes b = BmpHeaders(p.width, static_cast<std::int32_t>(p.height), compression == 1 ? 8 : 4,
                         static_cast<std::uint32_t>(compression), p.palette.size(), stream.size());
    PutPalette(b, p.palette);
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

// Encodes from the bottom row up, mixing encoded runs (count, index) with literals (0, count,
// indices). For example the row 7 7 7 1 2 3 becomes 03 07, then 00 03 01 02 03 and a padding 00.
Bytes Rle8(const Indexed& p) {
    Bytes s;
    for (std::uint32_t r = 0; r < p.height; ++r) {
        const std::uint8_t* row = p.pixels.data() + (p.height - 1 - r) * p.width;
        std::uint32_t x = 0;
        while (x < p.width) {
            // The run's length has to fit its one count byte, hence the limit of 255; a longer run
            // simply continues as another one.
            std::uint32_t run = 1;
            while (x + run < p.width && run < 255 && row[x + run] == row[x]) ++run;
            // A literal needs at least three pixels, since after a zero byte the values 0, 1 and 2
            // mean end of row, end of picture and a move. One or two leftover pixels are therefore
            // written as runs, even a run of 1.
            if (run >= 2 || p.width - x < 3) {
                s.push_back(static_cast<std::uint8_t>(run));
                s.push_back(row[x]);
                x += run;
            } else {  // a literal of up to 5 pixels, padded to 16 bits
                // The literal takes its pixels without looking for runs among them. That costs a
                // little size but still decodes to the same row.
                const std::uint32_t n = std::min<std::uint32_t>(5, p.width - x);
                s.push_back(0);
                s.push_back(static_cast<std::uint8_t>(n));
                s.insert(s.end(), row + x, row + x + n);
                if (n % 2) s.push_back(0);
                x += n;
            }
        }
        // Zero and 0 end a row; zero and 1 end the picture, and take the place of the row end
        // after the last row.
        s.push_back(0);
        s.push_back(r + 1 == p.height ? 1 : 0);
    }
    return s;
}

// The 4-bit counterpart of Rle8, with indices below 16. It doesn't look for runs: each row goes
// out in literals of three with a short encoded run for the rest, so 1 2 3 4 5 becomes 00 03 12
// 30, then 02 45.
Bytes Rle4(const Indexed& p) {
    Bytes s;
    for (std::uint32_t r = 0; r < p.height; ++r) {
        const std::uint8_t* row = p.pixels.data() + (p.height - 1 - r) * p.width;
        std::uint32_t x = 0;
        while (x < p.width) {
            if (p.width - x >= 3) {  // an absolute run of 3 pixels: 2 bytes, already even
                s.push_back(0);
                s.push_back(3);
                s.push_back(static_cast<std::uint8_t>((row[x] << 4) | row[x + 1]));
                s.push_back(static_cast<std::uint8_t>(row[x + 2] << 4));
                x += 3;
            } else {  // an encoded run of the rest, alternating its two indices
                const std::uint32_t n = p.width - x;
                s.push_back(static_cast<std::uint8_t>(n));
                s.push_back(static_cast<std::uint8_t>((row[x] << 4) | (n > 1 ? row[x + 1] : 0)));
                x += n;
            }
        }
        s.push_back(0);
        s.push_back(r + 1 == p.height ? 1 : 0);
    }
    return s;
}

// One flat mid-grey, with 0x80 in the row padding as well. A width of 3 needs 9 bytes of pixels
// and gets a stride of 12. No palette follows the headers, as the colour count is 0.
Bytes TrueColourBmp(std::uint32_t width, std::uint32_t height) {
    const std::size_t stride = ((width * 24 + 31) / 32) * 4;
    Bytes b = BmpHeaders(width, static_cast<std::int32_t>(height), 24, 0, 0, stride * height);
    b.resize(b.size() + stride * height, 0x80);
    return b;
}

// The indices may lie outside the palette, because Png turns libpng's check for them off.
Bytes PalettePng(const Indexed& p, int depth, bool interlaced) {
    return Png(p.width, p.height, depth, PNG_COLOR_TYPE_PALETTE, &p.palette, Rows(p), interlaced);
}

// The pixel indices themselves become the grey levels and the palette is ignored. At depth 4 an
// index of 15 is white, at depth 8 nearly black.
Bytes GreyPng(const Indexed& p, int depth) {
    return Png(p.width, p.height, depth, PNG_COLOR_TYPE_GRAY, nullptr, Rows(p), false);
}

Bytes RgbPng(std::uint32_t width, std::uint32_t height) {
    return Png(width, height, 8, PNG_COLOR_TYPE_RGB, nullptr, std::vector<Bytes>(height, Bytes(width * 3, 0x40)),
               false);
}

// Both bytes of each sample are 0x40, so the byte swap in Png leaves the value at 0x4040.
Bytes Grey16Png(std::uint32_t width, std::uint32_t height) {
    return Png(width, height, 16, PNG_COLOR_TYPE_GRAY, nullptr, std::vector<Bytes>(height, Bytes(width * 2, 0x40)),
               false);
}

// Accepts 8-bit palette PNGs and returns false for other kinds, for a file that can't be opened
// and for any libpng error. After a failure the picture may be partly filled, so its contents
// count only when the result is true.
bool ReadPalettePng(const std::string& path, Indexed& picture) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Every later error lands here, so this one place releases both the reader and the file.
    // Neither pointer is given a new value after setjmp, which keeps them valid after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // png_error doesn't return: it jumps to the cleanup above, so a wrong kind of PNG ends like a
    // damaged one.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8)
        png_error(png, "not an 8-bit palette PNG");
    picture.width = png_get_image_width(png, info);
    picture.height = png_get_image_height(png, info);
    // libpng sets this to point into its own info structure. The colours are copied out before
    // that structure is destroyed.
    png_colorp entries;
    int count;
    png_get_PLTE(png, info, &entries, &count);
    picture.palette.clear();
    for (int i = 0; i < count; ++i)
        picture.palette.push_back(Colour{entries[i].red, entries[i].green, entries[i].blue});
    // The array gets its full size first, because libpng writes the rows straight into it.
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, 0);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        png_read_row(png, picture.pixels.data() + y * picture.width, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

}  // namespace fixtures

// ---------------------------------------------------------------------------
// True-colour fixtures, written with the libraries of each format.
#include <gif_lib.h>
#include <jpeglib.h>
#include <libheif/heif.h>
#include <tiffio.h>
#include <unistd.h>
#include <webp/encode.h>

#include <cstdlib>

namespace fixtures {

// Red grows from left to right, green from top to bottom and blue along the diagonal; alpha, when
// asked for, falls from left to right. In a 5 x 3 picture the top right pixel is (255, 0, 170),
// with blue from 4 * 255 / 6.
Photo Gradient(std::uint32_t width, std::uint32_t height, bool alpha) {
    Photo p;
    p.width = width;
    p.height = height;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // The divisor falls back to 1 for a side of one pixel, where width - 1 would divide by
            // zero; the sample is then 0.
            p.rgba.push_back(static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1)));
            p.rgba.push_back(static_cast<std::uint8_t>(y * 255 / (height > 1 ? height - 1 : 1)));
            p.rgba.push_back(static_cast<std::uint8_t>((x + y) * 255 / (width + height > 2 ? width + height - 2 : 1)));
            p.rgba.push_back(alpha ? static_cast<std::uint8_t>(255 - x * 255 / (width > 1 ? width - 1 : 1)) : 255);
        }
    return p;
}

Bytes PhotoPng(const Photo& photo, int colourType, int depth, std::uint16_t wobble) {
    return PhotoPngWith(photo, colourType, depth, wobble, {});
}

// The PNG colour type's own bits choose the samples: without the colour bit the photo's green
// value serves as grey, and the alpha bit adds the fourth sample. Apart from depth 16, one byte
// per sample is written.
Bytes PhotoPngWith(const Photo& photo, int colourType, int depth, std::uint16_t wobble, const PngWriting& writing) {
    std::vector<Bytes> rows;
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0;
    const bool grey = (colourType & PNG_COLOR_MASK_COLOR) == 0;
    for (std::uint32_t y = 0; y < photo.height; ++y) {
        Bytes row;
        for (std::uint32_t x = 0; x < photo.width; ++x) {
            const std::uint8_t* p = photo.At(x, y);
            std::vector<std::uint8_t> samples;
            if (grey)
                samples.push_back(p[1]);
            else
                samples.insert(samples.end(), p, p + 3);
            if (alpha) samples.push_back(p[3]);
            for (std::uint8_t v : samples) {
                if (depth == 16) {
                    // Multiplying by 257 maps 255 to 65535 exactly. The wobble then moves a sample
                    // off the exact multiples, except at full white, and the sum is capped. For v
                    // = 100 and a wobble of 50 it is 25750, or 0x6496, stored as 96 64.
                    const unsigned wide = std::min(65535u, v * 257u + (v < 255 ? wobble : 0u));
                    row.push_back(static_cast<std::uint8_t>(wide & 0xFF));  // swapped by png_set_swap
                    row.push_back(static_cast<std::uint8_t>(wide >> 8));
                } else {
                    row.push_back(v);
                }
            }
        }
        rows.push_back(row);
    }
    return Png(photo.width, photo.height, depth, colourType, nullptr, rows, writing.interlaced, writing);
}

namespace {

// A JPEG of width x height pixels of components samples in space: markers
// written after the header, each row filled by row(y, samples).
Bytes Jpeg(std::uint32_t width, std::uint32_t height, int components, J_COLOR_SPACE space, int quality,
           bool progressive, const std::function<void(jpeg_compress_struct&)>& markers,
           const std::function<void(std::uint32_t, std::uint8_t*)>& row) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // libjpeg's standard handler ends the process on a fatal error, so the code below has no
    // failure path.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output and may move it as it grows. The pointer and the size are final
    // only after jpeg_finish_compress, and the buffer is then the caller's to free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = space;
    // The defaults depend on the input colour space, so that must be set before. Quality and
    // progression must follow, or the defaults would overwrite them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // Extra markers belong between the start of compression, which writes the file's first bytes,
    // and the first scanline; libjpeg refuses them at other times.
    markers(info);
    std::vector<std::uint8_t> samples(width * static_cast<std::size_t>(components));
    // jpeg_write_scanlines advances next_scanline, which ends the loop. One row buffer serves for
    // all rows, as each is consumed before the next is filled.
    while (info.next_scanline < info.image_height) {
        row(info.next_scanline, samples.data());
        JSAMPROW rows[1] = {samples.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

void NoMarkers(jpeg_compress_struct&) {}

// The RGB samples of a photo's row.
std::function<void(std::uint32_t, std::uint8_t*)> PhotoRows(const Photo& photo) {
    // The function keeps a reference, so the photo must outlive it. Three of a pixel's four bytes
    // are copied and alpha is left out.
    return [&photo](std::uint32_t y, std::uint8_t* out) {
        for (std::uint32_t x = 0; x < photo.width; ++x) std::memcpy(out + 3 * x, photo.At(x, y), 3);
    };
}

}  // namespace

// An orientation of 0 writes no Exif marker at all. The CMYK form stores four samples a pixel and
// takes the same marker and progressive options.
Bytes PhotoJpeg(const Photo& photo, bool progressive, int orientation, bool cmyk) {
    auto exif = [orientation](jpeg_compress_struct& info) {
        if (orientation == 0) return;
        // APP1 "Exif": a little-endian TIFF header and one IFD holding the
        // orientation tag (0x0112, SHORT, 1 value).
        const std::uint8_t block[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0,
                                      1, 0, 0, 0, static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 0, 0};
        jpeg_write_marker(&info, JPEG_APP0 + 1, block, sizeof block);
    };
    if (!cmyk) return Jpeg(photo.width, photo.height, 3, JCS_RGB, 95, progressive, exif, PhotoRows(photo));
    // In the inverted form 255 means no ink, so a colour's red, green and blue can stand directly
    // for cyan, magenta and yellow. Pure red is stored as 255, 0, 0, 255: no cyan, full magenta
    // and yellow, no black.
    return Jpeg(photo.width, photo.height, 4, JCS_CMYK, 95, progressive, exif, [&photo](std::uint32_t y, std::uint8_t* out) {
        for (std::uint32_t x = 0; x < photo.width; ++x) {  // Adobe's inverted CMYK of a pure RGB colour: no black
            std::memcpy(out + 4 * x, photo.At(x, y), 3);
            out[4 * x + 3] = 255;
        }
    });
}

// Lossless, so visible pixels decode to exactly the photo's values. Under full transparency
// libwebp's default settings may change the colour. The output buffer belongs to libwebp and is
// released with its own function once copied.
Bytes PhotoWebp(const Photo& photo) {
    std::uint8_t* output = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(photo.rgba.data(), static_cast<int>(photo.width),
                                                    static_cast<int>(photo.height),
                                                    static_cast<int>(photo.width * 4), &output);
    Bytes out(output, output + size);
    WebPFree(output);
    return out;
}

namespace {

// A TIFF that write makes with libtiff (into a scratch file, which libtiff
// needs), read back; mode "w" or "w8" (BigTIFF).
Bytes TiffFile(const char* mode, const std::function<void(TIFF*)>& write) {
    // A writable array, because mkstemp replaces the X's in place with the name it has created.
    char path[] = "/tmp/vostrel-tiff-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    // Only the unique name is wanted; TIFFOpen opens the file again by its path.
    close(fd);
    TIFF* tiff = TIFFOpen(path, mode);
    write(tiff);
    // Closing writes the TIFF directory, so the file is complete only after this and must not be
    // read back sooner.
    TIFFClose(tiff);
    std::FILE* f = std::fopen(path, "rb");
    Bytes out;
    int c;
    while (f != nullptr && (c = std::fgetc(f)) != EOF) out.push_back(static_cast<std::uint8_t>(c));
    if (f != nullptr) std::fclose(f);
    unlink(path);
    return out;
}

}  // namespace

Bytes PhotoTiff(const Photo& photo, bool alpha) {
    TiffOptions options;
    options.alpha = alpha;
    return PhotoTiff(photo, options);
}

// Bottom-up rows of 24 or 16 bits, or 32 bits for any other value. These are written apart from
// BmpHeaders because colour masks and the longer header change the layout.
Bytes PhotoBmp(const Photo& photo, int bits, bool alpha) {
    const std::size_t stride = ((photo.width * static_cast<std::size_t>(bits) + 31) / 32) * 4;
    Bytes data;
    for (std::uint32_t r = 0; r < photo.height; ++r) {
        const std::uint32_t y = photo.height - 1 - r;
        Bytes row(stride, 0);
        for (std::uint32_t x = 0; x < photo.width; ++x) {
            const std::uint8_t* p = photo.At(x, y);
            if (bits == 24) {
                row[3 * x] = p[2], row[3 * x + 1] = p[1], row[3 * x + 2] = p[0];
            } else if (bits == 16) {  // 5-6-5
                // The low bits of each sample are cut off to 5, 6 and 5 bits. (255, 128, 8) gives
                // 31, 32 and 1, together 0xFC01, stored as 01 FC.
                const unsigned v = ((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3);
                row[2 * x] = static_cast<std::uint8_t>(v), row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            } else {
                row[4 * x] = p[2], row[4 * x + 1] = p[1], row[4 * x + 2] = p[0];
                // Without alpha the fourth byte is left at 0 and the header declares no mask for
                // it.
                row[4 * x + 3] = alpha ? p[3] : 0;
            }
        }
        data.insert(data.end(), row.begin(), row.end());
    }
    // With 16 bits the three masks follow the 40-byte header as 12 bytes of their own; the
    // 124-byte header for alpha contains its masks. The pixels thus start at 66, at 138, or at 54
    // when there are no masks.
    const std::uint32_t headerSize = bits == 16 ? 40 : alpha ? 124 : 40;
    const std::uint32_t masks = bits == 16 ? 12 : 0;
    Bytes b = {'B', 'M'};
    const std::uint32_t offset = 14 + headerSize + masks;
    Put32(b, offset + static_cast<std::uint32_t>(data.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, headerSize);
    Put32(b, photo.width);
    Put32(b, photo.height);
    Put16(b, 1);
    Put16(b, static_cast<std::uint32_t>(bits));
    Put32(b, bits == 16 || alpha ? 3 : 0);  // BI_BITFIELDS or BI_RGB
    Put32(b, static_cast<std::uint32_t>(data.size()));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, 0);
    Put32(b, 0);
    if (bits == 16) {
        // The masks go in the order red, green, blue and must match the 5-6-5 packing above.
        Put32(b, 0xF800);
        Put32(b, 0x07E0);
        Put32(b, 0x001F);
    }
    if (headerSize == 124) {
        // Red, green, blue and alpha masks, matching the byte order blue, green, red, alpha of the
        // pixels. The header's remaining fields are filled with zeros up to its full 124 bytes.
        Put32(b, 0x00FF0000);
        Put32(b, 0x0000FF00);
        Put32(b, 0x000000FF);
        Put32(b, 0xFF000000);
        b.resize(14 + 124, 0);
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

namespace {

struct GifOut {
    Bytes bytes;
};

// giflib compares the returned count with the length it passed and takes a smaller one as a write
// error.
int WriteGif(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<GifOut*>(gif->UserData);
    out->bytes.insert(out->bytes.end(), data, data + length);
    return length;
}

}  // namespace

// The first frame shows the picture and each later one is filled with index 0. All frames cover
// the full canvas and share the delay, in hundredths of a second, and the transparent index, where
// -1 means none.
Bytes Gif(const Indexed& picture, bool localTable, int transparent, int frames, int delay) {
    GifOut out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteGif, &error);
    // GIF colour tables have a power of two entries, at least two. Five colours need 3 bits and so
    // a table of 8, whose unused entries stay black.
    int bits = 1;
    while ((1 << bits) < static_cast<int>(picture.palette.size())) ++bits;
    std::vector<GifColorType> colours(static_cast<std::size_t>(1) << bits);
    for (std::size_t i = 0; i < picture.palette.size(); ++i)
        colours[i] = GifColorType{picture.palette[i].red, picture.palette[i].green, picture.palette[i].blue};
    ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
    // The graphics control extensions below exist from GIF89 on. The version must be chosen before
    // the screen descriptor, which writes the file's signature.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, static_cast<int>(picture.width), static_cast<int>(picture.height), bits, 0,
                      localTable ? nullptr : map);
    for (int f = 0; f < frames; ++f) {
        GraphicsControlBlock control{};
        control.TransparentColor = transparent;
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.DelayTime = delay;
        // The control block applies to the image that follows it, so it has to be written before
        // the image descriptor.
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
        EGifPutImageDesc(gif, 0, 0, static_cast<int>(picture.width), static_cast<int>(picture.height), false,
                         localTable ? map : nullptr);
        for (std::uint32_t y = 0; y < picture.height; ++y) {
            // A copy, because EGifPutLine takes a pointer to non-const pixels and the picture is
            // const.
            std::vector<GifPixelType> line(picture.pixels.begin() + y * picture.width,
                                           picture.pixels.begin() + (y + 1) * picture.width);
            if (f > 0) std::fill(line.begin(), line.end(), 0);
            EGifPutLine(gif, line.data(), static_cast<int>(picture.width));
        }
    }
    // Closing writes the trailer and releases the encoder. The colour map stays ours to free, as
    // giflib made copies of it.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out.bytes;
}

namespace {

// Rounds the table up to a power of two, so 17 colours give 32 entries with black for the rest.
// The caller owns the map and must free it.
ColorMapObject* MapOf(const std::vector<Colour>& palette) {
    int bits = 1;
    while ((1 << bits) < static_cast<int>(palette.size())) ++bits;
    std::vector<GifColorType> colours(static_cast<std::size_t>(1) << bits);
    for (std::size_t i = 0; i < palette.size(); ++i)
        colours[i] = GifColorType{palette[i].red, palette[i].green, palette[i].blue};
    return GifMakeMapObject(1 << bits, colours.data());
}

}  // namespace

// Writes images of differing size, place, palette and timing onto one canvas. Nothing checks that
// an image lies inside the canvas or that its indices fit the table in force.
Bytes GifOf(int width, int height, const std::vector<Colour>& global, const std::vector<GifImage>& images,
            bool loop) {
    GifOut out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteGif, &error);
    // An empty global palette leaves the file without a global table; the images then depend on
    // local ones.
    ColorMapObject* map = global.empty() ? nullptr : MapOf(global);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    if (loop) {
        // The application extension that browsers read as a request to loop. In its data, 1 is the
        // block's kind and the two bytes after it are the repeat count, low byte first, where 0
        // means without end.
        static const GifByteType kName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        static const GifByteType kForever[] = {1, 0, 0};
        EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif, sizeof kName, kName);
        EGifPutExtensionBlock(gif, sizeof kForever, kForever);
        EGifPutExtensionTrailer(gif);
    }
    for (const GifImage& image : images) {
        // Without a control block the image's transparent index, disposal and delay are not
        // written at all, which differs from writing zeros.
        if (image.gce) {
            GraphicsControlBlock control{};
            control.TransparentColor = image.transparent;
            control.DisposalMode = image.disposal;
            control.DelayTime = image.delay;
            GifByteType extension[4];
            const std::size_t length = EGifGCBToExtension(&control, extension);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
        }
        ColorMapObject* local = image.localTable ? MapOf(image.picture.palette) : nullptr;
        const int w = static_cast<int>(image.picture.width), h = static_cast<int>(image.picture.height);
        EGifPutImageDesc(gif, image.left, image.top, w, h, false, local);
        for (int y = 0; y < h; ++y) {
            std::vector<GifPixelType> line(image.picture.pixels.begin() + y * w, image.picture.pixels.begin() + (y + 1) * w);
            EGifPutLine(gif, line.data(), w);
        }
        if (local != nullptr) GifFreeMapObject(local);
    }
    EGifCloseFile(gif, &error);
    if (map != nullptr) GifFreeMapObject(map);
    return out.bytes;
}

namespace {

// libheif hands over the finished file through this callback; the user data is the Bytes to append
// to.
heif_error WriteHeif(heif_context*, const void* data, std::size_t size, void* userdata) {
    auto* out = static_cast<Bytes*>(userdata);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

}  // namespace

// Encodes with AV1 for AVIF and with HEVC otherwise. The coding is lossy, so decoded pixels are
// close to the photo but not equal. An empty profile and zero primaries and transfer leave the
// colour description out.
Bytes PhotoHeif(const Photo& photo, bool avif, const Bytes& profile, std::uint16_t primaries, std::uint16_t transfer) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, avif ? heif_compression_AV1 : heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image* image = nullptr;
    heif_image_create(static_cast<int>(photo.width), static_cast<int>(photo.height), heif_colorspace_RGB,
                      heif_chroma_interleaved_RGBA, &image);
    heif_image_add_plane(image, heif_channel_interleaved, static_cast<int>(photo.width),
                         static_cast<int>(photo.height), 8);
    // libheif may pad its rows, so the stride can exceed four bytes times the width. Each row is
    // therefore copied to its own start instead of the photo in one block.
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (std::uint32_t y = 0; y < photo.height; ++y)
        std::memcpy(plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride), photo.At(0, y),
                    photo.width * 4);
    if (!profile.empty()) heif_image_set_raw_color_profile(image, "prof", profile.data(), profile.size());
    // A value that is 0 while the other is given keeps the default that libheif allocated. The
    // image takes a copy, so the description is freed at once, and it must be set before encoding.
    if (primaries != 0 || transfer != 0) {
        heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
        if (primaries != 0) heif_nclx_color_profile_set_color_primaries(nclx, primaries);
        if (transfer != 0) heif_nclx_color_profile_set_transfer_characteristics(nclx, transfer);
        heif_image_set_nclx_color_profile(image, nclx);
        heif_nclx_color_profile_free(nclx);
    }
    heif_context_encode_image(context, image, encoder, nullptr, nullptr);
    Bytes out;
    heif_writer writer{1, WriteHeif};
    heif_context_write(context, &writer, &out);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return out;
}

// Writes the same pixels in strips or tiles, interleaved or in separate planes, according to the
// options. Tags are set before any pixels, since libtiff fixes the layout with the first data it
// writes.
Bytes PhotoTiff(const Photo& photo, const TiffOptions& options) {
    return TiffFile(options.big ? "w8" : "w", [&](TIFF* tiff) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, photo.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, photo.height);
        const int samples = options.alpha ? 4 : 3;
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, options.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        // Strips and tiles exclude each other. With no row count given, the whole picture is one
        // strip.
        if (options.tile == 0)
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, options.rowsPerStrip != 0 ? options.rowsPerStrip : photo.height);
        if (options.alpha) {
            // Unassociated alpha says that the colours are not multiplied by it, which is how the
            // photo holds them. It comes after the sample count, against which libtiff checks the
            // number of extra samples.
            const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        // Orientation 0 leaves the tag out. So does sample format 1, unsigned integers, which is
        // what a reader assumes without the tag.
        if (options.orientation != 0) TIFFSetField(tiff, TIFFTAG_ORIENTATION, options.orientation);
        if (options.sampleFormat != 1) TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, options.sampleFormat);
        if (!options.profile.empty())
            TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(options.profile.size()), options.profile.data());
        if (options.tile != 0) {
            // libtiff accepts tile sides that are multiples of 16.
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, options.tile);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, options.tile);
            // A tile in the file always has its full size. At the right and bottom edges the
            // pixels outside the photo are 0: with a width of 20 and tiles of 16, the second tile
            // has four real columns and twelve of padding.
            std::vector<std::uint8_t> tile(std::size_t{options.tile} * options.tile * samples);
            for (std::uint32_t ty = 0; ty < photo.height; ty += options.tile)
                for (std::uint32_t tx = 0; tx < photo.width; tx += options.tile) {
                    for (std::uint32_t y = 0; y < options.tile; ++y)
                        for (std::uint32_t x = 0; x < options.tile; ++x)
                            for (int c = 0; c < samples; ++c)
                                tile[(std::size_t{y} * options.tile + x) * samples + c] =
                                    tx + x < photo.width && ty + y < photo.height ? photo.At(tx + x, ty + y)[c] : 0;
                    TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0);
                }
            return;
        }
        std::vector<std::uint8_t> row;
        // Separate planes are written one after the other, all rows of red before the first of
        // green. Interleaved samples need a single pass, which takes the first 3 or 4 bytes of
        // each pixel.
        for (int plane = 0; plane < (options.separatePlanes ? samples : 1); ++plane) {
            for (std::uint32_t y = 0; y < photo.height; ++y) {
                row.clear();
                for (std::uint32_t x = 0; x < photo.width; ++x) {
                    if (options.separatePlanes)
                        row.push_back(photo.At(x, y)[plane]);
                    else
                        row.insert(row.end(), photo.At(x, y), photo.At(x, y) + samples);
                }
                TIFFWriteScanline(tiff, row.data(), y, static_cast<std::uint16_t>(plane));
            }
        }
    });
}

Bytes OldStyleLzwTiff(const Photo& photo) {
    // Clear, every sample as a literal code, end: codes of 9 bits, the first
    // in a byte's low bits (the old order, which libtiff tells by a first
    // byte of 0 and an odd second).
    Bytes codes;
    // Up to seven bits wait here until the next code completes a byte. After the clear code 256 a
    // byte 0 is out and a 1 bit is held, so a first sample of 10 gives the second byte 10 * 2 + 1
    // = 21.
    std::uint32_t bits = 0, held = 0;
    auto put = [&](std::uint32_t code) {
        bits |= code << held;
        for (held += 9; held >= 8; held -= 8, bits >>= 8) codes.push_back(static_cast<std::uint8_t>(bits));
    };
    // Codes keep a width of 9 bits throughout. A decoder adds a table entry for nearly every code
    // and widens its codes when the table passes 511, so the photo must stay below about 250
    // samples.
    put(256);
    for (std::uint32_t y = 0; y < photo.height; ++y)
        for (std::uint32_t x = 0; x < photo.width; ++x)
            for (int c = 0; c < 3; ++c) put(photo.At(x, y)[c]);
    put(257);
    // Writes the bits still held after the end code, with zeros above them.
    if (held > 0) codes.push_back(static_cast<std::uint8_t>(bits));
    return TiffFile("w", [&](TIFF* tiff) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, photo.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, photo.height);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, photo.height);
        // The raw call bypasses libtiff's own LZW encoder, which would produce the newer bit
        // order. The strip must hold the entire picture, as the rows per strip declare.
        TIFFWriteRawStrip(tiff, 0, codes.data(), static_cast<tmsize_t>(codes.size()));
    });
}

Bytes OldStyleJpegTiff(const Photo& photo) {
    // Written by hand: libtiff writes no old-style JPEG. Little-endian, the
    // directory at 8, the bits a sample after it, the JPEG file last.
    const Bytes jpeg = PhotoJpeg(photo);
    // The directory is a 2-byte count, 12 entries of 12 bytes and a 4-byte link, so the bits per
    // sample land at 158 and the JPEG, 6 bytes on, at 164. kEntries must equal the number of entry
    // calls below, or both offsets are wrong.
    constexpr std::uint32_t kEntries = 12, kBitsAt = 8 + 2 + kEntries * 12 + 4, kJpegAt = kBitsAt + 6;
    Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [&out](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    // An entry holds its value in the last four bytes if it fits there, else the offset of the
    // value. Three 16-bit sizes need 6 bytes, so that entry points to kBitsAt. A single short
    // lands in the first two bytes because the order is little-endian.
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        put(tag, 2);
        put(type, 2);
        put(count, 4);
        put(value, 4);
    };
    constexpr std::uint16_t kShort = 3, kLong = 4;
    const std::uint32_t size = static_cast<std::uint32_t>(jpeg.size());
    put(kEntries, 2);
    // TIFF wants the tags in rising order, which these calls follow. The strip and the JPEG tags
    // both point to the same embedded file.
    entry(TIFFTAG_IMAGEWIDTH, kLong, 1, photo.width);
    entry(TIFFTAG_IMAGELENGTH, kLong, 1, photo.height);
    entry(TIFFTAG_BITSPERSAMPLE, kShort, 3, kBitsAt);
    entry(TIFFTAG_COMPRESSION, kShort, 1, COMPRESSION_OJPEG);
    entry(TIFFTAG_PHOTOMETRIC, kShort, 1, PHOTOMETRIC_YCBCR);
    entry(TIFFTAG_STRIPOFFSETS, kLong, 1, kJpegAt);
    entry(TIFFTAG_SAMPLESPERPIXEL, kShort, 1, 3);
    entry(TIFFTAG_ROWSPERSTRIP, kLong, 1, photo.height);
    entry(TIFFTAG_STRIPBYTECOUNTS, kLong, 1, size);
    entry(TIFFTAG_JPEGIFOFFSET, kLong, 1, kJpegAt);
    entry(TIFFTAG_JPEGIFBYTECOUNT, kLong, 1, size);
    // Two shorts in one value, 2 across and 2 down, which is the chroma subsampling libjpeg uses
    // by default and so that of the embedded JPEG.
    entry(TIFFTAG_YCBCRSUBSAMPLING, kShort, 2, 2 | (2u << 16));
    // No further directory follows.
    put(0, 4);
    for (int i = 0; i < 3; ++i) put(8, 2);
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    return out;
}

// One grey component rising from 0 to 255 across each row; a width of 3 gives 0, 127, 255. The
// width must be at least 2, because of the division by width - 1. The product is 64 bits wide so
// that it can't overflow in wide pictures.
Bytes GreyRampJpeg(std::uint32_t width, std::uint32_t height) {
    return Jpeg(width, height, 1, JCS_GRAYSCALE, 50, false, NoMarkers, [width](std::uint32_t, std::uint8_t* out) {
        for (std::uint32_t x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>(std::uint64_t{x} * 255 / (width - 1));
    });
}

// A flat CMYK picture in which ink is given as an amount, 255 being full. The samples are stored
// inverted, so full cyan alone is written as 0, 255, 255, 255.
Bytes InkJpeg(std::uint32_t width, std::uint32_t height, const std::uint8_t ink[4], const Bytes& profile) {
    auto icc = [&profile](jpeg_compress_struct& info) {
        // libjpeg splits a profile over as many APP2 markers as its size needs. An empty profile
        // gives a JPEG without one.
        if (!profile.empty()) jpeg_write_icc_profile(&info, profile.data(), static_cast<unsigned int>(profile.size()));
    };
    return Jpeg(width, height, 4, JCS_CMYK, 100, false, icc, [&](std::uint32_t, std::uint8_t* out) {
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) out[4 * x + c] = static_cast<std::uint8_t>(255 - ink[c]);
    });
}

Bytes PhotoJpegWithProfile(const Photo& photo, const Bytes& profile) {
    auto icc = [&profile](jpeg_compress_struct& info) {
        if (!profile.empty()) jpeg_write_icc_profile(&info, profile.data(), static_cast<unsigned int>(profile.size()));
    };
    return Jpeg(photo.width, photo.height, 3, JCS_RGB, 100, false, icc, PhotoRows(photo));
}

namespace {

// PNG stores its numbers high byte first, unlike the other formats written by hand here: 13
// becomes 00 00 00 0D.
void PutBig32(Bytes& b, std::uint32_t v) {
    for (int k = 3; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// A RIFF chunk: its four-letter kind, little-endian size, data, padding.
void PutRiffChunk(Bytes& b, const char* kind, const Bytes& data) {
    b.insert(b.end(), kind, kind + 4);
    Put32(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    // Chunks start at even offsets. The padding byte is not part of the size written above, so 3
    // bytes of data are recorded as 3 and take up 4.
    if (data.size() % 2 != 0) b.push_back(0);
}

}  // namespace

// Puts the new chunk directly after the header chunk, ahead of the palette and the pixels, where a
// colour profile has to stand. The input must be a PNG of at least 33 bytes that begins with its
// signature and IHDR.
Bytes WithPngChunk(const Bytes& png, const char* type, const Bytes& data) {
    // The signature, then IHDR's length, type, 13 bytes of data and checksum: 33 bytes.
    const std::size_t afterIhdr = 8 + 4 + 4 + 13 + 4;
    Bytes chunk;
    PutBig32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // A chunk's checksum covers its type and data but not its length, hence the 4 bytes skipped.
    PutBig32(chunk, static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4))));
    Bytes out(png.begin(), png.begin() + afterIhdr);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + afterIhdr, png.end());
    return out;
}

// Gives the data of the chunk alone; WithPngChunk adds length, type and checksum.
Bytes IccpChunk(const Bytes& profile) {
    Bytes data = {'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 0};  // its name, then compression method 0
    // First the worst-case size, to have room enough. compress then replaces it with the real
    // size, and only that many bytes are kept.
    uLongf size = compressBound(static_cast<uLong>(profile.size()));
    Bytes packed(size);
    compress(packed.data(), &size, profile.data(), static_cast<uLong>(profile.size()));
    data.insert(data.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
    return data;
}

// Takes the image chunk out of a simple WebP and wraps it again in the extended layout, which is
// the one that can carry a profile and Exif data.
Bytes PhotoWebpWith(const Photo& photo, const Bytes& profile, const Bytes& exif) {
    const Bytes simple = PhotoWebp(photo);  // "RIFF" size "WEBP" "VP8L" size data
    // The chunk's little-endian size at byte 16; its data begin at byte 20. The top byte is made
    // unsigned before the shift, since a value of 128 or more would not fit a signed int there.
    const std::uint32_t imageSize = simple[16] | simple[17] << 8 | simple[18] << 16 | static_cast<std::uint32_t>(simple[19]) << 24;
    const Bytes image(simple.begin() + 20, simple.begin() + 20 + imageSize);
    // Flags for the chunks that follow: 0x20 for a profile, 0x08 for Exif and 0x10 for alpha, the
    // last always set. With both extras the byte is 0x38. Three reserved zero bytes come after it.
    Bytes vp8x = {static_cast<std::uint8_t>((profile.empty() ? 0 : 0x20) | (exif.empty() ? 0 : 0x08) | 0x10), 0, 0, 0};
    // The canvas sides are stored less one in 24 bits, low byte first: a width of 300 becomes 2B
    // 01 00.
    for (std::uint32_t side : {photo.width - 1, photo.height - 1})
        for (int k = 0; k < 3; ++k) vp8x.push_back(static_cast<std::uint8_t>(side >> (8 * k)));
    Bytes body = {'W', 'E', 'B', 'P'};
    PutRiffChunk(body, "VP8X", vp8x);
    // The order is fixed by the format: the profile comes before the image, Exif after it.
    if (!profile.empty()) PutRiffChunk(body, "ICCP", profile);
    PutRiffChunk(body, "VP8L", image);
    if (!exif.empty()) PutRiffChunk(body, "EXIF", exif);
    Bytes out = {'R', 'I', 'F', 'F'};
    // The RIFF size counts the "WEBP" mark and all chunks, but not the 8 bytes of "RIFF" and the
    // size itself.
    Put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The same TIFF structure as in PhotoJpeg, without the leading "Exif" and two zeros that a JPEG
// marker needs: 26 bytes, header, one entry and an empty link.
Bytes ExifOrientationBlock(int orientation) {
    return Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                 static_cast<std::uint8_t>(orientation), 0, 0, 0, 0, 0, 0, 0};
}

namespace {

// The profile with its description.
cmsHPROFILE Named(cmsHPROFILE profile, const char* description) {
    cmsMLU* name = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(name, "en", "US", description);
    // Writing the tag stores a copy of the text, so the original is freed here. The same handle is
    // returned to let calls be nested.
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, name);
    cmsMLUfree(name);
    return profile;
}

// Takes over the profile and closes it, so the handle must not be used afterwards. The first save,
// with no buffer, only asks for the size.
Bytes Saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes out(size);
    cmsSaveProfileToMem(profile, out.data(), &size);
    cmsCloseProfile(profile);
    return out;
}

}  // namespace

// Like InkJpeg a flat CMYK picture, but a TIFF holds ink amounts as they are, so 255 is full ink
// and nothing is inverted.
Bytes InkTiff(std::uint32_t width, std::uint32_t height, const std::uint8_t ink[4], const Bytes& profile, bool tiled) {
    return TiffFile("w", [&](TIFF* tiff) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        if (!profile.empty()) TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data());
        if (tiled) {
            TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
            // Every tile has the same contents, so one buffer is written at each position. Tiles
            // at the edges reach past the picture and readers ignore the excess.
            std::vector<std::uint8_t> tile(16 * 16 * 4);
            for (std::size_t i = 0; i < tile.size(); ++i) tile[i] = ink[i % 4];
            for (std::uint32_t y = 0; y < height; y += 16)
                for (std::uint32_t x = 0; x < width; x += 16) TIFFWriteTile(tiff, tile.data(), x, y, 0, 0);
        } else {
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
            std::vector<std::uint8_t> row(std::size_t{width} * 4);
            for (std::size_t i = 0; i < row.size(); ++i) row[i] = ink[i % 4];
            for (std::uint32_t y = 0; y < height; ++y) TIFFWriteScanline(tiff, row.data(), y, 0);
        }
    });
}

// A 2 x 2 picture whose first sample is grey and whose others are declared as extra ones of no
// stated meaning. There must be at least one sample, as one less is the count of extras.
Bytes ManySamplesTiff(std::uint16_t samples) {
    return TiffFile("w", [&](TIFF* tiff) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2);
        std::vector<std::uint16_t> extra(samples - 1u, EXTRASAMPLE_UNSPECIFIED);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(extra.size()), extra.data());
        // Four pixels in a single strip, one byte per sample: 5 samples make 20 bytes, all 128.
        std::vector<std::uint8_t> strip(std::size_t{4} * samples, 128);
        TIFFWriteEncodedStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    });
}

Bytes AdobeRgbProfile() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    // The exponent is 2.19921875. One curve serves all three channels and is freed once, after the
    // profile has taken its copies.
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return Saved(Named(profile, "Adobe RGB (1998)"));
}

Bytes SrgbProfile() {
    return Saved(cmsCreate_sRGBProfile());
}

namespace {

// The Lab colour of each corner of the CMYK cube: black where there is
// black ink, red where there is cyan, else white.
cmsInt32Number RedCyan(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    // Black is tested first, so it wins over cyan, and magenta and yellow have no effect. Inputs
    // run from 0 to 65535; the two-point table below asks for the ends alone, and a decoder
    // interpolates between them.
    cmsCIELab lab{100, 0, 0};
    if (in[3] > 32767) lab = cmsCIELab{0, 0, 0};
    else if (in[0] > 32767) lab = cmsCIELab{54.29, 80.81, 69.89};  // sRGB's red
    cmsFloat2LabEncoded(out, &lab);
    // Zero would stop the sampling of the table.
    return TRUE;
}

}  // namespace

Bytes RedCyanCmykProfile() {
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 2.1);  // its table as a lut16Type
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    // Must be Lab, because that is what RedCyan puts into the table.
    cmsSetPCS(profile, cmsSigLabData);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
    // Two grid points for each of four inks make 16 corners with three Lab values each, to be
    // filled by RedCyan.
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 2, 4, 3, nullptr);
    cmsStageSampleCLut16bit(table, RedCyan, nullptr, 0);
    // The pipeline now owns the table, so freeing the pipeline after the tag is written releases
    // both.
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, table);
    // The direction from ink to Lab, the one needed to read a CMYK picture; no table for the way
    // back is written.
    cmsWriteTag(profile, cmsSigAToB0Tag, lut);
    cmsPipelineFree(lut);
    return Saved(Named(profile, "Red cyan"));
}

}  // namespace fixtures
