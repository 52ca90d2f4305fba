// ORLIVAN.EXE as a user meets it on Windows: the program is started as a
// process of its own and driven from outside through its windows, the way
// accessibility tools do: buttons are clicked with BM_CLICK, fields read and
// typed with WM_GETTEXT and WM_SETTEXT, the file dialogs answered through
// their name box. Clicks are posted, since a handler may open a modal dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "heightconv/app/tests/captions.h"
#include "heightconv/app/tests/sample_heightmap.h"
#include "heightconv/app/tests/screen_capture_win32.h"
#include "heightconv/dialogkit/windows_api.h"
// After the Windows API: the tooltip messages.
#include <commctrl.h>

#include "heightconv/resources/resource.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace heightconv::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;

constexpr int kFileNameBox = 0x47C;  // the common dialogs' file name combo box

// Long enough for a cold start of the program under an emulator.
constexpr auto kPatience = std::chrono::seconds(20);

template <class Condition>
bool WaitFor(Condition condition) {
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

// A visible dialog of `process` with the caption `caption`, owned by `owner`
// when one is given.
HWND FindDialog(DWORD process, const char* caption, HWND owner = nullptr) {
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

class OrlivanExe : public ::testing::Test {
  protected:
    void SetUp() override { Start(Arguments()); }

    // Starts the program with `arguments` after its name, in the test's
    // folder, and waits for its main dialog.
    void Start(const std::string& arguments) {
        char self[MAX_PATH] = {};
        ::GetModuleFileNameA(nullptr, self, MAX_PATH);
        const fs::path program = fs::path(self).parent_path() / "ORLIVAN.EXE";
        ASSERT_TRUE(fs::exists(program)) << program;

        // Started through the wide call, so that the arguments carry any name.
        std::wstring commandLine = L"\"" + program.wstring() + L"\" " + WideOf(arguments);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        ASSERT_TRUE(::CreateProcessW(program.wstring().c_str(), commandLine.data(), nullptr,
                                     nullptr, FALSE, 0, nullptr, dir.wstring().c_str(), &startup,
                                     &process));
        ASSERT_TRUE(WaitFor([&] {
            return (main = FindDialog(process.dwProcessId, kMainCaption)) != nullptr;
        })) << "the main dialog did not appear";
    }

    // What the program is started with after its name, in UTF-8; called once
    // the test's folder exists.
    virtual std::string Arguments() { return {}; }

    void TearDown() override { Stop(); }

    // Ends the program if it still runs.
    void Stop() {
        if (process.hProcess == nullptr) return;
        if (::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(process.hProcess, 99);
            ::WaitForSingleObject(process.hProcess, 5000);
        }
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        process = {};
    }

    std::string Status() const { return ItemText(main, IDC_STATUS); }

    bool StatusBecomes(const std::string& text) const {
        return WaitFor([&] { return Status() == text; });
    }

    // Converts the chosen source at 3 x 2 into `destination` through the
    // Save As dialog, which must propose `proposed` as the name.
    void ConvertThreeByTwo(const std::wstring& proposed, const fs::path& destination) {
        TypeInto(main, IDC_WIDTH, "3");
        TypeInto(main, IDC_HEIGHT, "2");
        Click(main, IDC_CONVERT);
        HWND save = FindFileDialog(process.dwProcessId, main, "Save As");
        ASSERT_NE(save, nullptr) << "no save dialog";
        EXPECT_EQ(WideItemText(save, kFileNameBox), proposed);
        AnswerFileDialog(save, destination);
        EXPECT_TRUE(StatusBecomes("Conversion successfully completed!")) << Status();
    }

    // Exit ends the dialog and with it the program, with status 0.
    void ExitAndExpectStatusZero() {
        Click(main, IDCANCEL);
        ASSERT_EQ(::WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
        DWORD status = 1;
        ::GetExitCodeProcess(process.hProcess, &status);
        EXPECT_EQ(status, 0u);
    }

    platform::testing::ScopedTempDir temp;
    const fs::path dir = temp.path();
    PROCESS_INFORMATION process{};
    HWND main = nullptr;
};

TEST_F(OrlivanExe, StartsWithPresetsAndRefusesConvertBeforeBrowse) {
    EXPECT_EQ(ItemText(main, IDC_WIDTH), "512");
    EXPECT_EQ(ItemText(main, IDC_HEIGHT), "512");
    EXPECT_EQ(ItemText(main, IDC_SOURCE_FILE), "");
    EXPECT_EQ(Status(), "");
    GUITHREADINFO focus{};
    focus.cbSize = sizeof focus;
    ASSERT_TRUE(::GetGUIThreadInfo(process.dwThreadId, &focus));
    EXPECT_EQ(focus.hwndFocus, ::GetDlgItem(main, IDC_BROWSE));

    Click(main, IDC_CONVERT);
    EXPECT_TRUE(StatusBecomes("Error! No source file selected.")) << Status();
    EXPECT_EQ(FindDialog(process.dwProcessId, "Save As", main), nullptr);
    ExitAndExpectStatusZero();
}

TEST_F(OrlivanExe, BrowseThenConvertWritesTheCropAndProposesTheTitle) {
    const fs::path source = dir / "hm.raw";
    WriteFileBytes(source, FourByFourHeightmap());

    Click(main, IDC_BROWSE);
    HWND open = FindFileDialog(process.dwProcessId, main, "Open");
    ASSERT_NE(open, nullptr) << "no open dialog";
    AnswerFileDialog(open, source.string());
    ASSERT_TRUE(WaitFor([&] { return !ItemText(main, IDC_SOURCE_FILE).empty(); }));
    const std::string chosen = ItemText(main, IDC_SOURCE_FILE);
    EXPECT_TRUE(fs::equivalent(chosen, source)) << chosen;
    EXPECT_EQ(Status(), chosen + " selected for conversion.");

    const fs::path destination = dir / "crop.tga";
    ASSERT_NO_FATAL_FAILURE(ConvertThreeByTwo(L"hm.tga", destination));

    // Rows 1 and 0, bottom-up, three samples each, after the 18-byte header.
    const std::string tga = ReadFileBytes(destination);
    ASSERT_EQ(tga.size(), 18u + 6u);
    EXPECT_EQ(tga.substr(18), std::string("\x10\x11\x12\x00\x01\x02", 6));
    ExitAndExpectStatusZero();
}

// Names outside the ANSI code page of old: a CJK folder and file as the
// source, a folder and file with umlauts as the destination. The folder's
// name is long: its path is well within MAX_PATH characters but longer than
// MAX_PATH bytes in UTF-8, the form the program's narrow calls take.
TEST_F(OrlivanExe, NamesOutsideTheLegacyCodePageConvertAndProposeTheirTitle) {
    std::wstring longName;
    for (int i = 0; i < 40; ++i) longName += L"\u5730\u5f62";  // 地形
    const fs::path folder = dir / longName;
    const fs::path source = folder / L"\u5c71.raw";                            // 山.raw
    const fs::path destination = dir / L"Gr\u00fc\u00dfe" / L"H\u00f6he.tga";  // Grüße/Höhe.tga
    fs::create_directories(folder);
    fs::create_directories(destination.parent_path());
    WriteFileBytes(source, FourByFourHeightmap());

    Click(main, IDC_BROWSE);
    HWND open = FindFileDialog(process.dwProcessId, main, "Open");
    ASSERT_NE(open, nullptr) << "no open dialog";
    AnswerFileDialog(open, source);
    ASSERT_TRUE(WaitFor([&] { return !WideItemText(main, IDC_SOURCE_FILE).empty(); }));
    const std::wstring chosen = WideItemText(main, IDC_SOURCE_FILE);
    EXPECT_TRUE(fs::equivalent(fs::path(chosen), source));
    EXPECT_EQ(WideItemText(main, IDC_STATUS), chosen + L" selected for conversion.");

    ASSERT_NO_FATAL_FAILURE(ConvertThreeByTwo(L"\u5c71.tga", destination));
    const std::string tga = ReadFileBytes(destination);
    ASSERT_EQ(tga.size(), 18u + 6u);
    EXPECT_EQ(tga.substr(18), std::string("\x10\x11\x12\x00\x01\x02", 6));
    ExitAndExpectStatusZero();
}

TEST_F(OrlivanExe, FileDialogsAcceptAMissingSourceAndAskBeforeReplacing) {
    // The open dialog does not insist on an existing file.
    const fs::path missing = dir / "missing.raw";
    Click(main, IDC_BROWSE);
    HWND open = FindFileDialog(process.dwProcessId, main, "Open");
    ASSERT_NE(open, nullptr) << "no open dialog";
    AnswerFileDialog(open, missing.string());
    ASSERT_TRUE(WaitFor([&] { return !ItemText(main, IDC_SOURCE_FILE).empty(); }));
    const std::string announced = Status();
    EXPECT_EQ(announced, ItemText(main, IDC_SOURCE_FILE) + " selected for conversion.");

    // An existing destination makes the save dialog ask; refused, it stays
    // open, and cancelled, nothing changes.
    const fs::path existing = dir / "exists.tga";
    WriteFileBytes(existing, "keep");
    Click(main, IDC_CONVERT);
    HWND save = FindFileDialog(process.dwProcessId, main, "Save As");
    ASSERT_NE(save, nullptr) << "no save dialog";
    EXPECT_EQ(ItemText(save, kFileNameBox), "missing.tga");
    AnswerFileDialog(save, existing.string());
    HWND prompt = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (prompt = FindOwnedDialog(process.dwProcessId, save)); }))
        << "no question before replacing";
    ::PostMessageA(prompt, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(prompt); }));
    EXPECT_TRUE(::IsWindow(save));
    EXPECT_TRUE(CancelFileDialog(save));
    EXPECT_EQ(Status(), announced);
    EXPECT_EQ(ReadFileBytes(existing), "keep");
    ExitAndExpectStatusZero();
}

