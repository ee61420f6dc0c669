// The 2HD floppy disk image that X680x0 emulators take (an XDF file): 1232
// sectors of 1024 bytes, FAT12 with two FATs of two sectors, 192 root
// entries, names of 18 + 3 bytes (bytes 9 to 18 of the name in the entry's
// reserved field). Built in memory; the programs write it whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace host::xdf {

constexpr std::size_t kSectorSize = 1024;
constexpr std::size_t kSectors = 77 * 2 * 8;
constexpr std::size_t kImageSize = kSectors * kSectorSize;  // 1,261,568 bytes
constexpr std::size_t kRootEntries = 192;
constexpr std::size_t kFirstDataSector = 11;  // cluster 2
constexpr std::size_t kClusters = kSectors - kFirstDataSector;  // clusters 2 to 1222
constexpr std::size_t kDataBytes = kClusters * kSectorSize;

// A file on the disk: its name as the X680x0 has it (Shift_JIS, the name
// part and the extension apart), its size and where its chain starts.
struct File {
    std::string name, extension;
    std::uint32_t size = 0;
    std::uint16_t cluster = 0;
    std::size_t entry = 0;  // its slot in the root directory
};

// The boot sector's 68000 code: it prints that the disk holds pictures and
// cannot start the computer (ROM service _B_PRINT, trap #15) and stops.
// Offset and bytes, for the tests that disassemble it.
constexpr std::size_t kBootCodeAt = 0x3E;
std::vector<std::uint8_t> BootCode();

class Disk {
public:
    // An empty disk; label (at most 11 bytes, may be empty) names the volume.
    explicit Disk(const std::string& label = "");

    // Reads an existing image: refused, with the reason, unless it is a 2HD
    // image of this layout whose FAT and directories (subfolders too) are
    // whole. Files are added into the root only.
    static picture::Result Open(const std::vector<std::uint8_t>& bytes, Disk& disk);
    // What Open had to take as it was not written here ("" when nothing):
    // a second FAT left empty.
    const std::string& Note() const { return note_; }

    const std::vector<std::uint8_t>& Bytes() const { return image_; }
    // The files of the root directory.
    std::vector<File> Files() const;
    // The file of this name, compared as the X680x0 compares names (the case
    // of ASCII letters ignored in single-byte characters only).
    bool Find(const std::string& name, const std::string& extension, File& file) const;
    bool Read(const File& file, std::vector<std::uint8_t>& bytes) const;
    void Remove(const File& file);

    // Whether files of these sizes fit beside what is there (after removing
    // the files in freed).
    bool Fits(const std::vector<std::uint32_t>& sizes, const std::vector<File>& freed = {}) const;
    // Adds a file; false when it does not fit (nothing is changed then).
    bool Add(const std::string& name, const std::string& extension, const std::vector<std::uint8_t>& bytes,
             std::time_t when, bool utc);

    std::size_t FreeBytes() const;
    std::size_t FreeEntries() const;

private:
    static constexpr std::size_t kIsFolder = ~std::size_t{0};  // File::entry of a folder
    // The entries of a directory's count slots from byte at; folders (not
    // "." or "..") with withFolders, their entry kIsFolder.
    std::vector<File> Entries(std::size_t at, std::size_t count, bool withFolders) const;
    std::vector<File> Folders(std::size_t at, std::size_t count) const;
    std::uint16_t Fat(std::size_t cluster) const;
    void SetFat(std::size_t cluster, std::uint16_t value);
    std::vector<std::uint8_t> image_;
    std::string note_;
};

// The clusters a file of size bytes takes.
constexpr std::size_t ClustersFor(std::uint64_t size) {
    return static_cast<std::size_t>((size + kSectorSize - 1) / kSectorSize);
}

// A pair on a disk: both files of the X680x0 name stem, the image file
// first. PairFitsAnyDisk: whether an empty disk holds it.
bool PairFitsAnyDisk(std::size_t ecgSize, std::size_t eplSize);
bool PairFits(const Disk& disk, std::size_t ecgSize, std::size_t eplSize, const std::vector<File>& freed = {});
void AddPair(Disk& disk, const std::string& stem, const std::vector<std::uint8_t>& ecg,
             const std::vector<std::uint8_t>& epl, std::time_t when, bool utc);

// The pairs on a disk: its image files with a palette file of their name.
std::size_t PairCount(const Disk& disk);

// The name of the n-th disk image of a set (0: first itself): NAME.XDF,
// NAME-2.XDF, NAME-3.XDF ...
std::string SetMember(const std::string& first, std::size_t n);

// A set of disks filled in the order the pairs are given: each pair on the
// last disk, or on a new one after it when it does not fit there.
class DiskSet {
public:
    // Adds the pair; false (nothing added) when no disk could hold it.
    bool Add(const std::string& stem, const std::vector<std::uint8_t>& ecg, const std::vector<std::uint8_t>& epl,
             std::time_t when, bool utc, std::size_t& disk);
    const std::vector<Disk>& Disks() const { return disks_; }

private:
    std::vector<Disk> disks_;
};

}  // namespace host::xdf
