// eel-save: a host of our own. It loads the plug-in as the host does, fills
// the host's records for each picture and has the plug-in save it. Like the
// Windows host's save dialog, it asks before an existing image file is
// replaced; the plug-in asks before its palette file is.
#include <dlfcn.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "eel/eel.h"
#include "platform/posix/cp932.h"
#include "platform/posix/msgbox_standin.h"
#include "plugin/plugin.h"
#include "host/cli.h"
#include "host/host.h"
#include "host/x68k_names.h"
#include "host/xdf.h"
#include "tools/eel-save/options.h"
#include "host/paths.h"
#include "reducer/reducer.h"
#include "picture/picture.h"

namespace {

using host::EncodeFunction;
using InfoFunction = std::int32_t (*)(InfoRecord*);

struct Plugin {
    EncodeFunction encode = nullptr;
    InfoFunction info = nullptr;
};

int Usage(const std::string& why) {
    std::fprintf(stderr, "eel-save: %s\nTry 'eel-save --help'.\n", why.c_str());
    return 2;
}

// One line on standard error about a picture: why it was not saved, or a
// note on what was done to it.
void Report(const std::string& source, const std::string& what) {
    std::fprintf(stderr, "eel-save: %s: %s\n", source.c_str(), what.c_str());
}

// The plug-in as installed beside this program: from the folder of
// /proc/self/exe, never through the library search path.
std::string DefaultPlugin(const char* argv0) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string program = argv0;
    if (length > 0) {
        self[length] = '\0';
        program = self;
    }
    return host::FolderOf(program) + "/" VOSTREL_PLUGIN_RELATIVE;
}

// Loads the plug-in and finds both functions by their exact names.
picture::Result Load(std::string path, Plugin& plugin) {
    // dlopen takes a name without a slash from the library search path.
    if (path.find('/') == std::string::npos) path = "./" + path;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return picture::Result{"cannot load the plug-in " + path + ": " + dlerror()};
    plugin.encode = reinterpret_cast<EncodeFunction>(dlsym(module, "_QVEncode"));
    plugin.info = reinterpret_cast<InfoFunction>(dlsym(module, "_QVGetInfo"));
    const char* missing = plugin.encode == nullptr ? "_QVEncode" : plugin.info == nullptr ? "_QVGetInfo" : nullptr;
    if (missing != nullptr)
        return picture::Result{path + " is not a save plug-in: it has no function " + missing};
    return {};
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

// What the plug-in's boxes said during one save: they are still shown as
// the stand-in shows them.
struct BoxLog {
    bool declined = false;  // a question answered anything but Yes
    int errors = 0;         // message boxes
};

int Watch(void* context, void*, const char* text, const char* caption, unsigned type) {
    auto* log = static_cast<BoxLog*>(context);
    const int answer = ShowMessageBoxOnTerminal(text, caption, type);
    if ((type & MB_TYPEMASK) == MB_YESNO) {
        if (answer != IDYES) log->declined = true;
    } else {
        ++log->errors;
    }
    return answer;
}

using picture::Result;

// Why writing size bytes as path failed, where the system can tell.
std::string WhyWriteFailed(const std::string& path, std::uint64_t size) {
    const Result before = host::CheckWritable(path);
    if (!before.ok()) return before.error;
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < size)
        return path + " (" + std::to_string(size) + " bytes) is larger than the file-size limit of " +
               std::to_string(limit.rlim_cur) + " bytes";
    struct statvfs disk;
    if (statvfs(host::FolderOf(path).c_str(), &disk) == 0 &&
        static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize < size)
        return "no space left for " + path + " (" + std::to_string(size) + " bytes) on its disk";
    return "the plug-in could not write " + path;
}