TEST_F(OrlivanExe, AboutBoxFromTheSystemMenuEntry) {
    // Where the system lets another process read the menu (Windows does, Wine
    // keeps menus inside their process), the entry is found by its command.
    if (HMENU menu = ::GetSystemMenu(main, FALSE)) {
        char entry[64] = {};
        ASSERT_GT(::GetMenuStringA(menu, IDM_ABOUTBOX, entry, sizeof entry, MF_BYCOMMAND), 0);
        EXPECT_STREQ(entry, "&About ORLIVAN");
    }

    // As a user would: open the system menu with Alt+Space and pick its last
    // entry. Only IDM_ABOUTBOX opens the About box, so it must be that entry.
    ::PostMessageA(main, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    ASSERT_TRUE(WaitFor([&] { return FindPopupMenu(process.dwProcessId); }));
    for (WPARAM key : {VK_UP, VK_RETURN}) {
        ::PostMessageA(main, WM_KEYDOWN, key, 1);
        ::PostMessageA(main, WM_KEYUP, key, 1 | (3u << 30));
    }
    HWND about = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] { return (about = FindDialog(process.dwProcessId, kAboutCaption, main)) != nullptr; }));
    EXPECT_EQ(ItemText(about, IDOK), "OK");
    EXPECT_FALSE(::IsWindowEnabled(main));
    Click(about, IDOK);
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(about); }));
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowEnabled(main) != FALSE; }));
    ExitAndExpectStatusZero();
}

