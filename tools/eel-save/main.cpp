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
#include "host/replace.h"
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

using picture::Result;

// Why writing size bytes as path failed, where the system can tell.
std::string WhyWriteFailed(const std::string& path, std::uint64_t size) {
    const Result before = host::CheckWritable(path);
    if (!before.ok()) return before.error;
    const std::string limit = host::OverFileSizeLimit(path, size);
    if (!limit.empty()) return limit;
    struct statvfs disk;
    if (statvfs(host::FolderOf(path).c_str(), &disk) == 0 &&
        static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize < size)
        return "no space left for " + path + " (" + std::to_string(size) + " bytes) on its disk";
    return "the plug-in could not write " + path;
}

// Whether the new pair fits on its disk beside the old one: it is written
// whole before it replaces the old files.
Result CheckRoom(const std::string& image, const std::string& palette, std::uint64_t imageSize) {
    struct statvfs disk;
    if (statvfs(host::FolderOf(image).c_str(), &disk) != 0 || disk.f_frsize == 0) return {};
    const std::uint64_t block = disk.f_frsize;
    const std::uint64_t free = static_cast<std::uint64_t>(geteuid() == 0 ? disk.f_bfree : disk.f_bavail) * block;
    auto onDisk = [&](std::uint64_t bytes) { return (bytes + block - 1) / block * block; };
    if (onDisk(eel::kPaletteFileSize) + onDisk(imageSize) <= free) return {};
    return Result{"no space for " + image + " and " + palette + " (" +
                  std::to_string(imageSize + eel::kPaletteFileSize) + " bytes) on their disk: " +
                  std::to_string(free) + " bytes free; nothing replaced"};
}

