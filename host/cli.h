// Files as eel-save, eel-view and the page's module read and write them:
// the version line of the programs, reading a file (or standard input) with
// a cap and without waiting on a FIFO, and the checks of a place to write
// that can be made before anything is written there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/messages.h"
#include "picture/picture.h"

namespace host {

// Text broken into lines of at most width columns, each after the first
// begun with indent: at spaces, and between two Japanese characters (two
// columns each), but never before a closing mark (、。）」) nor after an
// opening one. Each line ends in a newline.
std::string Wrapped(const std::string& text, std::size_t width, const std::string& indent);

// A text in both languages, as a program's help declares it.
struct BothLanguages {
    std::string english, japanese;
    const std::string& In(Language language) const { return language == Language::kJapanese ? japanese : english; }
};

// One row of a program's help: the option as written, and what it does.
struct HelpRow {
    std::string left;
    BothLanguages text;
};

// A program's help in the environment's language: its synopsis as given,
// what it does wrapped to 80 columns, the rows in two columns (the text
// from column 23; a left too long for its column takes a line of its own),
// then its exit status.
std::string HelpPage(const std::string& synopsis, const BothLanguages& about, const std::vector<HelpRow>& rows,
                     const BothLanguages& exitStatus);

// "PROGRAM (Vostrel) VERSION", the project's version as CMakeLists.txt sets it.
std::string VersionLine(const char* program);

// The usage error of a command-line argument getopt_long did not take:
// "option '--di' is ambiguous: --dither, --dither-strength, --disk" when it
// begins more than one of the long options (names, up to a nullptr), else
// "unknown option ARG".
std::string UnknownOption(const std::string& argument, const char* const* names);

// Reads a whole regular file of at most maxBytes. On failure, returns one line
// saying why (not a regular file, larger than maxBytes, the system's reason),
// in the environment's language; what: the message code of what is read
// ("noun-picture", "noun-image-file", "noun-palette-file", "noun-disk-image").
picture::Result ReadFileUpTo(const std::string& path, std::uint64_t maxBytes, const char* what,
                         std::vector<std::uint8_t>& bytes);

// ReadFileUpTo in two steps: the file opened (fd, its size) with the same
// checks, for a reader that takes its bytes as they come; then, for one that
// takes them whole, read to its end (fd left open).
picture::Result OpenFileUpTo(const std::string& path, std::uint64_t maxBytes, const char* what, int& fd,
                             std::uint64_t& size);
picture::Result ReadOpenedUpTo(int fd, std::uint64_t size, std::uint64_t maxBytes, const char* what,
                               std::vector<std::uint8_t>& bytes);

// Reads standard input to its end, at most maxBytes; as ReadFileUpTo.
picture::Result ReadStandardInputUpTo(std::uint64_t maxBytes, const char* what, std::vector<std::uint8_t>& bytes);

// The folder a file is in ("." for a bare name).
std::string FolderOf(const std::string& path);

// The last component of a path.
std::string BaseName(const std::string& path);

// Why a new file cannot be created as path, as far as it can be told without
// touching a file: its folder is missing or no folder, cannot be written in,
// the name is too long, or path is itself a folder or a file that cannot be
// written. Ok when nothing stands in the way.
picture::Result CheckWritable(const std::string& path);

}  // namespace host