TEST_F(OrlivanExe, DialogsPlacedAtTheTemplateOriginOpenCentred) {
    // Centred before they are first shown.
    EXPECT_TRUE(CentredOver(main, WorkArea()));
    EXPECT_TRUE(SaveScreenBitmap("orlivan-exe-centred.bmp"));

    ::PostMessageA(main, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    HWND about = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] { return (about = FindDialog(process.dwProcessId, kAboutCaption, main)) != nullptr; }));
    EXPECT_TRUE(CentredOver(about, WindowRect(main)));
    EXPECT_TRUE(SaveScreenBitmap("orlivan-exe-about-centred.bmp"));
    Click(about, IDOK);
    ASSERT_TRUE(WaitFor([&] { return !::IsWindow(about); }));

    Click(main, IDC_BROWSE);
    HWND open = FindFileDialog(process.dwProcessId, main, "Open");
    ASSERT_NE(open, nullptr) << "no open dialog";
    // The system lays its file dialogs out once they are on screen.
    EXPECT_TRUE(WaitFor([&] { return CentredOver(open, WindowRect(main)); }));
    EXPECT_TRUE(SaveScreenBitmap("orlivan-exe-open-centred.bmp"));
    ASSERT_TRUE(CancelFileDialog(open));
    ExitAndExpectStatusZero();
}

