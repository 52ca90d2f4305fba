#include "heightconv/dialogkit/win32/win32_digits_filter.h"

#include <commctrl.h>

#include <string>

#include "heightconv/dialogkit/pasted_digits.h"

namespace heightconv::dialogkit {
namespace {

constexpr UINT_PTR kDigitsFilterId = 0x4449;  // one subclass per edit

// The clipboard's text in UTF-8, read as Unicode: the ANSI form the system
// makes of it maps full-width digits to ASCII ones, which would let a paste
// through that GTK refuses.
std::string ClipboardText(HWND owner) {
    std::string text;
    if (!::IsClipboardFormatAvailable(CF_UNICODETEXT) || !::OpenClipboard(owner)) return text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
            // Bounded by the block's size, in case the text lacks its end.
            const SIZE_T size = ::GlobalSize(data) / sizeof(wchar_t);
            SIZE_T length = 0;
            while (length < size && chars[length] != L'\0') ++length;
            const int bytes =
                length == 0 ? 0
                            : ::WideCharToMultiByte(CP_UTF8, 0, chars, static_cast<int>(length),
                                                    nullptr, 0, nullptr, nullptr);
            if (bytes > 0) {
                text.resize(static_cast<std::size_t>(bytes));
                ::WideCharToMultiByte(CP_UTF8, 0, chars, static_cast<int>(length), text.data(),
                                      bytes, nullptr, nullptr);
            }
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

// A paste follows PastedDigits: refused whole with the bell, or its digits
// without the white space around them.
void Paste(HWND edit) {
    std::string digits;
    if (!PastedDigits(ClipboardText(edit), digits)) {
        ::MessageBeep(MB_OK);
        return;
    }
    if (!digits.empty()) {
        ::SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(digits.c_str()));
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

void AttachDigitsFilters(HWND dialog) { ::EnumChildWindows(dialog, &AttachToNumberEdit, 0); }

}  // namespace heightconv::dialogkit
