// eel-view: reads an ECG image file and the EPL palette file beside it and
// writes a PNG of the picture as the X680x0 shows it. It asks no questions:
// an existing file is replaced only when --force says so.
#include <dirent.h>
#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "eel/eel.h"
#include "host/cli.h"
#include "host/messages.h"
#include "host/paths.h"
#include "host/replace.h"
#include "host/x68k_names.h"
#include "host/xdf.h"
#include "picture/picture.h"

namespace {

// The rows are plain text, not derived from kOptions in main, so an option added or changed there
// has to be changed in the synopsis and the rows by hand. Each row pairs the English text with the
// Japanese.
std::string Help() {
    const std::string synopsis =
        "usage: eel-view [--force | --yes] [--aspect W:H] [--zoom N] [-o PREVIEW.png | -o - | -o FOLDER] [--] IMAGE.ECG...\n"
        "       eel-view --disk [--force] [--aspect W:H] [--zoom N] [-o FOLDER] NAME.XDF...\n"
        "       eel-view --help | --version\n";
    const host::BothLanguages about{
        "Reads each IMAGE.ECG and the EPL palette file beside it and writes a PNG of the picture as the X680x0 shows it "
        "(default: IMAGE.ECG.png).",
        "各 IMAGE.ECG とその隣の EPL パレットファイルを読み、X680x0 での見え方の PNG を書き出します（既定：IMAGE.ECG.png）。"};
    const std::vector<host::HelpRow> rows = {
        {"-o, --output=PREVIEW",
         "where the PNG of the one image file given goes (-: standard output); a folder (existing, or ending in /) "
         "takes every preview",
         "一つだけ指定した画像ファイルの PNG の書き出し先（-：標準出力）。フォルダー（既存のもの、または / で終わるもの）"
         "なら、すべてのプレビューをそこに"},
        {"-f, --force, -y, --yes", "replace an existing PNG", "既存の PNG を置き換える"},
        {"--aspect=W:H",
         "show the picture as the monitor does: its pixels W:H (4:3 for the 256-colour screens), blended",
         "モニターでの見え方で表示する：画素を W:H（256 色の画面では 4:3）にし、混ぜ合わせます"},
        {"--zoom=N", "magnify the preview N times (1 to 8)", "プレビューを N 倍に拡大する（1 から 8）"},
        {"--disk",
         "list the pairs on 2HD disk images and write a preview of each (beside the image, or in FOLDER); NAME.XDF "
         "stands for its whole set (NAME-2.XDF ...)",
         "2HD ディスクイメージのペアを一覧にし、それぞれのプレビューを書き出す（イメージの隣か FOLDER に）。NAME.XDF "
         "はその組全体（NAME-2.XDF …）を表します"},
        {"-h, --help", "print this help", "このヘルプを表示する"},
        {"--version", "print the program's name and the project's version", "プログラムの名前とプロジェクトのバージョンを表示する"},
    };
    return host::HelpPage(synopsis, about, rows,
                          {"Exit status: 0 preview written, 1 not written, 2 usage error.",
                           "終了ステータス：0 プレビューを書き出した、1 書き出さなかった、2 使い方の誤り。"});
}

// Returns the exit status for a usage error, so that main can end with "return Usage(...)".
// Nothing goes to standard output, which may be carrying a PNG.
int Usage(const std::string& why) {
    std::fprintf(stderr, "eel-view: %s\n%s\n", why.c_str(), host::SayOnCommandLine(host::Message{"usage-try-help", {"eel-view"}}).c_str());
    return 2;
}

// Returns 1 for the caller to return at once, as View does, or to keep in a status while it goes
// on with the next pair, as ViewDisk does.
int Fail(const std::string& image, const std::string& why) {
    std::fprintf(stderr, "eel-view: %s: %s\n", image.c_str(), why.c_str());
    return 1;
}

bool Exists(const std::string& path) {
    struct stat info;
    // lstat does not follow a symbolic link, so a link whose target is gone still counts as
    // existing and is not replaced without --force. A path that cannot be examined counts as
    // absent.
    return lstat(path.c_str(), &info) == 0;
}

// Files from FAT or X680x0 media often arrive with their names in lower case:
// when the derived palette file is missing, one whose name differs from it in
// the case of ASCII letters only. Empty when there is none.
std::string FindIgnoringCase(const std::string& path) {
    const std::string folder = host::FolderOf(path), name = host::BaseName(path);
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened gives the same empty answer as one without a match; View then
    // tries the derived name and reports why that could not be read.
    if (dir == nullptr) return {};
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        const std::string candidate = entry->d_name;
        // readdir gives names in no fixed order, so the smallest in byte order is kept to make the
        // choice repeatable: with both sky.epl and SKY.epl present, SKY.epl is taken, since 'S'
        // sorts before 's'.
        if (host::SameIgnoringAsciiCase(candidate, name) && (found.empty() || candidate < found)) found = candidate;
    }
    closedir(dir);
    if (found.empty()) return {};
    // A path given without a folder gets back a bare name, so the palette is named in messages the
    // way the image was given.
    return path.find('/') == std::string::npos ? found : folder + "/" + found;
}

