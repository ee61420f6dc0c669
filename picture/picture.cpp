// What every picture reader shares: the size limits, the palette index check,
// the pixel buffers and the note on transparency.
#include "picture/picture.h"

#include "eel/eel.h"
#include "picture/readers.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace picture {

Result CheckDecodable(std::uint64_t width, std::uint64_t height) {
    // Sides past 2^32 are refused before they are multiplied.
    if (width > 0xFFFFFFFFu || height > 0xFFFFFFFFu || width * height > kMaxPixels)
        return Refused("refused-too-many-pixels",
                       {std::to_string(width), std::to_string(height), std::to_string(kMaxPixels)});
    return Result{};
}

Result CheckSize(std::uint64_t width, std::uint64_t height) {
    constexpr auto kMaxSide = static_cast<std::uint64_t>(eel::kMaxSide);
    if (width > kMaxSide || height > kMaxSide)
        return Refused("refused-larger-than-ecg", {std::to_string(width), std::to_string(height), std::to_string(kMaxSide)});
    return CheckDecodable(width, height);
}

Result CheckIndices(const Image& image, std::size_t colours) {
    // The first bad pixel in row order is reported, its place worked back from i: in a picture 5
    // wide, pixel 7 is (2, 1).
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        if (image.pixels[i] >= colours)
            return Result{"pixel (" + std::to_string(i % image.width) + ", " + std::to_string(i / image.width) +
                          ") has index " + std::to_string(image.pixels[i]) + ", past the palette of " +
                          std::to_string(colours) + " colours"};
    }
    return Result{};
}

Result NotEnoughMemory(std::uint64_t width, std::uint64_t height) {
    return Refused("refused-no-memory", {std::to_string(width), std::to_string(height)});
}

