#include "heightconv/dialogkit/win32/win32_dialog_window.h"

#include <vector>

#include "heightconv/dialogkit/win32/win32_accessible_names.h"
#include "heightconv/dialogkit/win32/win32_centring.h"
#include "heightconv/dialogkit/win32/win32_digits_filter.h"
#include "heightconv/dialogkit/win32/win32_file_drop.h"
#include "heightconv/dialogkit/win32/win32_tooltips.h"

namespace heightconv::dialogkit {
namespace {

// BeginPaint and EndPaint around one WM_PAINT.
class Win32PaintSurface : public PaintSurface {
  public:
    explicit Win32PaintSurface(HWND hwnd) : m_hwnd(hwnd) { ::BeginPaint(m_hwnd, &m_paint); }
    ~Win32PaintSurface() override { ::EndPaint(m_hwnd, &m_paint); }
    Win32PaintSurface(const Win32PaintSurface&) = delete;
    Win32PaintSurface& operator=(const Win32PaintSurface&) = delete;

    HDC Handle() const override { return m_paint.hdc; }
    bool DrawIcon(int x, int y, HICON icon) override {
        return ::DrawIcon(m_paint.hdc, x, y, icon) != FALSE;
    }

  private:
    HWND m_hwnd;
    PAINTSTRUCT m_paint{};
};

// Messages whose dialog-procedure result is the answer itself; every other
// answer goes through DWLP_MSGRESULT.
bool AnswersDirectly(UINT message) {
    switch (message) {
        case WM_INITDIALOG:
        case WM_QUERYDRAGICON:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
            return true;
        default:
            return false;
    }
}

// Marks the dialogs made here, as against the system's own (file dialogs).
constexpr char kOwnDialogProperty[] = "dialogkit.dialog";

// F1 in a dialog or any of its controls becomes WM_HELP to the dialog. The
// dialog manager's loop shows every message to this filter first; not every
// window system turns the key into WM_HELP by itself.
LRESULT CALLBACK HelpKeyFilter(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    if (code == MSGF_DIALOGBOX && message != nullptr && message->message == WM_KEYDOWN &&
        message->wParam == VK_F1) {
        const HWND dialog = ::GetAncestor(message->hwnd, GA_ROOT);
        if (::GetPropA(dialog, kOwnDialogProperty) == nullptr)
            return ::CallNextHookEx(nullptr, code, wParam, lParam);
        HELPINFO help{};
        help.cbSize = sizeof help;
        help.iContextType = HELPINFO_WINDOW;
        help.hItemHandle = message->hwnd;
        help.iCtrlId = ::GetDlgCtrlID(message->hwnd);
        ::SendMessageA(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
        return TRUE;
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

INT_PTR Win32DialogWindow::Run(HINSTANCE instance, int templateId, HWND owner) {
    m_centre = TemplatePlacesAtOrigin(instance, templateId);
    const HHOOK helpKey =
        ::SetWindowsHookExA(WH_MSGFILTER, &HelpKeyFilter, nullptr, ::GetCurrentThreadId());
    const INT_PTR result = ::DialogBoxParamA(instance, MAKEINTRESOURCEA(templateId), owner,
                                             &DialogProc, reinterpret_cast<LPARAM>(this));
    if (helpKey != nullptr) ::UnhookWindowsHookEx(helpKey);
    return result;
}

INT_PTR CALLBACK Win32DialogWindow::DialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    auto* self = reinterpret_cast<Win32DialogWindow*>(::GetWindowLongPtrA(hwnd, DWLP_USER));
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Win32DialogWindow*>(lParam);
        ::SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        self->m_hwnd = hwnd;
        ::SetPropA(hwnd, kOwnDialogProperty, self);
        self->m_host.AttachWindow(self);
        AttachDigitsFilters(hwnd);
        NameFieldsByLabels(hwnd, self->m_controls);
        lParam = 0;
    }
    // Messages before WM_INITDIALOG (the font, the frame) are the system's.
    if (self == nullptr) return FALSE;
    if (message == WM_DROPFILES) {
        // The host gets the paths, unless a modal window disabled the
        // dialog; the shell's handle is released here.
        const DroppedFiles files = TakeShellDrop(wParam);
        if (::IsWindowEnabled(hwnd)) self->Dispatch(message, reinterpret_cast<WPARAM>(&files), 0);
        return TRUE;
    }
    if (message == WM_HELP) {
        // F1, in the dialog or any of its controls: the help command.
        self->Dispatch(WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
        return TRUE;
    }
    RECT placed{};
    if (message == WM_INITDIALOG) ::GetWindowRect(hwnd, &placed);
    const INT_PTR answer = self->Dispatch(message, wParam, lParam);
    if (message == WM_INITDIALOG) self->CentreUnlessMoved(placed);
    if (message == WM_NCDESTROY) {
        ::RemovePropA(hwnd, kOwnDialogProperty);
        ::SetWindowLongPtrA(hwnd, DWLP_USER, 0);
        self->m_hwnd = nullptr;
    }
    return answer;
}

INT_PTR Win32DialogWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!m_host.HandleMessage(message, wParam, lParam, result)) {
        // FALSE hands the message to the dialog manager's default processing;
        // for WM_INITDIALOG, TRUE asks it to focus the first tab stop.
        return message == WM_INITDIALOG ? TRUE : FALSE;
    }
    if (AnswersDirectly(message)) return static_cast<INT_PTR>(result);
    ::SetWindowLongPtrA(m_hwnd, DWLP_MSGRESULT, result);
    return TRUE;
}

void Win32DialogWindow::CentreUnlessMoved(const RECT& placed) {
    // As the classic framework does, before the dialog is first shown: a
    // dialog its template puts at the origin and its handlers did not move.
    RECT now{};
    ::GetWindowRect(m_hwnd, &now);
    if (m_centre && now.left == placed.left && now.top == placed.top) CentreOverOwner(m_hwnd);
}

bool Win32DialogWindow::HasItem(int id) const { return ::GetDlgItem(m_hwnd, id) != nullptr; }

bool Win32DialogWindow::SetItemText(int id, const std::string& text) {
    return ::SetDlgItemTextA(m_hwnd, id, text.c_str()) != FALSE;
}

bool Win32DialogWindow::SetItemTooltip(int id, const std::string& text) {
    const HWND item = ::GetDlgItem(m_hwnd, id);
    return item != nullptr && heightconv::dialogkit::SetItemTooltip(m_hwnd, item, text);
}

void Win32DialogWindow::UpdateNow() {
    // Only paint messages: the window system learns here what a closed
    // window uncovered, and no input is taken.
    MSG message;
    while (::PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
        ::DispatchMessageA(&message);
    ::RedrawWindow(m_hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

bool Win32DialogWindow::SetItemSelection(int id, int start, int end) {
    const HWND item = ::GetDlgItem(m_hwnd, id);
    if (item == nullptr) return false;
    // The edit control reads -1 as "no selection", not as the end.
    const int length = ::GetWindowTextLengthA(item);
    ::SendMessageA(item, EM_SETSEL, start < 0 ? length : start, end < 0 ? length : end);
    ::SendMessageA(item, EM_SCROLLCARET, 0, 0);
    return true;
}

bool Win32DialogWindow::AcceptDroppedFiles(bool accept) { return AcceptShellDrops(m_hwnd, accept); }

bool Win32DialogWindow::GetItemText(int id, std::string& text) const {
    const HWND item = ::GetDlgItem(m_hwnd, id);
    if (item == nullptr) return false;
    const int length = ::GetWindowTextLengthA(item);
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    const int copied = ::GetWindowTextA(item, buffer.data(), length + 1);
    text.assign(buffer.data(), static_cast<std::size_t>(copied > 0 ? copied : 0));
    return true;
}

LRESULT Win32DialogWindow::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageA(m_hwnd, message, wParam, lParam);
}

void Win32DialogWindow::EndDialog(int result) { ::EndDialog(m_hwnd, result); }

bool Win32DialogWindow::HasSystemMenu() const { return ::GetSystemMenu(m_hwnd, FALSE) != nullptr; }

bool Win32DialogWindow::AppendSystemMenu(UINT flags, UINT_PTR id, const std::string& text) {
    const HMENU menu = ::GetSystemMenu(m_hwnd, FALSE);
    if (menu == nullptr) return false;
    const char* item = (flags & MF_SEPARATOR) != 0 ? nullptr : text.c_str();
    return ::AppendMenuA(menu, flags, id, item) != FALSE;
}

bool Win32DialogWindow::IsIconic() const { return ::IsIconic(m_hwnd) != FALSE; }

RECT Win32DialogWindow::GetClientRect() const {
    RECT rect{0, 0, 0, 0};
    ::GetClientRect(m_hwnd, &rect);
    return rect;
}

std::unique_ptr<PaintSurface> Win32DialogWindow::BeginPaint() {
    return std::make_unique<Win32PaintSurface>(m_hwnd);
}

}  // namespace heightconv::dialogkit
