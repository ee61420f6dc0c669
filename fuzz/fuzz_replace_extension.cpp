// Any bytes as an image path: the palette path fits its buffer, keeps the
// path's folders and ends in ".EPL", or the path is refused because it would not fit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "eel/eel.h"

namespace {

// Where the folders end: just past the last '\' or '/' that is not the second
// byte of a code page 932 double-byte character.
std::size_t FolderLength(const std::string& path) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < path.size()) {
            ++i;
        } else if (c == '\\' || c == '/') {
            end = i + 1;
        }
    }
    return end;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string path(reinterpret_cast<const char*>(data), size);
    path = path.substr(0, path.find('\0'));
    char out[260];
    std::memset(out, 'Z', sizeof out);
    const bool fits = eel::ReplaceExtension(path.c_str(), out, sizeof out, "EPL");
    const std::size_t length = strnlen(out, sizeof out);
    Check(length < sizeof out);  // terminated inside the buffer, either way
    const std::size_t folders = FolderLength(path);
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
