#include "heightconv/dialogkit/win32/win32_digits_filter.h"

#include <commctrl.h>

namespace heightconv::dialogkit {
namespace {

constexpr UINT_PTR kDigitsFilterId = 0x4449;  // one subclass per edit

std::string ClipboardText(HWND owner) {
    std::string text;
    if (!::IsClipboardFormatAvailable(CF_TEXT) || !::OpenClipboard(owner)) return text;
    if (HANDLE data = ::GetClipboardData(CF_TEXT)) {
        if (const auto* chars = static_cast<const char*>(::GlobalLock(data))) {
            // Bounded by the block's size, in case the text lacks its end.
            const SIZE_T size = ::GlobalSize(data);
            SIZE_T length = 0;
            while (length < size && chars[length] != '\0') ++length;
            text.assign(chars, length);
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

// A text that is not all digits is refused whole, with the bell: taking its
// digits would turn "512 x 512" into 512512 and "-5" into 5.
void Paste(HWND edit) {
    const std::string pasted = ClipboardText(edit);
    if (DigitsOf(pasted) != pasted) {
        ::MessageBeep(MB_OK);
        return;
    }
    if (!pasted.empty()) {
        ::SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(pasted.c_str()));
    }
}

LRESULT CALLBACK FilterDigits(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                              DWORD_PTR) {
    switch (message) {
        case WM_CHAR:
            // Control characters (Backspace, Ctrl+C, Ctrl+V, ...) pass.
            if (wParam >= 0x20 && (wParam < '0' || wParam > '9')) {
                ::MessageBeep(MB_OK);
                return 0;
            }
            break;
        case WM_PASTE:
            Paste(edit);
            return 0;
        case WM_NCDESTROY:
            ::RemoveWindowSubclass(edit, &FilterDigits, kDigitsFilterId);
            break;
        default:
            break;
    }
    return ::DefSubclassProc(edit, message, wParam, lParam);
}

BOOL CALLBACK AttachToNumberEdit(HWND child, LPARAM) {
    char className[16] = {};
    ::GetClassNameA(child, className, sizeof className);
    if (::lstrcmpiA(className, "Edit") == 0 && (::GetWindowLongA(child, GWL_STYLE) & ES_NUMBER)) {
        ::SetWindowSubclass(child, &FilterDigits, kDigitsFilterId, 0);
    }
    return TRUE;
}

}  // namespace

std::string DigitsOf(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
}

void AttachDigitsFilters(HWND dialog) { ::EnumChildWindows(dialog, &AttachToNumberEdit, 0); }

}  // namespace heightconv::dialogkit
