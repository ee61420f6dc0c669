/*
 * Swaps a path's extension through eel::ReplaceExtension, giving the path back unchanged when that
 * fails.
 */
#include "tools/common/text.h"

#include <cstring>
#include <vector>

#include "eel/eel.h"

namespace tools {

std::string WithExtension(const std::string& path, const char* extension) {
    std::vector<char> out(path.size() + std::strlen(extension) + 2);
    if (!eel::ReplaceExtension(path.c_str(), out.data(), out.size(), extension)) return path;
    return out.data();
}

}  // namespace tools
