// The Win32 backend in the process itself, on a dialog resource of its own:
// what the dialog classes rely on when they talk to a real dialog.
#include "heightconv/dialogkit/win32/win32_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "heightconv/dialogkit/win32/win32_dialog_window.h"
#include "heightconv/dialogkit/win32/win32_file_dialog.h"
#include "heightconv/dialogkit/win32/win32_file_preview.h"
#include "heightconv/dialogkit/win32/win32_profile.h"
#include "heightconv/dialogkit/win32/win32_tooltips.h"
// After the Windows API: tooltips and shell drops.
#include <commctrl.h>
#include <shlobj.h>

namespace heightconv::dialogkit::win32_test {
namespace {

// Drives the Win32 backend against live windows, and the registry and file dialog functions
// directly. A dialog test fills a ScriptedHost with handlers, posts kStep from WM_INITDIALOG and
// does its work when that message arrives in the modal loop; EndDialog then lets RunModalDialog
// return. Handlers write what they see into locals of the test, most of which are checked after
// the loop, when the window is gone. The dialog tests share the one backend from Backend(). The
// file dialog test needs a second thread, because the call that shows the dialog blocks.
constexpr int kTestDialog = 100;
// The tests find the controls by these numbers, so a change here needs the same change in the
// dialog resource.
constexpr int kEdit = 1001;
constexpr int kStatic = 1002;
constexpr UINT kStep = WM_APP + 1;  // posted by a test to act once the dialog runs
// A system-menu command of the test's own; the framework gives it no meaning.
constexpr UINT kMenuCommand = 0x0010;

// 120 by 60 are dialog units, not pixels; the paint test works out the pixel size they lead to.
const DialogTemplate kTemplate{kTestDialog, true, "Backend test", 120, 60, "MS Sans Serif", 8, 0,
                               0,           {}};

// A host whose handlers are set per test; unhandled messages get the default
// processing, as in the dialog classes.
class ScriptedHost : public DialogHost {
  public:
    using Handler = std::function<bool(DialogWindow&, WPARAM, LPARAM, LRESULT&)>;

    // Keyed by message number. A handler returns true when it has dealt with the message and may
    // set the result for the sender.
    std::map<UINT, Handler> handlers;
    // Keeps each attached pointer in order, null included, so that a test can check the detaching
    // as well.
    std::vector<DialogWindow*> attached;
    DialogWindow* window = nullptr;

