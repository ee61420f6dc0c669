// MessageBoxA for the page: the box is shown in a dialog of the page by its
// script (Module.showBox), and the save waits for the user's click. The
// plug-in's texts go over as their code page 932 bytes; the page converts
// them (the path in a question, between 「 and 」, is UTF-8, as the page's
// file names are). Asyncify lets the call wait for the click.
#include <emscripten.h>

#include <cstring>

#include "platform/posix/msgbox_standin.h"

// Returns the answer: IDOK, IDYES or IDNO.
EM_ASYNC_JS(int, ShowBoxInPage, (const char* text, int textLength, const char* caption, int captionLength,
                                 unsigned type), {
    const copy = (pointer, length) => HEAPU8.slice(pointer, pointer + length);
    return await Module.showBox(copy(text, textLength), copy(caption, captionLength), type);
});

extern "C" int MessageBoxA(void*, const char* text, const char* caption, unsigned type) {
    text = text != nullptr ? text : "";
    caption = caption != nullptr ? caption : "";
    return ShowBoxInPage(text, static_cast<int>(std::strlen(text)), caption, static_cast<int>(std::strlen(caption)),
                         type);
}
