/*
 * Replaces files by filling a scratch folder in the target's own folder and renaming from there,
 * so that a failure before the rename leaves the old file untouched. WriteWhole goes through all
 * of this for one file; for a pair the steps are MakeScratchFolder, GuardScratch, CommitPair and
 * RemoveScratch, in that order. The names in guarded are shared with the signal handler OnStop,
 * which deletes what they name. Code that changes them therefore holds the stop signals off until
 * names and files agree again.
 */
#include "host/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/cli.h"
#include "host/messages.h"
#include "host/paths.h"

namespace host {

namespace {

using picture::Result;

// What a stop removes, kept in fixed buffers that the signal handler reads
// without allocating. Each is set with the stop signals blocked.
struct Guarded {
    char folder[PATH_MAX] = {};
    char image[PATH_MAX] = {};
    char palette[PATH_MAX] = {};
};
// An empty name guards nothing: OnStop skips it, so setting the first byte to NUL is enough to
// take a file off the list.
Guarded guarded;
char stopMessage[64 * 1024];
std::size_t stopMessageSize = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kStopSignals) sigaddset(&set, s);
    return set;
}

// Blocks the stop signals for its lifetime: a stop then waits until what is
// done in between is whole.
class HoldStops {
public:
    HoldStops() {
        const sigset_t set = StopSignals();
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    // Puts back the mask that was found rather than unblocking the signals, so that a hold inside
    // another does not end the outer one.
    ~HoldStops() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    HoldStops(const HoldStops&) = delete;
    HoldStops& operator=(const HoldStops&) = delete;

private:
    sigset_t old_;
};

// A name of PATH_MAX bytes or more is cut to PATH_MAX - 1, which keeps the terminator that OnStop
// relies on inside the buffer.
void Copy(char (&to)[PATH_MAX], const std::string& from) {
    const std::size_t n = from.size() < PATH_MAX - 1 ? from.size() : PATH_MAX - 1;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// Calls only functions that POSIX allows in a signal handler; _exit, unlike exit, flushes no stdio
// buffers and runs no exit handlers. The files go before the folder because rmdir removes only an
// empty one. SIGINT, signal 2, ends the program with 130.
extern "C" void OnStop(int signal) {
    if (guarded.image[0] != '\0') unlink(guarded.image);
    if (guarded.palette[0] != '\0') unlink(guarded.palette);
    if (guarded.folder[0] != '\0') rmdir(guarded.folder);
    // write may take only part of the message, so the loop goes on from done; on an error the rest
    // is dropped and the program still ends.
    for (std::size_t done = 0; done < stopMessageSize;) {
        const ssize_t n = write(2, stopMessage + done, stopMessageSize - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    _exit(128 + signal);
}

constexpr char kScratchPrefix[] = ".eel-save-";

// A scratch folder's name of this naming: the prefix, a process number, '-'
// and six characters. The process number, or 0 when the name is another's.
long ScratchOwner(const char* name) {
    const std::size_t prefix = sizeof kScratchPrefix - 1;
    if (std::strncmp(name, kScratchPrefix, prefix) != 0) return 0;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(name + prefix, &end, 10);
    // For ".eel-save-1234-Ab3dE9" strtol stops at the '-' after 1234, six characters follow it,
    // and 1234 is returned. errno catches a number too large for a long.
    if (errno != 0 || end == name + prefix || pid <= 0 || *end != '-' || std::strlen(end + 1) != 6) return 0;
    return pid;
}

// Goes one level deep: a subfolder is not removed by unlink, so rmdir then fails and the folder
// stays.
void RemoveFolderOfFiles(const std::string& folder) {
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(d)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            unlink((folder + "/" + entry->d_name).c_str());
        }
        closedir(d);
    }
    rmdir(folder.c_str());
}

}  // namespace

void RemoveTemporaryFilesOnStop() {
    struct sigaction action {};
    action.sa_handler = OnStop;
    // Each stop signal blocks the others while OnStop runs, so a second one cannot interrupt the
    // removal halfway.
    action.sa_mask = StopSignals();
    for (int s : kStopSignals) sigaction(s, &action, nullptr);
}

// A new thread inherits the signal mask of the thread that creates it, so the threads made by
// start keep the stops blocked after hold has restored the mask here.
void StartWithoutStops(const std::function<void()>& start) {
    HoldStops hold;
    start();
}

void SetStopMessage(const std::string& text) {
    HoldStops hold;
    stopMessageSize = text.size() < sizeof stopMessage ? text.size() : sizeof stopMessage;
    std::memcpy(stopMessage, text.data(), stopMessageSize);
}

void GuardScratch(const std::string& folder, const std::string& image, const std::string& palette) {
    HoldStops hold;
    Copy(guarded.folder, folder);
    Copy(guarded.image, image);
    Copy(guarded.palette, palette);
}

Result MakeScratchFolder(const std::string& folder, std::string& scratch) {
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(d)) {
            const long owner = ScratchOwner(entry->d_name);
            if (owner == 0 || owner == static_cast<long>(getpid())) continue;
            // Signal 0 sends nothing and only asks whether the process exists. Just ESRCH means
            // that it is gone; EPERM, say, means a live process of another user, whose folder must
            // stay.
            if (kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH) continue;  // its run still goes
            RemoveFolderOfFiles(folder + "/" + entry->d_name);
        }
        closedir(d);
    }
    // mkdtemp overwrites the six X's in scratch itself, which gives the six characters that
    // ScratchOwner checks for.
    scratch = folder + "/" + kScratchPrefix + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(scratch.data()) == nullptr)
        return Result(SayOnCommandLine(Message{"fs-cannot-make-scratch", {folder, std::strerror(errno)}}));
    return {};
}