// Whether the new pair fits on its disk, counting the space of the files it
// replaces: the plug-in writes both files in place (the palette file first),
// so a pair that cannot fit would cost the old pair and leave no new one.
Result CheckRoom(const std::string& image, const std::string& palette, std::uint64_t imageSize) {
    struct statvfs disk;
    if (statvfs(host::FolderOf(image).c_str(), &disk) != 0 || disk.f_frsize == 0) return {};
    const std::uint64_t block = disk.f_frsize;
    const std::uint64_t free = static_cast<std::uint64_t>(geteuid() == 0 ? disk.f_bfree : disk.f_bavail) * block;
    auto onDisk = [&](std::uint64_t bytes) { return (bytes + block - 1) / block * block; };
    auto replaced = [](const std::string& path) -> std::uint64_t {
        struct stat info;
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) return 0;
        return static_cast<std::uint64_t>(info.st_blocks) * 512;
    };
    const std::uint64_t paletteNeeds = onDisk(eel::kPaletteFileSize), imageNeeds = onDisk(imageSize);
    const std::uint64_t paletteFrees = replaced(palette), imageFrees = replaced(image);
    const std::uint64_t available = free + paletteFrees + imageFrees;
    if (paletteNeeds + imageNeeds <= available && paletteNeeds <= free + paletteFrees) return {};
    return Result{"no space for " + image + " and " + palette + " (" +
                  std::to_string(imageSize + eel::kPaletteFileSize) + " bytes) on their disk: " +
                  std::to_string(free) + " bytes free" +
                  (paletteFrees + imageFrees > 0
                       ? ", " + std::to_string(paletteFrees + imageFrees) + " more in the files replaced"
                       : "") +
                  "; nothing replaced"};
}

// Everything eel-save can check before the plug-in touches a file: the
// image file is not its own palette file (the same name, read as the
// plug-in reads it), and both can be written.
Result CheckPairWritable(const std::string& image, const std::string& palette) {
    if (host::SameIgnoringAsciiCase(image, palette))
        return Result{"the image file " + image + " would be its own palette file: give it another extension than .EPL"};
    const Result imageWritable = host::CheckWritable(image);
    return imageWritable.ok() ? host::CheckWritable(palette) : imageWritable;
}

// The name a pair is known by in the batch: its folder as the system
// resolves it, so that "photo.ECG" and "./photo.ECG" are one name.
std::string BatchKey(const std::string& image) {
    char folder[PATH_MAX];
    if (realpath(host::FolderOf(image).c_str(), folder) == nullptr) return image;
    return std::string(folder) + "/" + host::BaseName(image);
}

// What one call of eel-save has written, so that no name is written twice.
struct Batch {
    host::BatchNames names;
    bool rename = false;  // --rename: a taken name becomes NAME~2, NAME~3 ...
};

// The name the pair is saved under: target itself, unless this call has
// written it (then the first free NAME~2 ... with --rename, else refused).
Result NameInBatch(const Batch& batch, std::string& target) {
    const std::string* from = batch.names.TakenBy(BatchKey(target));
    if (from == nullptr) return {};
    if (!batch.rename)
        return Result{"not saved: " + target + " was written from " + *from +
                      " in this call (--rename gives it another name)"};
    for (unsigned n = 2;; ++n) {
        const std::string numbered = host::WithNumber(target, n);
        if (batch.names.TakenBy(BatchKey(numbered)) == nullptr) {
            target = numbered;
            return {};
        }
    }
}

// The image file named as the X680x0 takes it (with --x68k-names); without,
// the name as it is, and note says so when the X680x0 cannot take it.
std::string X68kTarget(const std::string& target, const host::SaveOptions& options, host::X68kNames& names,
                       std::string& note) {
    const std::string stem = host::StemOf(target);
    const host::X68kNameRules rules{options.eightThree};
    const std::string folder = target.find('/') == std::string::npos ? "" : host::FolderOf(target) + "/";
    if (options.x68kNames) return folder + names.Unique(stem).utf8 + "." + eel::kImageFile.extension;
    if (!host::IsX68kStem(stem, rules))
        note = "note: the X680x0 cannot take the name " + host::BaseName(target) + "; --x68k-names saves it as " +
               host::X68kStem(stem, rules).utf8 + "." + eel::kImageFile.extension;
    return target;
}

