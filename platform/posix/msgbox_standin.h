// A stand-in for the Windows message box on systems without one. It has the
// signature and constants of MessageBoxA, and lives in a library of its own,
// as USER32 does, so that the host process and the plug-in share it.
//
// The host process may install a handler that receives every box. With none
// installed, a box is shown on the terminal (caption and text converted from
// code page 932 to UTF-8, the path in a question from the locale's encoding):
// an OK box on standard error; a Yes/No box on the controlling terminal
// itself, which it asks y/n on, answering No when there is no terminal.
#pragma once

#include <cstddef>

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
    // AskYesNoAll's: yes, or no, to this question and every later one.
    ID_YES_TO_ALL = 0x100,
    ID_NO_TO_ALL = 0x101,
};

extern "C" {

// Receives one box; returns the answer (IDOK, IDYES, IDNO, ...).
using MessageBoxHandler = int (*)(void* context, void* owner, const char* text, const char* caption, unsigned type);

MSGBOX_API int MessageBoxA(void* owner, const char* text, const char* caption, unsigned type);

// Installs handler for every later box; nullptr restores the terminal default.
MSGBOX_API void SetMessageBoxHandler(MessageBoxHandler handler, void* context);

// Answers every later Yes/No box shown on the terminal (writing the question
// and the answer to standard error) and every AskYesNoAllLater with answer
// (IDYES or IDNO) instead of asking; 0 asks again.
MSGBOX_API void SetMessageBoxAnswer(int answer);

// What MessageBoxA does without a handler: for a handler that looks at a box
// and still has it shown.
MSGBOX_API int ShowMessageBoxOnTerminal(const char* text, const char* caption, unsigned type);

// Shows a box as MessageBoxA does without a handler, answered with answer
// (shown beside it) instead of asking.
MSGBOX_API int ShowMessageBoxAnswered(const char* text, const char* caption, unsigned type, int answer);

// The host program's own question (UTF-8), with "all" answers: y, n, a
// (yes to this and every later one: ID_YES_TO_ALL), q (no to all:
// ID_NO_TO_ALL). A preset answer, or No without a terminal, is returned with
// the question and its answer, as they would be written on standard error,
// put in shown for the caller to write at its turn; a question to be asked
// on the terminal is asked there (shown empty), unless mayAsk is 0: then 0
// is returned and nothing is asked.
MSGBOX_API int AskYesNoAllLater(const char* question, char* shown, std::size_t size, int mayAsk);

// The lines said beside a question answered without asking (UTF-8, each
// copied): Yes, Yes to all, No to all, No, and No for want of a terminal,
// in the host program's language; by default "(answered Yes)" and the like.
MSGBOX_API void SetAnsweredTexts(const char* yes, const char* yesToAll, const char* noToAll, const char* no,
                                 const char* noTerminal);
}
