// ORLIVAN.EXE as a user meets it on Windows: the program is started as a
// process of its own and driven from outside through its windows (see
// win32_driver.h).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "heightconv/app/tests/captions.h"
#include "heightconv/app/tests/sample_heightmap.h"
#include "heightconv/app/tests/screen_capture_win32.h"
#include "heightconv/app/tests/win32_driver.h"
#include "heightconv/dialogkit/windows_api.h"
// After the Windows API: the tooltip messages and the accessible objects.
#include <commctrl.h>
#include <oleacc.h>

#include "heightconv/resources/resource.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace heightconv::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;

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

// A map large enough that its conversion takes a while: meanwhile the save
// dialog is gone and the pointer is the busy one.
TEST_F(OrlivanExe, ALongConversionRunsAfterTheSaveDialogUnderTheBusyPointer) {
    const fs::path source = dir / "large.raw";
    WriteFileBytes(source, std::string(std::size_t{8192} * 8192, '\x40'));  // 64 MiB
    // Over the dialog, where the pointer shows its shape.
    const RECT dialog = WindowRect(main);
    ::SetCursorPos((dialog.left + dialog.right) / 2, (dialog.top + dialog.bottom) / 2);

    Click(main, IDC_BROWSE);
    HWND open = FindFileDialog(process.dwProcessId, main, "Open");
    ASSERT_NE(open, nullptr) << "no open dialog";
    AnswerFileDialog(open, source.string());
    ASSERT_TRUE(WaitFor([&] { return !ItemText(main, IDC_SOURCE_FILE).empty(); }));
    Click(main, IDC_CONVERT);
    HWND save = FindFileDialog(process.dwProcessId, main, "Save As");
    ASSERT_NE(save, nullptr) << "no save dialog";
    AnswerFileDialog(save, (dir / "large.tga").string());

    // The program's own busy pointer is no handle of this process: what
    // counts is that the pointer changes while the conversion runs, and
    // changes back.
    const auto pointerNow = [] {
        CURSORINFO pointer{};
        pointer.cbSize = sizeof pointer;
        return ::GetCursorInfo(&pointer) ? pointer.hCursor : nullptr;
    };
    const HCURSOR before = pointerNow();
    bool sawBusy = false;
    bool saveShownWhileBusy = false;
    EXPECT_TRUE(WaitFor([&] {
        if (pointerNow() != before) {
            sawBusy = true;
            if (::IsWindow(save) && ::IsWindowVisible(save)) saveShownWhileBusy = true;
        }
        return Status() == "Conversion successfully completed!";
    })) << Status();
    EXPECT_TRUE(sawBusy) << "no busy pointer during the conversion";
    EXPECT_FALSE(saveShownWhileBusy);
    EXPECT_TRUE(WaitFor([&] { return pointerNow() == before; }));
    ExitAndExpectStatusZero();
}

