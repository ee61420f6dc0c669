#include "platform/posix/msgbox_standin.h"

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex handlerLock;
MessageBoxHandler installedHandler = nullptr;
void* installedContext = nullptr;

// Code page 932 to UTF-8; bytes that do not convert are passed on as they are.
std::string ToUtf8(const char* cp932) {
    std::string in(cp932 != nullptr ? cp932 : "");
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return in;
    std::string out(in.size() * 3 + 4, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) break;
        if (outLeft == 0) break;
        *outPtr++ = *inPtr++;  // keep an unconvertible byte as it is
        --outLeft;
        --inLeft;
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// Asks y/n on the controlling terminal; No when there is none or it closes.
int AskOnTerminal() {
    std::FILE* tty = std::fopen("/dev/tty", "r+");
    if (tty == nullptr) {
        std::fputs("(no terminal to answer on: No)\n", stderr);
        return IDNO;
    }
    int answer = IDNO;
    for (;;) {
        std::fputs("[y/n] ", tty);
        std::fflush(tty);
        char line[64];
        if (std::fgets(line, sizeof line, tty) == nullptr) break;
        if (line[0] == 'y' || line[0] == 'Y') {
            answer = IDYES;
            break;
        }
        if (line[0] == 'n' || line[0] == 'N') break;
    }
    std::fclose(tty);
    return answer;
}

int ShowOnTerminal(const char* text, const char* caption, unsigned type) {
    std::fprintf(stderr, "[%s]\n%s\n", ToUtf8(caption).c_str(), ToUtf8(text).c_str());
    std::fflush(stderr);
    switch (type & MB_TYPEMASK) {
        case MB_YESNO:
            return AskOnTerminal();
        case MB_OK:
            return IDOK;
        default:
            return IDCANCEL;
    }
}

}  // namespace

extern "C" int MessageBoxA(void* owner, const char* text, const char* caption, unsigned type) {
    MessageBoxHandler handler;
    void* context;
    {
        std::lock_guard<std::mutex> hold(handlerLock);
        handler = installedHandler;
        context = installedContext;
    }
    if (handler != nullptr) return handler(context, owner, text, caption, type);
    return ShowOnTerminal(text, caption, type);
}

extern "C" void SetMessageBoxHandler(MessageBoxHandler handler, void* context) {
    std::lock_guard<std::mutex> hold(handlerLock);
    installedHandler = handler;
    installedContext = context;
}
