// File names for the programs: the names of an ECG and EPL pair derived by
// the plug-in's own rule, and whether two names are one file.
#pragma once

#include <string>

namespace tools {

// path with the extension of its last component replaced by '.' + extension,
// by the rule the plug-in uses for its palette path.
std::string WithExtension(const std::string& path, const char* extension);

// The image file that a picture is saved as by default: its name with .ECG.
std::string ImagePathFor(const std::string& picture);

// The palette file beside an image file, as the plug-in names it.
std::string PalettePathFor(const std::string& image);

// True when the two names differ in the case of ASCII letters at most, as
// names on FAT media and Windows file names do.
bool SameIgnoringAsciiCase(const std::string& a, const std::string& b);

// True when both paths name one existing file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace tools
