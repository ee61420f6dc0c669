/*
 * Builds, checks and edits 2HD floppy images with a FAT12 file system in memory, and spreads pairs
 * of ECG and EPL files over a numbered set of them. A Disk is one image: its methods work directly
 * on the image's bytes, the two FAT copies and the root directory, so its free space is counted
 * afresh from them each time. A DiskSet holds the members in order and reaches the outside through
 * its hooks for reading, making and writing. Start reads the members that exist, Add places pairs
 * and writes a member out when it is full, and Finish writes those still changed.
 */
#include "host/xdf.h"

#include <algorithm>
#include <cstring>

#include "eel/eel.h"
#include "host/paths.h"
#include "host/x68k_names.h"

namespace host::xdf {
namespace {

// The layout in sectors: the boot sector is 0, each FAT copy takes two (1 and 2, then 3 and 4),
// and the root directory starts at 5. The values in kParameters state the same layout and must
// change along with these.
constexpr std::size_t kFatAt = 1 * kSectorSize, kFatBytes = 2 * kSectorSize;
constexpr std::size_t kSecondFatAt = 3 * kSectorSize;
constexpr std::size_t kRootAt = 5 * kSectorSize;
constexpr std::size_t kEntrySize = 32;
constexpr std::uint16_t kEndOfChain = 0xFFF;
constexpr std::uint8_t kMedia = 0xFE;
constexpr std::uint8_t kDeleted = 0xE5, kArchive = 0x20, kVolumeLabel = 0x08;

void Put16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
unsigned Get16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8;
}
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return Get16(b, at) | static_cast<std::uint32_t>(Get16(b, at + 2)) << 16;
}

// The parameter block of the 2HD layout, as its offsets in the boot sector.
struct Parameter {
    std::size_t at, size;
    unsigned value;
};
// Used both ways: the constructor writes these values and Open refuses an image in which one
// differs. The other code can therefore use the layout constants without reading the boot sector.
constexpr Parameter kParameters[] = {
    {0x0B, 2, kSectorSize}, {0x0D, 1, 1},      {0x0E, 2, 1},      {0x10, 1, 2}, {0x11, 2, kRootEntries},
    {0x13, 2, kSectors},    {0x15, 1, kMedia}, {0x16, 2, 2},      {0x18, 2, 8}, {0x1A, 2, 2},
};

// The date and time of an entry, DOS-style: from 1980 on, seconds even.
void DosTime(std::time_t when, bool utc, unsigned& date, unsigned& time) {
    std::tm t{};
    if (utc)
        gmtime_r(&when, &t);
    else
        localtime_r(&when, &t);
    if (t.tm_year < 80) {
        date = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
        time = 0;
        return;
    }
    date = static_cast<unsigned>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    time = static_cast<unsigned>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

// Takes padding off the end only; a pad character inside the name stays.
std::string Trimmed(const std::uint8_t* bytes, std::size_t size, char pad) {
    std::string s(reinterpret_cast<const char*>(bytes), size);
    while (!s.empty() && (s.back() == pad || s.back() == '\0')) s.pop_back();
    return s;
}

}  // namespace

// The displacement of 8 spans from 0x40 to the end of kCode, so a change in the length of kCode
// needs a new displacement. Code and text together must end before kFatAt, as the constructor
// copies them into the boot sector without a check.
std::vector<std::uint8_t> BootCode() {
    // lea msg(pc),a1 / moveq #$21,d0 (_B_PRINT) / trap #15 / bra.s * ; msg:
    // lea's displacement counts from its extension word (at 0x40): the text
    // starts at 0x48.
    static const std::uint8_t kCode[] = {0x43, 0xFA, 0x00, 0x08, 0x70, 0x21, 0x4E, 0x4F, 0x60, 0xFE};
    static const char kText[] =
        // このディスクには画像が入っています。X680x0 を起動できません。
        "\x82\xb1\x82\xcc\x83\x66\x83\x42\x83\x58\x83\x4e\x82\xc9\x82\xcd\x89\xe6\x91\x9c\x82\xaa\x93\xfc\x82\xc1"
        "\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42X680x0 \x82\xf0\x8b\x4e\x93\xae\x82\xc5\x82\xab\x82\xdc\x82\xb9"
        "\x82\xf1\x81\x42\r\n"
        "This disk holds pictures: it cannot start the computer.\r\n";
    std::vector<std::uint8_t> code(sizeof kCode + sizeof kText);  // the text with its NUL
    std::memcpy(code.data(), kCode, sizeof kCode);
    std::memcpy(code.data() + sizeof kCode, kText, sizeof kText);
    return code;
}