// Puts `text` on the clipboard, as another program's Copy would.
bool CopyToClipboard(const std::string& text) {
    if (!::OpenClipboard(nullptr)) return false;
    ::EmptyClipboard();
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    bool copied = false;
    if (block != nullptr) {
        std::memcpy(::GlobalLock(block), text.c_str(), text.size() + 1);
        ::GlobalUnlock(block);
        copied = ::SetClipboardData(CF_TEXT, block) != nullptr;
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

TEST_F(OrlivanExe, SizeFieldsTakeOnlyDigitsTypedOrPasted) {
    const HWND width = ::GetDlgItem(main, IDC_WIDTH);
    TypeInto(main, IDC_WIDTH, "");
    for (char typed : std::string("1a2")) ::PostMessageA(width, WM_CHAR, typed, 1);
    EXPECT_TRUE(WaitFor([&] { return ItemText(main, IDC_WIDTH) == "12"; }))
        << ItemText(main, IDC_WIDTH);

    // Pasted text keeps its digits only, inserted at the caret.
    ASSERT_TRUE(CopyToClipboard(" 3,5e1 "));
    ::SendMessageA(width, EM_SETSEL, 2, 2);
    ::SendMessageA(width, WM_PASTE, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return ItemText(main, IDC_WIDTH) == "12351"; }))
        << ItemText(main, IDC_WIDTH);
    ASSERT_TRUE(CopyToClipboard("abc"));
    ::SendMessageA(::GetDlgItem(main, IDC_HEIGHT), WM_PASTE, 0, 0);
    EXPECT_EQ(ItemText(main, IDC_HEIGHT), "512");
    EXPECT_TRUE(SaveScreenBitmap("orlivan-exe-digits-pasted.bmp"));
    ExitAndExpectStatusZero();
}

// Started as "ORLIVAN.EXE <path>", as the shell's Open With does.
class OrlivanExeWithASource : public OrlivanExe {
  protected:
    std::string Arguments() override {
        const fs::path folder = dir / std::string(50, 'a') / std::string(50, 'b');
        fs::create_directories(folder);
        source = folder / "island heightmap.raw";
        WriteFileBytes(source, FourByFourHeightmap());
        return "\"" + source.string() + "\"";
    }
    fs::path source;
};

TEST_F(OrlivanExeWithASource, TakesTheFileAsIfBrowsedWithItsNameInView) {
    const std::string field = ItemText(main, IDC_SOURCE_FILE);
    EXPECT_TRUE(fs::equivalent(field, source)) << field;
    EXPECT_EQ(Status(), field + " selected for conversion.");

    // The end of the path, the file name, is what the field shows.
    const HWND edit = ::GetDlgItem(main, IDC_SOURCE_FILE);
    RECT client{};
    ::GetClientRect(edit, &client);
    const int last = CharacterX(edit, static_cast<int>(field.size()) - 1);
    EXPECT_GE(last, 0);
    EXPECT_LT(last, client.right);
    EXPECT_LT(CharacterX(edit, 0), 0);

    // The field and the status line have tooltips with their whole texts.
    HWND tooltips = nullptr;
    for (HWND window = ::FindWindowExA(nullptr, nullptr, "tooltips_class32", nullptr);
         window != nullptr && tooltips == nullptr;
         window = ::FindWindowExA(nullptr, window, "tooltips_class32", nullptr)) {
        if (::GetWindow(window, GW_OWNER) == main) tooltips = window;
    }
    ASSERT_NE(tooltips, nullptr);
    EXPECT_EQ(::SendMessageA(tooltips, TTM_GETTOOLCOUNT, 0, 0), 2);
    EXPECT_TRUE(SaveScreenBitmap("orlivan-exe-command-line-source.bmp"));

    // The save dialog proposes its title; cancelled, the status stays.
    Click(main, IDC_CONVERT);
    HWND save = FindFileDialog(process.dwProcessId, main, "Save As");
    ASSERT_NE(save, nullptr) << "no save dialog";
    EXPECT_EQ(ItemText(save, kFileNameBox), "island heightmap.tga");
    EXPECT_TRUE(CancelFileDialog(save));
    EXPECT_EQ(Status(), field + " selected for conversion.");
    ExitAndExpectStatusZero();
}

