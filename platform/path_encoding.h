// The encoding that this system's paths are in, as the palette path rule
// reads them (eel::CharacterLength).
#pragma once

#include <cstddef>

#if defined(_WIN32)
#include <windows.h>
#else
#include <climits>
#include <cstring>
#include <cwchar>
#endif

namespace platform {

#if defined(_WIN32)

// The host's paths are in the active ANSI code page: its lead bytes (none
// under 1252; those of 932, 936, 949 or 950 under these) begin a character
// of two bytes.
inline std::size_t SystemCharacterLength(const char* text) {
    return IsDBCSLeadByte(static_cast<BYTE>(text[0])) && text[1] != '\0' ? 2 : 1;
}

// Windows' MAX_PATH: the longest path, terminator included, that the host's
// file functions take.
constexpr std::size_t kPathCapacity = 260;

#else

// Paths are in the multibyte encoding of the current locale (LC_CTYPE). A
// byte that begins no valid, complete character there counts as one byte, as
// every byte above 0x7F does in the C locale.
inline std::size_t SystemCharacterLength(const char* text) {
    std::mbstate_t state{};
    const std::size_t n = std::mbrlen(text, strnlen(text, MB_LEN_MAX), &state);
    return n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0 ? 1 : n;
}

// The longest path the system takes, terminator included.
constexpr std::size_t kPathCapacity = PATH_MAX;

#endif

}  // namespace platform