Disk::Disk(const std::string& label) : image_(kImageSize, 0) {
    // A short branch over the parameter block to the code, one byte, the maker.
    image_[0] = 0x60;
    // The branch counts from the byte after its own two, hence the - 2: code at 0x3E takes a
    // displacement of 0x3C.
    image_[1] = static_cast<std::uint8_t>(kBootCodeAt - 2);
    std::memcpy(&image_[3], "VOSTREL ", 8);
    for (const Parameter& p : kParameters) {
        if (p.size == 1)
            image_[p.at] = static_cast<std::uint8_t>(p.value);
        else
            Put16(image_, p.at, p.value);
    }
    image_[0x26] = 0x29;  // the extended block follows: serial, label, type
    // The label field of the extended block: the volume's name, or
    // "NO NAME" as FAT tools expect of a volume without one.
    std::string name = label.empty() ? std::string("NO NAME") : label.substr(0, 11);
    name.resize(11, ' ');
    std::memcpy(&image_[0x2B], name.data(), 11);
    std::memcpy(&image_[0x36], "FAT12   ", 8);
    const std::vector<std::uint8_t> code = BootCode();
    std::memcpy(&image_[kBootCodeAt], code.data(), code.size());
    // The first two FAT entries belong to no cluster. They become 0xFFE and 0xFFF, the bytes FE FF
    // FF, and Open insists on both values.
    SetFat(0, 0xF00 | kMedia);
    SetFat(1, kEndOfChain);
    // The label also takes a root entry, marked so that Entries passes over it. It still counts as
    // used in FreeEntries, so a labelled disk holds one file fewer.
    if (!label.empty()) {
        std::uint8_t* e = &image_[kRootAt];
        std::memset(e, ' ', 11);
        std::memcpy(e, label.data(), label.size() < 11 ? label.size() : 11);
        e[11] = kVolumeLabel;
    }
}

// Two 12-bit entries share three bytes. Cluster 4 starts at byte 6 and takes the low 12 bits of
// bytes 6 and 7; cluster 5 starts at byte 7 (5 * 3 / 2) and takes the high 12 bits of bytes 7 and
// 8.
std::uint16_t Disk::Fat(std::size_t cluster) const {
    const std::size_t at = kFatAt + cluster * 3 / 2;
    const unsigned pair = image_[at] | image_[at + 1] << 8;
    return static_cast<std::uint16_t>(cluster % 2 == 0 ? pair & 0xFFF : pair >> 4);
}