    void AttachWindow(DialogWindow* w) override {
        window = w;
        attached.push_back(w);
    }
    // False comes back for a message without an entry, for a handler that declines, and while no
    // window is attached. The null check has to stand before the dereference, since handlers take
    // the window by reference.
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        auto found = handlers.find(message);
        return found != handlers.end() && window != nullptr &&
               found->second(*window, wParam, lParam, result);
    }
};

// The cast is not checked at run time: the window has to be a Win32DialogWindow.
HWND HandleOf(DialogWindow& window) { return static_cast<Win32DialogWindow&>(window).Handle(); }

// Built on first use and kept until the program ends. A null module name gives the handle of the
// executable, so the dialog resource has to be linked into the test program itself.
Win32UiBackend& Backend() {
    static Win32UiBackend backend(::GetModuleHandleA(nullptr));
    return backend;
}

// Follows one dialog through its life: WM_INITDIALOG fills the edit and the system menu, the
// posted step reads the menu and the icons back and ends with 7, and that number is what the modal
// run returns.
TEST(Win32Backend, RunsTheTemplateResourceAndReturnsTheEndDialogValue) {
    ScriptedHost host;
    HWND dialog = nullptr;
    std::string edited;
    std::string menuEntry;
    LRESULT answered = 0;
    HICON dragIcon = nullptr;
    HICON shownIcon = nullptr;
    // A predefined system icon is shared, so the test does not destroy it.
    const HICON icon = ::LoadIconA(nullptr, MAKEINTRESOURCEA(32512));  // IDI_APPLICATION
    host.handlers[WM_INITDIALOG] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT& result) {
        EXPECT_TRUE(w.HasItem(kEdit));
        EXPECT_FALSE(w.HasItem(4242));
        EXPECT_TRUE(w.SetItemText(kEdit, "typed"));
        EXPECT_TRUE(w.GetItemText(kEdit, edited));
        EXPECT_TRUE(w.HasSystemMenu());
        EXPECT_TRUE(w.AppendSystemMenu(MF_SEPARATOR, 0, ""));
        EXPECT_TRUE(w.AppendSystemMenu(MF_STRING, kMenuCommand, "&About"));
        ::PostMessageA(HandleOf(w), kStep, 0, 0);
        // Two separate answers: result is the message's own return value, where TRUE lets the
        // system set the keyboard focus, and the returned true says that the host has handled the
        // message.
        result = TRUE;
        return true;
    };
    host.handlers[kStep] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        dialog = HandleOf(w);
        // Zeroed, so a menu entry that is not found leaves an empty string and the comparison with
        // "&About" fails.
        char text[32] = {};
        ::GetMenuStringA(::GetSystemMenu(dialog, FALSE), kMenuCommand, text, sizeof text,
                         MF_BYCOMMAND);
        menuEntry = text;
        // Unhandled: the system's default processing keeps the icon.
        w.SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        shownIcon = reinterpret_cast<HICON>(::SendMessageA(dialog, WM_GETICON, ICON_BIG, 0));
        // Handled: the host's answer comes back, whichever way the system
        // passes it on.
        answered = w.SendMessage(WM_APP + 2, 0, 0);
        // WM_QUERYDRAGICON is one of the few messages whose result a dialog procedure returns
        // directly, while WM_APP + 2 needs DWLP_MSGRESULT. Asking for both covers the two routes.
        dragIcon = reinterpret_cast<HICON>(w.SendMessage(WM_QUERYDRAGICON, 0, 0));
        w.EndDialog(7);
        return true;
    };
    host.handlers[WM_APP + 2] = [](DialogWindow&, WPARAM, LPARAM, LRESULT& result) {
        result = 42;
        return true;
    };
    host.handlers[WM_QUERYDRAGICON] = [&](DialogWindow&, WPARAM, LPARAM, LRESULT& result) {
        result = reinterpret_cast<LRESULT>(icon);
        return true;
    };

    EXPECT_EQ(Backend().RunModalDialog(kTemplate, host), 7);
    EXPECT_EQ(edited, "typed");
    EXPECT_EQ(menuEntry, "&About");
    EXPECT_EQ(shownIcon, icon);
    EXPECT_EQ(answered, 42);
    EXPECT_EQ(dragIcon, icon);
    // An assertion that stops the test, because the indexing below needs both entries: the window
    // first, then the null.
    ASSERT_EQ(host.attached.size(), 2u);
    EXPECT_NE(host.attached[0], nullptr);
    EXPECT_EQ(host.attached[1], nullptr);
    EXPECT_FALSE(::IsWindow(dialog));
}

// The inner run starts inside the outer's step handler, so that handler stands still until the
// inner dialog ends with 3; only then does the outer end with IDOK.
TEST(Win32Backend, ANestedDialogIsOwnedByTheRunningOneWhichWaits) {
    ScriptedHost outer, inner;
    HWND outerWindow = nullptr;
    HWND innerOwner = nullptr;
    // Starts as true, so the last check passes only if the inner step really saw the owner
    // disabled.
    bool outerEnabled = true;
    outer.handlers[WM_INITDIALOG] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        ::PostMessageA(HandleOf(w), kStep, 0, 0);
        return false;
    };
    outer.handlers[kStep] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        // Has to be set before the nested run, because the inner step reads it.
        outerWindow = HandleOf(w);
        EXPECT_EQ(Backend().RunModalDialog(kTemplate, inner), 3);
        w.EndDialog(IDOK);
        return true;
    };
    inner.handlers[WM_INITDIALOG] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        ::PostMessageA(HandleOf(w), kStep, 0, 0);
        return false;
    };
    inner.handlers[kStep] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        // Owner and enabled state are taken while the inner dialog is still open; once it has
        // ended, its window is gone and the outer one takes input again.
        innerOwner = ::GetWindow(HandleOf(w), GW_OWNER);
        outerEnabled = ::IsWindowEnabled(outerWindow) != FALSE;
        w.EndDialog(3);
        return true;
    };
    EXPECT_EQ(Backend().RunModalDialog(kTemplate, outer), IDOK);
    EXPECT_EQ(innerOwner, outerWindow);
    EXPECT_FALSE(outerEnabled);
}