// How the preview shows the picture: pixel for pixel, or as the monitor
// shows it (its pixels widened by aspect, magnified zoom times).
struct Look {
    // A pixel's width divided by its height: 4:3 gives about 1.333, and 1.0 leaves the pixels
    // square.
    double aspect = 1.0;
    unsigned zoom = 1;
};

// A line of the catalogue, in the locale's language.
std::string Said(const char* code, std::vector<std::string> args) {
    return host::SayOnCommandLine(host::Message{code, std::move(args)});
}

// One pair's preview, from a folder or a disk alike: the pair read (checked
// as eel::ReadPair checks it), shown as look asks, written to preview; the
// picture's size in picture.
picture::Result WritePreview(const std::vector<std::uint8_t>& ecg, const std::vector<std::uint8_t>& epl,
                             const Look& look, const std::string& preview, picture::Image& picture) {
    picture::Result read = picture::ReadEelPair(ecg, epl, picture);
    if (!read.ok()) return read;
    // A pair can pass the reader's checks and still have no pixels, which a PNG cannot represent,
    // so it is turned away before scaling or writing.
    if (picture.width == 0 || picture.height == 0)
        return picture::Result{Said("view-empty", {std::to_string(picture.width), std::to_string(picture.height)})};
    picture::Image monitor;
    // Comparing a double exactly is sound here: main divides two small whole numbers, and equal
    // ones such as 1:1 or 3:3 give exactly 1.0. Those then skip the scaling just as the default
    // does.
    const bool plain = look.aspect == 1.0 && look.zoom == 1;
    if (!plain) {
        const picture::Result made = picture::AsOnTheMonitor(picture, look.aspect, look.zoom, monitor);
        if (!made.ok()) return made;
    }
    // Both choices are objects of the same type, so the reference binds to one of them and no
    // pixels are copied.
    const picture::Image& shown = plain ? picture : monitor;
    if (preview == "-") {
        const picture::Result written = picture::WritePalettePng(stdout, shown);
        return written.ok() ? written
                            : picture::Result(Said("fs-cannot-write", {Said("view-standard-output", {}), written.error}));
    }
    // Written whole beside its place and renamed into it, so that a failed
    // or stopped write leaves no half preview and an old one as it was.
    picture::Result png;
    // The PNG writer's own result is kept in png, outside the callback, because the callback can
    // hand back only true or false and the reason would otherwise be lost.
    const picture::Result written = host::WriteWhole(preview, 0, [&](std::FILE* file) {
        png = picture::WritePalettePng(file, shown);
        return png.ok();
    });
    // Checked before written because it holds the more exact reason. If the failure lay outside
    // the PNG writer, png is still empty and written carries the reason instead.
    if (!png.ok()) return picture::Result(Said("fs-left-as-it-was", {Said("fs-cannot-write", {preview, png.error})}));
    return written;
}


