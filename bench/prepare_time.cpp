// The host's side of a save (host::Prepare: the shrink for a screen, if
// asked, and the reduction) timed alone, in-process, for comparing the
// native build with the page's WebAssembly build of the same code:
// prepare-time RGB_FILE WIDTH HEIGHT ROUNDS [SCREEN]
// RGB_FILE: WIDTH x HEIGHT x 3 bytes, rows from the top (ImageMagick's
// `convert PICTURE -depth 8 rgb:RGB_FILE`); SCREEN: as eel-save's --screen.
// Prints the least and the median of the rounds' seconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/host.h"
#include "host/options.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: prepare-time RGB_FILE WIDTH HEIGHT ROUNDS [SCREEN]\n");
        return 2;
    }
    const auto width = static_cast<std::uint32_t>(std::atol(argv[2]));
    const auto height = static_cast<std::uint32_t>(std::atol(argv[3]));
    const int rounds = std::max(1, std::atoi(argv[4]));
    std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
    std::FILE* file = std::fopen(argv[1], "rb");
    const bool read = file != nullptr && std::fread(rgb.data(), 1, rgb.size(), file) == rgb.size();
    if (file != nullptr) std::fclose(file);
    if (!read || rgb.empty()) {
        std::fprintf(stderr, "prepare-time: cannot read %u x %u pixels from %s\n", width, height, argv[1]);
        return 1;
    }
    host::SaveOptions options;
    if (argc > 5 && !host::SetOption(options, "screen", argv[5]).empty()) {
        std::fprintf(stderr, "prepare-time: not a screen: %s\n", argv[5]);
        return 2;
    }
    const host::Treatment treatment = host::ToTreatment(options);
    std::vector<double> seconds;
    for (int round = 0; round < rounds; ++round) {
        picture::Image image;
        image.width = width;
        image.height = height;
        image.rgb = rgb;
        const auto started = std::chrono::steady_clock::now();
        const host::Prepared prepared = host::Prepare(image, treatment);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (!prepared.check.ok()) {
            std::fprintf(stderr, "prepare-time: %s\n", prepared.check.error.c_str());
            return 1;
        }
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("least %.4f s, median %.4f s\n", seconds.front(), seconds[seconds.size() / 2]);
    return 0;
}
