// eel-save: a host of our own. It loads the plug-in as the host does, fills
// the host's records for each picture and has the plug-in save it.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "eel/eel.h"
#include "platform/posix/cp932.h"
#include "platform/posix/msgbox_standin.h"
#include "plugin/plugin.h"
#include "tools/common/paths.h"
#include "tools/picture/picture.h"

namespace {

constexpr const char kUsage[] =
    "usage: eel-save [--yes | --no] [--plugin PATH] [-o IMAGE.ECG] PICTURE...\n"
    "       eel-save [--plugin PATH] --info\n"
    "Saves each BMP or PNG picture of 256 colours or fewer as an ECG image file\n"
    "(PICTURE's name with .ECG, or IMAGE.ECG) and an EPL palette file beside it.\n"
    "  --yes, --no     answer the question before a palette file is replaced\n"
    "  --plugin PATH   the plug-in to load (default: " VOSTREL_PLUGIN_FILE
    " beside eel-save)\n"
    "  --info          print what the plug-in says of itself\n";

using EncodeFunction = std::int32_t (*)(const char*, const EncodeRecord*);
using InfoFunction = std::int32_t (*)(InfoRecord*);

struct Plugin {
    EncodeFunction encode = nullptr;
    InfoFunction info = nullptr;
};

int Usage(const std::string& why) {
    std::fprintf(stderr, "eel-save: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// The folder of this program: from /proc where there is one, else from argv[0].
std::string BesideThisProgram(const char* argv0, const char* name) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = argv0;
    if (length > 0) {
        self[length] = '\0';
        dir = self;
    }
    const std::size_t slash = dir.rfind('/');
    return (slash == std::string::npos ? std::string(".") : dir.substr(0, slash)) + "/" + name;
}

// Loads the plug-in and finds both functions by their exact names.
bool Load(const std::string& path, Plugin& plugin) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "eel-save: cannot load the plug-in %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    plugin.encode = reinterpret_cast<EncodeFunction>(dlsym(module, "_QVEncode"));
    plugin.info = reinterpret_cast<InfoFunction>(dlsym(module, "_QVGetInfo"));
    const char* missing = plugin.encode == nullptr ? "_QVEncode" : plugin.info == nullptr ? "_QVGetInfo" : nullptr;
    if (missing != nullptr) {
        std::fprintf(stderr, "eel-save: %s is not a save plug-in: it has no function %s\n", path.c_str(), missing);
        return false;
    }
    return true;
}

int PrintInfo(const Plugin& plugin) {
    InfoRecord record{};
    if (plugin.info(&record) != 1) {
        std::fprintf(stderr, "eel-save: the plug-in's _QVGetInfo failed\n");
        return 1;
    }
    const struct {
        const char* label;
        const char* text;
    } lines[] = {{"name", record.name},     {"type", record.typeLabel},  {"extension", record.extension},
                 {"credit", record.credit}, {"version", record.version}, {"description", record.description}};
    for (const auto& line : lines)
        std::printf("%-12s %s\n", line.label, platform::Cp932ToUtf8(line.text ? line.text : "").c_str());
    std::printf("%-12s 0x%04X\n", "kind", record.kind);
    return 0;
}

// Hands one picture to the plug-in as the host would: a bitmap header with
// the palette after it, and a bottom-up buffer of unpadded rows.
bool SaveOne(const Plugin& plugin, const std::string& source, const std::string& target) {
    if (tools::SameFile(source, target) || tools::SameFile(source, tools::PalettePathFor(target))) {
        std::fprintf(stderr, "eel-save: %s: saving as %s would write over the picture itself\n", source.c_str(),
                     target.c_str());
        return false;
    }
    std::vector<std::uint8_t> file;
    if (!picture::ReadWholeFile(source, file)) {
        std::fprintf(stderr, "eel-save: %s: cannot read: %s\n", source.c_str(), std::strerror(errno));
        return false;
    }
    picture::Image image;
    picture::Result read = picture::ReadPicture(file, image);
    if (!read.ok()) {
        std::fprintf(stderr, "eel-save: %s: %s\n", source.c_str(), read.error.c_str());
        return false;
    }
    file.clear();
    file.shrink_to_fit();

    eel::HostBitmap bitmap{};
    bitmap.header.size = sizeof bitmap.header;
    bitmap.header.width = static_cast<std::int32_t>(image.width);
    bitmap.header.height = static_cast<std::int32_t>(image.height);
    bitmap.header.planes = 1;
    bitmap.header.bitCount = 8;
    bitmap.header.sizeImage = static_cast<std::uint32_t>(image.pixels.size());
    bitmap.header.clrUsed = eel::kPaletteEntries;
    for (std::size_t i = 0; i < bitmap.palette.size(); ++i)
        bitmap.palette[i] = eel::RgbQuad{image.palette[i].blue, image.palette[i].green, image.palette[i].red, 0};

    std::vector<std::uint8_t> bottomUp;
    picture::Result room = picture::Allocate(bottomUp, image.width, image.height);
    if (!room.ok()) {
        std::fprintf(stderr, "eel-save: %s: %s\n", source.c_str(), room.error.c_str());
        return false;
    }
    const std::size_t w = image.width;
    for (std::size_t y = 0; y < image.height; ++y)
        std::memcpy(bottomUp.data() + (image.height - 1 - y) * w, image.pixels.data() + y * w, w);

    const eel::HostBitmap* header = &bitmap;
    const std::uint8_t* pixels = bottomUp.data();
    const EncodeRecord record{kEncodeRecordSize, {0, 0, 0, 0}, &header, &pixels};
    if (plugin.encode(target.c_str(), &record) != 1) {
        std::fprintf(stderr, "eel-save: %s: not saved\n", source.c_str());
        return false;
    }
    std::printf("%s: saved %s and %s (%u x %u)\n", source.c_str(), target.c_str(),
                tools::PalettePathFor(target).c_str(), image.width, image.height);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // File names are in the encoding of the user's locale.
    std::setlocale(LC_CTYPE, "");
    int answer = 0;
    bool info = false;
    std::string pluginPath, output;
    std::vector<std::string> pictures;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--yes" || arg == "--no") {
            const int chosen = arg == "--yes" ? IDYES : IDNO;
            if (answer != 0 && answer != chosen) return Usage("--yes and --no exclude each other");
            answer = chosen;
        } else if (arg == "--info") {
            info = true;
        } else if (arg == "--plugin" || arg == "-o") {
            if (++i >= argc) return Usage(arg + " needs a file name");
            (arg == "-o" ? output : pluginPath) = argv[i];
        } else if (arg == "--") {
            pictures.insert(pictures.end(), argv + i + 1, argv + argc);
            break;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage("unknown option " + arg);
        } else {
            pictures.push_back(arg);
        }
    }
    if (info && (!pictures.empty() || !output.empty() || answer != 0)) return Usage("--info takes no pictures");
    if (!info && pictures.empty()) return Usage("no picture given");
    if (!output.empty() && pictures.size() != 1) return Usage("-o names the image file of one picture only");

    Plugin plugin;
    if (!Load(pluginPath.empty() ? BesideThisProgram(argv[0], VOSTREL_PLUGIN_FILE) : pluginPath, plugin)) return 1;
    if (info) return PrintInfo(plugin);

    // The plug-in's boxes go to standard error; --yes or --no answers the
    // replace question, else it is asked on the terminal (No without one).
    SetMessageBoxAnswer(answer);
    bool allSaved = true;
    for (const std::string& source : pictures) {
        const std::string target = output.empty() ? tools::ImagePathFor(source) : output;
        if (!SaveOne(plugin, source, target)) allSaved = false;
    }
    return allSaved ? 0 : 1;
}