// The middle of a window on the screen.
POINT CentreOf(HWND window) {
    const RECT rect = WindowRect(window);
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// A click as the system gives it: real input, queued for the thread of the
// window under the pointer as a user's would be.
void ClickOnScreen(POINT at) {
    ::SetCursorPos(at.x, at.y);
    INPUT clicks[2] = {};
    clicks[0].type = INPUT_MOUSE;
    clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    clicks[1].type = INPUT_MOUSE;
    clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    EXPECT_EQ(::SendInput(2, clicks, sizeof(INPUT)), 2u);
}

// A window's text as the system keeps it, asking nothing of the thread that
// owns the window (which may be stopped).
std::string KeptText(HWND window) {
    char text[1024] = {};
    ::GetWindowTextA(window, text, sizeof text);
    return text;
}

// Clicks given while a long conversion holds the dialog are dropped: a click
// on Convert opens no second Save As, a click on Exit does not end the
// program once the conversion is done. The conversion is held long by
// stopping the program's thread while the busy pointer shows, as a slow disk
// would hold it; the same click given with the dialog idle then acts.
class OrlivanExeHeldLong : public OrlivanExe {
  protected:
    // Converts a large map, stops the program's thread once the busy
    // pointer shows, clicks `button` and lets the conversion go on.
    void ClickWhileHeld(int button) {
        const fs::path source = dir / "large.raw";
        WriteFileBytes(source, std::string(std::size_t{8192} * 8192, '\x40'));  // 64 MiB
        const auto pointerNow = [] {
            CURSORINFO pointer{};
            pointer.cbSize = sizeof pointer;
            return ::GetCursorInfo(&pointer) ? pointer.hCursor : nullptr;
        };
        const POINT target = CentreOf(::GetDlgItem(main, button));
        // A conversion that ends before the test could stop it is done again.
        bool held = false;
        for (int attempt = 0; attempt < 3 && !held; ++attempt) {
            // Chosen anew, so that the status says so until the conversion ends.
            Click(main, IDC_BROWSE);
            HWND open = FindFileDialog(process.dwProcessId, main, "Open");
            ASSERT_NE(open, nullptr) << "no open dialog";
            AnswerFileDialog(open, source.string());
            ASSERT_TRUE(WaitFor([&] {
                return Status().find("selected for conversion") != std::string::npos;
            })) << Status();
            // Over the dialog, where the pointer shows its shape.
            ::SetCursorPos(target.x, target.y);
            // The shape the dialog gives it there, once it has taken the move.
            HCURSOR idle = nullptr;
            for (int look = 0; look < 20 && (idle == nullptr || idle != pointerNow()); ++look) {
                idle = pointerNow();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            Click(main, IDC_CONVERT);
            HWND save = FindFileDialog(process.dwProcessId, main, "Save As");
            ASSERT_NE(save, nullptr) << "no save dialog";
            AnswerFileDialog(save, dir / ("crop-" + std::to_string(button) + "-" +
                                          std::to_string(attempt) + ".tga"));

            // Held while busy: the save dialog gone, the pointer the busy
            // one and the status not yet the one written at the end of the
            // conversion, before the pointer goes back.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while ((::IsWindow(save) || pointerNow() == idle) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            ASSERT_EQ(::SuspendThread(process.hThread), 0u);
            held = !::IsWindow(save) && pointerNow() != idle &&
                   KeptText(::GetDlgItem(main, IDC_STATUS)).rfind("Conversion", 0) != 0;
            if (held) ClickOnScreen(target);
            ASSERT_EQ(::ResumeThread(process.hThread), 1u);
            // Done, or ended by input taken late (told below).
            EXPECT_TRUE(WaitFor([&] {
                return ::WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0 ||
                       Status() == "Conversion successfully completed!";
            })) << Status();
        }
        ASSERT_TRUE(held) << "every conversion ended before it could be held";

        // Whatever the dialog still had queued would act within a moment.
        const auto withinASecond = [](const std::function<bool()>& happened) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (!happened()) {
                if (std::chrono::steady_clock::now() > until) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return true;
        };
        if (button == IDC_CONVERT) {
            EXPECT_FALSE(withinASecond([&] {
                return FindDialog(process.dwProcessId, "Save As", main) != nullptr;
            })) << "the click made while busy opened a second save dialog";
            ClickOnScreen(target);
            HWND again = FindFileDialog(process.dwProcessId, main, "Save As");
            ASSERT_NE(again, nullptr) << "the click missed Convert";
            EXPECT_TRUE(CancelFileDialog(again));
            ASSERT_TRUE(WaitFor(
                [&] { return FindDialog(process.dwProcessId, "Save As", main) == nullptr; }));
        } else {
            EXPECT_EQ(::WaitForSingleObject(process.hProcess, 1000),
                      static_cast<DWORD>(WAIT_TIMEOUT))
                << "the click made while busy ended the program";
            ClickOnScreen(target);
            EXPECT_EQ(::WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0)
                << "the click missed Exit";
        }
    }
};

TEST_F(OrlivanExeHeldLong, AClickOnConvertDuringALongConversionOpensNoSecondSaveAs) {
    ClickWhileHeld(IDC_CONVERT);
}

TEST_F(OrlivanExeHeldLong, AClickOnExitDuringALongConversionDoesNotEndTheProgram) {
    ClickWhileHeld(IDCANCEL);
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
    for (WPARAM key : {VK_UP, VK_RETURN}) PressKey(main, key);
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

TEST_F(OrlivanExe, SizeFieldsTakeDigitsAndRefuseAnyOtherTextWhole) {
    const HWND width = ::GetDlgItem(main, IDC_WIDTH);
    TypeInto(main, IDC_WIDTH, "");
    for (char typed : std::string("1a2")) ::PostMessageA(width, WM_CHAR, typed, 1);
    EXPECT_TRUE(WaitFor([&] { return ItemText(main, IDC_WIDTH) == "12"; }))
        << ItemText(main, IDC_WIDTH);

    // Each paste replaces the whole field, selected first as a user would; a
    // refused one leaves "512" as it was. White space around the digits (a
    // line copied from a terminal) is left out; full-width digits are
    // refused, as on GTK.
    const struct {
        const char* pasted;
        const char* after;
    } pastes[] = {{"512 x 512", "512"}, {"-5", "512"},
                  {"2.5e3", "512"},     {" 3,5e1 ", "512"},
                  {"abc", "512"},       {" 64", "64"},
                  {"128\r\n", "128"},   {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x98", "512"},
                  {"1024", "1024"}};
    for (const auto& paste : pastes) {
        TypeInto(main, IDC_WIDTH, "512");
        ASSERT_TRUE(CopyToClipboard(paste.pasted));
        ::SendMessageA(width, EM_SETSEL, 0, -1);
        ::SendMessageA(width, WM_PASTE, 0, 0);
        EXPECT_EQ(ItemText(main, IDC_WIDTH), paste.after) << "pasted \"" << paste.pasted << '"';
    }
    EXPECT_TRUE(SaveScreenBitmap("orlivan-exe-digits-pasted.bmp"));
    ExitAndExpectStatusZero();
}

// Whether the shell may drop files on `window`: the pointer says so.
bool TakesDrops(HWND window) {
    return (::GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0;
}

TEST_F(OrlivanExe, RefusesDropsWhileAModalWindowIsOpen) {
    const fs::path source = dir / "hm.raw";
    WriteFileBytes(source, FourByFourHeightmap());
    EXPECT_TRUE(TakesDrops(main));

    ::PostMessageA(main, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    HWND about = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] { return (about = FindDialog(process.dwProcessId, kAboutCaption, main)) != nullptr; }));
    EXPECT_FALSE(TakesDrops(main)) << "behind About";
    Click(about, IDOK);
    ASSERT_TRUE(WaitFor([&] { return !::IsWindow(about); }));
    EXPECT_TRUE(WaitFor([&] { return TakesDrops(main); }));

    Click(main, IDC_BROWSE);
    HWND open = FindFileDialog(process.dwProcessId, main, "Open");
    ASSERT_NE(open, nullptr) << "no open dialog";
    EXPECT_FALSE(TakesDrops(main)) << "behind the open dialog";
    AnswerFileDialog(open, source.string());
    ASSERT_TRUE(WaitFor([&] { return !ItemText(main, IDC_SOURCE_FILE).empty(); }));
    EXPECT_TRUE(TakesDrops(main));

    Click(main, IDC_CONVERT);
    HWND save = FindFileDialog(process.dwProcessId, main, "Save As");
    ASSERT_NE(save, nullptr) << "no save dialog";
    EXPECT_FALSE(TakesDrops(main)) << "behind the save dialog";
    EXPECT_TRUE(CancelFileDialog(save));
    EXPECT_TRUE(WaitFor([&] { return TakesDrops(main); }));
    ExitAndExpectStatusZero();
}

TEST_F(OrlivanExe, F1ShowsTheAboutBox) {
    PressKey(::GetDlgItem(main, IDC_BROWSE), VK_F1);
    HWND about = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] { return (about = FindDialog(process.dwProcessId, kAboutCaption, main)) != nullptr; }));
    Click(about, IDOK);
    EXPECT_TRUE(WaitFor([&] { return !::IsWindow(about); }));
    ExitAndExpectStatusZero();
}

