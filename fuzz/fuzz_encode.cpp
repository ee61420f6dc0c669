// Any record size, width, height and answer, with a pixel buffer exactly as
// large as the header says, so that a read outside it is caught.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eel/eel.h"
#include "platform/posix/msgbox_standin.h"
#include "plugin/plugin.h"

namespace {

int answer = IDNO;

int Answer(void*, void*, const char*, const char*, unsigned type) {
    return (type & MB_TYPEMASK) == MB_YESNO ? answer : IDOK;
}

// A folder of its own, on tmpfs where there is one.
std::string Folder() {
    static const std::string folder = [] {
        for (const char* base : {"/dev/shm", "/tmp"}) {
            std::string pattern = std::string(base) + "/vostrel-fuzz-XXXXXX";
            if (mkdtemp(pattern.data()) != nullptr) return pattern;
        }
        std::abort();
    }();
    return folder;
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
    if (result != 0 && result != 1) std::abort();
    if (result == 1 && (recordSize != kEncodeRecordSize || !fits)) std::abort();
    if (!(flags & 32)) {
        unlink((Folder() + "/sky.EPL").c_str());
    }
    unlink(image.c_str());
    return 0;
}
