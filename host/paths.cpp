/*
 * Derives output names from a picture's path and keeps track of the names a batch has taken. Apart
 * from SameFile, which asks the file system, this is work on strings alone. BatchNames stores each
 * name folded to ASCII upper case, so looking up, taking and releasing agree whatever the case.
 * FirstFree reserves nothing: the caller must Take the name before asking again, or it gets the
 * same one.
 */
#include "host/paths.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "eel/eel.h"
#include "platform/path_encoding.h"

namespace host {

std::string WithExtension(const std::string& path, const char* extension) {
    // Room for the whole path, the extension and two bytes more, as the path may have no extension
    // to replace. If the replacement fails, the path comes back unchanged, with no other sign of
    // failure.
    std::vector<char> out(path.size() + std::strlen(extension) + 2);
    if (!eel::ReplaceExtension(path.c_str(), out.data(), out.size(), extension, platform::SystemCharacterLength)) return path;
    return out.data();
}

std::string ImagePathFor(const std::string& picture) {
    return WithExtension(picture, eel::kImageFile.extension);
}

std::string PalettePathFor(const std::string& image) {
    return WithExtension(image, eel::kPaletteFile.extension);
}

namespace {

// Only a to z change, whatever the locale, which toupper would follow.
char FoldAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string Folded(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) c = FoldAscii(c);
    return folded;
}

}  // namespace

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    // By eel's rule, the plug-in's; a NUL inside a name makes it no file's.
    return a.size() == b.size() && a.find('\0') == std::string::npos && b.find('\0') == std::string::npos &&
           eel::SameIgnoringAsciiCase(a.c_str(), b.c_str());
}

namespace {

// Where the extension of the last component starts (its dot), or the end.
std::size_t ExtensionAt(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    // A dot before start belongs to a directory ("a.d/name"), and one at start begins a hidden
    // name (".profile"); neither starts an extension.
    return dot == std::string::npos || dot <= start ? path.size() : dot;
}

}  // namespace

std::string StemOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(start, ExtensionAt(path) - start);
}

// The suffix goes before the extension: "a/b.png" with "~2" gives "a/b~2.png". Without an
// extension it goes at the end.
std::string WithSuffix(const std::string& path, const std::string& suffix) {
    const std::size_t dot = ExtensionAt(path);
    return path.substr(0, dot) + suffix + path.substr(dot);
}

std::string WithNumber(const std::string& path, unsigned number) {
    return WithSuffix(path, "~" + std::to_string(number));
}

// The pointer is into taken_, so a later Take or Release can invalidate it, and likewise the one
// TakenBy returns.
const BatchNames::Taken* BatchNames::Find(const std::string& name) const {
    const std::string folded = Folded(name);
    for (const Taken& taken : taken_)
        if (taken.folded == folded) return &taken;
    return nullptr;
}

const std::string* BatchNames::TakenBy(const std::string& name) const {
    const Taken* taken = Find(name);
    return taken != nullptr ? &taken->from : nullptr;
}

std::string FirstFreeNumbered(const std::function<std::string(unsigned)>& numbered,
                              const std::function<bool(const std::string&)>& isFree) {
    // There is no upper limit, so isFree must accept some candidate in the end.
    for (unsigned n = 1;; ++n) {
        const std::string name = numbered(n);
        if (isFree(name)) return name;
    }
}

std::string BatchNames::FirstFree(const std::string& name) const {
    // Number 1 is the plain name, so the first numbered candidate is "~2".
    return FirstFreeNumbered([&name](unsigned n) { return n == 1 ? name : WithNumber(name, n); },
                             [this](const std::string& candidate) { return TakenBy(candidate) == nullptr; });
}

// Doesn't check whether the name is already taken; of two equal entries, Release removes only the
// earlier.
void BatchNames::Take(const std::string& name, const std::string& from, const std::string& shown) {
    taken_.push_back(Taken{Folded(name), shown.empty() ? name : shown, from});
}

void BatchNames::Release(const std::string& name) {
    const std::string folded = Folded(name);
    for (auto it = taken_.begin(); it != taken_.end(); ++it)
        if (it->folded == folded) {
            taken_.erase(it);
            return;
        }
}

// False when either path can't be examined, as when it doesn't exist yet. stat follows symbolic
// links, so a link and its target count as the same file, as do two hard links.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace host
