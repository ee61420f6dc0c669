/*
 * Lets tests call the exported _QVEncode with no host and no user present. Save takes a record
 * from a Picture and passes it to the entry point; a message box raised meanwhile reaches
 * BoxRecorder::Handle, which notes it and gives the prepared answer. The file helpers and
 * ScratchDir set up and inspect the results on disk.
 */
#include "tests/support.h"

#include <iconv.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

namespace test {

// Bytes that are invalid or cut off mid-character give a marker text instead of a partial result.
std::string StrictCp932ToUtf8(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "<no CP932 converter>";
    std::string in = bytes;
    std::string out(in.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1) || inLeft != 0) return "<invalid CP932>";
    out.resize(out.size() - outLeft);
    return out;
}

// A missing file reads as empty, so test for existence separately where that matters.
Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The handler keeps this pointer, and the destructor clears it without restoring an earlier one,
// so recorders must not overlap.
BoxRecorder::BoxRecorder(std::vector<int> answers) : answers_(std::move(answers)) {
    SetMessageBoxHandler(&BoxRecorder::Handle, this);
}

BoxRecorder::~BoxRecorder() {
    SetMessageBoxHandler(nullptr, nullptr);
}

// Box n takes answer n. Past the list, an MB_OK box gets IDOK and anything else IDNO, so nothing
// is agreed to by accident.
int BoxRecorder::Handle(void* context, void* owner, const char* text, const char* caption, unsigned type) {
    auto* self = static_cast<BoxRecorder*>(context);
    self->boxes_.push_back(Box{owner, text, caption, type});
    const std::size_t index = self->boxes_.size() - 1;
    if (index < self->answers_.size()) return self->answers_[index];
    return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDNO;
}

Picture::Picture(std::int32_t width, std::int32_t height) {
    bitmap.header.size = sizeof(eel::BitmapInfoHeader);
    bitmap.header.width = width;
    bitmap.header.height = height;
    bitmap.header.planes = 1;
    bitmap.header.bitCount = 8;
    // Widened first, since -INT32_MIN does not fit 32 bits.
    const auto rows = static_cast<std::size_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
    // Sizes out of range stay in the header only, with no pixels allocated.
    if (width > 0 && width <= eel::kMaxSide && rows <= static_cast<std::size_t>(eel::kMaxSide)) {
        pixels.resize(static_cast<std::size_t>(width) * rows);
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (int i = 0; i < eel::kPaletteEntries; ++i) {
        // The 0xAA would show up if the unused byte reached the file.
        bitmap.palette[static_cast<std::size_t>(i)] = eel::RgbQuad{
            static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 3), 0xAA};
    }
    pixelPointer = pixels.data();
}

EncodeRecord Picture::Record(std::int32_t size) {
    // Tests may assign pixels after construction, which can move the buffer. The record points
    // into this Picture, which must outlive it.
    pixelPointer = pixels.data();
    return EncodeRecord{size, {0xDEAD, 0xBEEF, 0, 0}, &headerPointer, &pixelPointer};
}

std::int32_t Save(const std::filesystem::path& path, Picture& picture) {
    const EncodeRecord record = picture.Record();
    return _QVEncode(path.string().c_str(), &record);
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vostrel-XXXXXX").string();
    // mkdtemp replaces the X characters in pattern itself.
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace test
