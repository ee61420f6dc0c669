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

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "eel/eel.h"
#include "host/cli.h"
#include "host/host.h"
#include "host/paths.h"
#include "host/replace.h"
#include "host/x68k_names.h"
#include "host/xdf.h"
#include "picture/picture.h"
#include "platform/posix/cp932.h"
#include "platform/posix/msgbox_standin.h"
#include "plugin/plugin.h"
#include "reducer/reducer.h"
#include "tools/eel-save/options.h"

namespace {

using host::EncodeFunction;
using InfoFunction = std::int32_t (*)(InfoRecord*);

struct Plugin {
    EncodeFunction encode = nullptr;
    InfoFunction info = nullptr;
};

int Usage(const std::string& why) {
    std::fprintf(stderr, "eel-save: %s\n%s\n", why.c_str(), host::SayOnCommandLine(host::Message{"usage-try-help", {"eel-save"}}).c_str());
    return 2;
}

// One line on standard error about a picture: why it was not saved, or a
// note on what was done to it.
void Report(const std::string& source, const std::string& what) {
    std::fprintf(stderr, "eel-save: %s: %s\n", source.c_str(), what.c_str());
}

// --quiet: the notes and each picture's line are left out.
bool quiet = false;

void Note(const std::string& source, const std::string& what) {
    if (!quiet) Report(source, what);
}

// A reason a picture is not saved, as its line says it; and one that
// replaced nothing.
picture::Result NotSavedBecause(const std::string& why) {
    return picture::Result{host::SayOnCommandLine(host::Message{"not-saved", {why}})};
}
std::string NothingReplaced(const std::string& why) {
    return host::SayOnCommandLine(host::Message{"nothing-replaced", {why}});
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
    if (module == nullptr)
        return picture::Result(host::SayOnCommandLine(host::Message{"plugin-not-loaded", {path, dlerror()}}));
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
        std::fprintf(stderr, "eel-save: %s\n", host::SayOnCommandLine(host::Message{"plugin-info-failed", {}}).c_str());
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

// Why writing size bytes as path failed, where the system can tell: the
// plug-in wrote it in a scratch folder in folder, whose disk is the one
// that had no room.
std::string WhyWriteFailed(const std::string& path, const std::string& folder, std::uint64_t size) {
    const std::string limit = host::OverFileSizeLimit(path, size);
    if (!limit.empty()) return limit;
    struct statvfs disk;
    if (statvfs(folder.c_str(), &disk) == 0 &&
        static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize < size)
        return host::SayOnCommandLine(host::Message{"no-space-file", {path, std::to_string(size)}});
    return host::SayOnCommandLine(host::Message{"plugin-not-written", {path}});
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
    return Result{NothingReplaced(host::SayOnCommandLine(host::Message{
        "no-space-pair",
        {image, palette, std::to_string(imageSize + eel::kPaletteFileSize), std::to_string(free)}}))};
}

// Both files fit under the file-size limit.
Result CheckFileSizeLimit(const std::string& image, const std::string& palette, std::uint64_t imageSize) {
    std::string over = host::OverFileSizeLimit(palette, eel::kPaletteFileSize);
    if (over.empty()) over = host::OverFileSizeLimit(image, imageSize);
    if (over.empty()) return {};
    return Result{NothingReplaced(over)};
}

// Everything eel-save can check before the plug-in touches a file: the
// image file is not its own palette file (the same name, read as the
// plug-in reads it), and both can be written.
Result CheckPairWritable(const std::string& image, const std::string& palette) {
    if (host::SameIgnoringAsciiCase(image, palette))
        return Result{host::SayOnCommandLine(host::Message{"own-palette-file", {image}})};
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
        return NotSavedBecause(host::SayOnCommandLine(host::Message{"written-in-this-call", {taken->shown, taken->from}}));
    target = host::FirstFreeNumbered(
        [&target](unsigned n) { return host::WithNumber(target, n + 1); },
        [&batch](const std::string& name) { return batch.names.Find(BatchKey(host::ExistingIgnoringCase(name))) == nullptr; });
    return {};
}

// A note on a picture, as its line says it ("note: ..."), in the language
// of the environment.
std::string NoteLine(const picture::Note& note) {
    return host::SayOnCommandLine(host::Message{"note", {host::SayOnCommandLine(note)}});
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
        note = NoteLine(picture::Note{"note-x68k-name", {host::BaseName(target), host::X68kStem(stem, rules).utf8 + "." +
                                                                                  eel::kImageFile.extension}});
    return target;
}

std::string Shown(const std::string& source) {
    return source == "-" ? host::SayOnCommandLine(host::Message{"standard-input", {}}) : source;
}

// A picture read and made ready for the plug-in, and the words of its line.
struct Ready {
    picture::Image image;
    std::string done;  // what was done to it, for its line; empty when nothing
};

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
    if (!made.ok()) return NotSavedBecause(made.error);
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
    // The palette file comes first: if it is whole, the image file failed.
    struct stat written;
    const bool paletteWritten = stat(scratch.palette.c_str(), &written) == 0 && S_ISREG(written.st_mode) &&
                                static_cast<std::uint64_t>(written.st_size) == eel::kPaletteFileSize;
    host::RemoveScratch(scratch.folder, scratch.image, scratch.palette);
    if (boxes.declined) return NotSavedBecause(host::SayOnCommandLine(host::Message{"kept", {palette}}));
    const std::string why = paletteWritten
                                ? WhyWriteFailed(image, folder, eel::ImageFileSize(ready.image.width, ready.image.height))
                                : WhyWriteFailed(palette, folder, eel::kPaletteFileSize);
    return NotSavedBecause(NothingReplaced(why));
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

// One picture of the call on its way. It is planned on the main thread in
// the order given (its names, the question when its files exist), read
// and prepared on a worker (shrunk, reduced: what takes the time), then
// saved through the plug-in on the main thread in the order given. What a
// worker would print is kept for the picture's turn, so that the lines come
// as if the pictures were saved one after the other.
struct Job {
    std::string source;
    // Planned:
    Result refused;        // not ok: not saved, before it is read
    std::string answered;  // a question answered without asking, shown at its turn
    std::string target, image, palette, realImage, realPalette, nameNote;
    bool paletteExists = false;
    host::X68kName name;  // on a disk
    std::uint64_t estimate = 0;  // the memory it may take while in hand
    // Worked:
    std::vector<std::string> notes;  // of the reading
    Result read;                     // not ok: not read, or cannot be saved
    std::uint64_t imageSize = 0;     // of its image file
    Result prepared;
    std::vector<std::string> savedNotes;  // of what was done: said once it is to be saved
    Ready ready;
    bool worked = false;
};


// Reads a picture from its file: a PNG as its bytes come, never held whole
// (a large one shrunk as it is read holds only its rows), any other whole.
Result ReadPictureFile(const std::string& path, const picture::ReadOptions& options, picture::Image& image) {
    int fd = -1;
    std::uint64_t size = 0;
    const Result opened = host::OpenFileUpTo(path, picture::kMaxPictureFileSize, "noun-picture", fd, size);
    if (!opened.ok()) return opened;
    std::uint8_t head[8] = {};
    if (pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
        picture::FormatOf(head, sizeof head) == picture::Format::kPng) {
        std::FILE* file = fdopen(fd, "rb");
        if (file == nullptr) {
            const int error = errno;
            close(fd);
            return Result(host::SayOnCommandLine(host::Message{"fs-cannot-read", {std::strerror(error)}}));
        }
        const Result read = picture::ReadPngFile(file, size, options, image);
        std::fclose(file);
        return read;
    }
    std::vector<std::uint8_t> bytes;
    const Result read = host::ReadOpenedUpTo(fd, size, picture::kMaxPictureFileSize, "noun-picture", bytes);
    close(fd);
    if (!read.ok()) return read;
    return picture::ReadPicture(bytes, options, image);
}

// Reads and prepares the picture of a job; what it says is kept in the job.
void Work(Job& job, const host::Treatment& treatment, bool onDisk) {
    try {
        // The reduction's counts made as the picture is decoded, where that pays.
        reducer::Tally tally;
        const picture::ReadOptions read = host::CountedAsRead(treatment, tally);
        if (job.source == "-") {
            std::vector<std::uint8_t> file;
            job.read = host::ReadStandardInputUpTo(picture::kMaxPictureFileSize, "noun-picture", file);
            if (job.read.ok()) job.read = picture::ReadPicture(file, read, job.ready.image);
        } else {
            job.read = ReadPictureFile(job.source, read, job.ready.image);
        }
        if (!job.read.ok()) return;
        const host::Ready ready =
            host::MakeReady(job.ready.image, treatment, onDisk, host::LanguageFromEnvironment(), &tally);
        for (const picture::Note& note : ready.readNotes) job.notes.push_back(NoteLine(note));
        job.read = ready.refused;
        if (!job.read.ok()) return;
        job.imageSize = ready.imageSize;
        job.prepared = ready.prepared.check;
        for (const picture::Note& note : ready.savedNotes) job.savedNotes.push_back(NoteLine(note));
        if (ready.prepared.check.ok())
            job.ready.done = host::Describe(ready.prepared, job.ready.image, host::LanguageFromEnvironment());
    } catch (const std::bad_alloc&) {
        job.ready = Ready{};
        job.read = Result{host::SayOnCommandLine(host::Message{"not-enough-memory", {}})};
    }
}

// Asks whether the files named may be replaced by the picture from source,
// once for the pair; a (yes to all) and q (no to all) answer this question
// and every later one. A question answered without asking (--yes, --no, no
// terminal) is kept in answered for the picture's turn; one to be asked on
// the terminal is asked only when mayAsk, else the result is kWait.
enum class Answer { kYes, kNo, kWait };

Answer MayReplace(const std::string& question, bool mayAsk, std::string& answered) {
    char shown[4096];
    const int answer = AskYesNoAllLater(question.c_str(), shown, sizeof shown, mayAsk ? 1 : 0);
    if (answer == 0) return Answer::kWait;
    answered = shown;
    if (answer == ID_YES_TO_ALL) SetMessageBoxAnswer(IDYES);
    if (answer == ID_NO_TO_ALL) SetMessageBoxAnswer(IDNO);
    return answer == IDYES || answer == ID_YES_TO_ALL ? Answer::kYes : Answer::kNo;
}

// The memory a picture may take while in hand, from its file's size and, where its first
// bytes give it, its size: its pixels three times over, and 10 MiB.
std::uint64_t Estimate(const std::string& source) {
    constexpr std::uint64_t kBase = 10u << 20;
    if (source == "-") return kBase + (256u << 20);
    struct stat info;
    if (stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return kBase;  // never opened: refused unread
    const std::uint64_t fileSize = static_cast<std::uint64_t>(info.st_size);
    std::uint8_t head[64 * 1024];
    std::size_t got = 0;
    if (std::FILE* f = std::fopen(source.c_str(), "rb")) {
        got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    std::uint64_t width = 0, height = 0;
    // The file's bytes are held beside the pixels (a PNG's pixel data, for
    // libdeflate, when it is read whole).
    if (picture::StoredSize(head, got, width, height) && width <= (1u << 20) && height <= (1u << 20))
        return kBase + fileSize + 3 * width * height * 3;
    return kBase + fileSize * 24;  // compressed further than most (HEIF, TIFF)
}

// The plan of a picture into a folder. kWait: it must wait until the
// pictures before it are saved (its question is to be asked on the
// terminal, which comes after their lines).
bool PlanInFolder(Job& job, const Batch& batch, bool mayAsk) {
    std::string target = job.target;
    Result step = NameInBatch(batch, target);
    if (!step.ok()) {
        job.refused = step;
        return true;
    }
    job.image = host::ExistingIgnoringCase(target);
    job.palette = host::ExistingIgnoringCase(host::PalettePathFor(job.image));
    if (job.source != "-" && (host::SameFile(job.source, job.image) || host::SameFile(job.source, job.palette))) {
        job.refused = Result{host::SayOnCommandLine(host::Message{"over-the-picture", {job.image}})};
        return true;
    }
    step = CheckPairWritable(job.image, job.palette);
    if (!step.ok()) {
        job.refused = NotSavedBecause(step.error);
        return true;
    }
    struct stat info;
    const bool imageExists = lstat(job.image.c_str(), &info) == 0;
    job.paletteExists = lstat(job.palette.c_str(), &info) == 0;
    if (imageExists || job.paletteExists) {
        const bool both = imageExists && job.paletteExists;
        const std::string what = both ? host::SayOnCommandLine(host::Message{"files-pair", {job.image, job.palette}})
                                      : imageExists ? job.image : job.palette;
        const Answer answer = MayReplace(host::SayOnCommandLine(host::Message{
                                             both ? "question-replace-them" : "question-replace-it", {what, Shown(job.source)}}),
                                         mayAsk, job.answered);
        if (answer == Answer::kWait) return false;
        if (answer == Answer::kNo) {
            job.refused = NotSavedBecause(host::SayOnCommandLine(host::Message{"kept", {what}}));
            return true;
        }
    }
    job.realImage = Resolved(job.image);
    job.realPalette = Resolved(job.palette);
    return true;
}

// Saves a worked picture into its folder: the limits and the room checked,
// encoded through the plug-in in a scratch folder, renamed over the old pair.
Result SaveInFolder(const Plugin& plugin, Job& job, Batch& batch) {
    Result step = CheckFileSizeLimit(job.image, job.palette, job.imageSize);
    if (step.ok()) step = CheckRoom(job.realImage, job.realPalette, job.imageSize);
    if (!step.ok()) return NotSavedBecause(step.error);
    if (!job.prepared.ok()) return job.prepared;
    for (const std::string& note : job.savedNotes) Note(job.source, note);
    Scratch scratch;
    step = EncodeInScratch(plugin, host::FolderOf(job.realImage), host::BaseName(job.image), job.paletteExists,
                           job.image, job.palette, job.ready, scratch);
    if (!step.ok()) return step;
    KeepMode(job.realPalette, scratch.palette);
    KeepMode(job.realImage, scratch.image);
    step = host::CommitPair(scratch.image, scratch.palette, job.realImage, job.realPalette);
    host::RemoveScratch(scratch.folder, scratch.image, scratch.palette);
    if (!step.ok()) return NotSavedBecause(step.error);
    batch.names.Take(BatchKey(job.image), job.source, job.image);
    const Ready& ready = job.ready;
    if (quiet) return {};
    const std::string line =
        host::SayOnCommandLine(ready.done.empty() ? host::Message{"saved-size", {job.image, job.palette,
                                                                                std::to_string(ready.image.width),
                                                                                std::to_string(ready.image.height), ""}}
                                                  : host::Message{"saved", {ready.done, job.image, job.palette}});
    std::printf("%s: %s\n", job.source.c_str(), line.c_str());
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
    const std::string& Name(std::size_t i) const { return pictures_[i]; }
    std::size_t Count() const {
        std::size_t n = 0;
        for (State s : state_) n += s == State::kSaved ? 1 : 0;
        return n;
    }
    std::string Summary() const {
        const std::size_t n = Count();
        return host::SayOnCommandLine(host::Message{"summary", {std::to_string(n), std::to_string(pictures_.size()),
                                                   std::to_string(pictures_.size() - n)}});
    }

private:
    enum class State { kWaiting, kSaved, kNotSaved };

    // What a stop prints: the pictures not saved yet, then the summary.
    void Update() {
        std::string text;
        for (std::size_t i = 0; i < pictures_.size(); ++i)
            if (state_[i] == State::kWaiting)
                text += "eel-save: " + pictures_[i] + ": " + NotSavedBecause(host::SayOnCommandLine(host::Message{"reason-stopped", {}})).error + "\n";
        text += "eel-save: " + host::SayOnCommandLine(host::Message{"stopped-summary", {Summary()}}) + "\n";
        host::SetStopMessage(text);
    }

    const std::vector<std::string>& pictures_;
    std::vector<State> state_;
};

// The 2HD disk images of one call: NAME.XDF, then NAME-2.XDF ..., filled by
// host::xdf::DiskSet. Every member of the set that exists is read at the
// start (an existing one must be a disk of this layout that may be
// written), so that a name is looked up on all of them; a disk is written
// once it is full or the call ends, and a picture's line is printed only
// once its disk is written.
class Disks {
public:
    Disks(std::string first, Tally& tally, std::time_t when, bool utc)
        : first_(std::move(first)), tally_(tally), when_(when), utc_(utc),
          set_(host::xdf::DiskSet::Hooks{
              [this](std::size_t n, host::xdf::Disk& disk, bool& existed) { return Read(n, disk, existed); },
              [this](std::size_t n) { return host::CheckWritable(Path(n)); },
              [this](std::size_t n, const host::xdf::Disk& disk, const std::vector<std::size_t>& pictures) {
                  return Write(n, disk, pictures);
              }}) {}

    Result Start() { return set_.Start(); }
    // Where a pair of this name already is: the member's path, or empty.
    std::string Holding(const std::string& stem) const {
        const int m = set_.Find(stem);
        return m < 0 ? std::string() : Path(static_cast<std::size_t>(m));
    }
    // Puts the picture's pair on the disks; its line, made with its disk's
    // name, is printed once that disk is written.
    Result Add(std::size_t picture, const std::string& stem, const std::vector<std::uint8_t>& ecg,
               const std::vector<std::uint8_t>& epl, const std::function<std::string(const std::string&)>& line) {
        std::size_t member = 0;
        const Result added = set_.Add(picture, stem, ecg, epl, when_, utc_, member);
        if (added.ok()) lines_[picture] = line(Path(member));
        return added;
    }
    // Writes every disk that changed and is not yet written; the lines of
    // what each holds.
    std::vector<std::string> Finish() {
        set_.Finish();
        std::vector<std::string> summary;
        for (std::size_t m = 0; m < set_.Disks().size(); ++m) {
            if (!set_.OnDisk(m)) continue;
            const host::xdf::Disk& disk = set_.Disks()[m];
            summary.push_back(Path(m) + ": " + host::SayOnCommandLine(host::Message{
                                                   "disk-summary", {std::to_string(host::xdf::PairCount(disk)),
                                                                    std::to_string(disk.FreeBytes())}}));
        }
        return summary;
    }

private:
    std::string Path(std::size_t n) const { return host::xdf::SetMember(first_, n); }

    Result Read(std::size_t n, host::xdf::Disk& disk, bool& existed) {
        const std::string path = Path(n);
        struct stat info;
        existed = stat(path.c_str(), &info) == 0;
        if (!existed) return {};
        if ((info.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0)
            return Result(host::SayOnCommandLine(
                host::Message{"kept-as-it-is", {host::SayOnCommandLine(host::Message{"fs-not-writable", {path}})}}));
        std::vector<std::uint8_t> bytes;
        Result read = host::ReadFileUpTo(path, host::xdf::kImageSize, "noun-disk-image", bytes);
        if (read.ok()) read = host::xdf::Disk::Open(bytes, disk);
        if (!read.ok())
            return Result(path + ": " + host::SayOnCommandLine(host::Message{"kept-as-it-is", {host::SayOnCommandLine(read)}}));
        if (!disk.Note().empty() && !quiet)
            std::fprintf(stderr, "eel-save: %s: %s\n", path.c_str(),
                         host::SayOnCommandLine(host::Message{"note", {host::SayOnCommandLine(disk.Note())}}).c_str());
        return {};
    }

    // Writes the disk; its pictures' lines then, or each named as not saved.
    bool Write(std::size_t n, const host::xdf::Disk& disk, const std::vector<std::size_t>& pictures) {
        const std::string path = Path(n);
        const Result written = host::WriteWhole(path, disk.Bytes().data(), disk.Bytes().size());
        if (written.ok()) {
            for (std::size_t picture : pictures) {
                if (!quiet) std::printf("%s\n", lines_[picture].c_str());
                tally_.Saved(picture);
            }
        } else {
            std::fflush(stdout);
            std::fprintf(stderr, "eel-save: %s\n", written.error.c_str());
            for (std::size_t picture : pictures) {
                std::fprintf(stderr, "eel-save: %s: %s\n", tally_.Name(picture).c_str(),
                             NotSavedBecause(host::SayOnCommandLine(host::Message{"disk-not-written", {path}})).error.c_str());
                tally_.NotSaved(picture);
            }
        }
        for (std::size_t picture : pictures) lines_.erase(picture);
        std::fflush(stdout);
        return written.ok();
    }

    std::string first_;
    Tally& tally_;
    std::time_t when_;
    bool utc_;
    std::map<std::size_t, std::string> lines_;  // the lines of pictures on disks not yet written
    host::xdf::DiskSet set_;
};

// The plan of a picture onto the disk images: its X680x0 name, looked up on
// every disk of the set, and the question when it is there. As
// PlanInFolder.
bool PlanOnDisk(Job& job, host::X68kNames& names, const Disks& disks, bool mayAsk) {
    if (job.name.sjis.empty())
        job.name = names.Unique(host::StemOf(job.source == "-" ? std::string("PICTURE") : job.source));
    const std::string disk = disks.Holding(job.name.sjis);
    if (!disk.empty()) {
        const std::string what = host::SayOnCommandLine(host::Message{
            "files-pair",
            {job.name.utf8 + "." + eel::kImageFile.extension, job.name.utf8 + "." + eel::kPaletteFile.extension}});
        const Answer answer = MayReplace(
            host::SayOnCommandLine(host::Message{"question-replace-on-disk", {what, disk, Shown(job.source)}}), mayAsk,
            job.answered);
        if (answer == Answer::kWait) return false;
        if (answer == Answer::kNo) job.refused = NotSavedBecause(host::SayOnCommandLine(host::Message{"kept-on-disk", {what, disk}}));
    }
    return true;
}

// Saves a worked picture onto the disks: made through the plug-in in a
// scratch folder exactly as into a folder, then copied onto a disk (its
// line printed once that disk is written).
Result SaveOnDisk(const Plugin& plugin, std::size_t index, Job& job, Disks& disks, const std::string& scratchIn) {
    if (!job.prepared.ok()) return job.prepared;
    for (const std::string& note : job.savedNotes) Note(job.source, note);
    const std::string image = job.name.utf8 + "." + eel::kImageFile.extension;
    Scratch scratch;
    Result result = EncodeInScratch(plugin, scratchIn, image, false, image, host::PalettePathFor(image), job.ready, scratch);
    if (!result.ok()) return result;
    std::vector<std::uint8_t> ecg, epl;
    result = host::ReadFileUpTo(scratch.image, eel::kMaxImageFileSize, "noun-image-file", ecg);
    if (result.ok()) result = host::ReadFileUpTo(scratch.palette, eel::kPaletteFileSize, "noun-palette-file", epl);
    host::RemoveScratch(scratch.folder, scratch.image, scratch.palette);
    if (!result.ok()) return result;
    const Ready& ready = job.ready;
    const std::string palette = host::PalettePathFor(image);
    const std::string size = ready.done.empty() ? " (" + std::to_string(ready.image.width) + " x " +
                                                      std::to_string(ready.image.height) + ")"
                                                : "";
    const std::string source = job.source, done = ready.done;
    return disks.Add(index, job.name.sjis, ecg, epl, [=](const std::string& disk) {
        return source + ": " +
               host::SayOnCommandLine(host::Message{"saved-on-disk", {done, image, palette, disk, size}});
    });
}

// The workers that read and prepare pictures, each job handed over once and
// taken back once done.
class Workers {
public:
    Workers(unsigned count, const host::Treatment& treatment, bool onDisk) : treatment_(treatment), onDisk_(onDisk) {
        // The workers never take a stop: the thread that saves does.
        host::StartWithoutStops([&] {
            for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { Run(); });
        });
    }
    ~Workers() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void Hand(Job& job) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            queue_.push_back(&job);
        }
        wake_.notify_one();
    }
    // Waits until the job is worked.
    void Wait(const Job& job) {
        std::unique_lock<std::mutex> hold(lock_);
        done_.wait(hold, [&] { return job.worked; });
    }

private:
    void Run() {
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock<std::mutex> hold(lock_);
                wake_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                job = queue_.front();
                queue_.pop_front();
            }
            Work(*job, treatment_, onDisk_);
            {
                std::lock_guard<std::mutex> hold(lock_);
                job->worked = true;
            }
            done_.notify_all();
        }
    }

