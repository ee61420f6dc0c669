// What every picture reader shares: the size limits, the palette index check,
// the pixel buffers and the note on transparency.
#include "picture/picture.h"

#include "eel/eel.h"
#include "picture/readers.h"

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace picture {

Result CheckDecodable(std::uint64_t width, std::uint64_t height) {
    // Sides past 2^32 are refused before they are multiplied.
    if (width > 0xFFFFFFFFu || height > 0xFFFFFFFFu || width * height > kMaxPixels)
        return Result{"picture of " + std::to_string(width) + " x " + std::to_string(height) +
                      " has more pixels than this program holds in memory (" + std::to_string(kMaxPixels) + ")"};
    return Result{};
}

Result CheckSize(std::uint64_t width, std::uint64_t height) {
    constexpr auto kMaxSide = static_cast<std::uint64_t>(eel::kMaxSide);
    if (width > kMaxSide || height > kMaxSide)
        return Result{"picture of " + std::to_string(width) + " x " + std::to_string(height) +
                      " is larger than an ECG file holds (" + std::to_string(kMaxSide) + " x " +
                      std::to_string(kMaxSide) + "): --fit saves it smaller"};
    return CheckDecodable(width, height);
}

Result CheckIndices(const Image& image, std::size_t colours) {
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        if (image.pixels[i] >= colours)
            return Result{"pixel (" + std::to_string(i % image.width) + ", " + std::to_string(i / image.width) +
                          ") has index " + std::to_string(image.pixels[i]) + ", past the palette of " +
                          std::to_string(colours) + " colours"};
    }
    return Result{};
}

Result NotEnoughMemory(std::uint64_t width, std::uint64_t height) {
    return Result{"not enough memory for " + std::to_string(width) + " x " + std::to_string(height)};
}

bool ShrinksAsRead(const ReadOptions& options, std::size_t width, std::size_t height, std::size_t& toWidth,
                   std::size_t& toHeight) {
    if (!options.resampledSize || !options.shrinkRows) return false;
    toWidth = toHeight = 0;
    options.resampledSize(width, height, toWidth, toHeight);
    return toWidth >= 1 && toHeight >= 1 && toWidth <= width && toHeight <= height && (toWidth < width || toHeight < height);
}

void MarkShrunk(Image& image, std::size_t toWidth, std::size_t toHeight, std::uint32_t width, std::uint32_t height) {
    image.width = static_cast<std::uint32_t>(toWidth);
    image.height = static_cast<std::uint32_t>(toHeight);
    image.fullWidth = width;
    image.fullHeight = height;
    image.resampled = true;
}

namespace {

// bytesPerPixel zero bytes for each of width x height pixels.
Result AllocatePixels(std::vector<std::uint8_t>& bytes, std::size_t width, std::size_t height,
                      std::size_t bytesPerPixel) {
    Result size = CheckDecodable(width, height);
    if (!size.ok()) return size;
    try {
        bytes.assign(width * height * bytesPerPixel, 0);
    } catch (const std::bad_alloc&) {
        return NotEnoughMemory(width, height);
    }
    return Result{};
}

}  // namespace

Result AllocateIndices(std::vector<std::uint8_t>& pixels, std::size_t width, std::size_t height) {
    return AllocatePixels(pixels, width, height, 1);
}

Result AllocateRgb(std::vector<std::uint8_t>& rgb, std::size_t width, std::size_t height) {
    return AllocatePixels(rgb, width, height, 3);
}

// rgb may be rgba itself: a pixel's three bytes go where none of the pixels
// not yet read lie, and each pixel is read before its bytes are written.
bool FlattenRgba(const std::uint8_t* rgba, std::size_t count, Rgb background, std::uint8_t* rgb) {
    bool translucent = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = rgba + 4 * i;
        const unsigned a = p[3];
        if (a == 255) {  // opaque: its own colour, as Flatten gives it
            const std::uint8_t r = p[0], g = p[1], b = p[2];
            rgb[3 * i] = r;
            rgb[3 * i + 1] = g;
            rgb[3 * i + 2] = b;
            continue;
        }
        translucent = true;
        const std::uint8_t r = Flatten(p[0], a, background.red), g = Flatten(p[1], a, background.green),
                           b = Flatten(p[2], a, background.blue);
        rgb[3 * i] = r;
        rgb[3 * i + 1] = g;
        rgb[3 * i + 2] = b;
    }
    return translucent;
}