// Reads the picture (a file, or standard input for "-"); its notes are
// reported as soon as it is read.
Result ReadOne(const std::string& source, const host::Treatment& treatment, picture::Image& image) {
    std::vector<std::uint8_t> file;
    const Result unread = source == "-"
                              ? host::ReadStandardInputUpTo(picture::kMaxPictureFileSize, "picture", file)
                              : host::ReadFileUpTo(source, picture::kMaxPictureFileSize, "picture", file);
    if (!unread.ok()) return unread;
    const Result read = picture::ReadPicture(file, treatment.read, image);
    if (!read.ok()) return read;
    for (const std::string& note : image.notes) Report(source, "note: " + note);
    const std::string screen = host::ScreenNote(image, treatment);
    if (!screen.empty()) Report(source, "note: " + screen);
    return host::CheckSavable(image, treatment);
}

// Whether target may be written: nothing stands in the way of writing, its
// disk has room, and, when it exists, the user agrees to replace it.
Result MayWrite(const std::string& target, std::uint64_t imageSize) {
    const std::string palettePath = host::PalettePathFor(target);
    Result why = CheckPairWritable(target, palettePath);
    if (why.ok()) why = CheckRoom(target, palettePath, imageSize);
    if (!why.ok()) return Result{"not saved: " + why.error};
    struct stat existing;
    if (stat(target.c_str(), &existing) == 0) {
        const std::string question = "eel-save: the image file " + target + " already exists. Replace it?";
        if (AskYesNo(question.c_str()) != IDYES) return Result{"not saved: " + target + " kept"};
    }
    return {};
}

// Has the plug-in save the picture as target, as the host would; says why
// when it did not.
Result Encode(const Plugin& plugin, const std::string& target, picture::Image& image) {
    const std::string palettePath = host::PalettePathFor(target);
    BoxLog boxes;
    SetMessageBoxHandler(Watch, &boxes);
    const std::int32_t saved = host::EncodeAsHost(plugin.encode, target.c_str(), image);
    SetMessageBoxHandler(nullptr, nullptr);
    if (saved == 1) return {};
    if (boxes.declined) return Result{"not saved: " + palettePath + " kept"};
    // The palette file comes first: if it is whole, the image file failed.
    struct stat written;
    const bool paletteWritten = stat(palettePath.c_str(), &written) == 0 && S_ISREG(written.st_mode) &&
                                static_cast<std::uint64_t>(written.st_size) == eel::kPaletteFileSize;
    return Result{"not saved: " + (paletteWritten
                                       ? WhyWriteFailed(target, eel::ImageFileSize(image.width, image.height))
                                       : WhyWriteFailed(palettePath, eel::kPaletteFileSize))};
}

// One picture, from its file to its pair, in the order that replaces
// nothing when the save cannot succeed: the name, the picture read and
// checked, the place to write checked and asked about, the picture prepared
// (shrunk, reduced), encoded through the plug-in; its line printed as soon
// as it is saved. The result says why it was not.
Result SaveOne(const Plugin& plugin, const std::string& source, std::string target, const host::Treatment& treatment,
               Batch& batch, bool quiet = false) {
    Result step = NameInBatch(batch, target);
    if (!step.ok()) return step;
    const std::string palettePath = host::PalettePathFor(target);
    if (source != "-" && (host::SameFile(source, target) || host::SameFile(source, palettePath)))
        return Result{"saving as " + target + " would write over the picture itself"};
    picture::Image image;
    step = ReadOne(source, treatment, image);
    if (!step.ok()) return step;
    std::size_t width, height;
    host::SavedSize(image, treatment, width, height);
    step = MayWrite(target, eel::ImageFileSize(width, height));
    if (!step.ok()) return step;

    const host::Prepared prepared = host::Prepare(image, treatment);
    if (!prepared.check.ok()) return prepared.check;
    if (prepared.paletteResampled) Report(source, "note: resampled, so its palette is not kept: reduced anew");
    const std::string done = host::Describe(prepared, image);
    step = Encode(plugin, target, image);
    if (!step.ok()) return step;
    batch.names.Take(BatchKey(target), source);
    if (quiet) return {};
    if (done.empty())
        std::printf("%s: saved %s and %s (%u x %u)\n", source.c_str(), target.c_str(), palettePath.c_str(),
                    image.width, image.height);
    else
        std::printf("%s: %ssaved %s and %s\n", source.c_str(), done.c_str(), target.c_str(), palettePath.c_str());
    return {};
}