// RDW_UPDATENOW makes the paint handler run inside the step, before EndDialog. With the area only
// invalidated, the dialog could close without having painted.
TEST(Win32Backend, PaintsThroughTheSurfaceAndMeasuresTheClientArea) {
    ScriptedHost host;
    bool painted = false;
    RECT client{};
    host.handlers[WM_INITDIALOG] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        ::PostMessageA(HandleOf(w), kStep, 0, 0);
        return false;
    };
    host.handlers[kStep] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        client = w.GetClientRect();
        EXPECT_FALSE(w.IsIconic());
        ::RedrawWindow(HandleOf(w), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        w.EndDialog(IDOK);
        return true;
    };
    host.handlers[WM_PAINT] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        // The unique_ptr destroys the surface when the handler returns, so all drawing has to
        // happen before that.
        std::unique_ptr<PaintSurface> surface = w.BeginPaint();
        painted = surface->Handle() != nullptr &&
                  surface->DrawIcon(0, 0, ::LoadIconA(nullptr, MAKEINTRESOURCEA(32512)));
        return true;
    };
    EXPECT_EQ(Backend().RunModalDialog(kTemplate, host), IDOK);
    EXPECT_TRUE(painted);
    // 120 x 60 dialog units in MS Sans Serif 8 (6 x 13 base units).
    EXPECT_EQ(client.right - client.left, 180);
    // Four horizontal units make one base width and eight vertical units one base height: 120 * 6
    // / 4 = 180, and 60 * 13 / 8 = 97.5, rounded up to 98.
    EXPECT_EQ(client.bottom - client.top, 98);
}

TEST(Win32Backend, MissingResourcesAreReportedNotShown) {
    ScriptedHost host;
    // A copy that differs only in its id, so nothing but the id can make the run fail.
    DialogTemplate missing = kTemplate;
    missing.id = 999;
    EXPECT_EQ(Backend().RunModalDialog(missing, host), -1);
    EXPECT_EQ(Backend().LoadIcon(999), nullptr);
}

TEST(Win32FileDialog, FilterListIsPairsOfZeroTerminatedStrings) {
    using namespace std::string_literals;
    EXPECT_EQ(CommonDialogFilter({}), "");
    // The s suffix keeps the whole literal; converted from a plain one, the string would stop at
    // the first zero. Each filter gives its name and its patterns, each closed by a zero, and one
    // more zero ends the list.
    EXPECT_EQ(CommonDialogFilter({{"RAW Files (*.raw)", {"*.raw"}}, {"All Files (*.*)", {"*.*"}}}),
              "RAW Files (*.raw)\0*.raw\0All Files (*.*)\0*.*\0\0"s);
    // Several patterns of one filter share a single string, joined by semicolons.
    EXPECT_EQ(CommonDialogFilter({{"Images", {"*.tga", "*.raw"}}}), "Images\0*.tga;*.raw\0\0"s);
}

// Runs the test dialog with `step` acting once it is on screen.
void RunWithStep(const std::function<void(DialogWindow&, HWND)>& step) {
    ScriptedHost host;
    // Posting the step instead of running it here lets the dialog finish its set-up and enter its
    // loop first.
    host.handlers[WM_INITDIALOG] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        ::PostMessageA(HandleOf(w), kStep, 0, 0);
        return false;
    };
    host.handlers[kStep] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        step(w, HandleOf(w));
        // Also reached when a failed ASSERT leaves step early, since that returns from step alone;
        // the modal run still ends.
        w.EndDialog(IDOK);
        return true;
    };
    EXPECT_EQ(Backend().RunModalDialog(kTemplate, host), IDOK);
}