    const host::Treatment& treatment_;
    const bool onDisk_;
    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::deque<Job*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// "12 of 60 saved, 0:14 left" on standard error while a batch runs, when it
// is a terminal and the batch has taken more than two seconds; cleared
// before anything else is written.
class Progress {
public:
    explicit Progress(std::size_t total) : total_(total), start_(std::chrono::steady_clock::now()) {
        terminal_ = total > 1 && isatty(2) != 0;
    }
    void Clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }
    void Show(std::size_t done) {
        if (!terminal_ || done == 0 || done >= total_) return;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (elapsed < 2.0) return;
        const auto left = static_cast<long>(elapsed / static_cast<double>(done) * static_cast<double>(total_ - done) + 0.5);
        std::fflush(stdout);
        char seconds[8];
        std::snprintf(seconds, sizeof seconds, "%02ld", left % 60);
        std::fprintf(stderr, "%s", host::SayOnCommandLine(host::Message{"progress", {std::to_string(done), std::to_string(total_),
                                                                        std::to_string(left / 60), seconds}}).c_str());
        std::fflush(stderr);
        shown_ = true;
    }

private:
    std::size_t total_;
    std::chrono::steady_clock::time_point start_;
    bool terminal_ = false, shown_ = false;
};

// How many pictures are read and prepared at once: -j, else the processors
// (at most 8); and the memory they may take together: --memory, else half of
// what the system has available.
unsigned JobsFor(unsigned asked) {
    if (asked != 0) return asked;
    return static_cast<unsigned>(std::min(reducer::Processors(), 8));
}