// The accessible object of a control, as a screen reader gets it from its
// own process.
struct AccessibleAnswer {
    HRESULT found = E_FAIL;
    std::wstring name;
    long role = 0;
    HWND window = nullptr;
};

AccessibleAnswer AskAccessibleObject(HWND control) {
    AccessibleAnswer answer;
    IAccessible* object = nullptr;
    answer.found =
        ::AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT),
                                     __uuidof(IAccessible), reinterpret_cast<void**>(&object));
    if (answer.found != S_OK || object == nullptr) return answer;
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    if (object->get_accName(self, &name) == S_OK && name != nullptr) answer.name = name;
    ::SysFreeString(name);
    VARIANT role{};
    if (object->get_accRole(self, &role) == S_OK && role.vt == VT_I4) answer.role = role.lVal;
    ::WindowFromAccessibleObject(object, &answer.window);
    object->Release();
    return answer;
}

// Windows names an edit after the static text just before it in the
// dialog's order, which here is not its label ("Width:" follows its field):
// the fields were unnamed or misnamed.
TEST_F(OrlivanExe, ScreenReadersNameEachFieldAfterItsLabel) {
    ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    const struct {
        int id;
        const wchar_t* name;
    } fields[] = {
        {IDC_SOURCE_FILE, L"Source File"}, {IDC_WIDTH, L"Width"}, {IDC_HEIGHT, L"Height"}};
    for (const auto& field : fields) {
        const HWND control = ::GetDlgItem(main, field.id);
        const AccessibleAnswer answer = AskAccessibleObject(control);
        ASSERT_EQ(answer.found, S_OK) << field.id;
        EXPECT_EQ(answer.name, field.name) << field.id;
        // Only the name is changed: the rest is the system's own answer.
        EXPECT_EQ(answer.role, ROLE_SYSTEM_TEXT) << field.id;
        EXPECT_EQ(answer.window, control) << field.id;
    }
    // The buttons are named by their own texts, without the mnemonic.
    const struct {
        int id;
        const wchar_t* name;
    } buttons[] = {{IDC_BROWSE, L"Browse"}, {IDC_CONVERT, L"Convert"}, {IDCANCEL, L"Exit"}};
    for (const auto& button : buttons) {
        EXPECT_EQ(AskAccessibleObject(::GetDlgItem(main, button.id)).name, button.name)
            << button.id;
    }
    ::CoUninitialize();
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

    // It starts beside the source, not in the working folder: a bare name
    // lands there.
    TypeInto(main, IDC_WIDTH, "3");
    TypeInto(main, IDC_HEIGHT, "2");
    Click(main, IDC_CONVERT);
    save = FindFileDialog(process.dwProcessId, main, "Save As");
    ASSERT_NE(save, nullptr) << "no second save dialog";
    AnswerFileDialog(save, std::string("beside.tga"));
    EXPECT_TRUE(StatusBecomes("Conversion successfully completed!")) << Status();
    EXPECT_TRUE(fs::exists(source.parent_path() / "beside.tga"));
    EXPECT_FALSE(fs::exists(dir / "beside.tga"));
    ExitAndExpectStatusZero();
}