// Reads one tool's text back from the tooltip control. Owner and id together name the tool; the id
// is a window handle if byWindow is set and a plain number otherwise. An unknown tool leaves the
// zeroed buffer, hence an empty string.
std::string TooltipText(HWND tooltips, HWND owner, UINT_PTR id, bool byWindow) {
    char text[1024] = {};
    TOOLINFOA tool{};
    // The size without the later lpReserved member, as the classic common controls reject the
    // larger structure.
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.hwnd = owner;
    tool.uId = id;
    tool.uFlags = byWindow ? TTF_IDISHWND : 0;
    tool.lpszText = text;
    ::SendMessageA(tooltips, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
    return text;
}

// Goes through the states in one live dialog: no tooltip control at first, then one control with
// two tools, then a single tool left. The selection is tested in between, on the long path set at
// the start.
TEST(Win32Backend, TooltipsShowWhatTheHostGivesAndTheFieldShowsItsEnd) {
    // Far wider than the field, yet within the 80 characters that the
    // classic tooltip control answers TTM_GETTEXT with.
    const std::string path = "C:\\levels\\" + std::string(50, 'x') + "\\island.raw";
    const std::string status = "island.raw selected for conversion.";
    RunWithStep([&](DialogWindow& w, HWND dialog) {
        const HWND edit = ::GetDlgItem(dialog, kEdit);
        // Which texts are tooltips is the program's choice, not the backend's.
        ::SendMessageA(edit, EM_SETREADONLY, TRUE, 0);
        EXPECT_TRUE(w.SetItemText(kEdit, path));
        EXPECT_TRUE(w.SetItemText(kStatic, status));
        EXPECT_EQ(FindItemTooltips(dialog), nullptr) << "a text became a tooltip by itself";

        EXPECT_TRUE(w.SetItemTooltip(kEdit, path));
        EXPECT_TRUE(w.SetItemTooltip(kStatic, status));
        const HWND tooltips = FindItemTooltips(dialog);
        ASSERT_NE(tooltips, nullptr);
        EXPECT_EQ(::GetWindow(tooltips, GW_OWNER), dialog);
        EXPECT_EQ(::SendMessageA(tooltips, TTM_GETTOOLCOUNT, 0, 0), 2);
        // The two tools are keyed differently: the edit by its window handle, the static by its
        // control id.
        EXPECT_EQ(TooltipText(tooltips, dialog, reinterpret_cast<UINT_PTR>(edit), true), path);
        EXPECT_EQ(TooltipText(tooltips, dialog, kStatic, false), status);

        // The caret goes to the end and the field scrolls to show it.
        EXPECT_TRUE(w.SetItemSelection(kEdit, -1, -1));
        DWORD start = 0, end = 0;
        ::SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                       reinterpret_cast<LPARAM>(&end));
        // The path has 10 + 50 + 11 = 71 characters, so a caret at the end gives 71 for both ends
        // of the selection.
        EXPECT_EQ(start, path.size());
        EXPECT_EQ(end, path.size());
        RECT client{};
        ::GetClientRect(edit, &client);
        // Asks for the last character, index 70; index 71 lies past the text and has no character
        // to locate.
        const LRESULT last = ::SendMessageA(edit, EM_POSFROMCHAR, path.size() - 1, 0);
        // The low word is x as a signed 16-bit number. Without the cast, a character scrolled off
        // to the left at -5 would read as 65531, and the check against 0 could not fail.
        EXPECT_LT(static_cast<short>(LOWORD(last)), client.right);
        EXPECT_GE(static_cast<short>(LOWORD(last)), 0);

        // Takes away the static's tool and leaves the edit's, so the count falls from 2 to 1.
        EXPECT_TRUE(w.SetItemTooltip(kStatic, ""));
        EXPECT_EQ(::SendMessageA(tooltips, TTM_GETTOOLCOUNT, 0, 0), 1);
    });
}

