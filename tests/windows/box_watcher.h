// Watches the real message boxes that open on this thread (a WH_CBT hook),
// reads what each shows, and answers it as the test scripted.
#pragma once

#include <windows.h>

#include <set>
#include <string>
#include <vector>

namespace wintest {

struct SeenBox {
    HWND owner;
    std::wstring caption;
    std::wstring text;
    std::set<int> buttons;  // the ids of the buttons the box shows
    HICON icon;             // the icon it shows, or nullptr
};

// What to do with the next box: press a button, or close it as a user would.
struct Answer {
    enum Kind { kPress, kClose } kind;
    int button;
};

inline Answer Press(int id) {
    return Answer{Answer::kPress, id};
}
inline Answer CloseBox() {
    return Answer{Answer::kClose, 0};
}

class BoxWatcher {
public:
    // Boxes beyond the script are closed with OK if they have it, else No.
    explicit BoxWatcher(std::vector<Answer> script = {});
    ~BoxWatcher();
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    const std::vector<SeenBox>& boxes() const { return boxes_; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
    void OnActivate(HWND box);

    HHOOK hook_ = nullptr;
    std::vector<Answer> script_;
    std::vector<SeenBox> boxes_;
    std::set<HWND> handled_;
};

// UTF-8 and code page 932 bytes to UTF-16.
std::wstring Widen(const std::string& text, UINT codePage = CP_UTF8);

}  // namespace wintest
