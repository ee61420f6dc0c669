// Orientation: the EXIF tag (read with libexif) that JPEG, PNG and WebP
// pictures carry, and TIFF's own tag, which numbers the same eight ways.
#include <libexif/exif-data.h>

#include <cctype>
#include <cstring>
#include <new>

#include "picture/readers.h"

namespace picture {

// Reads an orientation number from metadata and turns decoded pixels to match it. Raw profile text
// is turned from hexadecimal into bytes and handed to the same EXIF parser that takes binary
// blocks, so both routes share its checks. Whatever cannot be read yields 1, which the turning
// step treats as nothing to do, so bad metadata never fails a picture here. The turn itself can
// fail only for want of memory.
int ExifOrientation(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size < 8 || size > 0xFFFFFFu) return 1;
    // libexif takes a block that starts with "Exif\0\0": a bare TIFF header
    // (PNG's eXIf) is given one.
    std::vector<std::uint8_t> block;
    if (std::memcmp(data, "Exif\0\0", 6) != 0) {
        try {
            block.assign(data, data + size);
            block.insert(block.begin(), {'E', 'x', 'i', 'f', 0, 0});
        } catch (const std::bad_alloc&) {
            return 1;
        }
        // data now points into block, which therefore has to outlive the parsing below.
        data = block.data();
        size = block.size();
    }
    ExifData* exif = exif_data_new_from_data(data, static_cast<unsigned int>(size));
    if (exif == nullptr) return 1;
    int orientation = 1;
    if (ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
        // The type and size are checked before two bytes are read, in the byte order the block
        // declares.
        if (entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2)
            orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
    }
    exif_data_unref(exif);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

int RawProfileOrientation(const char* text, std::size_t size) {
    // "\nexif\n    LENGTH\nHEX..." with the hexadecimal digits broken into lines.
    std::size_t at = 0;
    auto skipSpace = [&] {
        while (at < size && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    };
    skipSpace();
    while (at < size && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;  // the profile's name
    skipSpace();
    std::size_t length = 0;
    // Stopping at 0x1000000 keeps the product from overflowing; a number cut off there is refused
    // by the next test.
    while (at < size && std::isdigit(static_cast<unsigned char>(text[at])) && length < 0x1000000)
        length = length * 10 + static_cast<std::size_t>(text[at++] - '0');
    if (length == 0 || length >= 0x1000000) return 1;
    std::vector<std::uint8_t> bytes;
    try {
        bytes.reserve(length);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    // The first digit of a pair waits here, -1 meaning none: "4d" stores 4, then pushes 4 << 4 |
    // 13 = 77.
    int high = -1;
    for (; at < size && bytes.size() < length; ++at) {
        const char c = text[at];
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (std::isspace(static_cast<unsigned char>(c))) continue;
        else return 1;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return ExifOrientation(bytes.data(), bytes.size());
}

// The picture is changed only once the turned copy is complete, so a refusal leaves it as it was.
Result Orient(Image& image, int orientation) {
    if (orientation <= 1 || orientation > 8) return Result{};
    std::vector<std::uint8_t>& bytes = image.trueColour() ? image.rgb : image.pixels;
    const std::size_t n = image.trueColour() ? 3 : 1;  // bytes a pixel
    const std::size_t width = image.width, height = image.height;
    const bool swap = orientation >= 5;
    const std::size_t outWidth = swap ? height : width;
    std::vector<std::uint8_t> out;
    try {
        out.resize(bytes.size());
    } catch (const std::bad_alloc&) {
        return Refused("refused-no-memory-to-turn", {std::to_string(width), std::to_string(height)});
    }
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            std::size_t tx = x, ty = y;  // where (x, y) of the stored picture is shown
            // Orientation 6 on a picture 3 wide and 2 high: outWidth is 2, (0, 0) goes to (1, 0),
            // the top right, and (2, 1) to (0, 2), the bottom left, a quarter turn clockwise.
            switch (orientation) {
                case 2: tx = width - 1 - x; break;
                case 3: tx = width - 1 - x, ty = height - 1 - y; break;
                case 4: ty = height - 1 - y; break;
                case 5: tx = y, ty = x; break;
                case 6: tx = height - 1 - y, ty = x; break;
                case 7: tx = height - 1 - y, ty = width - 1 - x; break;
                case 8: tx = y, ty = width - 1 - x; break;
                default: break;
            }
            std::memcpy(&out[n * (ty * outWidth + tx)], &bytes[n * (y * width + x)], n);
        }
    }
    bytes = std::move(out);
    // Orientations 5 to 8 exchange the axes, so the sides must follow the new row length.
    if (swap) {
        image.width = static_cast<std::uint32_t>(height);
        image.height = static_cast<std::uint32_t>(width);
    }
    return Result{};
}

}  // namespace picture