// A shell drop of `paths`, as the shell hands it to a window.
HGLOBAL MakeShellDrop(const std::vector<std::string>& paths) {
    std::string names;
    // The zero is added as a character, so it becomes part of the string. Each path ends in one,
    // and the extra zero below closes the list.
    for (const std::string& path : paths) names += path + '\0';
    names += '\0';
    // GHND gives movable memory filled with zeros, so the header fields not set here, such as the
    // drop point, are zero.
    HGLOBAL block = ::GlobalAlloc(GHND, sizeof(DROPFILES) + names.size());
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(block));
    // The offset of the names from the start of the block, just behind the header, which is where
    // drop + 1 points in the copy below.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = FALSE;
    std::copy(names.begin(), names.end(), reinterpret_cast<char*>(drop + 1));
    ::GlobalUnlock(block);
    // The test does not free the block: by the shell's convention the window that receives
    // WM_DROPFILES releases it with DragFinish.
    return block;
}

TEST(Win32Backend, FilesDroppedFromTheShellReachTheHostAsPaths) {
    ScriptedHost host;
    std::vector<std::string> received;
    bool accepting = false;
    host.handlers[WM_INITDIALOG] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        EXPECT_TRUE(w.AcceptDroppedFiles(true));
        ::PostMessageA(HandleOf(w), kStep, 0, 0);
        return false;
    };
    host.handlers[WM_DROPFILES] = [&](DialogWindow&, WPARAM wParam, LPARAM, LRESULT&) {
        // The host gets a pointer to DroppedFiles in wParam, not the shell's handle that was sent.
        // The paths are copied out for the check after the run.
        received = reinterpret_cast<const DroppedFiles*>(wParam)->paths;
        return true;
    };
    host.handlers[kStep] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        const HWND dialog = HandleOf(w);
        // Accepting drops shows as an extended window style, which can be read only while the
        // window exists.
        accepting = (::GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0;
        ::SendMessageA(dialog, WM_DROPFILES,
                       reinterpret_cast<WPARAM>(MakeShellDrop({"C:\\maps\\a.raw", "C:\\b c.raw"})),
                       0);
        w.EndDialog(IDOK);
        return true;
    };
    EXPECT_EQ(Backend().RunModalDialog(kTemplate, host), IDOK);
    EXPECT_TRUE(accepting);
    EXPECT_EQ(received, (std::vector<std::string>{"C:\\maps\\a.raw", "C:\\b c.raw"}));
}

TEST(Win32Profile, ValuesLiveUnderTheProgramsKeyForTheCurrentUser) {
    EXPECT_EQ(ProfileKeyName(""), "dialogkit_win32_tests");
    // The process id keeps runs that overlap apart and gives each its own key, so the first read
    // finds nothing.
    const std::string app = "dialogkit-test-" + std::to_string(::GetCurrentProcessId());
    std::string value = "unchanged";
    EXPECT_FALSE(ReadRegistryString(app, "Settings", "LastFolder", value));
    EXPECT_TRUE(WriteRegistryString(app, "Settings", "LastFolder", "C:\\maps"));
    EXPECT_TRUE(ReadRegistryString(app, "Settings", "LastFolder", value));
    EXPECT_EQ(value, "C:\\maps");

    // A value of another type is no setting of ours.
    HKEY key = nullptr;
    // Opens the key that WriteRegistryString has created, which also checks that values lie under
    // Software, the program's name and the section.
    ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, ("Software\\" + app + "\\Settings").c_str(), 0,
                              KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    const DWORD number = 7;
    ::RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                     sizeof number);
    ::RegCloseKey(key);
    EXPECT_FALSE(ReadRegistryString(app, "Settings", "Number", value));
    // The refused read has left the output as the earlier read set it.
    EXPECT_EQ(value, "C:\\maps");
    ::RegDeleteTreeA(HKEY_CURRENT_USER, ("Software\\" + app).c_str());
}

// Carries the predicate in and the result out through the single LPARAM of EnumChildWindows. The
// predicate is only borrowed, which is enough because the enumeration ends before FindDescendant
// returns.
struct DescendantSearch {
    const std::function<bool(HWND)>* match;
    HWND found;
};