void RemoveScratch(const std::string& folder, const std::string& image, const std::string& palette) {
    HoldStops hold;
    if (!image.empty()) unlink(image.c_str());
    if (!palette.empty()) unlink(palette.c_str());
    if (!folder.empty()) rmdir(folder.c_str());
    guarded = Guarded{};
}

Result CommitPair(const std::string& fromImage, const std::string& fromPalette, const std::string& image,
                  const std::string& palette) {
    HoldStops hold;
    if (std::rename(fromPalette.c_str(), palette.c_str()) != 0)
        return Result(SayOnCommandLine(Message{"fs-cannot-replace", {palette, std::strerror(errno)}}));
    // The scratch name no longer exists after the rename, so it is taken off the list; the folder
    // stays guarded until RemoveScratch.
    guarded.palette[0] = '\0';
    if (std::rename(fromImage.c_str(), image.c_str()) != 0)
        return Result(SayOnCommandLine(Message{"fs-cannot-replace-image", {image, palette, std::strerror(errno)}}));
    guarded.image[0] = '\0';
    return {};
}

std::string ExistingIgnoringCase(const std::string& path) {
    struct stat info;
    // lstat does not follow links, so a link whose target is missing still counts as an existing
    // name.
    if (lstat(path.c_str(), &info) == 0) return path;
    const std::string folder = FolderOf(path), name = BaseName(path);
    std::string found = path;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(d)) {
            if (SameIgnoringAsciiCase(entry->d_name, name)) {
                found = (path.find('/') == std::string::npos ? "" : folder + "/") + entry->d_name;
                break;
            }
        }
        closedir(d);
    }
    return found;
}

std::string OverFileSizeLimit(const std::string& path, std::uint64_t size) {
    struct rlimit limit;
    // A size of 0, meaning not known, passes under any limit, and so does a limit that cannot be
    // read.
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= size) return {};
    return SayOnCommandLine(Message{"fs-over-size-limit", {path, std::to_string(size), std::to_string(limit.rlim_cur)}});
}

Result WriteWhole(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    return WriteWhole(path, size, [bytes, size](std::FILE* file) { return std::fwrite(bytes, 1, size, file) == size; });
}

Result WriteWhole(const std::string& path, std::uint64_t size, const std::function<bool(std::FILE*)>& write) {
    // A link is kept: the file it points to is the one replaced.
    std::string target = path;
    struct stat info;
    const bool exists = lstat(path.c_str(), &info) == 0;
    if (exists && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) == nullptr)
            return Result(SayOnCommandLine(Message{"fs-cannot-follow-link", {path, std::strerror(errno)}}));
        target = resolved;
    }
    // Refills info from the resolved target; its mode is used below only when replacing is true.
    const bool replacing = stat(target.c_str(), &info) == 0;
    // The rename needs write permission on the folder, not on the old file, so a read-only file
    // would be replaced without this test.
    if (replacing && (info.st_mode & 0222) == 0) return Result(SayOnCommandLine(Message{"fs-not-writable", {path}}));
    const Result writable = CheckWritable(target);
    if (!writable.ok()) return writable;
    const std::string limit = OverFileSizeLimit(path, size);
    if (!limit.empty()) return Result(SayOnCommandLine(Message{"fs-left-as-it-was", {limit}}));

    std::string scratch;
    const Result made = MakeScratchFolder(FolderOf(target), scratch);
    if (!made.ok()) return made;
    const std::string temporary = scratch + "/" + BaseName(target);
    GuardScratch(scratch, temporary, "");
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, replacing ? (info.st_mode & 07777) : 0666 & ~mask);
    int error = errno;
    // open takes the umask's bits away: under 022 an old mode of 0664 would become 0644. fchmod
    // sets the old mode in full.
    if (fd >= 0 && replacing) fchmod(fd, info.st_mode & 07777);
    std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (file == nullptr && fd >= 0) {
        error = errno;
        close(fd);
    }
    bool ok = file != nullptr;
    if (ok) {
        errno = 0;
        ok = write(file) && std::fflush(file) == 0;
        // A write that fails says why in errno; one that stops short of
        // its bytes without a reason found no room.
        error = errno != 0 ? errno : ENOSPC;
    }
    // The data is forced to disk before the rename, so that the target's name is not moved to
    // content still waiting to be written.
    if (ok && fsync(fileno(file)) != 0) {
        error = errno;
        ok = false;
    }
    // Closes the file whatever happened before, but records its error only when no earlier step
    // has failed.
    if (file != nullptr && std::fclose(file) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok) {
        HoldStops hold;
        if (std::rename(temporary.c_str(), target.c_str()) != 0) {
            error = errno;
            ok = false;
        } else {
            guarded.image[0] = '\0';
        }
    }
    // After a successful rename the temporary name is gone, so only the folder is left to remove.
    RemoveScratch(scratch, ok ? "" : temporary, "");
    if (!ok)
        return Result(SayOnCommandLine(
            Message{"fs-left-as-it-was", {SayOnCommandLine(Message{"fs-cannot-write", {path, std::strerror(error)}})}}));
    return {};
}

}  // namespace host
