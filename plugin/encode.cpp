// One save: check the host's record and picture, derive the palette path, ask
// before an existing palette file is replaced, then write the palette file
// completely and close it before the image file is opened.
//
// Everything a save uses lives on its own stack, so saves to different paths
// may run at the same time.
#include <cstdio>

#include "eel/eel.h"
#include "platform/msgbox.h"
#include "platform/path_encoding.h"
#include "plugin/plugin.h"
#include "plugin/texts.h"

namespace {

using namespace plugin::text;

// The palette path, terminator included: as long as the system's paths.
using platform::kPathCapacity;

void ShowMessage(const char* text) {
    MessageBoxA(nullptr, text, kName, MB_OK);
}

// Tells the user why the save stopped; the host is told 0.
std::int32_t Stop(const char* text) {
    ShowMessage(text);
    return 0;
}

// Only Yes counts as consent; No, a closed box or a failed box refuse.
bool UserAllowsReplace(const char* palettePath) {
    // The question with "%s" replaced by a path of up to kPathCapacity - 1 bytes.
    char question[sizeof kReplaceQuestion - 2 + kPathCapacity - 1];
    std::snprintf(question, sizeof question, kReplaceQuestion, palettePath);
    return MessageBoxA(nullptr, question, kName, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool FileExists(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

// Flushes and closes a file that was written; some C runtimes report a failed
// final write only through fflush. A file that did not come out whole is
// removed, so that no short file is left looking like a saved one.
bool FinishFile(std::FILE* file, bool written, const char* path) {
    bool ok = written && std::fflush(file) == 0 && std::ferror(file) == 0;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) std::remove(path);
    return ok;
}

std::int32_t Save(const char* path, const EncodeRecord* record) {
    if (record->size != kEncodeRecordSize) return Stop(kWrongRecord);
    const eel::HostBitmap* header = *record->header;
    if (!eel::FitsImageFile(header->header.width, header->header.height)) return Stop(kWrongPictureSize);

    // A palette path that does not fit, or that is the image path itself (the
    // image file would overwrite the palette file), cannot be written. The two
    // paths differ only in the extension, so names that are equal but for the
    // case of ASCII letters (one file on Windows) are the same file.
    char palettePath[kPathCapacity];
    if (!eel::ReplaceExtension(path, palettePath, sizeof palettePath, eel::kPaletteFile.extension,
                               platform::SystemCharacterLength) || eel::SameIgnoringAsciiCase(path, palettePath))
        return Stop(kPaletteNotWritten);
    if (FileExists(palettePath) && !UserAllowsReplace(palettePath)) return 0;

    std::FILE* palette = std::fopen(palettePath, "wb");
    if (palette == nullptr) return Stop(kPaletteNotWritten);
    if (!FinishFile(palette, eel::WritePaletteFile(palette, header), palettePath)) return Stop(kPaletteNotWritten);

    std::FILE* image = std::fopen(path, "wb");
    if (image == nullptr) return Stop(kImageNotWritten);
    if (!FinishFile(image, eel::WriteImageFile(image, header, *record->pixels), path)) return Stop(kImageNotWritten);
    return 1;
}

}  // namespace

extern "C" QV_EXPORT std::int32_t QV_CALL _QVEncode(const char* path, const EncodeRecord* record) {
    return Save(path, record);
}
