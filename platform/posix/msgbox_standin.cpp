#include "platform/posix/msgbox_standin.h"

#include "platform/posix/cp932.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

namespace {

std::mutex handlerLock;
MessageBoxHandler installedHandler = nullptr;
void* installedContext = nullptr;
int presetAnswer = 0;

int PresetAnswer() {
    std::lock_guard<std::mutex> hold(handlerLock);
    return presetAnswer;
}

// What is said of an answer not typed (SetAnsweredTexts), each line with
// its newline.
std::string answeredTexts[5] = {"(answered Yes)\n", "(answered Yes to all)\n", "(answered No to all)\n",
                                "(answered No)\n", "(no terminal to answer on: No)\n"};

// The answers a question takes: y and n, and with all, a (yes to this and
// every later question) and q (no to this and every later one).
std::string Answered(int answer) {
    std::lock_guard<std::mutex> hold(handlerLock);
    switch (answer) {
        case IDYES: return answeredTexts[0];
        case ID_YES_TO_ALL: return answeredTexts[1];
        case ID_NO_TO_ALL: return answeredTexts[2];
        default: return answeredTexts[3];
    }
}

std::string NoTerminal() {
    std::lock_guard<std::mutex> hold(handlerLock);
    return answeredTexts[4];
}

// Asks a question (UTF-8) and takes y or n (a and q too with all). A preset
// answer is taken at once; else the question is asked on the controlling
// terminal itself, so that it is seen whatever standard error goes to.
// Without a terminal, or when it closes, the answer is No. Every answer not
// typed is reported on standard error beside the question.
int Ask(const std::string& question, int preset, bool all = false) {
    if (preset != 0) {
        std::fprintf(stderr, "%s\n%s", question.c_str(), Answered(preset).c_str());
        return preset;
    }
    std::FILE* tty = std::fopen("/dev/tty", "r+");
    if (tty == nullptr) {
        std::fprintf(stderr, "%s\n%s", question.c_str(), NoTerminal().c_str());
        return IDNO;
    }
    std::fflush(stderr);
    std::fprintf(tty, "%s\n", question.c_str());
    int answer = IDNO;
    for (;;) {
        std::fputs(all ? "[y/n/a/q] " : "[y/n] ", tty);
        std::fflush(tty);
        char line[64];
        if (std::fgets(line, sizeof line, tty) == nullptr) break;
        const char c = line[0];
        if (c == 'y' || c == 'Y') {
            answer = IDYES;
            break;
        }
        if (c == 'n' || c == 'N') break;
        if (all && (c == 'a' || c == 'A')) {
            answer = ID_YES_TO_ALL;
            break;
        }
        if (all && (c == 'q' || c == 'Q')) {
            answer = ID_NO_TO_ALL;
            break;
        }
    }
    std::fclose(tty);
    return answer;
}

// Bytes in the locale's multibyte encoding, as UTF-8; a byte that begins no
// valid character there shows as U+FFFD.
std::string LocaleToUtf8(const std::string& bytes) {
    std::string out;
    std::mbstate_t state{};
    for (std::size_t i = 0; i < bytes.size();) {
        wchar_t wide = 0;
        const std::size_t n = std::mbrtowc(&wide, bytes.data() + i, bytes.size() - i, &state);
        auto c = static_cast<std::uint32_t>(wide);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0 || c > 0x10FFFF ||
            (c >= 0xD800 && c <= 0xDFFF)) {
            state = std::mbstate_t{};
            c = 0xFFFD;
            i += 1;
        } else {
            i += n;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The text of a box for the terminal. The plug-in's texts are code page 932;
// the question names a path between 「 and 」, which is in the encoding the
// user typed it in (the locale's), and is shown as such.
std::string BoxText(const char* text, unsigned type) {
    const std::string bytes = text != nullptr ? text : "";
    if ((type & MB_TYPEMASK) == MB_YESNO) {
        static const char kOpen[] = "\x81\x75", kClose[] = "\x81\x76";  // 「 and 」 in code page 932
        const std::size_t open = bytes.find(kOpen);
        const std::size_t close = bytes.rfind(kClose);
        if (open != std::string::npos && close != std::string::npos && close >= open + 2) {
            return platform::Cp932ToUtf8(bytes.substr(0, open + 2)) +
                   LocaleToUtf8(bytes.substr(open + 2, close - open - 2)) + platform::Cp932ToUtf8(bytes.substr(close));
        }
    }
    return platform::Cp932ToUtf8(bytes);
}

int ShowOnTerminal(const char* text, const char* caption, unsigned type, int preset) {
    const std::string box =
        "[" + platform::Cp932ToUtf8(caption != nullptr ? caption : "") + "]\n" + BoxText(text, type);
    switch (type & MB_TYPEMASK) {
        case MB_YESNO:
            return Ask(box, preset);
        case MB_OK:
            std::fprintf(stderr, "%s\n", box.c_str());
            std::fflush(stderr);
            return IDOK;
        default:
            std::fprintf(stderr, "%s\n", box.c_str());
            std::fflush(stderr);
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

extern "C" int ShowMessageBoxOnTerminal(const char* text, const char* caption, unsigned type) {
    return ShowOnTerminal(text, caption, type, PresetAnswer());
}

extern "C" int ShowMessageBoxAnswered(const char* text, const char* caption, unsigned type, int answer) {
    return ShowOnTerminal(text, caption, type, answer);
}

extern "C" int AskYesNoAllLater(const char* question, char* shown, std::size_t size, int mayAsk) {
    const std::string text = question != nullptr ? question : "";
    const int preset = PresetAnswer();
    std::string later;
    int answer = preset;
    if (preset != 0) {
        later = text + "\n" + Answered(preset);
    } else {
        std::FILE* tty = std::fopen("/dev/tty", "r+");
        if (tty == nullptr) {
            later = text + "\n" + NoTerminal();
            answer = IDNO;
        } else {
            std::fclose(tty);
            if (mayAsk == 0) return 0;
            answer = Ask(text, 0, true);
        }
    }
    if (size > 0) {
        const std::size_t n = later.size() < size - 1 ? later.size() : size - 1;
        std::memcpy(shown, later.data(), n);
        shown[n] = '\0';
    }
    return answer;
}

extern "C" void SetMessageBoxAnswer(int answer) {
    std::lock_guard<std::mutex> hold(handlerLock);
    presetAnswer = answer;
}

extern "C" void SetAnsweredTexts(const char* yes, const char* yesToAll, const char* noToAll, const char* no,
                                 const char* noTerminal) {
    std::lock_guard<std::mutex> hold(handlerLock);
    const char* texts[5] = {yes, yesToAll, noToAll, no, noTerminal};
    for (int i = 0; i < 5; ++i)
        if (texts[i] != nullptr) answeredTexts[i] = std::string(texts[i]) + "\n";
}