// TRUE goes on to the next window; FALSE stops the enumeration, so a later match cannot replace
// the first.
BOOL CALLBACK MatchDescendant(HWND child, LPARAM context) {
    auto* search = reinterpret_cast<DescendantSearch*>(context);
    if (!(*search->match)(child)) return TRUE;
    search->found = child;
    return FALSE;
}

// The first descendant of `root` that `match` accepts.
HWND FindDescendant(HWND root, const std::function<bool(HWND)>& match) {
    DescendantSearch search{&match, nullptr};
    ::EnumChildWindows(root, &MatchDescendant, reinterpret_cast<LPARAM>(&search));
    // Still null if no window was accepted.
    return search.found;
}

// Tries up to 500 times with 20 ms between, so it gives up after about ten seconds. The condition
// runs many times and may store what it finds, as the callers below do with window handles.
template <class Condition>
bool WaitFor(Condition condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The main thread blocks in the file dialog while a second one plays the user: it finds the
// dialog, selects the file, reads the preview and cancels.
TEST(Win32FileDialog, OpenDialogPreviewsTheFileSelectedInTheList) {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    const std::string folder =
        std::string(temp) + "dialogkit-preview-" + std::to_string(::GetCurrentProcessId());
    ::CreateDirectoryA(folder.c_str(), nullptr);
    const std::string map = folder + "\\map.raw";
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // dialog lists it.
    std::ofstream(map, std::ios::binary) << "abcd";

    FileDialogRequest request;
    request.open = true;
    request.initialFolder = folder;
    request.filters = {{"All Files (*.*)", {"*.*"}}};
    std::string asked;
    // Answers with a fixed picture, 2 * 2 = 4 bytes, whatever the file holds, and notes which path
    // was asked for.
    request.preview = [&](const std::string& path, FilePreview& preview) {
        asked = path;
        preview = {2, 2, {0, 255, 255, 0}, "2 x 2"};
        return true;
    };

    std::string caption;
    bool hasImage = false;
    std::thread user([&] {
        HWND dialog = nullptr;
        if (!WaitFor([&] { return (dialog = ::FindWindowA("#32770", "Open")) != nullptr; })) return;
        HWND list = nullptr;
        // The list view can exist before it is filled, so the wait also asks for an item; index 0
        // is then there to select.
        WaitFor([&] {
            list = FindDescendant(dialog, [](HWND w) {
                char name[32] = {};
                ::GetClassNameA(w, name, sizeof name);
                return std::string(name) == "SysListView32";
            });
            return list != nullptr && ::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) > 0;
        });
        LVITEMA item{};
        // The mask names the bits to change and state gives their new values, so using the same
        // bits in both turns them on.
        item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
        if (list != nullptr) {
            ::SendMessageA(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
        }
        const HWND text =
            FindDescendant(dialog, [](HWND w) { return ::GetDlgCtrlID(w) == kPreviewCaptionId; });
        const HWND image =
            FindDescendant(dialog, [](HWND w) { return ::GetDlgCtrlID(w) == kPreviewImageId; });
        // The caption appears some time after the selection, so it is polled; the image is asked
        // for once this wait is over.
        WaitFor([&] {
            char shown[32] = {};
            if (text != nullptr) ::GetWindowTextA(text, shown, sizeof shown);
            caption = shown;
            return !caption.empty();
        });
        hasImage = image != nullptr && ::SendMessageA(image, STM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
        ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    std::string path;
    EXPECT_FALSE(RunWin32FileDialog(request, nullptr, path));
    // Has to come before the checks: the thread writes caption and hasImage without a lock, and
    // joining makes those writes visible here.
    user.join();
    EXPECT_EQ(caption, "2 x 2");
    EXPECT_TRUE(hasImage);
    // Compares only the last 7 characters, the length of "map.raw", so the spelling of the
    // temporary folder does not matter.
    EXPECT_EQ(asked.substr(asked.size() - 7), "map.raw") << asked;
    ::DeleteFileA(map.c_str());
    ::RemoveDirectoryA(folder.c_str());
}

}  // namespace
}  // namespace heightconv::dialogkit::win32_test
