// Shows the plug-in's replace question as a user meets it: saves a picture
// over an existing palette file, so that the real box opens and waits. Used
// to take the screenshot in the README.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "tools/windows/host_records.h"

int main() {
    HMODULE plugin = LoadLibraryA("vostrel.dll");
    if (plugin == nullptr) return 2;
    const auto encode =
        reinterpret_cast<host::EncodeFunction>(reinterpret_cast<void*>(GetProcAddress(plugin, "_QVEncode")));
    if (encode == nullptr) return 2;

    CreateDirectoryA("C:\\pics", nullptr);
    if (std::FILE* old = std::fopen("C:\\pics\\sky.EPL", "wb")) std::fclose(old);

    static host::Bitmap bitmap{};
    bitmap.header.biSize = sizeof bitmap.header;
    bitmap.header.biWidth = 1;
    bitmap.header.biHeight = 1;
    static const std::uint8_t pixels[1] = {0};
    const void* header = &bitmap;
    const std::uint8_t* first = pixels;
    const host::EncodeRecord record{28, {0, 0, 0, 0}, &header, &first};
    return encode("C:\\pics\\sky.ECG", &record) == 1 ? 0 : 1;
}
