#include "tests/fixtures.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace fixtures {
namespace {

void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

Bytes BmpHeaders(std::uint32_t width, std::int32_t height, int bits, std::uint32_t compression, std::size_t colours,
                 std::size_t dataSize) {
    Bytes b = {'B', 'M'};
    const std::uint32_t offset = static_cast<std::uint32_t>(14 + 40 + colours * 4);
    Put32(b, offset + static_cast<std::uint32_t>(dataSize));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, 40);
    Put32(b, width);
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

void WriteToBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<PngOut*>(png_get_io_ptr(png));
    out->bytes.insert(out->bytes.end(), data, data + length);
}

// Writes a PNG whose rows are given one byte per sample; libpng packs them.
Bytes Png(std::uint32_t width, std::uint32_t height, int depth, int colourType, const std::vector<Colour>* palette,
          const std::vector<Bytes>& rows, bool interlaced) {
    PngOut out;
    std::vector<png_color> entries;
    std::vector<png_bytep> pointers;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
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
    png_write_info(png, info);
    if (depth < 8) png_set_packing(png);
    if (depth == 16) png_set_swap(png);
    for (const Bytes& row : rows) pointers.push_back(const_cast<png_bytep>(row.data()));
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out.bytes;
}

std::vector<Bytes> Rows(const Indexed& p) {
    std::vector<Bytes> rows;
    for (std::uint32_t y = 0; y < p.height; ++y)
        rows.emplace_back(p.pixels.begin() + y * p.width, p.pixels.begin() + (y + 1) * p.width);
    return rows;
}

}  // namespace

Indexed Pattern(std::uint32_t width, std::uint32_t height, std::size_t colours) {
    Indexed p;
    p.width = width;
    p.height = height;
    for (std::size_t i = 0; i < colours; ++i)
        p.palette.push_back(Colour{static_cast<std::uint8_t>(i * 37 + 11), static_cast<std::uint8_t>(255 - i * 13),
                                   static_cast<std::uint8_t>(i * 101 + 7)});
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            p.pixels.push_back(static_cast<std::uint8_t>(((x / 3) + y * 7 + (x * y) % 5) % colours));
    return p;
}

Bytes Bmp(const Indexed& p, int bits, bool topDown) {
    const std::size_t stride = ((p.width * static_cast<std::size_t>(bits) + 31) / 32) * 4;
    Bytes data;
    for (std::uint32_t r = 0; r < p.height; ++r) {
        const std::uint32_t y = topDown ? r : p.height - 1 - r;
        Bytes row(stride, 0);
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t v = p.pixels[y * p.width + x];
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

Bytes BmpRle(const Indexed& p, int compression, const Bytes& stream) {
    Bytes b = BmpHeaders(p.width, static_cast<std::int32_t>(p.height), compression == 1 ? 8 : 4,
                         static_cast<std::uint32_t>(compression), p.palette.size(), stream.size());
    PutPalette(b, p.palette);
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

Bytes Rle8(const Indexed& p) {
    Bytes s;
    for (std::uint32_t r = 0; r < p.height; ++r) {
        const std::uint8_t* row = p.pixels.data() + (p.height - 1 - r) * p.width;
        std::uint32_t x = 0;
        while (x < p.width) {
            std::uint32_t run = 1;
            while (x + run < p.width && run < 255 && row[x + run] == row[x]) ++run;
            if (run >= 2 || p.width - x < 3) {
                s.push_back(static_cast<std::uint8_t>(run));
                s.push_back(row[x]);
                x += run;
            } else {  // a literal of up to 5 pixels, padded to 16 bits
                const std::uint32_t n = std::min<std::uint32_t>(5, p.width - x);
                s.push_back(0);
                s.push_back(static_cast<std::uint8_t>(n));
                s.insert(s.end(), row + x, row + x + n);
                if (n % 2) s.push_back(0);
                x += n;
            }
        }
        s.push_back(0);
        s.push_back(r + 1 == p.height ? 1 : 0);
    }
    return s;
}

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

Bytes TrueColourBmp(std::uint32_t width, std::uint32_t height) {
    const std::size_t stride = ((width * 24 + 31) / 32) * 4;
    Bytes b = BmpHeaders(width, static_cast<std::int32_t>(height), 24, 0, 0, stride * height);
    b.resize(b.size() + stride * height, 0x80);
    return b;
}

Bytes PalettePng(const Indexed& p, int depth, bool interlaced) {
    return Png(p.width, p.height, depth, PNG_COLOR_TYPE_PALETTE, &p.palette, Rows(p), interlaced);
}

Bytes GreyPng(const Indexed& p, int depth) {
    return Png(p.width, p.height, depth, PNG_COLOR_TYPE_GRAY, nullptr, Rows(p), false);
}

Bytes RgbPng(std::uint32_t width, std::uint32_t height) {
    return Png(width, height, 8, PNG_COLOR_TYPE_RGB, nullptr, std::vector<Bytes>(height, Bytes(width * 3, 0x40)),
               false);
}

Bytes Grey16Png(std::uint32_t width, std::uint32_t height) {
    return Png(width, height, 16, PNG_COLOR_TYPE_GRAY, nullptr, std::vector<Bytes>(height, Bytes(width * 2, 0x40)),
               false);
}

bool ReadPalettePng(const std::string& path, Indexed& picture) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8)
        png_error(png, "not an 8-bit palette PNG");
    picture.width = png_get_image_width(png, info);
    picture.height = png_get_image_height(png, info);
    png_colorp entries;
    int count;
    png_get_PLTE(png, info, &entries, &count);
    picture.palette.clear();
    for (int i = 0; i < count; ++i)
        picture.palette.push_back(Colour{entries[i].red, entries[i].green, entries[i].blue});
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, 0);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        png_read_row(png, picture.pixels.data() + y * picture.width, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

}  // namespace fixtures