// Both files fit under the file-size limit.
Result CheckFileSizeLimit(const std::string& image, const std::string& palette, std::uint64_t imageSize) {
    std::string over = host::OverFileSizeLimit(palette, eel::kPaletteFileSize);
    if (over.empty()) over = host::OverFileSizeLimit(image, imageSize);
    if (over.empty()) return {};
    return Result{over + "; nothing replaced"};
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
    const host::BatchNames::Taken* taken = batch.names.Find(BatchKey(target));
    if (taken == nullptr) return {};
    if (!batch.rename)
        return Result{"not saved: " + taken->shown + " was written from " + taken->from +
                      " in this call (--rename gives it another name)"};
    for (unsigned n = 2;; ++n) {
        const std::string numbered = host::WithNumber(target, n);
        if (batch.names.Find(BatchKey(host::ExistingIgnoringCase(numbered))) == nullptr) {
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

std::string Shown(const std::string& source) {
    return source == "-" ? std::string("standard input") : source;
}

// Asks whether the files named may be replaced by the picture from source,
// once for the pair; a (yes to all) and q (no to all) answer this question
// and every later one. True for Yes.
bool MayReplace(const std::string& question) {
    const int answer = AskYesNoAll(question.c_str());
    if (answer == ID_YES_TO_ALL) SetMessageBoxAnswer(IDYES);
    if (answer == ID_NO_TO_ALL) SetMessageBoxAnswer(IDNO);
    return answer == IDYES || answer == ID_YES_TO_ALL;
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

// A picture read and made ready for the plug-in, and the words of its line.
struct Ready {
    picture::Image image;
    std::string done;  // what was done to it, for its line; empty when nothing
};

Result Prepare(const std::string& source, const host::Treatment& treatment, Ready& ready) {
    const host::Prepared prepared = host::Prepare(ready.image, treatment);
    if (!prepared.check.ok()) return prepared.check;
    if (prepared.paletteResampled) Report(source, "note: resampled, so its palette is not kept: reduced anew");
    ready.done = host::Describe(prepared, ready.image);
    return {};
}

// The plug-in's boxes during a save into a scratch folder: shown as the
// stand-in shows them, with the paths the user knows in place of the
// scratch paths; its question answered with the user's answer for the pair.
struct Boxes {
    std::string scratchImage, scratchPalette, image, palette;
    int answer = IDNO;
    bool declined = false;
};

std::string InPlaceOfScratch(std::string text, const Boxes& boxes) {
    for (const auto& [from, to] : {std::pair<const std::string&, const std::string&>{boxes.scratchPalette, boxes.palette},
                                   {boxes.scratchImage, boxes.image}}) {
        for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}

int Watch(void* context, void*, const char* text, const char* caption, unsigned type) {
    auto* boxes = static_cast<Boxes*>(context);
    const std::string shown = InPlaceOfScratch(text != nullptr ? text : "", *boxes);
    if ((type & MB_TYPEMASK) == MB_YESNO) {
        const int answer = ShowMessageBoxAnswered(shown.c_str(), caption, type, boxes->answer);
        if (answer != IDYES) boxes->declined = true;
        return answer;
    }
    return ShowMessageBoxOnTerminal(shown.c_str(), caption, type);
}

// The pair as the plug-in writes it in a scratch folder: image is the name
// it is given there, palette the one it derives.
struct Scratch {
    std::string folder, image, palette;
};

// Has the plug-in save the picture in a new scratch folder in folder, as
// the host would, under the image file name name; paletteExists puts an
// empty palette file there first, so that the plug-in asks its question
// exactly when a palette file would be replaced (answered Yes: the user
// said so for the pair). image and palette are the names the user knows,
// for the boxes and the reasons.
Result EncodeInScratch(const Plugin& plugin, const std::string& folder, const std::string& name,
                       bool paletteExists, const std::string& image, const std::string& palette, Ready& ready,
                       Scratch& scratch) {
    Result made = host::MakeScratchFolder(folder, scratch.folder);
    if (!made.ok()) return Result{"not saved: " + made.error};
    scratch.image = scratch.folder + "/" + name;
    scratch.palette = host::PalettePathFor(scratch.image);
    host::GuardScratch(scratch.folder, scratch.image, scratch.palette);
    if (paletteExists) {
        if (std::FILE* placeholder = std::fopen(scratch.palette.c_str(), "wb")) std::fclose(placeholder);
    }
    Boxes boxes{scratch.image, scratch.palette, image, palette, IDYES, false};
    SetMessageBoxHandler(Watch, &boxes);
    const std::int32_t saved = host::EncodeAsHost(plugin.encode, scratch.image.c_str(), ready.image);
    SetMessageBoxHandler(nullptr, nullptr);
    if (saved == 1) return {};
    host::RemoveScratch(scratch.folder, scratch.image, scratch.palette);
    if (boxes.declined) return Result{"not saved: " + palette + " kept"};
    // The palette file comes first: if it could be written, the image file failed.
    const std::uint64_t imageSize = eel::ImageFileSize(ready.image.width, ready.image.height);
    const std::string why = WhyWriteFailed(palette, eel::kPaletteFileSize);
    return Result{"not saved: " + (why.rfind("the plug-in could not", 0) == 0 ? WhyWriteFailed(image, imageSize) : why) +
                  "; nothing replaced"};
}

// Where a file stands: the file a symbolic link points to, else itself.
std::string Resolved(const std::string& path) {
    struct stat info;
    char resolved[PATH_MAX];
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    return path;
}

// A file's permissions given to the one that replaces it.
void KeepMode(const std::string& old, const std::string& replacement) {
    struct stat info;
    if (stat(old.c_str(), &info) == 0 && S_ISREG(info.st_mode)) chmod(replacement.c_str(), info.st_mode & 07777);
}

// One picture, from its file to its pair, in the order that replaces
// nothing when the save cannot succeed: the name (as it stands in the
// folder, whatever the case of its ASCII letters), the question when the
// pair exists, the picture read and checked, the room and the limits
// checked, the picture prepared (shrunk, reduced) and encoded through the
// plug-in in a scratch folder, then renamed over the old pair; its line
// printed as soon as it is saved. The result says why it was not.
Result SaveOne(const Plugin& plugin, const std::string& source, std::string target, const host::Treatment& treatment,
               Batch& batch) {
    Result step = NameInBatch(batch, target);
    if (!step.ok()) return step;
    const std::string image = host::ExistingIgnoringCase(target);
    const std::string palette = host::ExistingIgnoringCase(host::PalettePathFor(image));
    if (source != "-" && (host::SameFile(source, image) || host::SameFile(source, palette)))
        return Result{"saving as " + image + " would write over the picture itself"};
    step = CheckPairWritable(image, palette);
    if (!step.ok()) return Result{"not saved: " + step.error};
    struct stat info;
    const bool imageExists = lstat(image.c_str(), &info) == 0, paletteExists = lstat(palette.c_str(), &info) == 0;
    if (imageExists || paletteExists) {
        const std::string what = imageExists && paletteExists ? image + " and " + palette : imageExists ? image : palette;
        const bool both = imageExists && paletteExists;
        if (!MayReplace(what + (both ? " exist; replace them with " : " exists; replace it with ") + Shown(source) +
                        "?"))
            return Result{"not saved: " + what + " kept"};
    }

    Ready ready;
    step = ReadOne(source, treatment, ready.image);
    if (!step.ok()) return step;
    std::size_t width, height;
    host::SavedSize(ready.image, treatment, width, height);
    const std::uint64_t imageSize = eel::ImageFileSize(width, height);
    const std::string realImage = Resolved(image), realPalette = Resolved(palette);
    step = CheckFileSizeLimit(image, palette, imageSize);
    if (step.ok()) step = CheckRoom(realImage, realPalette, imageSize);
    if (!step.ok()) return Result{"not saved: " + step.error};
    step = Prepare(source, treatment, ready);
    if (!step.ok()) return step;

    Scratch scratch;
    step = EncodeInScratch(plugin, host::FolderOf(realImage), host::BaseName(image), paletteExists, image, palette,
                           ready, scratch);
    if (!step.ok()) return step;
    KeepMode(realPalette, scratch.palette);
    KeepMode(realImage, scratch.image);
    step = host::CommitPair(scratch.image, scratch.palette, realImage, realPalette);
    host::RemoveScratch(scratch.folder, scratch.image, scratch.palette);
    if (!step.ok()) return Result{"not saved: " + step.error};
    batch.names.Take(BatchKey(image), source, image);
    if (ready.done.empty())
        std::printf("%s: saved %s and %s (%u x %u)\n", source.c_str(), image.c_str(), palette.c_str(),
                    ready.image.width, ready.image.height);
    else
        std::printf("%s: %ssaved %s and %s\n", source.c_str(), ready.done.c_str(), image.c_str(), palette.c_str());
    return {};
}

// The pictures of one call and what became of them, for the summary and
// for the lines a stop leaves: each picture not saved is named.
class Tally {
public:
    explicit Tally(const std::vector<std::string>& pictures)
        : pictures_(pictures), state_(pictures.size(), State::kWaiting) {
        Update();
    }
    void Saved(std::size_t i) {
        state_[i] = State::kSaved;
        Update();
    }
    void NotSaved(std::size_t i) {
        state_[i] = State::kNotSaved;
        Update();
    }
    bool IsSaved(std::size_t i) const { return state_[i] == State::kSaved; }
    const std::string& Name(std::size_t i) const { return pictures_[i]; }
    std::size_t Count() const {
        std::size_t n = 0;
        for (State s : state_) n += s == State::kSaved ? 1 : 0;
        return n;
    }
    std::string Summary() const {
        const std::size_t n = Count();
        return std::to_string(n) + " of " + std::to_string(pictures_.size()) + " pictures saved, " +
               std::to_string(pictures_.size() - n) + " not saved";
    }

private:
    enum class State { kWaiting, kSaved, kNotSaved };

    // What a stop prints: the pictures not saved yet, then the summary.
    void Update() {
        std::string text;
        for (std::size_t i = 0; i < pictures_.size(); ++i)
            if (state_[i] == State::kWaiting) text += "eel-save: " + pictures_[i] + ": not saved: stopped\n";
        text += "eel-save: stopped: " + Summary() + "\n";
        host::SetStopMessage(text);
    }

    const std::vector<std::string>& pictures_;
    std::vector<State> state_;
};

// The 2HD disk images of one call: NAME.XDF, then NAME-2.XDF ... Every
// member of the set that exists is read at the start (an existing one must
// be a disk of this layout that may be written), so that a name is looked up
// on all of them. Pairs go on the disk in use; when one does not fit, that
// disk is written and the next one is used. A picture's line is printed only
// once its disk is written.
class Disks {
public:
    Disks(std::string first, Tally& tally) : first_(std::move(first)), tally_(tally) {}

    // Reads the members that exist, or checks that the first can be made.
    Result Start() {
        for (std::size_t n = 0;; ++n) {
            struct stat info;
            if (stat(PathOf(n).c_str(), &info) != 0) break;
            const Result loaded = Load(n);
            if (!loaded.ok()) return loaded;
        }
        if (members_.empty()) return Load(0);
        return {};
    }

    // Where a pair of this name already is: the member, or -1.
    int Find(const std::string& stem, host::xdf::File& ecg, host::xdf::File& epl) const {
        for (std::size_t m = 0; m < members_.size(); ++m) {
            const bool hasEcg = members_[m].disk.Find(stem, eel::kImageFile.extension, ecg);
            const bool hasEpl = members_[m].disk.Find(stem, eel::kPaletteFile.extension, epl);
            if (!hasEcg) ecg = host::xdf::File{};
            if (!hasEpl) epl = host::xdf::File{};
            if (hasEcg || hasEpl) return static_cast<int>(m);
        }
        return -1;
    }

    const std::string& PathOfMember(int m) const { return members_[static_cast<std::size_t>(m)].path; }

    // Puts the pair on the disks: where its old pair was (member old, its
    // files oldEcg and oldEpl) when it fits there, else on the disk in use
    // or the next. Its line, before and after the disk's name, is printed
    // once that disk is written.
    Result Add(std::size_t picture, const std::string& stem, const std::vector<std::uint8_t>& ecg,
               const std::vector<std::uint8_t>& epl, int old, const host::xdf::File& oldEcg,
               const host::xdf::File& oldEpl, const std::string& before, const std::string& after) {
        if (old >= 0) {
            Member& member = members_[static_cast<std::size_t>(old)];
            std::vector<host::xdf::File> freed;
            if (oldEcg.cluster != 0 || !oldEcg.name.empty()) freed.push_back(oldEcg);
            if (oldEpl.cluster != 0 || !oldEpl.name.empty()) freed.push_back(oldEpl);
            for (const host::xdf::File& f : freed) member.disk.Remove(f);
            member.changed = true;
            if (host::xdf::PairFits(member.disk, ecg.size(), epl.size())) {
                Place(member, picture, stem, ecg, epl, before + member.path + after);
                return {};
            }
        }
        for (;;) {
            Member& member = members_[current_];
            if (host::xdf::PairFits(member.disk, ecg.size(), epl.size())) {
                Place(member, picture, stem, ecg, epl, before + member.path + after);
                return {};
            }
            // Full: it is written now, and this pair and every later one go
            // on the next disk.
            Write(member);
            const std::size_t next = current_ + 1;
            if (next < members_.size()) {
                current_ = next;
                continue;
            }
            const Result loaded = Load(next);
            if (!loaded.ok()) return loaded;
        }
    }

    // Writes every disk that changed and is not yet written; the lines of
    // what each holds.
    std::vector<std::string> Finish() {
        std::vector<std::string> summary;
        for (Member& member : members_) {
            if (member.changed) Write(member);
            if (!member.onDisk) continue;
            const std::size_t pairs = Pairs(member.disk);
            summary.push_back(member.path + ": " + std::to_string(pairs) + (pairs == 1 ? " pair, " : " pairs, ") +
                              std::to_string(member.disk.FreeBytes()) + " bytes free");
        }
        return summary;
    }

    void When(std::time_t when, bool utc) {
        when_ = when;
        utc_ = utc;
    }

private:
    struct Member {
        std::string path;
        host::xdf::Disk disk;
        bool changed = false;
        bool onDisk = false;  // the file exists (read at the start, or written)
        std::vector<std::pair<std::size_t, std::string>> pending;  // pictures and their lines, until written
    };

    std::string PathOf(std::size_t n) const { return host::xdf::SetMember(first_, n); }

    static std::size_t Pairs(const host::xdf::Disk& disk) {
        std::size_t pairs = 0;
        host::xdf::File other;
        for (const host::xdf::File& f : disk.Files())
            if (host::X68kFolded(f.extension) == eel::kImageFile.extension &&
                disk.Find(f.name, eel::kPaletteFile.extension, other))
                ++pairs;
        return pairs;
    }

    void Place(Member& member, std::size_t picture, const std::string& stem, const std::vector<std::uint8_t>& ecg,
               const std::vector<std::uint8_t>& epl, const std::string& line) {
        host::xdf::AddPair(member.disk, stem, ecg, epl, when_, utc_);
        member.changed = true;
        member.pending.emplace_back(picture, line);
    }

    // Writes the disk; its pictures' lines then, or each named as not saved.
    void Write(Member& member) {
        if (!member.changed) return;
        const std::vector<std::uint8_t>& bytes = member.disk.Bytes();
        const Result written = host::WriteWhole(member.path, bytes.data(), bytes.size());
        member.changed = false;
        if (written.ok()) {
            member.onDisk = true;
            for (const auto& [picture, line] : member.pending) {
                std::printf("%s\n", line.c_str());
                tally_.Saved(picture);
            }
        } else {
            std::fflush(stdout);
            std::fprintf(stderr, "eel-save: %s\n", written.error.c_str());
            for (const auto& [picture, line] : member.pending) {
                (void)line;
                std::fprintf(stderr, "eel-save: %s: not saved: %s was not written\n", tally_.Name(picture).c_str(),
                             member.path.c_str());
                tally_.NotSaved(picture);
            }
        }
        member.pending.clear();
        std::fflush(stdout);
    }

    Result Load(std::size_t n) {
        Member member;
        member.path = PathOf(n);
        struct stat info;
        if (stat(member.path.c_str(), &info) == 0) {
            if ((info.st_mode & 0222) == 0 || access(member.path.c_str(), W_OK) != 0)
                return Result{"no permission to write " + member.path + "; it is left as it is"};
            std::vector<std::uint8_t> bytes;
            Result read = host::ReadFileUpTo(member.path, host::xdf::kImageSize, "disk image", bytes);
            if (read.ok()) read = host::xdf::Disk::Open(bytes, member.disk);
            if (!read.ok()) return Result{member.path + ": " + read.error + "; it is left as it is"};
            if (!member.disk.Note().empty())
                std::fprintf(stderr, "eel-save: %s: note: %s\n", member.path.c_str(), member.disk.Note().c_str());
            member.onDisk = true;
        } else {
            const Result writable = host::CheckWritable(member.path);
            if (!writable.ok()) return writable;
        }
        members_.push_back(std::move(member));
        current_ = members_.size() - 1;
        return {};
    }

    std::string first_;
    Tally& tally_;
    std::vector<Member> members_;
    std::size_t current_ = 0;
    std::time_t when_ = 0;
    bool utc_ = false;
};

// One picture into the disk images: its X680x0 name looked up on every disk
// of the set (and asked about) before it is read; made through the plug-in
// in a scratch folder beside the disk images, exactly as into a folder,
// then copied onto a disk.
Result SaveOnDisk(const Plugin& plugin, std::size_t index, const std::string& source, const host::Treatment& treatment,
                  host::X68kNames& names, Disks& disks, const std::string& scratchIn) {
    const host::X68kName name = names.Unique(host::StemOf(source == "-" ? std::string("PICTURE") : source));
    host::xdf::File oldEcg, oldEpl;
    const int old = disks.Find(name.sjis, oldEcg, oldEpl);
    if (old >= 0) {
        const std::string what = name.utf8 + ".ECG and " + name.utf8 + ".EPL";
        const std::string& disk = disks.PathOfMember(old);
        if (!MayReplace(what + " are on " + disk + "; replace them with " + Shown(source) + "?"))
            return Result{"not saved: " + what + " kept on " + disk};
    }
    Ready ready;
    Result result = ReadOne(source, treatment, ready.image);
    if (!result.ok()) return result;
    std::size_t width, height;
    host::SavedSize(ready.image, treatment, width, height);
    const std::uint64_t ecgSize = eel::ImageFileSize(width, height);
    const std::size_t needs = host::xdf::ClustersFor(ecgSize) + host::xdf::ClustersFor(eel::kPaletteFileSize);
    if (needs > host::xdf::kClusters)
        return Result{"not saved: its pair needs " + std::to_string(needs) + " clusters of " +
                      std::to_string(host::xdf::kSectorSize) + " bytes; a disk has " +
                      std::to_string(host::xdf::kClusters)};
    result = Prepare(source, treatment, ready);
    if (!result.ok()) return result;
    const std::string image = name.utf8 + "." + eel::kImageFile.extension;
    Scratch scratch;
    result = EncodeInScratch(plugin, scratchIn, image, false, image, host::PalettePathFor(image), ready, scratch);
    if (!result.ok()) return result;
    std::vector<std::uint8_t> ecg, epl;
    result = host::ReadFileUpTo(scratch.image, eel::kMaxImageFileSize, "ECG image file", ecg);
    if (result.ok()) result = host::ReadFileUpTo(scratch.palette, eel::kPaletteFileSize, "EPL palette file", epl);
    host::RemoveScratch(scratch.folder, scratch.image, scratch.palette);
    if (!result.ok()) return result;
    const std::string pair = name.utf8 + ".ECG and " + name.utf8 + ".EPL on ";
    const std::string before = source + ": " + ready.done + "saved " + pair;
    const std::string after = ready.done.empty() ? " (" + std::to_string(ready.image.width) + " x " +
                                                       std::to_string(ready.image.height) + ")"
                                                 : "";
    return disks.Add(index, name.sjis, ecg, epl, old, oldEcg, oldEpl, before, after);
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The time of a disk's entries: SOURCE_DATE_EPOCH (as UTC), for the same
// image byte for byte from the same call, else now. The variable must be a
// whole number of seconds; it is taken up to the last time a FAT entry
// holds, 2107-12-31 23:59:58.
bool EntryTime(std::time_t& when, bool& utc, std::string& error) {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch == nullptr || *epoch == '\0') {
        when = std::time(nullptr);
        utc = false;
        return true;
    }
    constexpr long long kLastFatTime = 4354819198;  // 2107-12-31 23:59:58 UTC
    long long seconds = 0;
    for (const char* c = epoch; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            error = std::string("SOURCE_DATE_EPOCH must be a whole number of seconds, not ") + epoch;
            return false;
        }
        seconds = seconds > kLastFatTime ? seconds : seconds * 10 + (*c - '0');
    }
    when = static_cast<std::time_t>(seconds > kLastFatTime ? kLastFatTime : seconds);
    utc = true;
    return true;
}

// A picture's failure, reported; an allocation that failed is one too.
template <typename Save>
bool SaveReported(const std::string& source, Save save) {
    try {
        const picture::Result result = save();
        if (result.ok()) return true;
        Report(source, result.error);
    } catch (const std::bad_alloc&) {
        Report(source, "not enough memory to save this picture");
    }
    return false;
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
    if (haveOutput && !intoFolder &&
        !host::SameIgnoringAsciiCase(host::ImagePathFor(output), output))
        return Usage("-o " + output + ": the image file's name must end in .ECG");
    std::size_t fromInput = 0;
    for (const std::string& picture : pictures) fromInput += picture == "-" ? 1 : 0;
    if (fromInput > 1) return Usage("standard input (-) can be read once");
    if (fromInput == 1 && line.disk.empty() && (!haveOutput || intoFolder))
        return Usage("a picture read from standard input (-) needs -o IMAGE.ECG");
    std::time_t when = 0;
    bool utc = false;
    if (!line.disk.empty() && !EntryTime(when, utc, error)) return Usage(error);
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
    // A stop removes what is half made and says what was not saved.
    Tally tally(pictures);
    host::RemoveTemporaryFilesOnStop();
    if (!line.disk.empty()) {
        Disks disks(line.disk, tally);
        disks.When(when, utc);
        const picture::Result started = disks.Start();
        if (!started.ok()) {
            std::fprintf(stderr, "eel-save: %s\n", started.error.c_str());
            return 1;
        }
        // The pairs are made in TMPDIR, else beside the disk images: they are
        // read back into memory, and need not share the images' file system.
        const char* tmpdir = std::getenv("TMPDIR");
        const std::string scratchIn =
            tmpdir != nullptr && *tmpdir != '\0' && IsFolder(tmpdir) ? std::string(tmpdir) : host::FolderOf(Resolved(line.disk));
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const std::string& source = pictures[i];
            if (!SaveReported(source, [&] { return SaveOnDisk(plugin, i, source, treatment, x68kNames, disks, scratchIn); }))
                tally.NotSaved(i);
            std::fflush(stdout);
        }
        const std::vector<std::string> summary = disks.Finish();
        if (pictures.size() > 1) std::printf("%s\n", tally.Summary().c_str());
        for (const std::string& disk : summary) std::printf("%s\n", disk.c_str());
        return tally.Count() == pictures.size() ? 0 : 1;
    }
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string& source = pictures[i];
        std::string target = host::ImagePathFor(source);
        if (intoFolder)
            target = output + (output.back() == '/' ? "" : "/") + host::BaseName(target);
        else if (haveOutput)
            target = output;
        std::string nameNote;
        if (!haveOutput || intoFolder) target = X68kTarget(target, line.save, x68kNames, nameNote);
        if (SaveReported(source, [&] { return SaveOne(plugin, source, target, treatment, batch); })) {
            tally.Saved(i);
            if (!nameNote.empty()) Report(source, nameNote);
        } else {
            tally.NotSaved(i);
        }
        // Each line as soon as its picture is done, also into a pipe.
        std::fflush(stdout);
    }
    if (pictures.size() > 1) std::printf("%s\n", tally.Summary().c_str());
    return tally.Count() == pictures.size() ? 0 : 1;
}