Result ToTrueColour(Image& image) {
    if (image.trueColour()) return Result{};
    std::vector<std::uint8_t> rgb;
    Result room = AllocateRgb(rgb, image.width, image.height);
    if (!room.ok()) return room;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const Rgb& c = image.palette[image.pixels[i]];
        rgb[3 * i] = c.red;
        rgb[3 * i + 1] = c.green;
        rgb[3 * i + 2] = c.blue;
    }
    image.pixels = {};
    image.rgb = std::move(rgb);
    return Result{};
}

Result AsOnTheMonitor(const Image& shown, double aspect, unsigned zoom, Image& out) {
    out = Image{};
    if (shown.width == 0 || shown.height == 0 || zoom == 0 || !(aspect > 0)) return Result{"nothing to show"};
    const double wide = static_cast<double>(shown.width) * zoom * aspect;
    if (wide > 65535.0 * 8 || static_cast<double>(shown.height) * zoom > 65535.0 * 8)
        return Result{"a preview that large cannot be made"};
    const auto w = static_cast<std::uint32_t>(std::lround(wide));
    const std::uint32_t h = shown.height * zoom;
    Result room = AllocateRgb(out.rgb, w, h);
    if (!room.ok()) return room;
    out.width = w;
    out.height = h;
    auto colour = [&](std::size_t x, std::size_t y) -> Rgb {
        const std::size_t i = y * shown.width + x;
        if (shown.trueColour()) return Rgb{shown.rgb[3 * i], shown.rgb[3 * i + 1], shown.rgb[3 * i + 2]};
        return shown.palette[shown.pixels[i]];
    };
    std::vector<std::uint8_t> row(std::size_t{w} * 3);
    for (std::uint32_t y = 0; y < shown.height; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // The source position of this output pixel's centre, blended
            // between the two pixels it falls between.
            const double at = (x + 0.5) * shown.width / w - 0.5;
            const double left = std::floor(at);
            const double t = at - left;
            const std::size_t a = left < 0 ? 0 : static_cast<std::size_t>(left);
            const std::size_t b = std::min<std::size_t>(a + 1, shown.width - 1);
            const Rgb p = colour(a, y), q = colour(left < 0 ? 0 : b, y);
            const double u = left < 0 ? 0 : t;
            row[3 * x] = static_cast<std::uint8_t>(std::lround(p.red + (q.red - p.red) * u));
            row[3 * x + 1] = static_cast<std::uint8_t>(std::lround(p.green + (q.green - p.green) * u));
            row[3 * x + 2] = static_cast<std::uint8_t>(std::lround(p.blue + (q.blue - p.blue) * u));
        }
        for (unsigned k = 0; k < zoom; ++k)
            std::memcpy(&out.rgb[(std::size_t{y} * zoom + k) * w * 3], row.data(), row.size());
    }
    return Result{};
}

bool KeepAsPalette(Image& image) {
    if (!image.trueColour()) return true;
    const std::size_t n = image.rgb.size() / 3;
    std::vector<std::uint8_t> indices(n);
    std::vector<std::uint32_t> order;  // the colours in the order they first appear
    // Open addressing over the colours seen: 1024 slots for at most 256.
    std::vector<std::int32_t> slot(1024, -1);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = &image.rgb[3 * i];
        const std::uint32_t c = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        std::size_t h = (c * 2654435761u) >> 22;  // Knuth's multiplicative hash, to 10 bits
        while (slot[h] >= 0 && order[static_cast<std::size_t>(slot[h])] != c) h = (h + 1) & 1023;
        if (slot[h] < 0) {
            if (order.size() == 256) return false;
            slot[h] = static_cast<std::int32_t>(order.size());
            order.push_back(c);
        }
        indices[i] = static_cast<std::uint8_t>(slot[h]);
    }
    image.palette = {};
    for (std::size_t i = 0; i < order.size(); ++i)
        image.palette[i] = Rgb{static_cast<std::uint8_t>(order[i] >> 16), static_cast<std::uint8_t>(order[i] >> 8),
                               static_cast<std::uint8_t>(order[i])};
    image.pixels = std::move(indices);
    image.rgb = {};
    return true;
}

