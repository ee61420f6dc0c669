// Text for the terminal: the plug-in speaks code page 932, the terminal UTF-8.
#pragma once

#include <string>

namespace tools {

// path with the extension of its last component replaced by '.' + extension,
// by the rule the plug-in uses for its palette path.
std::string WithExtension(const std::string& path, const char* extension);

// True when both paths name one existing file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace tools
