#include "heightconv/dialogkit/win32/win32_centring.h"

#include <algorithm>

namespace heightconv::dialogkit {
namespace {

RECT WorkAreaOf(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoA(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor.rcWork;
}

// One hook per thread at a time: the file dialogs of one thread run one after
// the other.
thread_local HHOOK t_activationHook = nullptr;
thread_local HWND t_activated = nullptr;

// The file dialogs finish their layout once they run, after their first
// activation; they are centred again when the messages of that are done.
void CALLBACK CentreAgain(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    if (t_activated != nullptr && ::IsWindow(t_activated)) CentreOverOwner(t_activated);
    t_activated = nullptr;
}

LRESULT CALLBACK CentreOnActivation(int code, WPARAM wParam, LPARAM lParam) {
    const HHOOK hook = t_activationHook;
    if (code == HCBT_ACTIVATE && hook != nullptr) {
        ::UnhookWindowsHookEx(hook);
        t_activationHook = nullptr;
        t_activated = reinterpret_cast<HWND>(wParam);
        CentreOverOwner(t_activated);
        ::SetTimer(nullptr, 0, 0, &CentreAgain);
    }
    return ::CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

bool TemplatePlacesAtOrigin(HINSTANCE instance, int templateId) {
    const HRSRC resource = ::FindResourceA(instance, MAKEINTRESOURCEA(templateId), RT_DIALOG);
    const HGLOBAL loaded = resource != nullptr ? ::LoadResource(instance, resource) : nullptr;
    const auto* words =
        static_cast<const WORD*>(loaded != nullptr ? ::LockResource(loaded) : nullptr);
    if (words == nullptr || ::SizeofResource(instance, resource) < 26) return false;
    // An extended template (version 1, signature 0xFFFF) has its position
    // after help id, styles and item count; a classic one after styles and
    // item count.
    const bool extended = words[0] == 1 && words[1] == 0xFFFF;
    const WORD* position = words + (extended ? 9 : 5);
    return position[0] == 0 && position[1] == 0;
}

void CentreOverOwner(HWND window) {
    RECT rect{};
    if (!::GetWindowRect(window, &rect)) return;
    const RECT work = WorkAreaOf(window);
    RECT over = work;
    const HWND owner = ::GetWindow(window, GW_OWNER);
    if (owner != nullptr && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
        ::GetWindowRect(owner, &over);
    }
    const LONG width = rect.right - rect.left;
    const LONG height = rect.bottom - rect.top;
    LONG x = (over.left + over.right - width) / 2;
    LONG y = (over.top + over.bottom - height) / 2;
    // Inside the work area, the top-left corner first when it is too small.
    x = std::max(work.left, std::min(x, work.right - width));
    y = std::max(work.top, std::min(y, work.bottom - height));
    ::SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CentreNextActivatedWindow::CentreNextActivatedWindow()
    : m_hook(::SetWindowsHookExA(WH_CBT, &CentreOnActivation, nullptr, ::GetCurrentThreadId())) {
    t_activationHook = m_hook;
}

CentreNextActivatedWindow::~CentreNextActivatedWindow() {
    // Still set when no window was activated.
    if (t_activationHook != nullptr && t_activationHook == m_hook) {
        ::UnhookWindowsHookEx(m_hook);
        t_activationHook = nullptr;
    }
}

}  // namespace heightconv::dialogkit
