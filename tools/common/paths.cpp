/*
 * Derives image and palette names by swapping the extension, and compares names by spelling or by
 * the file they reach.
 */
#include "tools/common/paths.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "eel/eel.h"
#include "platform/path_encoding.h"

namespace tools {

std::string WithExtension(const std::string& path, const char* extension) {
    // Room for path, '.', extension and NUL: "photo" with "ECG" takes 5 + 3 + 2 = 10.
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

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    // Bytes outside a to z are compared as they are, whatever the locale.
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    // Device and inode together identify a file, so links to it match; a path stat cannot reach
    // gives false.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace tools
