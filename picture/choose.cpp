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
    switch (FormatOf(file.data(), file.size())) {
        case Format::kPng: return ReadPng(file, options, image);
        case Format::kBmp: return ReadBmp(file, options, image);
        case Format::kJpeg: return ReadJpeg(file, options, image);
        case Format::kGif: return ReadGif(file, options, image);
        case Format::kWebp: return ReadWebp(file, options, image);
        case Format::kTiff: return ReadTiff(file, options, image);
        case Format::kHeif:
            // libheif reads a sequence's still image, if it has one, without
            // the colour information of its track.
            if (StartsWith(file, 8, "avis"))
                return Refused("refused-avif-sequence");
            if (StartsWith(file, 8, "avif")) return ReadHeif(file, options, image, "AVIF");
            for (const char* brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "mif3"})
                if (StartsWith(file, 8, brand)) return ReadHeif(file, options, image, "HEIC");
            break;
        case Format::kUnknown: break;
    }
    // Recognised, and named, but not read.
    if (StartsWith(file, 0, "BA")) return Refused("refused-os2-array");
    if (StartsWith(file, 0, "\xff\x0a") || StartsWith(file, 4, "JXL ")) return Refused("refused-jpeg-xl");
    return Refused("refused-not-a-picture");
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
