// File names for the programs: the names of an ECG and EPL pair derived by
// the plug-in's own rule, and whether two names are one file.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace host {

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

// The last component of a path without its extension ("a/photo.png":
// "photo"; a leading dot is no extension's).
std::string StemOf(const std::string& path);

// The path with suffix put before the extension of its last component.
std::string WithSuffix(const std::string& path, const std::string& suffix);

// The name with "~N" before the extension of its last component, as the
// names of one batch are told apart: "photo.ECG", 2 gives "photo~2.ECG".
std::string WithNumber(const std::string& path, unsigned number);

// The batch suffix's rule, for every kind of name: the first of the names
// numbered(1) (the name itself), numbered(2) (NAME~2), numbered(3) ... that
// isFree takes.
std::string FirstFreeNumbered(const std::function<std::string(unsigned)>& numbered,
                              const std::function<bool(const std::string&)>& isFree);

// The names handed out in one batch, and what each was made from, compared
// ignoring the case of ASCII letters (one file on FAT media and Windows).
class BatchNames {
public:
    // A name handed out: as it is shown, and what it was made from.
    struct Taken {
        std::string folded, shown, from;
    };
    // What the name was handed out for, or nullptr when it is free.
    const std::string* TakenBy(const std::string& name) const;
    const Taken* Find(const std::string& name) const;
    // The name itself when it is free, else the first free of name~2,
    // name~3 ...
    std::string FirstFree(const std::string& name) const;
    // shown: how the name is shown in messages (the name itself when empty).
    void Take(const std::string& name, const std::string& from, const std::string& shown = "");
    // The name free again.
    void Release(const std::string& name);

private:
    std::vector<Taken> taken_;
};

}  // namespace host