std::uint64_t MemoryFor(std::uint64_t askedMiB) {
    if (askedMiB != 0) return askedMiB << 20;
    std::uint64_t available = 0;
    if (std::FILE* info = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kib = 0;
        while (std::fgets(line, sizeof line, info) != nullptr)
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) available = kib << 10;
        std::fclose(info);
    }
    return available == 0 ? std::uint64_t{1} << 30 : available / 2;
}

// Two pictures whose pairs could take one name: the same folder and stem
// (ASCII case folded; a ~N suffix left out, which --rename may make). A
// picture is planned only after every earlier one of its name is saved, so
// that the call's names are as if the pictures were saved one by one.
std::string NameFamily(const std::string& target) {
    std::string key = BatchKey(target);
    const std::size_t slash = key.find_last_of('/');
    const std::size_t dot = key.find_last_of('.');
    if (dot != std::string::npos && dot > slash + 1) key.erase(dot);
    std::size_t end = key.size();
    while (end > slash + 1 && std::isdigit(static_cast<unsigned char>(key[end - 1])) != 0) --end;
    if (end < key.size() && end > slash + 1 && key[end - 1] == '~') key.erase(end - 1);
    for (char& c : key) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return key;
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
            error = host::SayOnCommandLine(host::Message{"usage-epoch", {epoch}});
            return false;
        }
        seconds = seconds > kLastFatTime ? seconds : seconds * 10 + (*c - '0');
    }
    when = static_cast<std::time_t>(seconds > kLastFatTime ? kLastFatTime : seconds);
    utc = true;
    return true;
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
    if (line.info && (!pictures.empty() || haveOutput || line.answer != 0)) return Usage(host::SayOnCommandLine(host::Message{"usage-info-alone", {}}));
    if (!line.info && pictures.empty()) return Usage(host::SayOnCommandLine(host::Message{"usage-no-picture", {}}));
    const bool intoFolder = haveOutput && (output.back() == '/' || IsFolder(output));
    if (haveOutput && !intoFolder && pictures.size() != 1)
        return Usage(host::SayOnCommandLine(host::Message{"usage-o-one-picture", {}}));
    if (haveOutput && !intoFolder &&
        !host::SameIgnoringAsciiCase(host::ImagePathFor(output), output))
        return Usage(host::SayOnCommandLine(host::Message{"usage-o-extension", {output}}));
    std::size_t fromInput = 0;
    for (const std::string& picture : pictures) fromInput += picture == "-" ? 1 : 0;
    if (fromInput > 1) return Usage(host::SayOnCommandLine(host::Message{"usage-input-once", {}}));
    if (fromInput == 1 && line.disk.empty() && (!haveOutput || intoFolder))
        return Usage(host::SayOnCommandLine(host::Message{"usage-input-needs-o", {}}));
    std::time_t when = 0;
    bool utc = false;
    if (!line.disk.empty() && !EntryTime(when, utc, error)) return Usage(error);
    if (intoFolder && !IsFolder(output)) {
        std::fprintf(stderr, "eel-save: %s\n", host::SayOnCommandLine(host::Message{"fs-folder-missing", {output}}).c_str());
        return 1;
    }

    Plugin plugin;
    const picture::Result loaded = Load(line.plugin.empty() ? DefaultPlugin(argv[0]) : line.plugin, plugin);
    if (!loaded.ok()) {
        std::fprintf(stderr, "eel-save: %s\n", loaded.error.c_str());
        return 1;
    }
    if (line.info) return PrintInfo(plugin);

    quiet = line.quiet;
    const host::Treatment treatment = host::ToTreatment(line.save);
    host::X68kNames x68kNames(host::X68kNameRules{line.save.eightThree});
    Batch batch;
    batch.rename = line.rename;
    // --yes or --no answers every question, the plug-in's and our own; else
    // they are asked on the terminal (No without one).
    SetMessageBoxAnswer(line.answer);
    // What is said beside an answer not typed, in the locale's language.
    {
        auto say = [](const char* code) { return host::SayOnCommandLine(host::Message{code, {}}); };
        SetAnsweredTexts(say("answered-yes").c_str(), say("answered-yes-to-all").c_str(), say("answered-no-to-all").c_str(),
                         say("answered-no").c_str(), say("answered-no-terminal").c_str());
    }
    // A stop removes what is half made and says what was not saved.
    Tally tally(pictures);
    host::RemoveTemporaryFilesOnStop();
    const bool onDisk = !line.disk.empty();
    std::unique_ptr<Disks> disks;
    std::string scratchIn;
    if (onDisk) {
        disks = std::make_unique<Disks>(line.disk, tally, when, utc);
        const picture::Result started = disks->Start();
        if (!started.ok()) {
            std::fprintf(stderr, "eel-save: %s\n", started.error.c_str());
            return 1;
        }
        // The pairs are made in TMPDIR, else beside the disk images: they are
        // read back into memory, and need not share the images' file system.
        const char* tmpdir = std::getenv("TMPDIR");
        scratchIn = tmpdir != nullptr && *tmpdir != '\0' && IsFolder(tmpdir) ? std::string(tmpdir)
                                                                            : host::FolderOf(Resolved(line.disk));
    }

    // Each picture's job: its target, and the name family that orders it
    // after the pictures that could take its name.
    std::vector<Job> jobs(pictures.size());
    std::vector<std::string> families(pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        Job& job = jobs[i];
        job.source = pictures[i];
        if (onDisk) continue;
        std::string target = host::ImagePathFor(job.source);
        if (intoFolder)
            target = output + (output.back() == '/' ? "" : "/") + host::BaseName(target);
        else if (haveOutput)
            target = output;
        if (!haveOutput || intoFolder) target = X68kTarget(target, line.save, x68kNames, job.nameNote);
        job.target = target;
        families[i] = NameFamily(target);
    }

    // Pictures are planned and saved in order; between the two, up to N of
    // them are read and prepared at once, within the memory budget (one that
    // alone exceeds it runs alone).
    const unsigned n = JobsFor(line.jobs);
    const std::uint64_t budget = MemoryFor(line.memoryMiB);
    host::Treatment work = treatment;
    if (n > 1) work.reduce.threads = 1;  // the pictures are the threads; the bytes are the same
    Workers workers(n, work, onDisk);
    Progress progress(pictures.size());
    std::size_t planned = 0, handed = 0, saved = 0;
    std::uint64_t inHand = 0;
    while (saved < jobs.size()) {
        // Hand planned pictures to the workers while there is room.
        if (handed < planned && handed - saved < n &&
            (inHand == 0 || inHand + jobs[handed].estimate <= budget)) {
            Job& job = jobs[handed++];
            if (job.refused.ok()) {
                inHand += job.estimate;
                workers.Hand(job);
            } else {
                job.worked = true;
            }
            continue;
        }
        // Plan the next picture, unless one of its name is still to be saved
        // or its question must wait for the lines before it.
        if (planned == handed && planned < jobs.size() && planned - saved < n) {
            bool family = false;
            for (std::size_t j = saved; j < planned && !family; ++j)
                family = !onDisk && families[j] == families[planned];
            if (!family) {
                Job& job = jobs[planned];
                const bool mayAsk = planned == saved;
                if (mayAsk) progress.Clear();
                const bool ready = onDisk ? PlanOnDisk(job, x68kNames, *disks, mayAsk) : PlanInFolder(job, batch, mayAsk);
                if (ready) {
                    job.estimate = Estimate(job.source);
                    ++planned;
                    continue;
                }
            }
        }
        // Save the next picture in order, once it is worked.
        Job& job = jobs[saved];
        workers.Wait(job);
        progress.Clear();
        if (!job.answered.empty()) std::fputs(job.answered.c_str(), stderr);
        Result result = job.refused;
        if (result.ok()) {
            for (const std::string& note : job.notes) Note(job.source, note);
            result = job.read;
        }
        if (result.ok()) {
            try {
                result = onDisk ? SaveOnDisk(plugin, saved, job, *disks, scratchIn) : SaveInFolder(plugin, job, batch);
            } catch (const std::bad_alloc&) {
                result = Result{host::SayOnCommandLine(host::Message{"not-enough-memory", {}})};
            }
        }
        if (!result.ok()) {
            Report(job.source, host::SayOnCommandLine(result));
            tally.NotSaved(saved);
        } else if (!onDisk) {
            tally.Saved(saved);
            if (!job.nameNote.empty()) Note(job.source, job.nameNote);
        }
        // Each line as soon as its picture is done, also into a pipe.
        std::fflush(stdout);
        if (job.refused.ok()) inHand -= job.estimate;
        job.ready = Ready{};
        ++saved;
        progress.Show(saved);
    }
    progress.Clear();
    std::vector<std::string> summary;
    if (onDisk) summary = disks->Finish();
    if (pictures.size() > 1) std::printf("%s\n", tally.Summary().c_str());
    for (const std::string& disk : summary) std::printf("%s\n", disk.c_str());
    return tally.Count() == pictures.size() ? 0 : 1;
}
