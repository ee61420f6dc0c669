#include "platform/posix/msgbox_standin.h"

#include "platform/posix/cp932.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex handlerLock;
MessageBoxHandler installedHandler = nullptr;
void* installedContext = nullptr;
int presetAnswer = 0;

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

int ShowOnTerminal(const char* text, const char* caption, unsigned type, int preset) {
    std::fprintf(stderr, "[%s]\n%s\n", platform::Cp932ToUtf8(caption != nullptr ? caption : "").c_str(),
                 platform::Cp932ToUtf8(text != nullptr ? text : "").c_str());
    std::fflush(stderr);
    switch (type & MB_TYPEMASK) {
        case MB_YESNO:
            if (preset != 0) {
                std::fputs(preset == IDYES ? "(answered Yes)\n" : "(answered No)\n", stderr);
                return preset;
            }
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
    int preset;
    {
        std::lock_guard<std::mutex> hold(handlerLock);
        handler = installedHandler;
        context = installedContext;
        preset = presetAnswer;
    }
    if (handler != nullptr) return handler(context, owner, text, caption, type);
    return ShowOnTerminal(text, caption, type, preset);
}

extern "C" void SetMessageBoxHandler(MessageBoxHandler handler, void* context) {
    std::lock_guard<std::mutex> hold(handlerLock);
    installedHandler = handler;
    installedContext = context;
}

extern "C" void SetMessageBoxAnswer(int answer) {
    std::lock_guard<std::mutex> hold(handlerLock);
    presetAnswer = answer;
}
