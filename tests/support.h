// Helpers for the tests: a scratch folder, a recording message-box handler,
// pictures laid out as the host lays them, and file reading.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "eel/eel.h"
#include "platform/posix/msgbox_standin.h"
#include "plugin/plugin.h"

namespace test {

// Converts code page 932 bytes to UTF-8 with iconv; "<invalid CP932>" on
// failure. Unlike the product's converter, which passes a byte that does not
// convert on as it is, this one accepts only valid text: an independent check
// that the plug-in's texts are whole code page 932 strings.
std::string StrictCp932ToUtf8(const std::string& bytes);

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// One message box as the plug-in showed it.
struct Box {
    void* owner;
    std::string text;
    std::string caption;
    unsigned type;
};

// Records every box and answers each with the next scripted answer (IDNO once
// the script runs out). Installed for the lifetime of the object.
class BoxRecorder {
public:
    explicit BoxRecorder(std::vector<int> answers = {});
    ~BoxRecorder();
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    const std::vector<Box>& boxes() const { return boxes_; }

private:
    static int Handle(void* context, void* owner, const char* text, const char* caption, unsigned type);
    std::vector<int> answers_;
    std::vector<Box> boxes_;
};

// A picture as the host hands it over: header and palette, and apart from
// them the pixel buffer of |height| rows of width bytes.
struct Picture {
    eel::HostBitmap bitmap{};
    Bytes pixels;
    const eel::HostBitmap* headerPointer = &bitmap;
    const std::uint8_t* pixelPointer = nullptr;

    Picture(std::int32_t width, std::int32_t height);
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // The host's record, leading to this picture through its own pointers.
    EncodeRecord Record(std::int32_t size = kEncodeRecordSize);
};

// Calls the exported save for picture.
std::int32_t Save(const std::filesystem::path& path, Picture& picture);

// A fresh folder for one test, removed afterwards.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace test
