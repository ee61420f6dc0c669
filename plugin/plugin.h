// The plug-in's boundary with the host: the two exported entry points and the
// records the host passes to them. The host finds both functions by name.
#pragma once

#include <cstdint>

namespace eel {
struct HostBitmap;
}

// The host calls both entry points with the C calling convention.
#if defined(_WIN32) && defined(__i386__)
#define QV_CALL __cdecl
#else
#define QV_CALL
#endif

#if defined(_WIN32)
#define QV_EXPORT  // the module-definition file names the exports
#else
#define QV_EXPORT __attribute__((visibility("default")))
#endif

// The host's save record. The host lays it out as seven 32-bit fields; on a
// build with wider pointers the same fields keep their natural alignment.
struct EncodeRecord {
    std::int32_t size;  // the host's idea of sizeof(EncodeRecord)
    std::uint32_t unread[4];
    const eel::HostBitmap* const* header;  // -> host's pointer -> header and palette
    const std::uint8_t* const* pixels;     // -> host's pointer -> first pixel byte
};

// The host's description record: the first field is the host's own.
struct InfoRecord {
    std::uint32_t hostField;  // never touched
    std::uint32_t kind;
    const char* name;
    const char* typeLabel;
    const char* extension;
    const char* credit;
    const char* version;
    const char* description;
};

// The only record size the save accepts.
constexpr std::int32_t kEncodeRecordSize = static_cast<std::int32_t>(sizeof(EncodeRecord));

static_assert(sizeof(void*) != 4 || sizeof(EncodeRecord) == 28, "the host's 28-byte EncodeRecord");
static_assert(sizeof(void*) != 4 || sizeof(InfoRecord) == 32, "the host's 32-byte InfoRecord");

extern "C" {

// Saves the picture of record as the image file path and, beside it, the
// palette file with the extension EPL. Returns 1 when both files were written,
// 0 when the save was refused, declined or failed (the user has been told).
QV_EXPORT std::int32_t QV_CALL _QVEncode(const char* path, const EncodeRecord* record);

// Fills fields 2 to 8 of record with the plug-in's description. Returns 1.
QV_EXPORT std::int32_t QV_CALL _QVGetInfo(InfoRecord* record);
}