// The 2HD disk images of one call: NAME.XDF, then NAME-2.XDF ... as they
// fill; each read when first needed (an existing one must be a disk of this
// layout) and written whole at the end, beside itself and renamed over it.
class Disks {
public:
    explicit Disks(std::string first) : first_(std::move(first)) {}

    // Opens the disk in use (the first at the start).
    Result Start() { return Load(0); }

    // Adds a pair (its X680x0 name part), on the disk in use or, when it does
    // not fit, on the next; the disk's name for the line.
    Result Add(const std::string& stem, const std::vector<std::uint8_t>& ecg, const std::vector<std::uint8_t>& epl,
               std::string& where) {
        if (!host::xdf::PairFitsAnyDisk(ecg.size(), epl.size())) {
            return Result{"not saved: its pair of " + std::to_string(ecg.size() + epl.size()) +
                          " bytes is larger than a disk holds (" + std::to_string(host::xdf::kDataBytes) + " bytes)"};
        }
        for (;;) {
            Image& disk = images_[current_];
            host::xdf::File oldEcg, oldEpl;
            std::vector<host::xdf::File> freed;
            if (disk.disk.Find(stem, eel::kImageFile.extension, oldEcg)) freed.push_back(oldEcg);
            if (disk.disk.Find(stem, eel::kPaletteFile.extension, oldEpl)) freed.push_back(oldEpl);
            if (!freed.empty()) {
                const std::string question = "eel-save: the pair " + stem + ".ECG and " + stem + ".EPL is already on " +
                                             disk.path + ". Replace it?";
                if (AskYesNo(question.c_str()) != IDYES)
                    return Result{"not saved: " + stem + ".ECG and " + stem + ".EPL kept on " + disk.path};
            }
            if (host::xdf::PairFits(disk.disk, ecg.size(), epl.size(), freed)) {
                for (const host::xdf::File& f : freed) disk.disk.Remove(f);
                host::xdf::AddPair(disk.disk, stem, ecg, epl, when_, utc_);
                disk.changed = true;
                where = disk.path;
                return {};
            }
            // Full: this pair and every later one go on the next disk.
            const Result next = Load(current_ + 1);
            if (!next.ok()) return next;
        }
    }

    // Writes every disk that changed; the line of what each holds.
    Result Finish(std::string& summary) {
        for (const Image& image : images_) {
            if (image.changed) {
                const Result written = WriteWhole(image.path, image.disk.Bytes());
                if (!written.ok()) return written;
            }
            const std::size_t pairs = image.disk.Files().size() / 2;
            summary += (summary.empty() ? "" : "; ") + image.path + ": " + std::to_string(pairs) +
                       (pairs == 1 ? " pair, " : " pairs, ") + std::to_string(image.disk.FreeBytes()) + " bytes free";
        }
        return {};
    }

    void When(std::time_t when, bool utc) {
        when_ = when;
        utc_ = utc;
    }

private:
    struct Image {
        std::string path;
        host::xdf::Disk disk;
        bool changed = false;
    };

    std::string PathOf(std::size_t n) const { return host::xdf::SetMember(first_, n); }