// Started with a file: URI, as some file managers pass a file, or a folder.
class OrlivanExeWithAUri : public OrlivanExe {
  protected:
    std::string Arguments() override {
        source = dir / "a b.raw";
        WriteFileBytes(source, FourByFourHeightmap());
        std::string uri = "file:///" + Utf8Of(source);
        for (char& c : uri) {
            if (c == '\\') c = '/';
        }
        return "\"" + uri.replace(uri.find(' '), 1, "%20") + "\"";
    }
    fs::path source;
};

TEST_F(OrlivanExeWithAUri, TakesThePathTheUriNames) {
    const std::string field = ItemText(main, IDC_SOURCE_FILE);
    EXPECT_TRUE(fs::exists(field) && fs::equivalent(field, source)) << field;
    ExitAndExpectStatusZero();
}

class OrlivanExeWithAFolder : public OrlivanExe {
  protected:
    std::string Arguments() override { return "\"" + dir.string() + "\""; }
};

TEST_F(OrlivanExeWithAFolder, RefusesItAsADropDoes) {
    EXPECT_EQ(ItemText(main, IDC_SOURCE_FILE), "");
    EXPECT_EQ(Status(), "");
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

TEST_F(OrlivanExeWithASource, OpenDialogStartsInTheSourcesFolderAndPreviewsTheMap) {
    Click(main, IDC_BROWSE);
    HWND open = FindFileDialog(process.dwProcessId, main, "Open");
    ASSERT_NE(open, nullptr) << "no open dialog";
    // The folder of the source is the one file there: picking the first
    // entry of the list picks it.
    HWND list = WaitForFileList(open, 1);
    ASSERT_NE(list, nullptr);
    PressKey(list, VK_HOME);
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

// The colour of the screen at the centre of `window`.
COLORREF ScreenColourAtCentreOf(HWND window) {
    const RECT rect = WindowRect(window);
    HDC screen = ::GetDC(nullptr);
    const COLORREF colour =
        ::GetPixel(screen, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    ::ReleaseDC(nullptr, screen);
    return colour;
}

TEST_F(OrlivanExe, ThePreviewClearsForAFileWithoutAThumbnail) {
    // Grey 0x7F throughout, so the thumbnail's centre is unlike the pane's.
    const fs::path maps = dir / "maps";
    fs::create_directory(maps);
    WriteFileBytes(maps / "a.raw", std::string(64 * 64, '\x7F'));
    WriteFileBytes(maps / "b.raw", "");

    Click(main, IDC_BROWSE);
    HWND open = FindFileDialog(process.dwProcessId, main, "Open");
    ASSERT_NE(open, nullptr) << "no open dialog";
    TypeInto(open, kFileNameBox, maps.string());
    ::PostMessageA(open, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    HWND list = WaitForFileList(open, 2);
    ASSERT_NE(list, nullptr);
    HWND caption = nullptr;
    HWND image = nullptr;
    PressKey(list, VK_HOME);
    ASSERT_TRUE(WaitFor([&] {
        caption = FindChild(open, nullptr, 0x601);
        image = FindChild(open, nullptr, 0x600);
        return caption != nullptr && WindowText(caption) == "64 x 64";
    })) << (caption ? WindowText(caption) : "no preview pane");
    const COLORREF background = ::GetSysColor(COLOR_BTNFACE);
    EXPECT_TRUE(WaitFor([&] { return ScreenColourAtCentreOf(image) == RGB(0x7F, 0x7F, 0x7F); }));

    PressKey(list, VK_END);
    EXPECT_TRUE(WaitFor([&] { return WindowText(caption).empty(); })) << WindowText(caption);
    EXPECT_TRUE(WaitFor([&] { return ScreenColourAtCentreOf(image) == background; }))
        << std::hex << ScreenColourAtCentreOf(image) << " where the pane is " << background;
    EXPECT_TRUE(SaveScreenBitmap("orlivan-exe-preview-cleared.bmp"));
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
