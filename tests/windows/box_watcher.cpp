/*
 * Reads and answers the dialog boxes that open on a thread while a BoxWatcher lives. The
 * constructor stores itself in a thread-local pointer and sets a CBT hook; when a dialog is about
 * to be activated, the hook goes through that pointer to OnActivate, which records what the box
 * shows and then posts the next scripted answer. The code that opened the box is still inside its
 * own call at that point, so the script has to be given before the box opens. Watchers on one
 * thread share the pointer, so they must live one after another, not at once.
 */
#include "tests/windows/box_watcher.h"

namespace wintest {
namespace {

thread_local BoxWatcher* current = nullptr;

std::wstring WindowText(HWND window) {
    wchar_t buffer[2048];
    const int length = GetWindowTextW(window, buffer, static_cast<int>(std::size(buffer)));
    return std::wstring(buffer, buffer + (length > 0 ? length : 0));
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64];
    const int length = GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return std::wstring(name, name + (length > 0 ? length : 0));
}

// The box is not shown yet while it is being activated, so a control counts
// as shown when its own WS_VISIBLE style is set.
bool Shown(HWND control) {
    return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

BOOL CALLBACK ReadControl(HWND control, LPARAM context) {
    auto* box = reinterpret_cast<SeenBox*>(context);
    if (!Shown(control)) return TRUE;
    const std::wstring kind = ClassOf(control);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    if (_wcsicmp(kind.c_str(), L"Button") == 0) {
        box->buttons.insert(GetDlgCtrlID(control));
    } else if (_wcsicmp(kind.c_str(), L"Static") == 0) {
        // The static control's type is a number in the low style bits, not a flag, so it is masked
        // out and compared whole.
        if ((style & SS_TYPEMASK) == SS_ICON) {
            const auto icon = reinterpret_cast<HICON>(SendMessageW(control, STM_GETICON, 0, 0));
            if (icon != nullptr) box->icon = icon;
        } else {
            const std::wstring text = WindowText(control);
            if (!text.empty()) box->text = text;
        }
    }
    return TRUE;
}

}  // namespace

std::wstring Widen(const std::string& text, UINT codePage) {
    if (text.empty()) return {};
    const int length =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // MB_ERR_INVALID_CHARS makes malformed bytes fail the call instead of being replaced, and this
    // marker is returned for them.
    if (length <= 0) return L"<not convertible>";
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

BoxWatcher::BoxWatcher(std::vector<Answer> script) : script_(std::move(script)) {
    current = this;
    hook_ = SetWindowsHookExW(WH_CBT, &BoxWatcher::Hook, nullptr, GetCurrentThreadId());
}

BoxWatcher::~BoxWatcher() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
    current = nullptr;
}

LRESULT CALLBACK BoxWatcher::Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && current != nullptr) {
        const auto window = reinterpret_cast<HWND>(wParam);
        if (ClassOf(window) == L"#32770") current->OnActivate(window);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void BoxWatcher::OnActivate(HWND window) {
    // A box is activated again whenever it regains focus; only the first time may record it and
    // use up an answer.
    if (!handled_.insert(window).second) return;
    SeenBox box{GetWindow(window, GW_OWNER), WindowText(window), {}, {}, nullptr};
    EnumChildWindows(window, &ReadControl, reinterpret_cast<LPARAM>(&box));
    // The count before the push is this box's place in the script: the first box takes script_[0].
    const std::size_t index = boxes_.size();
    boxes_.push_back(box);

    Answer answer = index < script_.size() ? script_[index] : Press(box.buttons.count(IDOK) != 0 ? IDOK : IDNO);
    if (answer.kind == Answer::kClose) {
        // Posted, not sent: the box is still being activated inside the hook and takes the message
        // once its own loop runs.
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else {
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(answer.button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, answer.button)));
    }
}

}  // namespace wintest
