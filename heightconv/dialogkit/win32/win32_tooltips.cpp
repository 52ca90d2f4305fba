#include "heightconv/dialogkit/win32/win32_tooltips.h"

#include <commctrl.h>

namespace heightconv::dialogkit {
namespace {

constexpr const char kTooltipsProperty[] = "dialogkit.tooltips";
// Wide enough for a path of a hundred characters or so per line; longer
// texts wrap.
constexpr int kTooltipWidth = 480;

bool IsStatic(HWND item) {
    char className[16] = {};
    ::GetClassNameA(item, className, sizeof className);
    return ::lstrcmpiA(className, "Static") == 0;
}

HWND TooltipsOf(HWND dialog) {
    HWND tooltips = FindItemTooltips(dialog);
    if (tooltips != nullptr) return tooltips;
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&classes);
    tooltips = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                                 WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr,
                                 ::GetModuleHandleA(nullptr), nullptr);
    if (tooltips == nullptr) return nullptr;
    ::SendMessageA(tooltips, TTM_SETMAXTIPWIDTH, 0, kTooltipWidth);
    ::SetPropA(dialog, kTooltipsProperty, tooltips);
    return tooltips;
}

// A static lets mouse messages through to the dialog, so its tool is its
// rectangle in the dialog; any other control is a tool by its own window.
TOOLINFOA ToolOf(HWND dialog, HWND item) {
    TOOLINFOA tool{};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = dialog;
    if (IsStatic(item)) {
        tool.uId = static_cast<UINT_PTR>(::GetDlgCtrlID(item));
        ::GetWindowRect(item, &tool.rect);
        ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&tool.rect), 2);
    } else {
        tool.uFlags |= TTF_IDISHWND;
        tool.uId = reinterpret_cast<UINT_PTR>(item);
    }
    return tool;
}

}  // namespace

HWND FindItemTooltips(HWND dialog) {
    return static_cast<HWND>(::GetPropA(dialog, kTooltipsProperty));
}

bool SetItemTooltip(HWND dialog, HWND item, const std::string& text) {
    HWND tooltips = TooltipsOf(dialog);
    if (tooltips == nullptr) return false;
    TOOLINFOA tool = ToolOf(dialog, item);
    // The tooltip keeps its own copy of the text.
    tool.lpszText = const_cast<char*>(text.c_str());
    ::SendMessageA(tooltips, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    if (text.empty()) return true;
    return ::SendMessageA(tooltips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool)) != FALSE;
}

}  // namespace heightconv::dialogkit