bool ReadFilePalette(const std::uint8_t* b, std::size_t size, Rgb background, std::vector<Rgb>& palette) {
    palette.clear();
    auto big32 = [&](std::size_t at) {
        return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
    };
    static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (size >= 33 && std::memcmp(b, kPng, 8) == 0) {
        const unsigned depth = b[24], type = b[25];
        std::vector<std::uint8_t> alpha;
        int grey = -1;  // the transparent grey level, if any
        std::vector<Rgb> entries;
        for (std::size_t at = 8; at + 12 <= size;) {
            const std::uint32_t length = big32(at);
            if (length > size - at - 12) break;
            const std::uint8_t* data = b + at + 8;
            if (std::memcmp(b + at + 4, "PLTE", 4) == 0)
                for (std::uint32_t i = 0; i + 2 < length && entries.size() < 256; i += 3)
                    entries.push_back(Rgb{data[i], data[i + 1], data[i + 2]});
            if (std::memcmp(b + at + 4, "tRNS", 4) == 0) {
                if (type == 3) alpha.assign(data, data + length);
                if (type == 0 && length >= 2) grey = data[0] << 8 | data[1];
            }
            if (std::memcmp(b + at + 4, "IDAT", 4) == 0) break;
            at += 12 + length;
        }
        if (type == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) {
            const int levels = 1 << depth;
            for (int v = 0; v < levels; ++v) {
                const auto g = static_cast<std::uint8_t>(v * 255 / (levels - 1));
                palette.push_back(v == grey ? background : Rgb{g, g, g});
            }
            return true;
        }
        if (type != 3 || entries.empty()) return false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const unsigned a = i < alpha.size() ? alpha[i] : 255;
            palette.push_back(Rgb{Flatten(entries[i].red, a, background.red), Flatten(entries[i].green, a, background.green),
                                  Flatten(entries[i].blue, a, background.blue)});
        }
        return true;
    }
    if (size >= 13 && std::memcmp(b, "GIF8", 4) == 0) {
        // The global table, or the first image's own; the transparent index
        // of the first Graphic Control Extension laid on the background.
        std::size_t at = 13;
        const std::uint8_t* table = nullptr;
        std::size_t count = 0;
        if (b[10] & 0x80) {
            table = b + 13;
            count = std::size_t{2} << (b[10] & 7);
            at += 3 * count;
        }
        int transparent = -1;
        while (at < size) {
            if (b[at] == 0x21 && at + 2 < size) {  // an extension: its label, then sub-blocks
                if (b[at + 1] == 0xF9 && at + 7 < size && (b[at + 3] & 1)) transparent = b[at + 6];
                at += 2;
                while (at < size && b[at] != 0) at += 1 + b[at];
                ++at;
            } else if (b[at] == 0x2C && at + 10 < size) {  // the first image
                if (table == nullptr && (b[at + 9] & 0x80)) {
                    table = b + at + 10;
                    count = std::size_t{2} << (b[at + 9] & 7);
                }
                break;
            } else {
                break;
            }
        }
        if (table == nullptr || static_cast<std::size_t>(table - b) + 3 * count > size) return false;
        for (std::size_t i = 0; i < count && i < 256; ++i)
            palette.push_back(static_cast<int>(i) == transparent ? background : Rgb{table[3 * i], table[3 * i + 1], table[3 * i + 2]});
        return true;
    }
    if (size >= 30 && b[0] == 'B' && b[1] == 'M') {
        const unsigned header = b[14] | b[15] << 8;
        const bool core = header == 12;
        const unsigned bits = core ? (b[24] | b[25] << 8) : (b[28] | b[29] << 8);
        if (bits > 8) return false;
        std::size_t colours = core || size < 50 ? 0 : (b[46] | b[47] << 8 | b[48] << 16 | static_cast<std::size_t>(b[49]) << 24);
        if (colours == 0 || colours > (std::size_t{1} << bits)) colours = std::size_t{1} << bits;
        const std::size_t entry = core ? 3 : 4, at = 14 + header;
        const std::size_t offset = b[10] | b[11] << 8 | b[12] << 16 | static_cast<std::size_t>(b[13]) << 24;
        if (offset > at && (offset - at) / entry < colours) colours = (offset - at) / entry;
        if (at + colours * entry > size) return false;
        for (std::size_t i = 0; i < colours; ++i)
            palette.push_back(Rgb{b[at + i * entry + 2], b[at + i * entry + 1], b[at + i * entry]});
        return !palette.empty();
    }
    return false;
}

