// eel-view: reads an ECG image file and the EPL palette file beside it and
// writes a PNG of the picture as the X680x0 shows it.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/common/paths.h"
#include "tools/picture/eel_read.h"

namespace {

constexpr const char kUsage[] = "usage: eel-view IMAGE.ECG [-o PREVIEW.png]\n";

int Usage(const char* why) {
    std::fprintf(stderr, "eel-view: %s\n%s", why, kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // File names are in the encoding of the user's locale.
    std::setlocale(LC_CTYPE, "");
    std::string image, preview;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "-o") {
            if (++i >= argc) return Usage("-o needs a file name");
            preview = argv[i];
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage(("unknown option " + arg).c_str());
        } else if (image.empty()) {
            image = arg;
        } else {
            return Usage("one image file at a time");
        }
    }
    if (image.empty()) return Usage("no image file given");
    const std::string palette = tools::PalettePathFor(image);
    if (preview.empty()) preview = tools::WithExtension(image, "png");

    if (tools::SameFile(preview, image) || tools::SameFile(preview, palette)) {
        std::fprintf(stderr, "eel-view: %s: the preview %s would write over the file it shows\n", image.c_str(),
                     preview.c_str());
        return 1;
    }
    std::vector<std::uint8_t> ecg, epl;
    if (!picture::ReadWholeFile(image, ecg)) {
        std::fprintf(stderr, "eel-view: %s: cannot read: %s\n", image.c_str(), std::strerror(errno));
        return 1;
    }
    if (!picture::ReadWholeFile(palette, epl)) {
        std::fprintf(stderr, "eel-view: %s: cannot read its palette file %s: %s\n", image.c_str(), palette.c_str(),
                     std::strerror(errno));
        return 1;
    }
    picture::Image picture;
    picture::Result read = picture::ReadEelPair(ecg, epl, picture);
    if (!read.ok()) {
        std::fprintf(stderr, "eel-view: %s: %s\n", image.c_str(), read.error.c_str());
        return 1;
    }
    if (picture.width == 0 || picture.height == 0) {
        std::fprintf(stderr, "eel-view: %s: the picture is empty (%u x %u): no preview\n", image.c_str(), picture.width,
                     picture.height);
        return 1;
    }
    picture::Result written = picture::WritePalettePng(preview, picture);
    if (!written.ok()) {
        std::fprintf(stderr, "eel-view: %s\n", written.error.c_str());
        return 1;
    }
    std::printf("%s: %u x %u with %s, preview written to %s\n", image.c_str(), picture.width, picture.height,
                palette.c_str(), preview.c_str());
    return 0;
}
