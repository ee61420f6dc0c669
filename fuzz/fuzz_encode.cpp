// Any record size, width, height and answer, with a pixel buffer exactly as
// large as the header says, so that a read outside it is caught.
//
// Invariants: the result is 0 or 1; 1 only for the accepted record size and
// a picture an ECG file can describe; on 1 the palette file is exactly
// kPaletteFileSize bytes of the palette's colour words and its end blocks,
// and the image file exactly ImageFileSize bytes, its first row the top row
// of the picture, ending in its own end blocks.
#include <unistd.h>

#include <cstdio>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/check.h"
#include "eel/eel.h"
#include "platform/posix/msgbox_standin.h"
#include "plugin/plugin.h"

namespace {

int answer = IDNO;

int Answer(void*, void*, const char*, const char*, unsigned type) {
    return (type & MB_TYPEMASK) == MB_YESNO ? answer : IDOK;
}

// The folder's name lives in static storage that exit does not destroy, so
// that the exit handler can still remove the folder.
char folderName[64];

void RemoveFolder() {
    for (const char* name : {"/sky.EPL", "/sky.ecg", "/sky"}) unlink((std::string(folderName) + name).c_str());
    rmdir(folderName);
}

// A folder of its own, on tmpfs where there is one, removed at exit.
std::string Folder() {
    if (folderName[0] == '\0') {
        for (const char* base : {"/dev/shm", "/tmp"}) {
            std::snprintf(folderName, sizeof folderName, "%s/vostrel-fuzz-XXXXXX", base);
            if (mkdtemp(folderName) != nullptr) break;
            folderName[0] = '\0';
        }
        if (folderName[0] == '\0') std::abort();
        std::atexit(RemoveFolder);
    }
    return folderName;
}

using fuzz::Check;

std::vector<std::uint8_t> ReadBack(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    Check(file != nullptr);
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    return bytes;
}

template <typename Block>
bool EndsWith(const std::vector<std::uint8_t>& file, std::size_t fromEnd, const Block& block) {
    return file.size() >= fromEnd && std::memcmp(file.data() + file.size() - fromEnd, &block, sizeof block) == 0;
}

// The files of a save that reported success, against the picture handed over.
void CheckSavedPair(const std::string& image, const eel::HostBitmap& bitmap, const std::vector<std::uint8_t>& pixels) {
    const std::vector<std::uint8_t> epl = ReadBack(Folder() + "/sky.EPL");
    Check(epl.size() == eel::kPaletteFileSize);
    for (std::size_t i = 0; i < eel::kPaletteEntries; ++i) {
        const eel::RgbQuad& e = bitmap.palette[i];
        const eel::X68Color word = eel::ToX68Color(e.blue, e.green, e.red);
        Check(epl[2 * i] == (word >> 8) && epl[2 * i + 1] == (word & 0xFF));
    }
    Check(EndsWith(epl, 32, eel::PaletteInfoBlock()));
    Check(EndsWith(epl, 16, eel::MakeTypeTrailer(eel::kPaletteFile)));

    const std::vector<std::uint8_t> ecg = ReadBack(image);
    const auto width = static_cast<std::uint32_t>(bitmap.header.width);
    const auto rows = static_cast<std::uint32_t>(eel::RowCount(bitmap.header.height));
    Check(ecg.size() == eel::ImageFileSize(width, rows));
    if (width > 0 && rows > 0) {
        const std::size_t top = bitmap.header.height > 0 ? std::size_t{rows - 1} * width : 0;
        Check(std::memcmp(ecg.data(), pixels.data() + top, width) == 0);
    }
    Check(EndsWith(ecg, 32, eel::ImageInfoBlock(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(rows))));
    Check(EndsWith(ecg, 16, eel::MakeTypeTrailer(eel::kImageFile)));
}

template <typename T>
T Take(const std::uint8_t*& data, std::size_t& size) {
    T value{};
    const std::size_t n = size < sizeof value ? size : sizeof value;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SetMessageBoxHandler(Answer, nullptr);
    const auto flags = Take<std::uint8_t>(data, size);
    auto recordSize = Take<std::int32_t>(data, size);
    auto width = Take<std::int32_t>(data, size);
    auto height = Take<std::int32_t>(data, size);
    // Mostly the accepted size, and mostly pictures small enough to save.
    if (flags & 1) recordSize = kEncodeRecordSize;
    if (flags & 2) {
        width = static_cast<std::int32_t>(static_cast<std::uint32_t>(width) % 300);
        height = static_cast<std::int32_t>(height % 300);
    }
    answer = (flags & 4) ? IDYES : (flags & 8) ? IDCANCEL : IDNO;

    const std::int64_t rows = eel::RowCount(height);
    const bool fits = eel::FitsImageFile(width, height);
    std::size_t bytes = 0;
    if (fits && static_cast<std::int64_t>(width) * rows <= (std::int64_t{1} << 24))
        bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(rows);
    else if (fits)
        return 0;  // too large to fuzz quickly
    std::vector<std::uint8_t> pixels(bytes);
    for (std::size_t i = 0; i < bytes; ++i) pixels[i] = size ? data[i % size] : 0;

    eel::HostBitmap bitmap{};
    bitmap.header.width = width;
    bitmap.header.height = height;
    const std::size_t palette = size < sizeof bitmap.palette ? size : sizeof bitmap.palette;
    std::memcpy(bitmap.palette.data(), data, palette);

    // An exact-size heap copy, so that reading past the rows is caught.
    std::uint8_t* exact = static_cast<std::uint8_t*>(std::malloc(bytes ? bytes : 1));
    if (bytes) std::memcpy(exact, pixels.data(), bytes);
    const eel::HostBitmap* header = &bitmap;
    const std::uint8_t* first = exact;
    const EncodeRecord record{recordSize, {0, 0, 0, 0}, &header, &first};
    const std::string image = Folder() + ((flags & 16) ? "/sky.ecg" : "/sky");
    const std::int32_t result = _QVEncode(image.c_str(), &record);
    std::free(exact);
    Check(result == 0 || result == 1);
    if (result == 1) {
        Check(recordSize == kEncodeRecordSize && fits);
        CheckSavedPair(image, bitmap, pixels);
    }
    if (!(flags & 32)) {
        unlink((Folder() + "/sky.EPL").c_str());
    }
    unlink(image.c_str());
    return 0;
}
