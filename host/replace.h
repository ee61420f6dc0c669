// Writing files so that nothing is lost when a write fails or the program is
// stopped: a pair is made whole in a scratch folder beside its target and
// renamed over the old files only once both are complete; a file such as a
// disk image is written beside itself and renamed over it. A stop
// (SIGINT, SIGTERM, SIGHUP) removes what is temporary and leaves the old
// files as they were.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "picture/picture.h"

namespace host {

// From now on, SIGINT, SIGTERM and SIGHUP remove the files and the folder
// guarded at that moment and end the program with 128 + the signal's number.
void RemoveTemporaryFilesOnStop();

// Runs start (which starts threads) with the stops held off, so that the
// threads it starts never take one: a stop is then always taken by the
// program's own thread, which holds stops off while it renames a pair (a
// thread of the program's that took it would remove the files of a pair
// half renamed).
void StartWithoutStops(const std::function<void()>& start);

// What a stop writes on standard error before the program ends (at most
// 64 KiB of it).
void SetStopMessage(const std::string& text);

// What a stop removes: a scratch folder and the files in it. Empty strings
// guard nothing.
void GuardScratch(const std::string& folder, const std::string& image, const std::string& palette);

// Makes an empty scratch folder of this program's naming in folder (so that
// its files are renamed within one file system), after removing the scratch
// folders of the same naming that runs no longer going left behind.
picture::Result MakeScratchFolder(const std::string& folder, std::string& scratch);

// Removes a scratch folder with the two files that may be in it.
void RemoveScratch(const std::string& folder, const std::string& image, const std::string& palette);

// Renames the palette file, then the image file, over their targets; a stop
// meanwhile waits until both are renamed. On failure, says why; a palette
// already renamed is then left (its old file cannot come back).
picture::Result CommitPair(const std::string& fromImage, const std::string& fromPalette, const std::string& image,
                           const std::string& palette);

// The file that path names where it stands, or, when there is none, one in
// the same folder whose name differs only in the case of ASCII letters (one
// file on FAT media and on the X680x0); else path itself.
std::string ExistingIgnoringCase(const std::string& path);

// Why a file of size bytes cannot be written under this process's file-size
// limit; empty when it can.
std::string OverFileSizeLimit(const std::string& path, std::uint64_t size);

// Writes bytes as path whole or not at all: beside it (beside the file a
// symbolic link points to, so that the link stays), with the old file's
// permissions, synced, then renamed over it. A read-only file is refused.
picture::Result WriteWhole(const std::string& path, const std::uint8_t* bytes, std::size_t size);
// The same for a file whose bytes write puts into the file given, as it
// makes them (false when it failed; errno, when set, says why); size: the
// bytes it will have, for the file-size limit (0: not known).
picture::Result WriteWhole(const std::string& path, std::uint64_t size, const std::function<bool(std::FILE*)>& write);

}  // namespace host
