/*
 * Writes a 256-colour host bitmap as an EEL palette file and an EEL image file, and holds the file
 * name rules that go with them. Both writers put out the body first and then two end blocks
 * through one shared helper, giving up at the first failed write. They work on a FILE the caller
 * has opened and leave closing it to the caller. No state is kept between calls.
 */
#include "eel/eel.h"

#include <cstring>

namespace eel {
namespace {

constexpr bool IsSeparator(unsigned char c) {
    return c == '\\' || c == '/';
}

// The structs hold only byte arrays, so they can be written as they lie in memory on any machine.
bool WriteEndBlocks(std::FILE* file, const InfoBlock& info, const TypeTrailer& trailer) {
    return std::fwrite(&info, sizeof info, 1, file) == 1 && std::fwrite(&trailer, sizeof trailer, 1, file) == 1;
}

}  // namespace

std::size_t Cp932CharacterLength(const char* text) {
    const auto c = static_cast<unsigned char>(text[0]);
    const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    // The bytes 83 5C are one character of length 2, although 5C alone is a backslash. A lead byte
    // just before the terminator counts as 1, so a scan cannot step past the end.
    return lead && text[1] != '\0' ? 2 : 1;
}

bool ReplaceExtension(const char* source, char* destination, std::size_t capacity, const char* extension,
                      CharacterLength characterLength) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t componentStart = 0;
    std::size_t dot = kNone;
    std::size_t i = 0;
    while (source[i] != '\0') {
        const auto c = static_cast<unsigned char>(source[i]);
        const std::size_t length = characterLength(source + i);
        if (length > 1) {
            // A multibyte character; a length that would reach the terminator
            // is not trusted, and the byte counts alone.
            std::size_t k = 1;
            while (k < length && source[i + k] != '\0') ++k;
            if (k == length) {
                i += length;
                continue;
            }
        }
        if (IsSeparator(c)) {
            componentStart = i + 1;
            // Forgets dots in directory names: "a.b/pic" becomes "a.b/pic.EPL", not "a.EPL".
            dot = kNone;
        } else if (c == '.' && i > componentStart) {
            dot = i;
        }
        ++i;
    }
    const std::size_t stem = dot != kNone ? dot : i;
    const std::size_t extensionLength = std::strlen(extension);
    // The result needs stem + 1 + extensionLength + 1 bytes. "pic.ECG" to "pic.EPL" is 3 + 1 + 3 +
    // 1, so a capacity of 8 fits and 7 does not.
    if (capacity == 0 || stem + 1 + extensionLength >= capacity) {
        if (capacity != 0) destination[0] = '\0';
        return false;
    }
    std::memcpy(destination, source, stem);
    destination[stem] = '.';
    // The extra byte copied is the extension's terminator, which ends the whole path.
    std::memcpy(destination + stem + 1, extension, extensionLength + 1);
    return true;
}

bool WritePaletteFile(std::FILE* file, const HostBitmap* header) {
    std::array<std::uint8_t, kPaletteBodySize> body;
    for (int i = 0; i < kPaletteEntries; ++i) {
        const RgbQuad& entry = header->palette[static_cast<std::size_t>(i)];
        const X68Color word = ToX68Color(entry.blue, entry.green, entry.red);
        // High byte first, as the format requires. Pure red gives the word 07C0, stored as 07 then
        // C0.
        body[2 * static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> 8);
        body[2 * static_cast<std::size_t>(i) + 1] = static_cast<std::uint8_t>(word & 0xFF);
    }
    return std::fwrite(body.data(), body.size(), 1, file) == 1 &&
           WriteEndBlocks(file, PaletteInfoBlock(), MakeTypeTrailer(kPaletteFile));
}

bool WriteImageFile(std::FILE* file, const HostBitmap* header, const std::uint8_t* pixels) {
    const std::int32_t w = header->header.width;
    const std::int32_t h = header->header.height;
    const auto width = static_cast<std::size_t>(w);
    const auto rows = static_cast<std::size_t>(RowCount(h));
    // A positive height stores the bottom row first, so the file's first row
    // is the buffer's last; a negative (top-down) height is already in order.
    if (width > 0) {
        for (std::size_t r = 0; r < rows; ++r) {
            // With 3 rows, a height of 3 reads buffer rows 2, 1, 0, and a height of -3 reads 0, 1,
            // 2.
            const std::size_t k = h > 0 ? rows - 1 - r : r;
            if (std::fwrite(pixels + k * width, 1, width, file) != width) return false;
        }
    }
    return WriteEndBlocks(file, ImageInfoBlock(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows)),
                          MakeTypeTrailer(kImageFile));
}

bool SameIgnoringAsciiCase(const char* a, const char* b) {
    auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) return false;
    // At least one name has ended here, so they are equal only if both have: "pic" and "pic1"
    // differ.
    return *a == *b;
}

}  // namespace eel
