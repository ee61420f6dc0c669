// A stand-in for the Windows message box on systems without one. It has the
// signature and constants of MessageBoxA, and lives in a library of its own,
// as USER32 does, so that the host process and the plug-in share it.
//
// The host process may install a handler that receives every box. With none
// installed, a box is written to standard error (caption and text converted
// from code page 932 to UTF-8), and a Yes/No box asks y/n on the controlling
// terminal, answering No when there is no terminal.
#pragma once

#if defined(__GNUC__)
#define MSGBOX_API __attribute__((visibility("default")))
#else
#define MSGBOX_API
#endif

// Button sets and icons (the low bits of type), and the answers.
enum : unsigned {
    MB_OK = 0x00000000u,
    MB_OKCANCEL = 0x00000001u,
    MB_YESNO = 0x00000004u,
    MB_TYPEMASK = 0x0000000Fu,
    MB_ICONQUESTION = 0x00000020u,
    MB_ICONMASK = 0x000000F0u,
};

enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

extern "C" {

// Receives one box; returns the answer (IDOK, IDYES, IDNO, ...).
using MessageBoxHandler = int (*)(void* context, void* owner, const char* text, const char* caption, unsigned type);

MSGBOX_API int MessageBoxA(void* owner, const char* text, const char* caption, unsigned type);

// Installs handler for every later box; nullptr restores the terminal default.
MSGBOX_API void SetMessageBoxHandler(MessageBoxHandler handler, void* context);

// Without a handler: answers every later Yes/No box with answer (IDYES or
// IDNO) instead of asking on the terminal, still writing the box to standard
// error; 0 asks again.
MSGBOX_API void SetMessageBoxAnswer(int answer);
}