// The cheap refusals come before the files are read, and nothing is written until both have been
// read. An empty preview means the default name; "-" means standard output.
int View(const std::string& image, std::string preview, bool force, const Look& look) {
    std::string palette = host::PalettePathFor(image);
    // The suffix is added, not exchanged: sky.ECG gives sky.ECG.png.
    if (preview.empty()) preview = image + ".png";
    const bool toOutput = preview == "-";
    // Here "-" is not a file name, so a file that happens to be called "-" must not cause the
    // refusal for an existing preview below.
    if (toOutput) force = true;
    // This refusal stands even with --force, which permits replacing an old preview but not the
    // picture's own files.
    if (host::SameFile(preview, image) || host::SameFile(preview, palette))
        return Fail(image, Said("view-over-itself", {preview}));
    if (!force && Exists(preview))
        return Fail(image, Said("view-exists", {preview}));

    std::vector<std::uint8_t> ecg, epl;
    picture::Result unread = host::ReadFileUpTo(image, eel::kMaxImageFileSize, "noun-image-file", ecg);
    if (!unread.ok()) return Fail(image, unread.error);
    // Stays empty when the palette has its derived name; otherwise it tells the user which file
    // was used in its place.
    std::string note;
    if (!Exists(palette)) {
        const std::string other = FindIgnoringCase(palette);
        if (!other.empty()) {
            note = Said("view-found-as", {other});
            palette = other;
        }
    }
    // Asked a second time because palette may now name the file found by FindIgnoringCase, which
    // the first check did not compare with the preview.
    if (host::SameFile(preview, palette))
        return Fail(image, Said("view-over-itself", {preview}));
    unread = host::ReadFileUpTo(palette, eel::kPaletteFileSize, "noun-palette-file", epl);
    if (!unread.ok()) return Fail(image, Said("view-palette-file", {palette, unread.error}));

    picture::Image picture;
    const picture::Result written = WritePreview(ecg, epl, look, preview, picture);
    if (!written.ok()) return Fail(image, host::SayOnCommandLine(written));
    // With the PNG on standard output, what was done goes to standard error.
    const std::string line =
        Said("view-written", {std::to_string(picture.width), std::to_string(picture.height), palette, note,
                              toOutput ? Said("view-standard-output", {}) : preview});
    std::fprintf(toOutput ? stderr : stdout, "%s: %s\n", image.c_str(), line.c_str());
    return 0;
}