// True only when both callbacks are set and the target is at least 1 x 1, no larger on either axis
// and smaller on one. A target of the same size gives false, as there is nothing to shrink.
bool ShrinksAsRead(const ReadOptions& options, std::size_t width, std::size_t height, std::size_t& toWidth,
                   std::size_t& toHeight) {
    if (!options.resampledSize || !options.shrinkRows) return false;
    // Zeroed first, so that a callback that sets nothing fails the test below. Both outputs are
    // overwritten even when the answer is then false.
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

void NewBuffer(std::vector<std::uint8_t>& buffer, std::size_t bytes) {
    buffer = {};
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(MADV_HUGEPAGE)
    // Asked of the pages wholly inside the buffer (a large one has its own
    // mapping) before they are first touched.
    constexpr std::size_t kLarge = std::size_t{2} << 20, kPage = 4096;
    if (bytes >= kLarge) {
        buffer.reserve(bytes);
        const auto at = reinterpret_cast<std::uintptr_t>(buffer.data());
        const std::uintptr_t begin = (at + kPage - 1) & ~std::uintptr_t{kPage - 1};
        const std::uintptr_t end = (at + bytes) & ~std::uintptr_t{kPage - 1};
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
    buffer.resize(bytes);
}

namespace {

// bytesPerPixel zero bytes for each of width x height pixels.
Result AllocatePixels(std::vector<std::uint8_t>& bytes, std::size_t width, std::size_t height,
                      std::size_t bytesPerPixel) {
    Result size = CheckDecodable(width, height);
    if (!size.ok()) return size;
    try {
        NewBuffer(bytes, width * height * bytesPerPixel);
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
    // Going upwards is what makes working in place possible: pixel 1 is read from bytes 4 to 7 and
    // written to bytes 3 to 5. Going downwards, pixel 2 would be written to bytes 6 to 8, over the
    // alpha of pixel 1.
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
        // Each channel is rounded to the nearest level: 200 at alpha 128 on a background of 0 is
        // (25600 + 127) / 255, which gives 100.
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
    // The new buffer is obtained before anything in image changes, so a failure leaves it indexed
    // and whole. For the loop below, pixels must hold no more than width x height indices.
    Result room = AllocateRgb(rgb, image.width, image.height);
    if (!room.ok()) return room;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        // The palette has 256 entries, so no byte value can index past it.
        const Rgb& c = image.palette[image.pixels[i]];
        rgb[3 * i] = c.red;
        rgb[3 * i + 1] = c.green;
        rgb[3 * i + 2] = c.blue;
    }
    // Filling rgb is what makes trueColour() true; pixels is emptied so that one form of the
    // picture remains.
    image.pixels = {};
    image.rgb = std::move(rgb);
    return Result{};
}

Result AsOnTheMonitor(const Image& shown, double aspect, unsigned zoom, Image& out) {
    // out is cleared before shown is read, so the two must not be the same picture.
    out = Image{};
    // Written as !(aspect > 0) so that a NaN is refused along with zero and negative values.
    if (shown.width == 0 || shown.height == 0 || zoom == 0 || !(aspect > 0)) return Result{"nothing to show"};
    const double wide = static_cast<double>(shown.width) * zoom * aspect;
    // The limits are tested in floating point, before the sizes are narrowed to 32 bits: neither
    // side may exceed 524280.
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
            // For 3 pixels widened to 4, x = 0 lies at -0.125 and takes pixel 0 unblended; x = 1
            // lies at 0.625, so it is pixel 0 plus 0.625 of the step to pixel 1; x = 3 lies at
            // 2.125, where b is held at the last pixel and the blend gives pixel 2 itself.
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
        // Blending runs along the row only. Vertically the finished row is repeated zoom times, so
        // it is computed once.
        for (unsigned k = 0; k < zoom; ++k)
            std::memcpy(&out.rgb[(std::size_t{y} * zoom + k) * w * 3], row.data(), row.size());
    }
    return Result{};
}

Format FormatOf(const std::uint8_t* b, std::size_t size) {
    auto at = [&](std::size_t from, const char* text) {
        const std::size_t n = std::strlen(text);
        return size >= from + n && std::memcmp(b + from, text, n) == 0;
    };
    if (at(0, "\x89PNG\r\n\x1a\n")) return Format::kPng;
    if (at(0, "BM")) return Format::kBmp;
    if (size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Format::kJpeg;
    if (at(0, "GIF87a") || at(0, "GIF89a")) return Format::kGif;
    if (at(0, "RIFF") && at(8, "WEBP")) return Format::kWebp;
    // Classic TIFF and BigTIFF.
    if (size >= 4 && ((at(0, "II") && (b[2] == '*' || b[2] == '+') && b[3] == 0) ||
                      (at(0, "MM") && b[2] == 0 && (b[3] == '*' || b[3] == '+'))))
        return Format::kTiff;
    if (at(4, "ftyp")) return Format::kHeif;
    return Format::kUnknown;
}

namespace {

// Walks the marker segments of a JPEG's header (after its SOI) up to its
// first scan or its end: segment(marker, at, length) for each that has a
// length (at: where its marker is; length: its own, the two length bytes
// counted), which returns false to stop there. Fill bytes and markers of no
// length are passed over. False when a byte that should begin a marker does
// not, or a length before the scan is below 2.
template <class Segment>
bool WalkJpegHeader(const std::uint8_t* b, std::size_t size, Segment segment) {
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
        if (marker == 0xD9 || marker == 0xDA) return true;  // the end, or the data
        const std::size_t length = std::size_t{b[at + 2]} << 8 | b[at + 3];
        if (length < 2) return false;
        if (!segment(marker, at, length)) return true;
        at += 2 + length;
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> EmbeddedRgbProfile(const std::uint8_t* b, std::size_t size) {
    std::vector<std::uint8_t> profile;
    const Format format = FormatOf(b, size);
    if (format == Format::kJpeg) {
        // APP2 "ICC_PROFILE\0", its sequence number and count, then its part;
        // every part before the frame's data.
        std::vector<std::vector<std::uint8_t>> parts;
        bool whole = true;
        const bool walked = WalkJpegHeader(b, size, [&](unsigned marker, std::size_t at, std::size_t length) {
            if (at + 2 + length > size) return whole = false;
            if (marker == 0xE2 && length >= 16 && std::memcmp(b + at + 4, "ICC_PROFILE\0", 12) == 0) {
                const unsigned sequence = b[at + 16], count = b[at + 17];
                if (sequence == 0 || count == 0 || sequence > count) return whole = false;
                if (parts.size() < count) parts.resize(count);
                parts[sequence - 1].assign(b + at + 18, b + at + 2 + length);
            }
            return true;
        });
        if (!walked || !whole) return {};
        for (const auto& part : parts) {
            if (part.empty()) return {};
            profile.insert(profile.end(), part.begin(), part.end());
        }
    }
    // The profile's colour space, in its header.
    if (profile.size() < 128 || (std::memcmp(profile.data() + 16, "RGB ", 4) != 0 &&
                                 std::memcmp(profile.data() + 16, "GRAY", 4) != 0))
        return {};
    return profile;
}

bool StoredSize(const std::uint8_t* b, std::size_t size, std::uint64_t& width, std::uint64_t& height) {
    auto le16 = [&](std::size_t at) { return std::uint64_t{b[at]} | std::uint64_t{b[at + 1]} << 8; };
    auto le32 = [&](std::size_t at) { return le16(at) | le16(at + 2) << 16; };
    const Format format = FormatOf(b, size);
    if (size >= 24 && format == Format::kPng) {
        width = Big32(b + 16);
        height = Big32(b + 20);
        return true;
    }
    if (size >= 10 && format == Format::kGif) {
        width = le16(6);
        height = le16(8);
        return true;
    }
    // A BMP's size only from a whole header, as its reader takes it: bytes
    // that end inside the header are refused by the reader for that.
    if (size >= 26 && format == Format::kBmp && le32(14) >= 12 && 14 + le32(14) <= size) {
        const bool os2 = le32(14) == 12;
        width = os2 ? le16(18) : le32(18);
        const std::uint64_t h = os2 ? le16(20) : le32(22);
        height = !os2 && (h & 0x80000000u) ? 0x100000000u - h : h;  // top-down: negative
        return true;
    }
    if (size >= 31 && format == Format::kWebp) {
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
    bool found = false;
    const bool walked = WalkJpegHeader(b, size, [&](unsigned marker, std::size_t at, std::size_t length) {
        // Start of frame: SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
        if (marker < 0xC0 || marker > 0xCF || marker == 0xC4 || marker == 0xC8 || marker == 0xCC) return true;
        if (at + 9 <= size && length >= 7) {
            height = std::uint32_t{b[at + 5]} << 8 | b[at + 6];
            width = std::uint32_t{b[at + 7]} << 8 | b[at + 8];
            found = width != 0 && height != 0;
        }
        return false;
    });
    return walked && found;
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
    // The callback was asked about the upright picture; swapping its answer back lets tw and th be
    // compared with the stored sides.
    if (turned) std::swap(tw, th);
    unsigned chosen = 1;
    for (unsigned n = 2; n <= 8; n *= 2) {
        // Sides are rounded up, as libjpeg does when it scales. For 4000 x 3000 to become 900 x
        // 675, a half gives 2000 x 1500, at least 1800 x 1350, and is chosen; a quarter gives 1000
        // x 750 and is not.
        const std::uint64_t sw = (w + n - 1) / n, sh = (h + n - 1) / n;
        const bool within = sw * sh <= kMaxPixels;
        // The second half serves pictures over the limit: chosen == 1 makes it take the first
        // scale that fits, and only the first half can then go smaller. 40000 x 30000 is still too
        // large at a half and fits at a quarter. If not even an eighth fits, 1 is returned.
        if ((sw >= 2 * tw && sh >= 2 * th && within) || (w * h > kMaxPixels && within && chosen == 1)) chosen = n;
    }
    return chosen;
}

std::string ColourText(const Rgb& colour) {
    // Eight bytes hold the #, six digits and the closing zero.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.red, colour.green, colour.blue);
    return text;
}

bool Note::operator==(const Note& other) const {
    return ((code == nullptr) == (other.code == nullptr)) && (code == nullptr || std::strcmp(code, other.code) == 0) &&
           args == other.args;
}

void FinishRead(Image& image, const ReadOptions& options) {
    if (!image.transparencyDropped) return;
    image.notes.insert(image.notes.begin(), Note{"note-transparency", {ColourText(options.background)}});
}

Result FromRgba(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, const ReadOptions& options,
                Image& image) {
    // image is emptied before the pixels are read, so rgba must not point into it. When the
    // allocation fails, image stays empty.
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
    // The flattening below trusts count, so a buffer of any other size is refused first. After
    // either refusal rgba still holds its pixels.
    if (rgba.size() != 4 * count)
        return Result{"pixels of another size than " + std::to_string(width) + " x " + std::to_string(height)};
    image.width = width;
    image.height = height;
    image.transparencyDropped = FlattenRgba(rgba.data(), count, options.background, rgba.data());
    // Cut to size only after flattening, when the first 3 bytes a pixel hold the picture.
    // Shrinking a vector does not reallocate, so no second buffer is needed.
    rgba.resize(3 * count);
    image.rgb = std::move(rgba);
    FinishRead(image, options);
    return Result{};
}

}  // namespace picture