    Result Load(std::size_t n) {
        const std::string path = PathOf(n);
        Image image;
        image.path = path;
        struct stat info;
        if (stat(path.c_str(), &info) == 0) {
            std::vector<std::uint8_t> bytes;
            Result read = host::ReadFileUpTo(path, host::xdf::kImageSize, "disk image", bytes);
            if (read.ok()) read = host::xdf::Disk::Open(bytes, image.disk);
            if (!read.ok()) return Result{path + ": " + read.error + "; it is left as it is"};
        } else {
            const Result writable = host::CheckWritable(path);
            if (!writable.ok()) return writable;
        }
        images_.push_back(std::move(image));
        current_ = images_.size() - 1;
        return {};
    }

    // Written beside itself and renamed over it: never left half-written.
    static Result WriteWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        std::string temporary;
        const int fd = picture::CreateBeside(path, temporary);
        if (fd < 0) return Result{"cannot write a file beside " + path + ": " + std::strerror(errno)};
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        const bool ok = done == bytes.size() && fsync(fd) == 0;
        if (close(fd) != 0 || !ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
            const int error = errno;
            std::remove(temporary.c_str());
            return Result{"cannot write " + path + ": " + std::strerror(error) + "; it is left as it was"};
        }
        return {};
    }

    std::string first_;
    std::vector<Image> images_;
    std::size_t current_ = 0;
    std::time_t when_ = 0;
    bool utc_ = false;
};