// Writes both FAT copies, since Open refuses an image whose copies differ. The byte shared with
// the neighbouring entry keeps its other half: 0x456 for cluster 5 puts 6 in the high half of byte
// 7 and 0x45 in byte 8.
void Disk::SetFat(std::size_t cluster, std::uint16_t value) {
    for (const std::size_t fat : {kFatAt, kSecondFatAt}) {
        const std::size_t at = fat + cluster * 3 / 2;
        if (cluster % 2 == 0) {
            image_[at] = static_cast<std::uint8_t>(value);
            image_[at + 1] = static_cast<std::uint8_t>((image_[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
        } else {
            image_[at] = static_cast<std::uint8_t>((image_[at] & 0x0F) | ((value & 0x0F) << 4));
            image_[at + 1] = static_cast<std::uint8_t>(value >> 4);
        }
    }
}

// The size is checked first because everything after it reads at fixed offsets. The work is done
// on a local Disk that is moved into disk only at the end, so a refused image leaves the caller's
// disk as it was.
picture::Result Disk::Open(const std::vector<std::uint8_t>& bytes, Disk& disk) {
    if (bytes.size() != kImageSize)
        return picture::Refused("disk-not-2hd", {std::to_string(bytes.size()), std::to_string(kImageSize)});
    for (const Parameter& p : kParameters) {
        const unsigned v = p.size == 1 ? bytes[p.at] : Get16(bytes, p.at);
        if (v != p.value)
            return picture::Refused("disk-not-x68k-layout",
                                    {std::to_string(v), std::to_string(p.at), std::to_string(p.value)});
    }
    Disk d;
    d.image_ = bytes;
    // A second FAT left empty (as some tools make images) is a copy not
    // kept: the first is taken, and both are written from now on.
    const bool secondEmpty = std::all_of(bytes.begin() + kSecondFatAt, bytes.begin() + kSecondFatAt + kFatBytes,
                                         [](std::uint8_t b) { return b == 0; });
    if (secondEmpty) {
        std::memcpy(&d.image_[kSecondFatAt], &bytes[kFatAt], kFatBytes);
        d.note_ = Message{"disk-second-fat-empty", {}};
    } else if (std::memcmp(&bytes[kFatAt], &bytes[kSecondFatAt], kFatBytes) != 0) {
        return picture::Refused("disk-fats-differ");
    }
    if (d.Fat(0) != (0xF00 | kMedia) || d.Fat(1) != kEndOfChain)
        return picture::Refused("disk-fat-media");
    // Every chain of the directory and of its subfolders is whole, within the
    // disk, its own and, for a file, as long as the file; and no cluster is
    // used that no file or folder holds.
    std::vector<bool> used(kClusters + 2, false);
    struct Pending {
        std::string name;
        std::size_t cluster;
        std::size_t depth;
    };
    // Follows one chain from first and marks its clusters in used, which is shared by all chains.
    // A cluster met twice is refused, whether two files share it or a chain loops back on itself.
    // A first cluster of 0 is an empty chain, as an empty file has.
    auto chainOf = [&](const std::string& name, bool folder, std::size_t first,
                       std::vector<std::size_t>& chain) -> picture::Result {
        const char* broken = folder ? "disk-folder-chain-broken" : "disk-chain-broken";
        for (std::size_t c = first; c != 0;) {
            if (c < 2 || c >= kClusters + 2 || used[c]) return picture::Refused(broken, {name});
            used[c] = true;
            chain.push_back(c);
            const std::uint16_t next = d.Fat(c);
            // 0xFF8 and above end a chain, 0 is a free cluster and 0xFF7 a bad one, neither of
            // which may follow in a chain. A value of 1 is caught by the range test of the next
            // round.
            if (next >= 0xFF8) break;
            if (next == 0 || next == 0xFF7) return picture::Refused(broken, {name});
            c = next;
        }
        return {};
    };
    std::vector<Pending> folders;
    for (const File& f : d.Files()) {
        std::vector<std::size_t> chain;
        const picture::Result whole = chainOf(f.name + "." + f.extension, false, f.cluster, chain);
        if (!whole.ok()) return whole;
        // The size is rounded up to whole clusters of one sector: 0 bytes need none, kSectorSize
        // bytes one, and one byte more needs two.
        if (chain.size() != (f.size + kSectorSize - 1) / kSectorSize)
            return picture::Refused("disk-short-chain", {f.name + "." + f.extension});
    }
    for (const File& f : d.Folders(kRootAt, kRootEntries)) folders.push_back({f.name, f.cluster, 1});
    // The folders wait on a list instead of being visited by recursion. Those in the root have
    // depth 1, so 32 levels are accepted and a 33rd is refused.
    while (!folders.empty()) {
        const Pending folder = folders.back();
        folders.pop_back();
        if (folder.depth > 32) return picture::Refused("disk-folders-too-deep");
        std::vector<std::size_t> chain;
        const picture::Result whole = chainOf(folder.name, true, folder.cluster, chain);
        if (!whole.ok()) return whole;
        for (std::size_t c : chain) {
            const std::size_t at = (kFirstDataSector + c - 2) * kSectorSize;
            for (const File& f : d.Entries(at, kSectorSize / kEntrySize, true)) {
                std::vector<std::size_t> inner;
                if (f.entry == kIsFolder) {
                    folders.push_back({folder.name + "/" + f.name, f.cluster, folder.depth + 1});
                    continue;
                }
                const picture::Result fileWhole = chainOf(f.name + "." + f.extension, false, f.cluster, inner);
                if (!fileWhole.ok()) return fileWhole;
                if (inner.size() != (f.size + kSectorSize - 1) / kSectorSize)
                    return picture::Refused("disk-short-chain", {f.name + "." + f.extension});
            }
        }
    }
    // A cluster that no chain reached must be free or marked bad; otherwise its space would be
    // lost without any file to show for it.
    for (std::size_t c = 2; c < kClusters + 2; ++c) {
        const std::uint16_t v = d.Fat(c);
        if (!used[c] && v != 0 && v != 0xFF7)
            return picture::Refused("disk-stray-clusters");
    }
    disk = std::move(d);
    return picture::Result{};
}

// Reads count entries from byte offset at. A first byte of 0 ends the directory, while a deleted
// entry is only skipped. The entries "." and ".." are left out because they point back to folders
// already on the way, which Open would take for clusters used twice.
std::vector<File> Disk::Entries(std::size_t at, std::size_t count, bool withFolders) const {
    std::vector<File> files;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = &image_[at + i * kEntrySize];
        if (e[0] == 0x00) break;
        if (e[0] == kDeleted || (e[11] & kVolumeLabel) != 0) continue;
        const bool folder = (e[11] & 0x10) != 0;
        if (folder && (!withFolders || e[0] == '.')) continue;
        File f;
        // A name of up to 18 bytes lies in two parts: 8 bytes before the extension and 10 more
        // from byte 12. A 12-byte name has its last four bytes there.
        f.name = Trimmed(e, 8, ' ') + Trimmed(e + 12, 10, '\0');
        // A name that really begins with 0xE5, a possible first byte in Shift_JIS, is stored with
        // 0x05 so that it does not look deleted. Add does the reverse.
        if (!f.name.empty() && static_cast<std::uint8_t>(f.name[0]) == 0x05) f.name[0] = static_cast<char>(kDeleted);
        f.extension = Trimmed(e + 8, 3, ' ');
        f.cluster = static_cast<std::uint16_t>(Get16(image_, at + i * kEntrySize + 26));
        f.size = Get32(image_, at + i * kEntrySize + 28);
        // The index counts from at, and Remove uses it as a place in the root directory. Only
        // files that come from Files or Find may therefore be given to Remove.
        f.entry = folder ? kIsFolder : i;
        files.push_back(f);
    }
    return files;
}

std::vector<File> Disk::Folders(std::size_t at, std::size_t count) const {
    std::vector<File> folders;
    for (const File& f : Entries(at, count, true))
        if (f.entry == kIsFolder) folders.push_back(f);
    return folders;
}

std::vector<File> Disk::Files() const {
    return Entries(kRootAt, kRootEntries, false);
}

// Looks in the root directory only and ignores the case of ASCII letters; file is left unchanged
// when nothing matches.
bool Disk::Find(const std::string& name, const std::string& extension, File& file) const {
    const std::string folded = X68kFolded(name), foldedExtension = X68kFolded(extension);
    for (const File& f : Files())
        if (X68kFolded(f.name) == folded && X68kFolded(f.extension) == foldedExtension) {
            file = f;
            return true;
        }
    return false;
}

// Takes whole sectors until the last, of which only the remainder is copied: a file of kSectorSize
// + 10 bytes takes 10 from its second cluster. A chain that ends too soon gives false, with the
// bytes read so far left in bytes.
bool Disk::Read(const File& file, std::vector<std::uint8_t>& bytes) const {
    bytes.clear();
    for (std::size_t c = file.cluster; c >= 2 && c < kClusters + 2 && bytes.size() < file.size;) {
        const std::size_t at = (kFirstDataSector + c - 2) * kSectorSize;
        const std::size_t n = file.size - bytes.size() < kSectorSize ? file.size - bytes.size() : kSectorSize;
        bytes.insert(bytes.end(), image_.begin() + static_cast<std::ptrdiff_t>(at),
                     image_.begin() + static_cast<std::ptrdiff_t>(at + n));
        const std::uint16_t next = Fat(c);
        if (next >= 0xFF8) break;
        c = next;
    }
    return bytes.size() == file.size;
}

void Disk::Remove(const File& file) {
    for (std::size_t c = file.cluster; c >= 2 && c < kClusters + 2;) {
        // The next cluster is read before this one is freed, since freeing overwrites the link.
        const std::uint16_t next = Fat(c);
        SetFat(c, 0);
        if (next >= 0xFF8 || next < 2) break;
        c = next;
    }
    // Only the first byte of the entry changes, which makes its place free for Add; the file's
    // data stays in its sectors until they are used again.
    image_[kRootAt + file.entry * kEntrySize] = kDeleted;
}

std::size_t Disk::FreeBytes() const {
    std::size_t free = 0;
    for (std::size_t c = 2; c < kClusters + 2; ++c) free += Fat(c) == 0 ? kSectorSize : 0;
    return free;
}

std::size_t Disk::FreeEntries() const {
    std::size_t free = 0;
    for (std::size_t i = 0; i < kRootEntries; ++i) {
        const std::uint8_t first = image_[kRootAt + i * kEntrySize];
        free += first == 0x00 || first == kDeleted ? 1 : 0;
    }
    return free;
}

// Counts the clusters and entries of freed as free although they are still in use, so the answer
// holds for the disk after their removal. A file already removed must not be listed, or its space
// would count twice. An empty file needs an entry but no cluster.
bool Disk::Fits(const std::vector<std::uint32_t>& sizes, const std::vector<File>& freed) const {
    std::size_t clusters = 0, entries = sizes.size();
    for (std::uint32_t s : sizes) clusters += (s + kSectorSize - 1) / kSectorSize;
    std::size_t freeClusters = FreeBytes() / kSectorSize, freeEntries = FreeEntries();
    for (const File& f : freed) {
        freeClusters += (f.size + kSectorSize - 1) / kSectorSize;
        ++freeEntries;
    }
    return clusters <= freeClusters && entries <= freeEntries;
}

bool Disk::Add(const std::string& name, const std::string& extension, const std::vector<std::uint8_t>& bytes,
               std::time_t when, bool utc) {
    // Fits makes sure of enough free clusters and a free entry, so the searches below find what
    // they need. All refusals come here, before the image is touched.
    if (name.empty() || name.size() > 18 || extension.size() > 3 || !Fits({static_cast<std::uint32_t>(bytes.size())}))
        return false;
    std::size_t slot = kRootEntries;
    for (std::size_t i = 0; i < kRootEntries && slot == kRootEntries; ++i) {
        const std::uint8_t first = image_[kRootAt + i * kEntrySize];
        if (first == 0x00 || first == kDeleted) slot = i;
    }
    // The chain: the first free clusters, in order.
    std::vector<std::size_t> chain;
    const std::size_t needed = (bytes.size() + kSectorSize - 1) / kSectorSize;
    for (std::size_t c = 2; c < kClusters + 2 && chain.size() < needed; ++c)
        if (Fat(c) == 0) chain.push_back(c);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        SetFat(chain[i], i + 1 < chain.size() ? static_cast<std::uint16_t>(chain[i + 1]) : kEndOfChain);
        const std::size_t at = (kFirstDataSector + chain[i] - 2) * kSectorSize;
        const std::size_t from = i * kSectorSize;
        const std::size_t n = bytes.size() - from < kSectorSize ? bytes.size() - from : kSectorSize;
        // Clears the whole sector first, so that the space after the end of the file holds zeros
        // and nothing of an earlier file.
        std::memset(&image_[at], 0, kSectorSize);
        std::memcpy(&image_[at], bytes.data() + from, n);
    }
    std::uint8_t* e = &image_[kRootAt + slot * kEntrySize];
    std::memset(e, 0, kEntrySize);
    // Name and extension are padded with spaces, but the second part of the name from byte 12
    // keeps its zeros, which is the padding that Entries strips there.
    std::memset(e, ' ', 11);
    std::memcpy(e, name.data(), name.size() < 8 ? name.size() : 8);
    if (static_cast<std::uint8_t>(e[0]) == kDeleted) e[0] = 0x05;
    std::memcpy(e + 8, extension.data(), extension.size());
    e[11] = kArchive;
    if (name.size() > 8) std::memcpy(e + 12, name.data() + 8, name.size() - 8);
    unsigned date = 0, time = 0;
    DosTime(when, utc, date, time);
    Put16(image_, kRootAt + slot * kEntrySize + 22, time);
    Put16(image_, kRootAt + slot * kEntrySize + 24, date);
    // An empty file has no chain and gets first cluster 0, which Open and Read take as no clusters
    // at all.
    Put16(image_, kRootAt + slot * kEntrySize + 26, chain.empty() ? 0 : static_cast<unsigned>(chain[0]));
    Put32(image_, kRootAt + slot * kEntrySize + 28, static_cast<std::uint32_t>(bytes.size()));
    return true;
}

bool PairFits(const Disk& disk, std::size_t ecgSize, std::size_t eplSize, const std::vector<File>& freed) {
    return disk.Fits({static_cast<std::uint32_t>(ecgSize), static_cast<std::uint32_t>(eplSize)}, freed);
}

// Reports nothing about a file that is not added, so PairFits has to be asked first, as
// DiskSet::Add does.
void AddPair(Disk& disk, const std::string& stem, const std::vector<std::uint8_t>& ecg,
             const std::vector<std::uint8_t>& epl, std::time_t when, bool utc) {
    disk.Add(stem, "ECG", ecg, when, utc);
    disk.Add(stem, "EPL", epl, when, utc);
}

std::size_t PairCount(const Disk& disk) {
    std::size_t pairs = 0;
    File other;
    for (const File& f : disk.Files())
        if (X68kFolded(f.extension) == "ECG" && disk.Find(f.name, "EPL", other)) ++pairs;
    return pairs;
}

// Member 0 keeps the name itself and member 1 gets "-2", so "disk.xdf" is followed by
// "disk-2.xdf".
std::string SetMember(const std::string& first, std::size_t n) {
    return n == 0 ? first : WithSuffix(first, "-" + std::to_string(n + 1));
}

// An empty message means that the pair fits on an empty disk. Each file is rounded up to clusters
// on its own, as two files cannot share one.
Message PairTooLarge(std::uint64_t ecgSize, std::uint64_t eplSize) {
    const std::size_t needs = ClustersFor(ecgSize) + ClustersFor(eplSize);
    if (needs <= kClusters) return {};
    auto grouped = [](std::uint64_t n) {  // 1,250,304
        std::string digits = std::to_string(n);
        // Commas go in from the right: 1250304 becomes 1250,304 with at 7, then 1,250,304 with at
        // 4, and at 1 the loop ends.
        for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
        return digits;
    };
    return Message{"disk-pair-too-large",
                   {std::to_string(needs), std::to_string(kSectorSize), std::to_string(kClusters),
                    grouped(ecgSize + eplSize), grouped(kDataBytes)}};
}

// Ends at the first member that does not exist. When even the first is missing, Next makes it, so
// a successful start leaves at least one member.
picture::Result DiskSet::Start() {
    bool existed = true;
    while (existed) {
        picture::Result next = Next(&existed);
        if (!next.ok()) return next;
    }
    return {};
}

// The next member, read when it exists; else, when one that does not is
// wanted, made.
picture::Result DiskSet::Next(bool* onlyExisting) {
    const std::size_t n = disks_.size();
    Disk disk;
    bool existed = false;
    if (hooks_.read) {
        picture::Result read = hooks_.read(n, disk, existed);
        if (!read.ok()) return read;
    }
    if (onlyExisting != nullptr) {
        *onlyExisting = existed;
        if (!existed && n > 0) return {};  // the members that exist are read; the first is there
    }
    if (!existed && hooks_.make) {
        picture::Result made = hooks_.make(n);
        if (!made.ok()) return made;
    }
    disks_.push_back(std::move(disk));
    states_.push_back(State{false, existed, {}});
    // The newest member becomes the current one, so after Start pairs go on the last member that
    // existed.
    current_ = n;
    return {};
}

// Gives the first member that holds either file of the stem, so half a pair counts too. With no
// match the result is -1 and found is left alone.
int DiskSet::Find(const std::string& stem, std::vector<File>* found) const {
    for (std::size_t m = 0; m < disks_.size(); ++m) {
        std::vector<File> files;
        for (const char* extension : {eel::kImageFile.extension, eel::kPaletteFile.extension}) {
            File file;
            if (disks_[m].Find(stem, extension, file)) files.push_back(file);
        }
        if (files.empty()) continue;
        if (found != nullptr) *found = std::move(files);
        return static_cast<int>(m);
    }
    return -1;
}

picture::Result DiskSet::Add(std::size_t picture, const std::string& stem, const std::vector<std::uint8_t>& ecg,
                             const std::vector<std::uint8_t>& epl, std::time_t when, bool utc, std::size_t& member) {
    // A pair too large for an empty disk must be refused here, or the loop below would go on to
    // new members without end.
    const Message tooLarge = PairTooLarge(ecg.size(), epl.size());
    if (!tooLarge.empty()) return picture::Refused(tooLarge.code, tooLarge.args);
    if (disks_.empty()) {
        picture::Result made = Next();
        if (!made.ok()) return made;
    }
    std::vector<File> old;
    const int at = Find(stem, &old);
    if (at >= 0) {
        const auto m = static_cast<std::size_t>(at);
        for (const File& f : old) disks_[m].Remove(f);
        // Set even if the new pair ends up on another member, so that the removal of the old files
        // is written as well.
        states_[m].changed = true;
        if (PairFits(disks_[m], ecg.size(), epl.size())) {
            Place(m, picture, stem, ecg, epl, when, utc);
            member = m;
            return {};
        }
    }
    while (!PairFits(disks_[current_], ecg.size(), epl.size())) {
        // Full: done now, and this pair and every later one go on the next.
        Write(current_);
        // Members that already exist are tried before a new one is made. current_ only moves
        // forward, so space freed on an earlier member is used again only by a stem found there.
        if (current_ + 1 < disks_.size()) {
            ++current_;
            continue;
        }
        picture::Result made = Next();
        if (!made.ok()) return made;
    }
    Place(current_, picture, stem, ecg, epl, when, utc);
    member = current_;
    return {};
}

void DiskSet::Finish() {
    for (std::size_t m = 0; m < disks_.size(); ++m) Write(m);
}

// Notes the picture's number in pending, so that the write hook is told which pictures reach the
// disk with this write.
void DiskSet::Place(std::size_t m, std::size_t picture, const std::string& stem, const std::vector<std::uint8_t>& ecg,
                    const std::vector<std::uint8_t>& epl, std::time_t when, bool utc) {
    AddPair(disks_[m], stem, ecg, epl, when, utc);
    states_[m].changed = true;
    states_[m].pending.push_back(picture);
}

// Does nothing for an unchanged member, so Finish can call it for all of them. Without a write
// hook the member counts as written. Whatever the hook returns, changed and pending are cleared,
// and the member is handed over again only after another change; onDisk, once true, stays true.
void DiskSet::Write(std::size_t m) {
    State& state = states_[m];
    if (!state.changed) return;
    const bool written = !hooks_.write || hooks_.write(m, disks_[m], state.pending);
    state.changed = false;
    state.onDisk = state.onDisk || written;
    state.pending.clear();
}

}  // namespace host::xdf