bool IndexByPalette(Image& image, const std::vector<Rgb>& palette) {
    if (!image.trueColour() || palette.empty() || palette.size() > 256) return false;
    std::vector<std::uint8_t> indices(image.rgb.size() / 3);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const Rgb c{image.rgb[3 * i], image.rgb[3 * i + 1], image.rgb[3 * i + 2]};
        std::size_t k = 0;
        while (k < palette.size() && !(palette[k] == c)) ++k;  // a colour given twice takes its first entry
        if (k == palette.size()) return false;
        indices[i] = static_cast<std::uint8_t>(k);
    }
    image.palette = {};
    for (std::size_t k = 0; k < palette.size(); ++k) image.palette[k] = palette[k];
    image.pixels = std::move(indices);
    image.rgb = {};
    return true;
}

bool RecolourPalette(Image& image, const Image& colours) {
    if (image.trueColour() || !colours.trueColour() || colours.width != image.width || colours.height != image.height)
        return false;
    std::array<bool, 256> done{};
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::uint8_t k = image.pixels[i];
        if (done[k]) continue;
        done[k] = true;
        image.palette[k] = Rgb{colours.rgb[3 * i], colours.rgb[3 * i + 1], colours.rgb[3 * i + 2]};
    }
    return true;
}

bool IsPaletteFormat(const std::uint8_t* b, std::size_t size) {
    static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (size >= 26 && std::memcmp(b, kPng, 8) == 0) {
        const unsigned depth = b[24], type = b[25];  // in IHDR
        return type == 3 || (type == 0 && depth <= 8);
    }
    if (size >= 6 && std::memcmp(b, "GIF8", 4) == 0) return true;
    if (size >= 30 && b[0] == 'B' && b[1] == 'M') {
        // The bits a pixel follow the width and height: two bytes each in
        // the 12-byte OS/2 header, four in every other.
        const unsigned header = b[14] | b[15] << 8;
        const unsigned bits = header == 12 ? (b[24] | b[25] << 8) : (b[28] | b[29] << 8);
        return bits <= 8;
    }
    return false;
}

bool StoredSize(const std::uint8_t* b, std::size_t size, std::uint64_t& width, std::uint64_t& height) {
    auto be32 = [&](std::size_t at) { return std::uint64_t{b[at]} << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]; };
    auto le16 = [&](std::size_t at) { return std::uint64_t{b[at]} | std::uint64_t{b[at + 1]} << 8; };
    auto le32 = [&](std::size_t at) { return le16(at) | le16(at + 2) << 16; };
    static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (size >= 24 && std::memcmp(b, kPng, 8) == 0) {
        width = be32(16);
        height = be32(20);
        return true;
    }
    if (size >= 10 && std::memcmp(b, "GIF8", 4) == 0) {
        width = le16(6);
        height = le16(8);
        return true;
    }
    if (size >= 26 && b[0] == 'B' && b[1] == 'M') {
        const bool os2 = le32(14) == 12;
        width = os2 ? le16(18) : le32(18);
        const std::uint64_t h = os2 ? le16(20) : le32(22);
        height = !os2 && (h & 0x80000000u) ? 0x100000000u - h : h;  // top-down: negative
        return true;
    }
    if (size >= 31 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0) {
        if (std::memcmp(b + 12, "VP8X", 4) == 0) {
            width = 1 + (le32(24) & 0xFFFFFF);
            height = 1 + (le32(27) & 0xFFFFFF);
            return true;
        }
        if (std::memcmp(b + 12, "VP8L", 4) == 0 && b[20] == 0x2F) {
            const std::uint64_t bits = le32(21);
            width = 1 + (bits & 0x3FFF);
            height = 1 + ((bits >> 14) & 0x3FFF);
            return true;
        }
        if (std::memcmp(b + 12, "VP8 ", 4) == 0) {
            width = le16(26) & 0x3FFF;
            height = le16(28) & 0x3FFF;
            return true;
        }
        return false;
    }
    std::uint32_t w = 0, h = 0;
    if (!JpegStoredSize(b, size, w, h)) return false;
    width = w;
    height = h;
    return true;
}

