// The records as a 32-bit Windows host lays them out, written apart from the
// plug-in's own declarations, for the programs of ours that stand in for it.
#pragma once

#include <windows.h>

#include <cstdint>

namespace host {

struct EncodeRecord {
    std::int32_t size;
    std::uint32_t unread[4];
    const void* const* header;
    const std::uint8_t* const* pixels;
};
static_assert(sizeof(EncodeRecord) == 28, "the host's EncodeRecord");

struct InfoRecord {
    std::uint32_t first;
    std::uint32_t kind;
    const char* text[6];
};
static_assert(sizeof(InfoRecord) == 32, "the host's InfoRecord");

struct Bitmap {
    BITMAPINFOHEADER header;
    RGBQUAD palette[256];
};
static_assert(sizeof(Bitmap) == 1064, "header and palette");

using EncodeFunction = std::int32_t(__cdecl*)(const char*, const EncodeRecord*);
using InfoFunction = std::int32_t(__cdecl*)(InfoRecord*);

}  // namespace host
