// eel-save's command line, parsed into one record: the save's options (the
// host library's model, shared with the page) and eel-save's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/options.h"

namespace eel_save {

struct CommandLine {
    host::SaveOptions save = host::CommandLineDefaults();
    int answer = 0;         // IDYES or IDNO for every question (--yes, --no); 0: ask
    bool rename = false;    // --rename
    bool quiet = false;     // -q, --quiet: no notes, no line a picture
    bool info = false;      // --info
    bool haveOutput = false;
    std::string output;     // -o
    std::string plugin;     // --plugin; empty: beside the program
    std::string disk;       // --disk: the pairs go into this 2HD disk image (and NAME-2.XDF ... when full)
    unsigned jobs = 0;               // -j, --jobs: pictures read and reduced at once; 0: the processors, at most 8
    std::uint64_t memoryMiB = 0;     // --memory: what the pictures in hand may take; 0: half the memory free
    std::vector<std::string> pictures;
};

enum class Parsed {
    kRun,      // save the pictures, or print --info
    kHelp,     // print the help (to standard output) and stop
    kVersion,  // print the version and stop
    kUsage,    // a usage error: error says what
};

// Parses argv into line. On kUsage, error is the one line that says what is
// wrong.
Parsed ParseOptions(int argc, char** argv, CommandLine& line, std::string& error);

// The help, for --help.
std::string Help();

}  // namespace eel_save
