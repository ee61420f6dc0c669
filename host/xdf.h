// The 2HD floppy disk image that X680x0 emulators take (an XDF file): 1232
// sectors of 1024 bytes, FAT12 with two FATs of two sectors, 192 root
// entries, names of 18 + 3 bytes (bytes 9 to 18 of the name in the entry's
// reserved field). Built in memory; the programs write it whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "host/messages.h"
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
    // What Open had to take as it was not written here (empty when
    // nothing): a second FAT left empty.
    const Message& Note() const { return note_; }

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
    Message note_;
};

// The clusters a file of size bytes takes.
constexpr std::size_t ClustersFor(std::uint64_t size) {
    return static_cast<std::size_t>((size + kSectorSize - 1) / kSectorSize);
}

// A pair on a disk: both files of the X680x0 name stem, the image file
// first.
bool PairFits(const Disk& disk, std::size_t ecgSize, std::size_t eplSize, const std::vector<File>& freed = {});
void AddPair(Disk& disk, const std::string& stem, const std::vector<std::uint8_t>& ecg,
             const std::vector<std::uint8_t>& epl, std::time_t when, bool utc);

// The pairs on a disk: its image files with a palette file of their name.
std::size_t PairCount(const Disk& disk);

// The name of the n-th disk image of a set (0: first itself): NAME.XDF,
// NAME-2.XDF, NAME-3.XDF ...
std::string SetMember(const std::string& first, std::size_t n);

// Why a pair of files of these sizes cannot go on any disk (larger than a
// disk holds: the clusters it needs, the pair's and a disk's bytes); empty
// when an empty disk holds it.
Message PairTooLarge(std::uint64_t ecgSize, std::uint64_t eplSize);

// A set of disks (NAME.XDF, NAME-2.XDF ...) filled in the order the pairs
// are given: a pair goes where its old pair was when it fits there, else on
// the disk in use; when it does not fit there, that disk is done (written)
// and the next is used. Both front ends fill disks with it; the hooks are
// theirs: eel-save reads the members that exist and writes each when it is
// done, the page makes new disks in memory (no hooks: a new member is an
// empty disk, and writing one does nothing).
class DiskSet {
public:
    struct Hooks {
        // Reads member n into disk when it exists (existed then true);
        // refused, with the reason, when it exists but cannot be used.
        std::function<picture::Result(std::size_t n, Disk& disk, bool& existed)> read;
        // Checks that member n, which does not exist, can be made.
        std::function<picture::Result(std::size_t n)> make;
        // Writes member n, done, with the pictures put on it since it was
        // last written (as Add numbered them); false when it was not written.
        std::function<bool(std::size_t n, const Disk& disk, const std::vector<std::size_t>& pictures)> write;
    };
    DiskSet() = default;
    explicit DiskSet(Hooks hooks) : hooks_(std::move(hooks)) {}

    // Reads the members that exist, up to the first that does not, or,
    // when there is none, checks that the first can be made.
    picture::Result Start();
    // The member holding a pair of this stem, or -1; found, its files there.
    int Find(const std::string& stem, std::vector<File>* found = nullptr) const;
    // Puts the picture's pair on a member, whose number is then in member;
    // refused (nothing added) when it is larger than a disk holds or the
    // next member cannot be made.
    picture::Result Add(std::size_t picture, const std::string& stem, const std::vector<std::uint8_t>& ecg,
                        const std::vector<std::uint8_t>& epl, std::time_t when, bool utc, std::size_t& member);
    // Writes every member changed since it was last written.
    void Finish();

    const std::vector<Disk>& Disks() const { return disks_; }
    // Whether member n is a file: it existed, or has been written.
    bool OnDisk(std::size_t n) const { return states_[n].onDisk; }

private:
    struct State {
        bool changed = false, onDisk = false;
        std::vector<std::size_t> pending;  // pictures put on it since it was last written
    };
    picture::Result Next(bool* onlyExisting = nullptr);
    void Place(std::size_t m, std::size_t picture, const std::string& stem, const std::vector<std::uint8_t>& ecg,
               const std::vector<std::uint8_t>& epl, std::time_t when, bool utc);
    void Write(std::size_t m);

    Hooks hooks_;
    std::vector<Disk> disks_;
    std::vector<State> states_;
    std::size_t current_ = 0;
};

}  // namespace host::xdf