bool JpegStoredSize(const std::uint8_t* b, std::size_t size, std::uint32_t& width, std::uint32_t& height) {
    if (size < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
    for (std::size_t at = 2; at + 4 <= size;) {
        if (b[at] != 0xFF) return false;
        const unsigned marker = b[at + 1];
        if (marker == 0xFF) {  // fill bytes before a marker
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers of no length
            at += 2;
            continue;
        }
        const std::size_t length = std::size_t{b[at + 2]} << 8 | b[at + 3];
        if (length < 2) return false;
        // Start of frame: SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (at + 9 > size || length < 7) return false;
            height = std::uint32_t{b[at + 5]} << 8 | b[at + 6];
            width = std::uint32_t{b[at + 7]} << 8 | b[at + 8];
            return width != 0 && height != 0;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;  // the end, or the data, before any frame
        at += 2 + length;
    }
    return false;
}

unsigned JpegScale(std::uint64_t w, std::uint64_t h, int orientation, const ReadOptions& options) {
    // To be shrunk: decoded at 1/2, 1/4 or 1/8 of its size, the smallest
    // that is still twice the size it is resampled to on both axes (libjpeg
    // scales in its inverse DCT, for little of the time and memory of the
    // whole); beyond the limit, the largest within it whatever the size.
    if (!options.resampledSize) return 1;
    // The size it will be resampled to, for the picture stored on its side
    // too (orientations 5 to 8 swap the axes).
    const bool turned = orientation >= 5 && orientation <= 8;
    std::size_t tw = 0, th = 0;
    options.resampledSize(turned ? h : w, turned ? w : h, tw, th);
    if (turned) std::swap(tw, th);
    unsigned chosen = 1;
    for (unsigned n = 2; n <= 8; n *= 2) {
        const std::uint64_t sw = (w + n - 1) / n, sh = (h + n - 1) / n;
        const bool within = sw * sh <= kMaxPixels;
        if ((sw >= 2 * tw && sh >= 2 * th && within) || (w * h > kMaxPixels && within && chosen == 1)) chosen = n;
    }
    return chosen;
}

std::string ColourText(const Rgb& colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.red, colour.green, colour.blue);
    return text;
}

void FinishRead(Image& image, const ReadOptions& options) {
    if (!image.transparencyDropped) return;
    image.notes.insert(image.notes.begin(), "transparency dropped: laid on " + ColourText(options.background));
}

Result FromRgba(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, const ReadOptions& options,
                Image& image) {
    image = Image{};
    Result room = AllocateRgb(image.rgb, width, height);
    if (!room.ok()) return room;
    image.width = width;
    image.height = height;
    image.transparencyDropped =
        FlattenRgba(rgba, std::size_t{width} * height, options.background, image.rgb.data());
    FinishRead(image, options);
    return Result{};
}

Result FromRgba(std::vector<std::uint8_t>&& rgba, std::uint32_t width, std::uint32_t height,
                const ReadOptions& options, Image& image) {
    image = Image{};
    Result size = CheckDecodable(width, height);
    if (!size.ok()) return size;
    const std::size_t count = std::size_t{width} * height;
    if (rgba.size() != 4 * count)
        return Result{"pixels of another size than " + std::to_string(width) + " x " + std::to_string(height)};
    image.width = width;
    image.height = height;
    image.transparencyDropped = FlattenRgba(rgba.data(), count, options.background, rgba.data());
    rgba.resize(3 * count);
    image.rgb = std::move(rgba);
    FinishRead(image, options);
    return Result{};
}

}  // namespace picture