// Lists the pairs on a disk image and writes a preview of each into folder,
// as NAME.ECG.png.
int ViewDisk(const std::string& path, const std::string& folder, bool force, const Look& look) {
    // An image that cannot be read or opened ends the call, but a fault in one pair only sets
    // status and the loop goes on. No later success sets status back to 0.
    std::vector<std::uint8_t> bytes;
    picture::Result read = host::ReadFileUpTo(path, host::xdf::kImageSize, "noun-disk-image", bytes);
    host::xdf::Disk disk;
    if (read.ok()) read = host::xdf::Disk::Open(bytes, disk);
    if (!read.ok()) return Fail(path, host::SayOnCommandLine(read));
    int status = 0, pairs = 0;
    for (const host::xdf::File& file : disk.Files()) {
        // Files with other extensions are passed over in silence, so a palette without an image
        // file is not reported, while an image file without its palette is.
        if (host::X68kFolded(file.extension) != eel::kImageFile.extension) continue;
        const std::string name = host::X68kNameToUtf8(file.name);
        host::xdf::File palette;
        std::vector<std::uint8_t> ecg, epl;
        // The lookup uses the name as the disk stores it; the UTF-8 form in name serves only for
        // messages and the preview's path.
        if (!disk.Find(file.name, eel::kPaletteFile.extension, palette)) {
            status = Fail(path, Said("view-no-palette", {name}));
            continue;
        }
        if (!disk.Read(file, ecg) || !disk.Read(palette, epl)) {
            status = Fail(path, Said("view-unreadable-on-disk", {name}));
            continue;
        }
        // back() needs a folder that is not empty, which main ensures: stat fails on an empty
        // path. As the result ends in .ECG.png, it can never be the "-" that WritePreview takes
        // for standard output.
        const std::string preview = (folder.back() == '/' ? folder : folder + "/") + name + ".ECG.png";
        if (!force && Exists(preview)) {
            status = Fail(path, Said("view-exists", {preview}));
            continue;
        }
        picture::Image picture;
        const picture::Result written = WritePreview(ecg, epl, look, preview, picture);
        if (!written.ok()) {
            status = Fail(path, name + ".ECG: " + host::SayOnCommandLine(written));
            continue;
        }
        // Reached only after the preview is written, so the summary counts previews made, not
        // image files found.
        ++pairs;
        std::printf("%s: %s\n", path.c_str(),
                    Said("view-disk-pair", {name, std::to_string(picture.width), std::to_string(picture.height), preview})
                        .c_str());
    }
    std::printf("%s: %s\n", path.c_str(),
                Said("view-disk-summary", {std::to_string(pairs), std::to_string(disk.FreeBytes())}).c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // File names are in the encoding of the user's locale.
    std::setlocale(LC_CTYPE, "");
    // Past a file-size limit the write fails and is reported, and the old
    // preview kept, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // A stop removes a preview half written; the old one stays.
    host::RemoveTemporaryFilesOnStop();
    // Starting at 256 keeps these values apart from the letters that getopt_long returns for the
    // other options in the same switch.
    enum { kVersion = 256, kAspect, kZoom, kDisk };
    // The row of nulls ends the table both for getopt_long and for the loop below that collects
    // the names for an unknown option.
    static const option kOptions[] = {{"output", required_argument, nullptr, 'o'},
                                      {"force", no_argument, nullptr, 'f'},
                                      {"yes", no_argument, nullptr, 'f'},
                                      {"aspect", required_argument, nullptr, kAspect},
                                      {"zoom", required_argument, nullptr, kZoom},
                                      {"disk", no_argument, nullptr, kDisk},
                                      {"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, kVersion},
                                      {nullptr, 0, nullptr, 0}};
    std::string preview;
    bool force = false, haveOutput = false;
    Look look;
    bool disk = false;
    // Silences getopt_long's own messages, so that errors are worded by Usage alone. The colon
    // that opens the option string below makes a missing value come back as ':' instead of '?'.
    opterr = 0;
    int option;
    while ((option = getopt_long(argc, argv, ":o:fyh", kOptions, nullptr)) != -1) {
        switch (option) {
            case 'o':
                if (haveOutput) return Usage("-o given twice");
                haveOutput = true;
                preview = optarg;
                // An empty name must stop here: further on an empty preview means that -o was not
                // given, and preview.back() is called once it was.
                if (preview.empty()) return Usage("-o needs a file name");
                break;
            case kAspect: {
                unsigned w = 0, h = 0;
                char extra = 0;
                // The %c catches text after the numbers: "4:3" converts two items and is accepted,
                // "4:3x" converts three and is refused. %u also accepts a minus sign and wraps, so
                // -1 becomes a huge number that the upper limit turns away.
                if (std::sscanf(optarg, "%u:%u%c", &w, &h, &extra) != 2 || w == 0 || h == 0 || w > 100 || h > 100)
                    return Usage("--aspect takes W:H, for example 4:3, not " + std::string(optarg));
                // Without the cast the division would be in whole numbers and 4:3 would give 1.
                look.aspect = static_cast<double>(w) / h;
                break;
            }
            case kDisk:
                disk = true;
                break;
            case kZoom: {
                unsigned n = 0;
                char extra = 0;
                // The same test for trailing text: "2" converts one item, "2x" converts two and is
                // refused.
                if (std::sscanf(optarg, "%u%c", &n, &extra) != 1 || n < 1 || n > 8)
                    return Usage("--zoom takes a number from 1 to 8, not " + std::string(optarg));
                look.zoom = n;
                break;
            }
            case 'f':
                force = true;
                break;
            case 'h':
                std::fputs(Help().c_str(), stdout);
                return 0;
            case kVersion:
                std::printf("%s\n", host::VersionLine("eel-view").c_str());
                return 0;
            case ':':
                return Usage(std::string(argv[optind - 1]) + " needs a value");
            default:
                // For an unknown letter getopt_long leaves that letter in optopt; for an unknown
                // long name it leaves 0, and the word itself is taken from argv.
                if (optopt != 0) return Usage(Said("usage-unknown-option", {std::string("-") + static_cast<char>(optopt)}));
                {
                    std::vector<const char*> names;
                    // The leading :: is needed because the local variable option hides the struct
                    // of that name.
                    for (const ::option* o = kOptions; o->name != nullptr; ++o) names.push_back(o->name);
                    names.push_back(nullptr);
                    return Usage(host::UnknownOption(argv[optind - 1], names.data()));
                }
        }
    }
    if (optind == argc) return Usage(Said(disk ? "usage-no-disk-image" : "usage-no-image-file", {}));
    if (disk) {
        // Each image given, and the later members of its set that exist
        // (NAME.XDF stands for NAME-2.XDF ... too), each once.
        std::vector<std::string> disks;
        for (int i = optind; i < argc; ++i) {
            for (std::size_t n = 0;; ++n) {
                const std::string member = host::xdf::SetMember(argv[i], n);
                // The first gap ends the set: if the second member exists and the third does not,
                // two disks are listed, and a fourth would not be looked for.
                if (n > 0 && !Exists(member)) break;
                bool listed = false;
                for (const std::string& d : disks) listed = listed || d == member;
                if (!listed) disks.push_back(member);
                // The image named on the command line is listed even when it is missing, so that
                // ViewDisk reports it; only the search for further members is dropped.
                if (n == 0 && !Exists(member)) break;
            }
        }
        int status = 0;
        for (const std::string& image : disks) {
            // Without -o the previews go beside the disk image they come from, so the folder can
            // differ from one image to the next and is checked inside the loop.
            const std::string folder = haveOutput ? preview : host::FolderOf(image);
            struct stat where;
            if (stat(folder.c_str(), &where) != 0 || !S_ISDIR(where.st_mode)) {
                std::fprintf(stderr, "eel-view: the folder %s does not exist\n", folder.c_str());
                return 1;
            }
            if (ViewDisk(image, folder, force, look) != 0) status = 1;
            std::fflush(stdout);
        }
        return status;
    }
    const std::vector<std::string> images(argv + optind, argv + argc);
    struct stat info;
    // A trailing slash means a folder even if none exists, so a mistyped folder name is refused
    // below instead of becoming a file.
    const bool intoFolder = haveOutput && preview != "-" &&
                            (preview.back() == '/' || (stat(preview.c_str(), &info) == 0 && S_ISDIR(info.st_mode)));
    // This also refuses "-" with several images, since one stream cannot hold more than one PNG
    // here.
    if (haveOutput && !intoFolder && images.size() > 1)
        return Usage("-o names the preview of one image file, or a folder");
    if (intoFolder && (stat(preview.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
        std::fprintf(stderr, "eel-view: the folder %s does not exist\n", preview.c_str());
        return 1;
    }
    int status = 0;
    for (const std::string& image : images) {
        std::string target = preview;
        // With -o out, pics/sky.ECG goes to out/sky.ECG.png. Images of the same name from
        // different folders share that target: the second is refused, or with --force replaces the
        // first.
        if (intoFolder) target = preview + (preview.back() == '/' ? "" : "/") + host::BaseName(image) + ".png";
        // Catching this inside the loop lets a picture too large for memory fail alone; its
        // buffers are released as the exception leaves View, and the next image is still tried.
        try {
            if (View(image, target, force, look) != 0) status = 1;
        } catch (const std::bad_alloc&) {
            status = Fail(image, "not enough memory to show this picture");
        }
        // Standard output may be buffered while standard error is not, so flushing after each
        // image keeps results and errors in order when both go to the same place.
        std::fflush(stdout);
    }
    return status;
}