// One picture into the disk images: made through the plug-in in a scratch
// folder of its own, exactly as into a folder, then copied onto the disk.
Result SaveOnDisk(const Plugin& plugin, const std::string& source, const host::Treatment& treatment, Batch& batch,
                  host::X68kNames& names, Disks& disks) {
    char scratch[] = "/tmp/eel-save-XXXXXX";
    if (mkdtemp(scratch) == nullptr) return Result{std::string("cannot make a scratch folder: ") + std::strerror(errno)};
    const host::X68kName name = names.Unique(host::StemOf(source == "-" ? std::string("PICTURE") : source));
    const std::string image = std::string(scratch) + "/" + name.utf8 + "." + eel::kImageFile.extension;
    const std::string palette = host::PalettePathFor(image);
    Result result = SaveOne(plugin, source, image, treatment, batch, true);
    std::vector<std::uint8_t> ecg, epl;
    if (result.ok()) result = host::ReadFileUpTo(image, eel::kMaxImageFileSize, "ECG image file", ecg);
    if (result.ok()) result = host::ReadFileUpTo(palette, eel::kPaletteFileSize, "EPL palette file", epl);
    std::remove(image.c_str());
    std::remove(palette.c_str());
    rmdir(scratch);
    if (!result.ok()) return result;
    std::string where;
    result = disks.Add(name.sjis, ecg, epl, where);
    if (!result.ok()) return result;
    const unsigned width = static_cast<unsigned>(ecg[ecg.size() - 28] << 8 | ecg[ecg.size() - 27]);
    const unsigned height = static_cast<unsigned>(ecg[ecg.size() - 26] << 8 | ecg[ecg.size() - 25]);
    std::printf("%s: saved %s.ECG and %s.EPL on %s (%u x %u)\n", source.c_str(), name.utf8.c_str(), name.utf8.c_str(),
                where.c_str(), width, height);
    return {};
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
    // File names are in the encoding of the user's locale.
    std::setlocale(LC_CTYPE, "");
    // Past a file-size limit a write fails and is reported, and the file
    // removed, as any failed write is, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    eel_save::CommandLine line;
    std::string error;
    switch (eel_save::ParseOptions(argc, argv, line, error)) {
        case eel_save::Parsed::kHelp:
            std::fputs(eel_save::Help().c_str(), stdout);
            return 0;
        case eel_save::Parsed::kVersion:
            std::printf("%s\n", host::VersionLine("eel-save").c_str());
            return 0;
        case eel_save::Parsed::kUsage:
            return Usage(error);
        case eel_save::Parsed::kRun:
            break;
    }
    const std::vector<std::string>& pictures = line.pictures;
    const std::string& output = line.output;
    const bool haveOutput = line.haveOutput;
    if (line.info && (!pictures.empty() || haveOutput || line.answer != 0)) return Usage("--info takes no pictures");
    if (!line.info && pictures.empty()) return Usage("no picture given");
    const bool intoFolder = haveOutput && (output.back() == '/' || IsFolder(output));
    if (haveOutput && !intoFolder && pictures.size() != 1)
        return Usage("-o names the image file of one picture, or a folder");
    std::size_t fromInput = 0;
    for (const std::string& picture : pictures) fromInput += picture == "-" ? 1 : 0;
    if (fromInput > 1) return Usage("standard input (-) can be read once");
    if (fromInput == 1 && line.disk.empty() && (!haveOutput || intoFolder))
        return Usage("a picture read from standard input (-) needs -o IMAGE.ECG");
    if (intoFolder && !IsFolder(output)) {
        std::fprintf(stderr, "eel-save: the folder %s does not exist\n", output.c_str());
        return 1;
    }

    Plugin plugin;
    const picture::Result loaded = Load(line.plugin.empty() ? DefaultPlugin(argv[0]) : line.plugin, plugin);
    if (!loaded.ok()) {
        std::fprintf(stderr, "eel-save: %s\n", loaded.error.c_str());
        return 1;
    }
    if (line.info) return PrintInfo(plugin);

    const host::Treatment treatment = host::ToTreatment(line.save);
    host::X68kNames x68kNames(host::X68kNameRules{line.save.eightThree});
    Batch batch;
    batch.rename = line.rename;
    // --yes or --no answers every question, the plug-in's and our own; else
    // they are asked on the terminal (No without one).
    SetMessageBoxAnswer(line.answer);
    std::size_t saved = 0;
    if (!line.disk.empty()) {
        // The time of the entries: the save's, or SOURCE_DATE_EPOCH (as UTC)
        // for the same image byte for byte from the same call.
        Disks disks(line.disk);
        const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
        if (epoch != nullptr && *epoch != '\0')
            disks.When(static_cast<std::time_t>(std::strtoll(epoch, nullptr, 10)), true);
        else
            disks.When(std::time(nullptr), false);
        const picture::Result started = disks.Start();
        if (!started.ok()) {
            std::fprintf(stderr, "eel-save: %s\n", started.error.c_str());
            return 1;
        }
        for (const std::string& source : pictures) {
            try {
                const picture::Result result = SaveOnDisk(plugin, source, treatment, batch, x68kNames, disks);
                if (result.ok())
                    ++saved;
                else
                    Report(source, result.error);
            } catch (const std::bad_alloc&) {
                Report(source, "not enough memory to save this picture");
            }
            std::fflush(stdout);
        }
        std::string summary;
        const picture::Result finished = disks.Finish(summary);
        if (!finished.ok()) {
            std::fprintf(stderr, "eel-save: %s\n", finished.error.c_str());
            return 1;
        }
        if (pictures.size() > 1)
            std::printf("%zu of %zu pictures saved, %zu not saved\n", saved, pictures.size(), pictures.size() - saved);
        std::printf("%s\n", summary.c_str());
        return saved == pictures.size() ? 0 : 1;
    }
    for (const std::string& source : pictures) {
        std::string target = host::ImagePathFor(source);
        if (intoFolder)
            target = output + (output.back() == '/' ? "" : "/") + host::BaseName(target);
        else if (haveOutput)
            target = output;
        std::string nameNote;
        if (!haveOutput || intoFolder) target = X68kTarget(target, line.save, x68kNames, nameNote);
        try {
            const picture::Result result = SaveOne(plugin, source, target, treatment, batch);
            if (result.ok()) {
                ++saved;
                if (!nameNote.empty()) Report(source, nameNote);
            } else {
                Report(source, result.error);
            }
        } catch (const std::bad_alloc&) {
            Report(source, "not enough memory to save this picture");
        }
        // Each line as soon as its picture is done, also into a pipe.
        std::fflush(stdout);
    }
    if (pictures.size() > 1)
        std::printf("%zu of %zu pictures saved, %zu not saved\n", saved, pictures.size(), pictures.size() - saved);
    return saved == pictures.size() ? 0 : 1;
}
