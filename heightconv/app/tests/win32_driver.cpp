#include "heightconv/app/tests/win32_driver.h"

#include <chrono>
#include <cstring>
#include <thread>

// After the Windows API: the list view messages.
#include <commctrl.h>

namespace heightconv::testing {

namespace fs = std::filesystem;

namespace {

// Long enough for a cold start of the program under an emulator.
constexpr auto kPatience = std::chrono::seconds(20);

struct DialogSearch {
    DWORD process;
    const char* caption;
    HWND owner;
    HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<DialogSearch*>(context);
    DWORD owningProcess = 0;
    ::GetWindowThreadProcessId(window, &owningProcess);
    char className[32] = {};
    ::GetClassNameA(window, className, sizeof className);
    char title[256] = {};
    ::GetWindowTextA(window, title, sizeof title);
    if (owningProcess == search.process && std::string(className) == "#32770" &&
        std::string(title) == search.caption && ::IsWindowVisible(window) &&
        (search.owner == nullptr || ::GetWindow(window, GW_OWNER) == search.owner)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string WindowText(HWND window) {
    char text[1024] = {};
    ::SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

std::string ItemText(HWND dialog, int id) { return WindowText(::GetDlgItem(dialog, id)); }

// The texts in UTF-16, as the window holds them, whatever this test's own
// code page can spell.
std::wstring WideItemText(HWND dialog, int id) {
    wchar_t text[1024] = {};
    ::SendMessageW(::GetDlgItem(dialog, id), WM_GETTEXT, std::size(text),
                   reinterpret_cast<LPARAM>(text));
    return text;
}

// A path as UTF-8, the form ORLIVAN.EXE's own narrow calls take.
std::string Utf8Of(const fs::path& path) {
    const std::wstring& wide = path.native();
    const int length = static_cast<int>(wide.size());
    std::string utf8(static_cast<std::size_t>(length) * 3, '\0');
    utf8.resize(static_cast<std::size_t>(
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(),
                              static_cast<int>(utf8.size()), nullptr, nullptr)));
    return utf8;
}

std::wstring WideOf(const std::string& utf8) {
    const int length = static_cast<int>(utf8.size());
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(static_cast<std::size_t>(::MultiByteToWideChar(
        CP_UTF8, 0, utf8.data(), length, wide.data(), static_cast<int>(wide.size()))));
    return wide;
}

void TypeWideInto(HWND dialog, int id, const std::wstring& text) {
    ::SendMessageW(::GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void TypeInto(HWND dialog, int id, const std::string& text) {
    ::SendMessageA(::GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void Click(HWND dialog, int id) { ::PostMessageA(::GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void PressKey(HWND window, WPARAM key) {
    ::PostMessageA(window, WM_KEYDOWN, key, 1);
    ::PostMessageA(window, WM_KEYUP, key, 1 | (3u << 30));
}

// A visible dialog of `process` with the caption `caption`, owned by `owner`
// when one is given.
HWND FindDialog(DWORD process, const char* caption, HWND owner) {
    DialogSearch search{process, caption, owner, nullptr};
    ::EnumWindows(&MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Any visible dialog of `process` that `owner` owns, whatever its caption.
HWND FindOwnedDialog(DWORD process, HWND owner) {
    for (HWND window = ::FindWindowExA(nullptr, nullptr, "#32770", nullptr); window != nullptr;
         window = ::FindWindowExA(nullptr, window, "#32770", nullptr)) {
        DWORD owningProcess = 0;
        ::GetWindowThreadProcessId(window, &owningProcess);
        if (owningProcess == process && ::GetWindow(window, GW_OWNER) == owner &&
            ::IsWindowVisible(window)) {
            return window;
        }
    }
    return nullptr;
}

// Whether `process` shows a popup menu.
bool FindPopupMenu(DWORD process) {
    for (HWND menu = ::FindWindowExA(nullptr, nullptr, "#32768", nullptr); menu != nullptr;
         menu = ::FindWindowExA(nullptr, menu, "#32768", nullptr)) {
        DWORD owningProcess = 0;
        ::GetWindowThreadProcessId(menu, &owningProcess);
        if (owningProcess == process && ::IsWindowVisible(menu)) return true;
    }
    return false;
}

// The first common file dialog that `owner` has open.
HWND FindFileDialog(DWORD process, HWND owner, const char* caption) {
    HWND dialog = nullptr;
    WaitFor([&] { return (dialog = FindDialog(process, caption, owner)) != nullptr; });
    return dialog;
}

// Types `path` into an open or save dialog and confirms it.
void AnswerFileDialog(HWND dialog, const std::string& path) {
    TypeInto(dialog, kFileNameBox, path);
    ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

void AnswerFileDialog(HWND dialog, const fs::path& path) {
    TypeWideInto(dialog, kFileNameBox, path.wstring());
    ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

RECT WindowRect(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

RECT WorkArea() {
    RECT work{};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// Presses Cancel in a file dialog; true once the dialog is gone.
bool CancelFileDialog(HWND dialog) {
    ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return WaitFor([&] { return !::IsWindow(dialog); });
}

// Centred to the pixel, give or take the rounding of odd sizes.
bool CentredOver(HWND window, const RECT& outer) {
    const RECT inner = WindowRect(window);
    const LONG dx = (inner.left + inner.right) / 2 - (outer.left + outer.right) / 2;
    const LONG dy = (inner.top + inner.bottom) / 2 - (outer.top + outer.bottom) / 2;
    return dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
}

// Puts `text` on the clipboard, as another program's Copy would.
bool CopyToClipboard(const std::string& text) {
    // As Unicode, as other programs copy text; the system makes the ANSI
    // form from it for readers that ask for one.
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(),
                                            static_cast<int>(text.size() + 1), nullptr, 0);
    if (count <= 0 || !::OpenClipboard(nullptr)) return false;
    ::EmptyClipboard();
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(count) * sizeof(wchar_t));
    bool copied = false;
    if (block != nullptr) {
        ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size() + 1),
                              static_cast<wchar_t*>(::GlobalLock(block)), count);
        ::GlobalUnlock(block);
        copied = ::SetClipboardData(CF_UNICODETEXT, block) != nullptr;
        if (!copied) ::GlobalFree(block);
    }
    ::CloseClipboard();
    return copied;
}

// The x position of character `index` in a one-line edit, as it is scrolled.
int CharacterX(HWND edit, int index) {
    const LRESULT position = ::SendMessageA(edit, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0);
    return static_cast<short>(LOWORD(position));
}

// The first window under `root` whose class is `className` or whose control
// id is `id`, in any process.
HWND FindChild(HWND root, const char* className, int id) {
    struct Search {
        const char* className;
        int id;
        HWND found;
    } search{className, id, nullptr};
    ::EnumChildWindows(
        root,
        [](HWND child, LPARAM context) -> BOOL CALLBACK {
            auto* wanted = reinterpret_cast<Search*>(context);
            char name[32] = {};
            ::GetClassNameA(child, name, sizeof name);
            const bool match = wanted->className != nullptr ? std::string(name) == wanted->className
                                                            : ::GetDlgCtrlID(child) == wanted->id;
            if (match) wanted->found = child;
            return match ? FALSE : TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The file list of an open dialog once it shows `count` entries; null when
// it never does.
HWND WaitForFileList(HWND open, LRESULT count) {
    HWND list = nullptr;
    const bool shown = WaitFor([&] {
        list = FindChild(open, "SysListView32");
        return list != nullptr && ::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) == count;
    });
    return shown ? list : nullptr;
}

}  // namespace heightconv::testing
