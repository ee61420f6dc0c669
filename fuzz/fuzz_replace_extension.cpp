// Any bytes as an image path, read as code page 932 or in the locale's
// encoding (C.UTF-8) as the first byte says: the palette path fits its
// buffer, keeps the path's folders and ends in ".EPL", or the path is refused
// because it would not fit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <clocale>

#include "fuzz/check.h"
#include "eel/eel.h"
#include "platform/path_encoding.h"

namespace {

// Where the folders end: just past the last '\' or '/' that is a character of
// its own in the encoding, not a later byte of a multibyte character.
std::size_t FolderLength(const std::string& path, eel::CharacterLength encoding) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < path.size();) {
        std::size_t length = encoding(path.c_str() + i);
        if (length > path.size() - i) length = 1;
        if (length == 1 && (path[i] == '\\' || path[i] == '/')) end = i + 1;
        i += length;
    }
    return end;
}

using fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool localeSet = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    Check(localeSet);
    if (size == 0) return 0;
    const eel::CharacterLength encoding = data[0] & 1 ? platform::SystemCharacterLength : eel::Cp932CharacterLength;
    std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
    path = path.substr(0, path.find('\0'));
    char out[260];
    std::memset(out, 'Z', sizeof out);
    const bool fits = eel::ReplaceExtension(path.c_str(), out, sizeof out, "EPL", encoding);
    const std::size_t length = strnlen(out, sizeof out);
    Check(length < sizeof out);  // terminated inside the buffer, either way
    const std::size_t folders = FolderLength(path, encoding);
    if (!fits) {
        Check(length == 0);
        Check(path.size() + 4 >= sizeof out);  // only a path this long can fail to fit
        return 0;
    }
    const std::string result(out, length);
    Check(result.size() >= 4 && result.compare(result.size() - 4, 4, ".EPL") == 0);
    const std::size_t stem = result.size() - 4;
    Check(stem >= folders && stem <= path.size());
    Check(result.compare(0, stem, path, 0, stem) == 0);  // folders and name kept
    const std::string dropped = path.substr(stem);
    Check(dropped.empty() || (dropped[0] == '.' && stem > folders));  // only an extension, never a leading dot
    return 0;
}