// Started with a file whose folder and name lie outside the ANSI code page of
// old, converted into a folder and file named with umlauts.
class OrlivanExeWithACjkSource : public OrlivanExe {
  protected:
    std::string Arguments() override {
        source = dir / L"\u5730\u5f62" / L"\u5c71.raw";  // 地形/山.raw
        fs::create_directories(source.parent_path());
        WriteFileBytes(source, FourByFourHeightmap());
        return "\"" + Utf8Of(source) + "\"";
    }
    fs::path source;
};

TEST_F(OrlivanExeWithACjkSource, TakesTheFileAndConvertsUnderItsTitle) {
    const std::wstring field = WideItemText(main, IDC_SOURCE_FILE);
    EXPECT_TRUE(fs::equivalent(fs::path(field), source));
    EXPECT_EQ(WideItemText(main, IDC_STATUS), field + L" selected for conversion.");

    const fs::path destination = dir / L"Gr\u00fc\u00dfe" / L"H\u00f6he.tga";  // Grüße/Höhe.tga
    fs::create_directories(destination.parent_path());
    ASSERT_NO_FATAL_FAILURE(ConvertThreeByTwo(L"\u5c71.tga", destination));
    EXPECT_EQ(ReadFileBytes(destination).substr(18), std::string("\x10\x11\x12\x00\x01\x02", 6));
    ExitAndExpectStatusZero();
}

// The first window under `root` whose class is `className` or whose control
// id is `id`, in any process.
HWND FindChild(HWND root, const char* className, int id = 0) {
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

TEST_F(OrlivanExeWithASource, OpenDialogStartsInTheSourcesFolderAndPreviewsTheMap) {
    Click(main, IDC_BROWSE);
    HWND open = FindFileDialog(process.dwProcessId, main, "Open");
    ASSERT_NE(open, nullptr) << "no open dialog";
    // The folder of the source is the one file there: picking the first
    // entry of the list picks it.
    HWND list = WaitForFileList(open, 1);
    ASSERT_NE(list, nullptr);
    ::PostMessageA(list, WM_KEYDOWN, VK_HOME, 1);
    ::PostMessageA(list, WM_KEYUP, VK_HOME, 1 | (3u << 30));
    HWND caption = nullptr;
    EXPECT_TRUE(WaitFor([&] {
        caption = FindChild(open, nullptr, 0x601);
        return caption != nullptr && WindowText(caption) == "4 x 4";
    })) << (caption ? WindowText(caption) : "no preview pane");
    // Laid out again around the pane: let it finish drawing first.
    ::RedrawWindow(open, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(SaveScreenBitmap("orlivan-exe-open-preview.bmp"));
    EXPECT_TRUE(CancelFileDialog(open));
    ExitAndExpectStatusZero();
}

TEST_F(OrlivanExe, OpenDialogStartsInTheFolderOfTheLastRunsSource) {
    // Three maps in a folder of their own; the working folder shows only it.
    const fs::path maps = dir / "maps";
    fs::create_directory(maps);
    for (const char* name : {"a.raw", "b.raw", "c.raw"}) {
        WriteFileBytes(maps / name, FourByFourHeightmap());
    }
    // A source from the command line, so that no file dialog of the system
    // has seen the folder: only the program's own setting knows it.
    ExitAndExpectStatusZero();
    Stop();
    Start("\"" + (maps / "b.raw").string() + "\"");
    ASSERT_FALSE(ItemText(main, IDC_SOURCE_FILE).empty());
    ExitAndExpectStatusZero();
    Stop();

    Start("");
    Click(main, IDC_BROWSE);
    HWND open = FindFileDialog(process.dwProcessId, main, "Open");
    ASSERT_NE(open, nullptr) << "no open dialog in the second run";
    EXPECT_NE(WaitForFileList(open, 3), nullptr) << "the open dialog does not show the three maps";
    EXPECT_TRUE(CancelFileDialog(open));
    ExitAndExpectStatusZero();
}

}  // namespace
}  // namespace heightconv::testing
