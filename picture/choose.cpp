// The choice of reader, by the file's signature.
#include <cstring>

#include "picture/readers.h"

namespace picture {

namespace {

// The length test comes first, so memcmp never reads past the end: "WEBP" at 8 needs a file of at
// least 12 bytes, and a shorter or empty one is simply no match.
bool StartsWith(const std::vector<std::uint8_t>& file, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    return file.size() >= at + n && std::memcmp(file.data() + at, text, n) == 0;
}

// The reader the signature names.
Result Choose(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image) {
    if (StartsWith(file, 0, "\x89PNG\r\n\x1a\n")) return ReadPng(file, options, image);
    if (StartsWith(file, 0, "BM")) return ReadBmp(file, options, image);
    if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF) return ReadJpeg(file, options, image);
    if (StartsWith(file, 0, "GIF87a") || StartsWith(file, 0, "GIF89a")) return ReadGif(file, options, image);
    // RIFF is a container for other formats too, so the form name at byte 8 decides; bytes 4 to 7
    // hold a length and are not compared.
    if (StartsWith(file, 0, "RIFF") && StartsWith(file, 8, "WEBP")) return ReadWebp(file, options, image);
    // Classic TIFF and BigTIFF.
    if (StartsWith(file, 0, "II*\0") || StartsWith(file, 0, "MM\0*") || StartsWith(file, 0, "II+\0") ||
        StartsWith(file, 0, "MM\0+"))
        return ReadTiff(file, options, image);
    // The major brand at byte 8 alone picks the case; compatible brands further on are not looked
    // at. A brand not listed falls through to the last message.
    if (StartsWith(file, 4, "ftyp")) {
        // libheif reads a sequence's still image, if it has one, without the
        // colour information of its track.
        if (StartsWith(file, 8, "avis"))
            return Result{"AVIF image sequence (.avifs): not read here; save the frame you want as an AVIF or PNG"};
        if (StartsWith(file, 8, "avif")) return ReadHeif(file, options, image, "AVIF");
        for (const char* brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"})
            if (StartsWith(file, 8, brand)) return ReadHeif(file, options, image, "HEIC");
    }
    // Recognised, and named, but not read.
    if (StartsWith(file, 0, "BA")) return Result{"OS/2 bitmap array: not read here; save its picture as a plain BMP"};
    if (StartsWith(file, 0, "\xff\x0a") || StartsWith(file, 4, "JXL ")) return Result{"JPEG XL picture: not read here"};
    return Result{"not a picture this program reads (BMP, PNG, JPEG, GIF, WebP, TIFF, HEIC or AVIF)"};
}

}  // namespace

Result ReadPicture(const std::vector<std::uint8_t>& file, const ReadOptions& options, Image& image) {
    // Cleared here because several of the choices return without calling a reader, and the
    // caller's earlier picture must not remain beside their error.
    image = Image{};
    Result read = Choose(file, options, image);
    // Run on success only; a refusal goes back with the reader's own words.
    if (read.ok()) FinishRead(image, options);
    return read;
}

}  // namespace picture
